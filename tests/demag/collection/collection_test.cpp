// The multilayer kernel collection: sharing of kernels between collections, failures, and the
// frequency-space products against direct sums over the tensors between the meshes.

#include <gtest/gtest.h>

#include "demag/DemagKernelCollection.h"
#include "demag/demag_test_support.h"
#include "demag/kernel_test_support.h"

using namespace demag_test;

namespace {

struct Layer {
    Rect rect;
    DBL3 h;
};

struct Set {
    std::vector<std::unique_ptr<DemagKernelCollection>> c;
    std::vector<DemagKernelCollection*> list;
    std::vector<Rect> rects;
};

// Collections for meshes of n cells each, initialised in list order.
ErrorRecord make_set(Set& s, const std::vector<Layer>& layers, SZ3 n, INT3 images = INT3(), bool calculate = true)
{
    double h_max = 0;
    for (const Layer& l : layers) h_max = std::max({h_max, l.h.x, l.h.y, l.h.z});
    for (const Layer& l : layers) {
        s.c.push_back(std::make_unique<DemagKernelCollection>());
        s.list.push_back(s.c.back().get());
        s.rects.push_back(l.rect);
        EXPECT_FALSE(s.c.back()->SetConvolutionDimensions(n, l.h, false, images));
        s.c.back()->AllocateKernelMemory();
    }
    for (size_t i = 0; i < layers.size(); i++) s.c[i]->Set_Rect_Collection(s.rects, s.rects[i], h_max);
    ErrorRecord error;
    if (calculate)
        for (auto& c : s.c) error = c->Calculate_Demag_Kernels(s.list);
    return error;
}


Tensor pair_tensor(const DemagKernelCollection& dst, const Layer& src, const Layer& d, double h_max)
{
    const INT3 n = as_int3(dst.n), N = as_int3(dst.N), im = dst.pbc_images;
    if (src.rect == d.rect) return single_mesh_tensor(n, N, d.h / h_max, im);
    DemagTFunc dtf;
    Tensor T;
    T.N = N;
    VEC<DBL3> D = tensor_grid(N);
    const DBL3 shift = (d.rect.s - src.rect.s) / h_max;
    const bool pbc = im.x || im.y || im.z;
    for (int pass = 0; pass < 2; pass++) {
        bool ok;
        if (n.z == 1) {
            ok = pass == 0 ? (pbc ? dtf.CalcTens2D_Shifted_Irregular_Ldia_PBC(D, N, src.h / h_max, d.h / h_max, shift, true, 40, im.x, im.y, im.z)
                                  : dtf.CalcTens2D_Shifted_Irregular_Ldia(D, n, N, src.h / h_max, d.h / h_max, shift, true, 40))
                           : (pbc ? dtf.CalcTens2D_Shifted_Irregular_Lodia_PBC(D, N, src.h / h_max, d.h / h_max, shift, true, 40, im.x, im.y, im.z)
                                  : dtf.CalcTens2D_Shifted_Irregular_Lodia(D, n, N, src.h / h_max, d.h / h_max, shift, true, 40));
        }
        else {
            ok = pass == 0 ? dtf.CalcTens3D_Shifted_Ldia(D, n, N, d.h / h_max, shift, true, 40)
                           : dtf.CalcTens3D_Shifted_Lodia(D, n, N, d.h / h_max, shift, true, 40);
        }
        EXPECT_TRUE(ok);
        (pass == 0 ? T.diag : T.odiag) = D.get_vector();
    }
    return T;
}


// Every destination's field from the collection products equals the direct sums over its sources.
void expect_products_match(const std::vector<Layer>& layers, SZ3 n, INT3 images = INT3())
{
    SCOPED_TRACE(testing::Message() << "images " << images.y << " n " << n.x << " " << n.y << " " << n.z << ", meshes " << layers.size());
    Set s;
    ASSERT_FALSE(make_set(s, layers, n, images));
    double h_max = 0;
    for (const Layer& l : layers) h_max = std::max({h_max, l.h.x, l.h.y, l.h.z});

    std::vector<std::vector<DBL3>> m;
    std::vector<VEC<DBL3>> M;
    for (size_t i = 0; i < layers.size(); i++) {
        m.push_back(random_field(n.dim(), 40 + (unsigned)i, 1e5));
        M.push_back(cells(n, m.back()));
    }
    std::vector<VEC<ReIm3>*> spectra;
    for (size_t i = 0; i < layers.size(); i++) {
        s.c[i]->ForwardFFT_3D(M[i]);
        spectra.push_back(&s.c[i]->F);
    }
    for (size_t d = layers.size(); d-- > 0;) {
        DemagKernelCollection& c = *s.c[d];
        if (n.z == 1) c.KernelMultiplication_2D(spectra, c.F2);
        else c.KernelMultiplication_3D(spectra, c.F2);
    }
    for (size_t d = 0; d < layers.size(); d++) {
        DemagKernelCollection& c = *s.c[d];
        VEC<DBL3> H = cells(n, std::vector<DBL3>(n.dim()));
        c.InverseFFT(M[d], H, true);
        std::vector<DBL3> expected(n.dim());
        for (size_t a = 0; a < layers.size(); a++) {
            Tensor T = pair_tensor(c, layers[a], layers[d], h_max);
            if (images.x || images.y || images.z) T = parity_part(T, images);
            direct_sum(T, as_int3(n), m[a], expected);
        }
        EXPECT_LT(max_diff(H.get_vector(), expected), 1e-12 * max_abs(expected)) << "destination " << d;
    }
}

Layer layer(DBL3 s, SZ3 n, DBL3 h) { return {Rect(s, s + DBL3(n.x * h.x, n.y * h.y, n.z * h.z)), h}; }

}  // namespace

TEST(DemagKernelCollection, SharingBetweenCollections)
{
    const SZ3 n(4, 3, 1);
    const DBL3 h(1e-9, 1e-9, 1e-9);
    {
        // 2D layers stacked along z: one self kernel, one z-shifted kernel, the inverse bit in the second
        Set s;
        ASSERT_FALSE(make_set(s, {layer(DBL3(), n, h), layer(DBL3(0, 0, 3e-9), n, h)}, n));
        auto& A = *s.c[0];
        auto& B = *s.c[1];
        EXPECT_EQ(A.self_index, 0);
        EXPECT_EQ(B.self_index, 1);
        EXPECT_EQ(A.kernels[0], B.kernels[1]);
        EXPECT_EQ(A.kernels[0].use_count(), 2);
        EXPECT_EQ(A.kernels[1], B.kernels[0]);
        EXPECT_TRUE(A.kernels[1]->is_zshifted);
        EXPECT_NEAR(A.kernels[1]->shift.z, -3e-9, 1e-20);
        EXPECT_FALSE(A.inverse_zshifted[1]);
        EXPECT_TRUE(B.inverse_zshifted[0]);
        EXPECT_EQ(A.kernels[0]->Kdiag_real.size(), SZ3(5, 4, 1));
        EXPECT_EQ(A.kernels[0]->K2D_odiag.size(), 20u);

        // a second set-up releases the slots; the kernel lives on in the other collection
        std::shared_ptr<KerType> shared = A.kernels[1];
        B.Set_Rect_Collection(B.Rect_collection, B.this_rect, B.h_max);
        EXPECT_FALSE(B.kernels[0]);
        EXPECT_EQ(shared.use_count(), 2);
        EXPECT_TRUE(shared->is_calculated);
    }
    {
        // different thicknesses: nothing shared
        Set s;
        ASSERT_FALSE(make_set(s, {layer(DBL3(), n, h), layer(DBL3(0, 0, 3e-9), n, DBL3(1e-9, 1e-9, 2e-9))}, n));
        EXPECT_NE(s.c[0]->kernels[0], s.c[1]->kernels[1]);
        EXPECT_NE(s.c[0]->kernels[1], s.c[1]->kernels[0]);
        EXPECT_FALSE(s.c[1]->inverse_zshifted[0]);
    }
    {
        // 3D stacked: two z-shifted kernels, no inverse bit
        const SZ3 n3(3, 2, 2);
        Set s;
        ASSERT_FALSE(make_set(s, {layer(DBL3(), n3, h), layer(DBL3(0, 0, 2e-9), n3, h)}, n3));
        EXPECT_NE(s.c[0]->kernels[1], s.c[1]->kernels[0]);
        EXPECT_TRUE(s.c[0]->kernels[1]->is_zshifted);
        EXPECT_FALSE(s.c[1]->inverse_zshifted[0]);
        EXPECT_EQ(s.c[0]->kernels[0], s.c[1]->kernels[1]);
    }
    {
        // equal start x and y with different widths: still z-shifted
        KerType k;
        ASSERT_FALSE(k.AllocateKernels(Rect(DBL3(), DBL3(4e-9, 3e-9, 1e-9)), Rect(DBL3(0, 0, 2e-9), DBL3(2e-9, 5e-9, 3e-9)), SZ3(8, 6, 1)));
        EXPECT_TRUE(k.is_zshifted);
        EXPECT_FALSE(k.is_self);
        EXPECT_EQ(k.Kodiag_real.size(), SZ3(5, 4, 1));
    }
}

TEST(DemagKernelCollection, Failures)
{
    const SZ3 n(4, 3, 1);
    const DBL3 h(1e-9);
    const Layer X = layer(DBL3(), n, h), Y = layer(DBL3(0, 0, 3e-9), n, h);
    {
        // the self kernel comes from another collection, the next one cannot be sized
        Set p, q;
        ASSERT_FALSE(make_set(p, {X}, n));
        ASSERT_FALSE(make_set(q, {X, Y}, n, INT3(), false));
        DemagKernelCollection& Q = *q.c[0];
        Q.N = SZ3(1u << 17, 1u << 17, 1);
        std::vector<DemagKernelCollection*> list = {p.c[0].get(), &Q};
        ErrorRecord e = Q.Calculate_Demag_Kernels(list);
        EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY_CRIT);
        EXPECT_EQ(e.info(), "DemagKernelCollection::Calculate_Demag_Kernels > KerType::AllocateKernels");
        EXPECT_TRUE(Q.kernels[0] && Q.kernels[0]->is_calculated);
        ASSERT_TRUE(Q.kernels[1]);
        EXPECT_FALSE(Q.kernels[1]->is_calculated);
    }
    {
        // a failed calculation is not marked calculated, so no other collection takes it
        Set s;
        ASSERT_FALSE(make_set(s, {X, Y}, n, INT3(), false));
        s.c[0]->n = SZ3(8, 3, 1);  // more cells than the padded grid holds: the tensor is refused
        ErrorRecord e = s.c[0]->Calculate_Demag_Kernels(s.list);
        EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);
        EXPECT_EQ(e.info(), "DemagKernelCollection::Calculate_Demag_Kernels > DemagKernelCollection::Calculate_Demag_Kernels_2D_Self");
        EXPECT_FALSE(s.c[0]->kernels[0]->is_calculated);
        EXPECT_FALSE(s.c[0]->kernels[1]);
        EXPECT_FALSE(s.c[1]->FindSharedKernel(DBL3(), h, h));
    }
    {
        // no rectangle is the destination's
        Set s;
        ASSERT_FALSE(make_set(s, {X, Y}, n, INT3(), false));
        s.c[0]->Set_Rect_Collection(s.rects, layer(DBL3(1e-9, 0, 0), n, h).rect, 1e-9);
        EXPECT_EQ(s.c[0]->self_index, -1);
        EXPECT_TRUE(s.c[0]->Calculate_Demag_Kernels(s.list).error_code);
    }
    {
        DemagKernelCollection c;
        EXPECT_FALSE(c.AllocateKernelMemory());
        EXPECT_TRUE(c.kernels.empty() && c.inverse_zshifted.empty());
    }
}

TEST(DemagKernelCollection, ProductsEqualDirectSums)
{
    const DBL3 h(1e-9, 1.2e-9, 1e-9);
    // three stacked 2D layers (the middle one reads its lower source through the inverse bit)
    expect_products_match({layer(DBL3(), SZ3(4, 3, 1), h), layer(DBL3(0, 0, 2e-9), SZ3(4, 3, 1), h),
                           layer(DBL3(0, 0, 4e-9), SZ3(4, 3, 1), h)},
                          SZ3(4, 3, 1));
    // 2D layers of different thickness, one displaced in plane (complex full kernels)
    expect_products_match({layer(DBL3(), SZ3(4, 3, 1), h), layer(DBL3(1e-9, 0, 3e-9), SZ3(4, 3, 1), DBL3(1e-9, 1.2e-9, 2e-9))},
                          SZ3(4, 3, 1));
    // two 3D meshes side by side along x, and stacked along z
    expect_products_match({layer(DBL3(), SZ3(3, 2, 2), h), layer(DBL3(4e-9, 0, 0), SZ3(3, 2, 2), h)}, SZ3(3, 2, 2));
    expect_products_match({layer(DBL3(), SZ3(3, 3, 2), h), layer(DBL3(0, 0, 3e-9), SZ3(3, 3, 2), h)}, SZ3(3, 3, 2));
    // one cell along y (N.y = 2)
    expect_products_match({layer(DBL3(), SZ3(5, 1, 1), h), layer(DBL3(0, 0, 2e-9), SZ3(5, 1, 1), h)}, SZ3(5, 1, 1));
    // periodic along y with an odd count: odd N.y
    expect_products_match({layer(DBL3(), SZ3(4, 3, 1), h), layer(DBL3(0, 0, 2e-9), SZ3(4, 3, 1), h)}, SZ3(4, 3, 1),
                          INT3(0, 2, 0));
}
