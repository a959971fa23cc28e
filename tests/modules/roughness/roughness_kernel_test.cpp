// The roughness kernel: the sizes it keeps for flat and 3D fine grids, and the diagonal and
// off-diagonal passes against a direct (circular) sum with the demagnetising tensor of the
// padded grid, with and without periodic images, for even and odd periodic line lengths.

#include <gtest/gtest.h>

#include <cmath>

#include "convolution/Convolution.h"
#include "modules/RoughnessKernel.h"

namespace {

class KernelOwner : public Convolution<KernelOwner, RoughnessKernel<KernelOwner>> {
public:
    bool offdiag_pass = false;
    static std::string type_name_text() { return "class KernelOwner"; }
    KernelOwner(SZ3 n_, DBL3 h_, INT3 pbc) : Convolution(n_, h_, true, pbc) { owner = this; }

    ErrorRecord calculate() { return n.z == 1 ? Calculate_Roughness_Kernels_2D() : Calculate_Roughness_Kernels_3D(); }
};

struct Case {
    SZ3 n;
    DBL3 h;
    INT3 pbc;
};

// the tensor of the padded grid as the kernel computes it: diagonal, and off-diagonal (in 2D only
// xy, held in x)
void real_space_tensor(const KernelOwner& k, VEC<DBL3>& D, VEC<DBL3>& O)
{
    const INT3 n((int)k.n.x, (int)k.n.y, (int)k.n.z), N((int)k.N.x, (int)k.N.y, (int)k.N.z);
    const DBL3 h = k.h / std::max({k.h.x, k.h.y, k.h.z});
    const INT3 p = k.pbc_images;
    const bool pbc = p.x || p.y || p.z;
    ASSERT_TRUE(D.assign_n(k.N, DBL3()));
    ASSERT_TRUE(O.assign_n(k.N, DBL3()));
    DemagTFunc dtf;
    if (k.n.z == 1) {
        std::vector<double> xy(k.N.dim());
        ASSERT_TRUE(pbc ? dtf.CalcTens2D_Ldia_PBC(D, N, h, true, 40, p.x, p.y, p.z)
                        : dtf.CalcTens2D_Ldia(D, n, N, h, true, true, 40));
        ASSERT_TRUE(pbc ? dtf.CalcTens2D_Lodia_PBC(xy, N, h, true, 40, p.x, p.y, p.z)
                        : dtf.CalcTens2D_Lodia(xy, n, N, h, true, 40));
        for (size_t i = 0; i < xy.size(); i++) O[i] = DBL3(xy[i], 0, 0);
    }
    else {
        ASSERT_TRUE(pbc ? dtf.CalcTens3D_Ldia_PBC(D, N, h, true, 40, p.x, p.y, p.z)
                        : dtf.CalcTens3D_Ldia(D, n, N, h, true, true, 40));
        ASSERT_TRUE(pbc ? dtf.CalcTens3D_Lodia_PBC(O, N, h, true, 40, p.x, p.y, p.z)
                        : dtf.CalcTens3D_Lodia(O, n, N, h, true, 40));
    }
}

// The part of a tensor with the parities of its elements (diagonal: even along every axis;
// xy odd along x and y, xz along x and z, yz along y and z), which is what the kernel keeps. The
// tensor functions count periodic images around each position, which leaves a periodic axis
// slightly off its parity; elsewhere the projection changes nothing.
VEC<DBL3> parity_part(const VEC<DBL3>& T, bool offdiag)
{
    const SZ3 N = T.n;
    VEC<DBL3> P(N);
    const DBL3 odd_x = offdiag ? DBL3(1, 1, 0) : DBL3(), odd_y = offdiag ? DBL3(1, 0, 1) : DBL3(),
               odd_z = offdiag ? DBL3(0, 1, 1) : DBL3();
    for (size_t z = 0; z < N.z; z++)
        for (size_t y = 0; y < N.y; y++)
            for (size_t x = 0; x < N.x; x++) {
                DBL3 sum;
                for (int m = 0; m < 8; m++) {
                    const bool mx = m & 1, my = m & 2, mz = m & 4;
                    const DBL3 v = T[(mx ? (N.x - x) % N.x : x) + N.x * ((my ? (N.y - y) % N.y : y) + N.y * (mz ? (N.z - z) % N.z : z))];
                    auto sign = [&](double ox, double oy, double oz) {
                        return ((mx && ox > 0) != (my && oy > 0)) != (mz && oz > 0) ? -1.0 : 1.0;
                    };
                    sum += DBL3(sign(odd_x.x, odd_y.x, odd_z.x) * v.x, sign(odd_x.y, odd_y.y, odd_z.y) * v.y,
                                sign(odd_x.z, odd_y.z, odd_z.z) * v.z);
                }
                P[x + N.x * (y + N.y * z)] = sum / 8.0;
            }
    return P;
}

TEST(RoughnessKernel, ArraysKeptForFlatAndThickGrids)
{
    KernelOwner flat(SZ3(5, 4, 1), DBL3(1e-9), INT3());
    ASSERT_FALSE(flat.convolution_error_on_create);
    EXPECT_EQ(flat.kernel_diag.size(), SZ3(6, 5, 1));
    EXPECT_EQ(flat.kernel_xy_2d.size(), 30u);
    EXPECT_EQ(flat.kernel_offdiag.linear_size(), 0u);

    KernelOwner thick(SZ3(5, 4, 3), DBL3(1e-9), INT3());
    EXPECT_EQ(thick.kernel_diag.size(), SZ3(6, 5, 4));
    EXPECT_EQ(thick.kernel_offdiag.size(), SZ3(6, 5, 4));
    EXPECT_TRUE(thick.kernel_xy_2d.empty());

    // re-sized flat again, the 3D half is released
    ASSERT_FALSE(thick.SetDimensions(SZ3(3, 3, 1), DBL3(1e-9)));
    EXPECT_EQ(thick.kernel_offdiag.linear_size(), 0u);
    EXPECT_EQ(thick.kernel_xy_2d.size(), 16u);
}

// Diagonal pass: (Dxx*s.x, Dyy*s.y, Dzz*s.z); off-diagonal pass: (Dxy*s.x, Dxz*s.y, Dyz*s.z), in
// 2D (Dxy*s.x, 0, 0); * the circular convolution on the padded grid.
TEST(RoughnessKernel, PassesEqualDirectSums)
{
    const Case cases[] = {
        {SZ3(4, 3, 3), DBL3(5e-9, 4e-9, 3e-9), INT3()},
        {SZ3(5, 4, 1), DBL3(2e-9, 3e-9, 1e-9), INT3()},
        // periodic along the line of the embedded step: odd and even lengths
        {SZ3(4, 5, 1), DBL3(2e-9, 2e-9, 1e-9), INT3(0, 2, 0)},
        {SZ3(4, 6, 1), DBL3(2e-9, 2e-9, 1e-9), INT3(0, 2, 0)},
        {SZ3(3, 4, 3), DBL3(2e-9, 2e-9, 1e-9), INT3(0, 0, 2)},
        {SZ3(3, 3, 4), DBL3(2e-9, 2e-9, 1e-9), INT3(1, 0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n.x << "x" << c.n.y << "x" << c.n.z << " pbc " << c.pbc.x << c.pbc.y << c.pbc.z);
        KernelOwner k(c.n, c.h, c.pbc);
        ASSERT_FALSE(k.convolution_error_on_create);
        ASSERT_FALSE(k.calculate());
        VEC<DBL3> D, O;
        real_space_tensor(k, D, O);

        VEC<DBL3> s(c.n);
        for (size_t i = 0; i < s.linear_size(); i++)
            s[i] = DBL3(std::sin(1.0 + i), std::cos(0.3 * i), 0.5 - 0.1 * (double)(i % 7));

        const SZ3 n = c.n, N = k.N;
        for (bool offdiag : {false, true}) {
            k.offdiag_pass = offdiag;
            VEC<DBL3> out(n);
            k.Convolute_3D(s, out, true);
            const VEC<DBL3> T = parity_part(offdiag ? O : D, offdiag);
            double scale = 0.0;
            for (size_t i = 0; i < out.linear_size(); i++) scale = std::max(scale, out[i].norm());
            ASSERT_GT(scale, 0.0);
            for (int z = 0; z < (int)n.z; z++)
                for (int y = 0; y < (int)n.y; y++)
                    for (int x = 0; x < (int)n.x; x++) {
                        DBL3 expected;
                        for (int zs = 0; zs < (int)n.z; zs++)
                            for (int ys = 0; ys < (int)n.y; ys++)
                                for (int xs = 0; xs < (int)n.x; xs++) {
                                    const size_t ox = (x - xs + N.x) % N.x, oy = (y - ys + N.y) % N.y, oz = (z - zs + N.z) % N.z;
                                    const DBL3 t = T[ox + N.x * (oy + N.y * oz)];
                                    const DBL3 v = s[xs + n.x * (ys + n.y * zs)];
                                    expected += DBL3(t.x * v.x, t.y * v.y, t.z * v.z);
                                }
                        const DBL3 got = out[x + n.x * (y + n.y * z)];
                        EXPECT_NEAR(got.x, expected.x, 1e-10 * scale) << offdiag << " " << x << y << z;
                        EXPECT_NEAR(got.y, expected.y, 1e-10 * scale) << offdiag << " " << x << y << z;
                        EXPECT_NEAR(got.z, expected.z, 1e-10 * scale) << offdiag << " " << x << y << z;
                        if (offdiag && n.z == 1) {
                            EXPECT_EQ(got.y, 0.0);
                            EXPECT_EQ(got.z, 0.0);
                        }
                    }
        }
    }
}

}  // namespace
