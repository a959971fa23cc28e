// Parities of periodic tensors: the infinite image sum is even (diagonal) or odd (off-diagonal)
// along every periodic axis, and the laid-out tensor has that parity bit for bit, so the real
// kernels (which keep the part of each element with its parity) apply the tensor itself.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "convolution/Convolution.h"
#include "demag/DemagKernel.h"
#include "demag/DemagTFunc.h"
#include "demag/demag_test_support.h"
#include "demag/kernel_test_support.h"

namespace {

// Signs of (xx, yy, zz) and (xy, xz, yz) under the mirror of one axis.
const DBL3 even(1, 1, 1), odd_x(-1, -1, 1), odd_y(-1, 1, -1), odd_z(1, -1, -1);

int mirror(int v, int n) { return (n - v) % n; }

// Every element at the mirror position along each periodic axis equals the element with its
// parity applied, compared with ==. Returns the first position where it does not, or "".
std::string parity_fault(const std::vector<DBL3>& D, const std::vector<DBL3>& O, const INT3& N, const INT3& images)
{
    for (int axis = 0; axis < 3; axis++) {
        if (!(axis == 0 ? images.x : axis == 1 ? images.y : images.z)) continue;
        const DBL3 s = axis == 0 ? odd_x : axis == 1 ? odd_y : odd_z;
        for (int k = 0; k < N.z; k++)
            for (int j = 0; j < N.y; j++)
                for (int i = 0; i < N.x; i++) {
                    int mi = axis == 0 ? mirror(i, N.x) : i, mj = axis == 1 ? mirror(j, N.y) : j,
                        mk = axis == 2 ? mirror(k, N.z) : k;
                    size_t p = i + (size_t)N.x * (j + (size_t)N.y * k), q = mi + (size_t)N.x * (mj + (size_t)N.y * mk);
                    const DBL3 a = D[p], b = D[q], c = O[p], d = O[q];
                    bool same = a.x == b.x && a.y == b.y && a.z == b.z && c.x == s.x * d.x && c.y == s.y * d.y &&
                                c.z == s.z * d.z;
                    if (!same)
                        return "axis " + std::to_string(axis) + " at " + std::to_string(i) + "," + std::to_string(j) + "," +
                               std::to_string(k);
                }
    }
    return "";
}


}  // namespace

// Single-mesh periodic tensors, 2D and 3D, odd and even periods, one to three periodic axes; the
// z-shifted tensors of two layers and of two thicknesses with in-plane images.
TEST(PeriodicParity, TensorsAreEvenOrOddBitForBit)
{
    struct Case {
        INT3 N, images;
    };
    const DBL3 h(1, 0.8, 0.6);
    const Case cases[] = {{INT3(8, 6, 1), INT3(3, 0, 0)}, {INT3(7, 10, 1), INT3(2, 1, 0)}, {INT3(6, 5, 4), INT3(2, 0, 1)},
                          {INT3(5, 8, 6), INT3(1, 2, 3)}, {INT3(2, 6, 4), INT3(4, 0, 0)}};
    for (const Case& c : cases) {
        const INT3 N = c.N, im = c.images;
        demag_test::Tensor T = demag_test::single_mesh_tensor(N / 2, N, h, im);
        EXPECT_EQ(parity_fault(T.diag, T.odiag, N, im), "") << "N " << N.x << N.y << N.z;
    }

    // z shift (no z parity) with in-plane images: the mirror pass, 2D and 3D, equal and unequal cells
    DemagTFunc t;
    const INT3 N2(6, 7, 1), N3(6, 4, 4), im(2, 3, 0);
    VEC<DBL3> D = demag_test::tensor_grid(N2), O = demag_test::tensor_grid(N2);
    ASSERT_TRUE(t.CalcTens2D_Shifted_Ldia_PBC(D, N2, h, DBL3(0, 0, 1.3), true, 40, im.x, im.y, im.z));
    ASSERT_TRUE(t.CalcTens2D_Shifted_Lodia_PBC(O, N2, h, DBL3(0, 0, 1.3), true, 40, im.x, im.y, im.z));
    EXPECT_EQ(parity_fault(D.get_vector(), O.get_vector(), N2, im), "");
    ASSERT_TRUE(t.CalcTens2D_Shifted_Irregular_Ldia_PBC(D, N2, DBL3(1, 0.8, 1.2), h, DBL3(0, 0, 0.9), true, 40, im.x, im.y, im.z));
    ASSERT_TRUE(t.CalcTens2D_Shifted_Irregular_Lodia_PBC(O, N2, DBL3(1, 0.8, 1.2), h, DBL3(0, 0, 0.9), true, 40, im.x, im.y, im.z));
    EXPECT_EQ(parity_fault(D.get_vector(), O.get_vector(), N2, im), "");
    VEC<DBL3> D3 = demag_test::tensor_grid(N3), O3 = demag_test::tensor_grid(N3);
    ASSERT_TRUE(t.CalcTens3D_Shifted_Ldia_PBC(D3, N3, h, DBL3(0, 0, 2.5), true, 40, im.x, im.y, im.z));
    ASSERT_TRUE(t.CalcTens3D_Shifted_Lodia_PBC(O3, N3, h, DBL3(0, 0, 2.5), true, 40, im.x, im.y, im.z));
    EXPECT_EQ(parity_fault(D3.get_vector(), O3.get_vector(), N3, im), "");
}

// The periodic field of random M from the FFT convolution equals the direct sum over the tensor as
// laid out, with no parity projection of the tensor.
TEST(PeriodicParity, PeriodicFieldEqualsDirectSumOverTheTensor)
{
    struct Case {
        SZ3 n;
        DBL3 h;
        INT3 images;
    } cases[] = {
        {SZ3(8, 5, 1), DBL3(1e-9, 1e-9, 2e-9), INT3(10, 0, 0)},      // 2D, even period along x
        {SZ3(5, 6, 1), DBL3(2e-9, 1e-9, 1e-9), INT3(3, 4, 0)},       // 2D, both in-plane axes
        {SZ3(4, 3, 4), DBL3(1e-9, 1.2e-9, 0.8e-9), INT3(2, 0, 3)},   // 3D, x and z
        {SZ3(3, 4, 2), DBL3(1e-9, 1e-9, 1e-9), INT3(1, 2, 1)},       // 3D, all axes
    };
    unsigned seed = 11;
    for (const Case& c : cases) {
        KernelOwner k;
        ASSERT_FALSE(k.SetDimensions(c.n, c.h, true, c.images));
        ASSERT_FALSE(k.calculate());
        const INT3 n((int)c.n.x, (int)c.n.y, (int)c.n.z), N((int)k.N.x, (int)k.N.y, (int)k.N.z);
        const demag_test::Tensor T = demag_test::single_mesh_tensor(n, N, c.h / std::max({c.h.x, c.h.y, c.h.z}), c.images);

        const std::vector<DBL3> m = demag_test::random_field(c.n.dim(), seed++, 1e5);
        std::vector<DBL3> expected(m.size());
        demag_test::direct_sum(T, n, m, expected);

        VEC<DBL3> M, H;
        M.assign_n(c.n, DBL3());
        M.get_vector() = m;
        H.assign_n(c.n, DBL3());
        k.Convolute_3D(M, H, true);
        EXPECT_LT(demag_test::max_diff(H.get_vector(), expected), 1e-12 * demag_test::max_abs(expected))
            << c.n.x << c.n.y << c.n.z;
    }
}
