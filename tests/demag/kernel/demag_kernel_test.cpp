// The single-mesh demag kernel: sizes, values of a lone cell, parities, and the convolution with it
// against direct sums over the tensor.

#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "convolution/Convolution.h"
#include "demag/DemagKernel.h"
#include "demag/demag_test_support.h"
#include "demag/kernel_test_support.h"

using namespace demag_test;

namespace {




}  // namespace

TEST(DemagKernel, LoneCubicCellIsItsSelfFactor)
{
    KernelOwner k;
    ASSERT_FALSE(k.SetDimensions(SZ3(1, 1, 1), DBL3(5e-9), true, INT3()));
    EXPECT_EQ(k.N, SZ3(2, 2, 1));
    ASSERT_FALSE(k.calculate());
    ASSERT_EQ(k.Kdiag.size(), SZ3(2, 2, 1));
    EXPECT_TRUE(k.Kodiag.get_vector().empty());
    ASSERT_EQ(k.K2D_odiag.size(), 4u);
    for (const DBL3& v : k.Kdiag.get_vector()) {
        EXPECT_NEAR(v.x, -1.0 / 3, 1e-14);
        EXPECT_NEAR(v.y, -1.0 / 3, 1e-14);
        EXPECT_NEAR(v.z, -1.0 / 3, 1e-14);
    }
    for (double v : k.K2D_odiag) EXPECT_EQ(v, 0.0);
}

TEST(DemagKernel, ArraySizesFollowDimensionsAndKxyVanishesOnOddAxesEdges)
{
    struct Case {
        SZ3 n;
        bool three_d;
    } cases[] = {{SZ3(6, 5, 1), false}, {SZ3(4, 3, 2), true}, {SZ3(5, 4, 3), true}};
    for (const Case& c : cases) {
        KernelOwner k;
        ASSERT_FALSE(k.SetDimensions(c.n, DBL3(2e-9, 3e-9, 1e-9), true, INT3()));
        ASSERT_FALSE(k.calculate());
        const SZ3 N = k.N;
        const size_t hx = N.x / 2 + 1, hy = N.y / 2 + 1, hz = N.z / 2 + 1;
        EXPECT_EQ(k.Kdiag.size(), SZ3(hx, hy, c.three_d ? hz : 1));
        if (c.three_d) {
            EXPECT_EQ(k.Kodiag.size(), SZ3(hx, hy, hz));
            EXPECT_TRUE(k.K2D_odiag.empty());
            double largest = 0;
            for (const DBL3& v : k.Kodiag.get_vector()) largest = std::max(largest, std::fabs(v.x));
            for (size_t z = 0; z < hz; z++)
                for (size_t y = 0; y < hy; y++)
                    for (size_t x = 0; x < hx; x++)
                        if (x == 0 || x == N.x / 2 || y == 0 || y == N.y / 2) {
                            EXPECT_NEAR(k.Kodiag[x + hx * (y + hy * z)].x, 0.0, 1e-13 * largest);
                        }
        }
        else {
            EXPECT_TRUE(k.Kodiag.get_vector().empty());
            ASSERT_EQ(k.K2D_odiag.size(), hx * hy);
            double largest = 0;
            for (double v : k.K2D_odiag) largest = std::max(largest, std::fabs(v));
            EXPECT_GT(largest, 0.0);
            for (size_t y = 0; y < hy; y++)
                for (size_t x = 0; x < hx; x++)
                    if (x == 0 || x == N.x / 2 || y == 0 || y == N.y / 2) {
                        EXPECT_NEAR(k.K2D_odiag[x + hx * y], 0.0, 1e-13 * largest) << x << " " << y;
                    }
        }
    }
}

// The field of random M equals the direct sum over the tensor, for open and periodic boundaries.
TEST(DemagKernel, ConvolutionEqualsDirectSumOverTensor)
{
    struct Case {
        SZ3 n;
        DBL3 h;
        INT3 images;
    } cases[] = {
        {SZ3(6, 5, 1), DBL3(2e-9, 3e-9, 1e-9), INT3()},     // 2D
        {SZ3(4, 3, 3), DBL3(1e-9, 2e-9, 1.5e-9), INT3()},   // 3D
        {SZ3(5, 4, 1), DBL3(1e-9, 1e-9, 2e-9), INT3(3, 0, 0)},  // 2D, images along x, odd count
        {SZ3(3, 4, 2), DBL3(1e-9, 1e-9, 1e-9), INT3(0, 2, 0)},  // 3D, images along y
        {SZ3(3, 3, 3), DBL3(1e-9, 1.2e-9, 0.8e-9), INT3(1, 2, 1)},  // 3D, images along all
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        KernelOwner k;
        ASSERT_FALSE(k.SetDimensions(c.n, c.h, true, c.images));
        ASSERT_FALSE(k.calculate());
        const INT3 n = as_int3(c.n);
        const Tensor T = parity_part(single_mesh_tensor(n, as_int3(k.N), c.h / std::max({c.h.x, c.h.y, c.h.z}), c.images), c.images);

        const std::vector<DBL3> m = random_field(c.n.dim(), seed++, 1e5);
        std::vector<DBL3> expected(m.size());
        direct_sum(T, n, m, expected);

        VEC<DBL3> M = cells(c.n, m), H = cells(c.n, std::vector<DBL3>(m.size()));
        const double sum = k.Convolute_3D(M, H, true);
        EXPECT_LT(max_diff(H.get_vector(), expected), 1e-12 * max_abs(expected)) << c.n.x << c.n.y << c.n.z;
        double mH = 0;
        for (size_t i = 0; i < m.size(); i++) mH += m[i] * expected[i];
        EXPECT_NEAR(sum, mH, 1e-10 * std::fabs(mH));
    }
}

namespace {

// The field of random M on each grid equals the direct sum, on one thread and on several;
// slab_bytes 0 turns the few-plane slabs off.
struct DirectSumCase {
    SZ3 n;
    INT3 images;
};

void expect_direct_sums(const std::vector<DirectSumCase>& cases, const DBL3& h, unsigned seed, bool slabs)
{
    const int threads_before = omp_get_max_threads();
    for (const DirectSumCase& c : cases) {
        KernelOwner k;
        if (!slabs) k.slab_bytes = 0;
        ASSERT_FALSE(k.SetDimensions(c.n, h, true, c.images));
        ASSERT_FALSE(k.calculate());
        if (!slabs) {
            ASSERT_EQ(k.slab_lines, 0);
        }
        const INT3 n = as_int3(c.n);
        const Tensor T = parity_part(single_mesh_tensor(n, as_int3(k.N), h / std::max({h.x, h.y, h.z}), c.images), c.images);
        const std::vector<DBL3> m = random_field(c.n.dim(), seed++, 1e5);
        std::vector<DBL3> expected(m.size());
        direct_sum(T, n, m, expected);
        // with the rows of the x transforms kept in the cache and written past it
        for (size_t stream_bytes : {ConvolutionData::STREAM_BYTES, size_t(0)})
            for (int threads : {1, 3}) {
                omp_set_num_threads(threads);
                k.stream_bytes = stream_bytes;
                VEC<DBL3> M = cells(c.n, m), H = cells(c.n, std::vector<DBL3>(m.size()));
                k.Convolute_3D(M, H, true);
                EXPECT_LT(max_diff(H.get_vector(), expected), 1e-12 * max_abs(expected))
                    << c.n.x << " threads " << threads << " streamed " << (stream_bytes == 0);
            }
    }
    omp_set_num_threads(threads_before);
}

}  // namespace

// Few-plane grids wide enough for several slabs of kx, a narrower last one and several groups of
// ky per z transform (open and periodic along y).
TEST(DemagKernel, FewPlaneGridsEqualDirectSum)
{
    expect_direct_sums({{SZ3(40, 6, 2), INT3()}, {SZ3(37, 5, 3), INT3(0, 1, 0)}}, DBL3(1e-9, 1.3e-9, 0.7e-9), 21, true);
}

// Grids whose transforms run on blocks of several kx lines with a narrower last block, along z
// (slabs turned off) and along y in 2D, their lines a power of two long; and a 2D grid periodic
// along y with an odd count, whose product mirrors ky about a half that is not a frequency.
TEST(DemagKernel, BlocksOfLinesEqualDirectSum)
{
    expect_direct_sums({{SZ3(66, 2, 16), INT3()}, {SZ3(35, 3, 16), INT3(0, 1, 0)}, {SZ3(20, 16, 1), INT3()},
                        {SZ3(21, 5, 1), INT3(0, 2, 0)}},
                       DBL3(1.1e-9, 0.9e-9, 1.3e-9), 31, false);
}

// Averaged input (M1 + M2)/2, duplicated into two outputs that are added to.
TEST(DemagKernel, AveragedAndDuplicatedForms)
{
    for (SZ3 nc : {SZ3(5, 4, 1), SZ3(3, 4, 2)}) {
        KernelOwner k;
        ASSERT_FALSE(k.SetDimensions(nc, DBL3(1e-9), true, INT3()));
        ASSERT_FALSE(k.calculate());
        const INT3 n = as_int3(nc);
        const Tensor T = single_mesh_tensor(n, as_int3(k.N), DBL3(1.0));
        const std::vector<DBL3> m1 = random_field(nc.dim(), 11, 1e5), m2 = random_field(nc.dim(), 12, 1e5);
        std::vector<DBL3> avg(m1.size());
        for (size_t i = 0; i < avg.size(); i++) avg[i] = (m1[i] + m2[i]) * 0.5;
        const std::vector<DBL3> offset = random_field(nc.dim(), 13, 1e3);
        std::vector<DBL3> expected = offset;
        direct_sum(T, n, avg, expected);

        VEC<DBL3> M1 = cells(nc, m1), M2 = cells(nc, m2), H1 = cells(nc, offset), H2 = cells(nc, offset);
        k.Convolute_3D_Averaged_Duplicated(M1, M2, H1, H2, false);
        EXPECT_LT(max_diff(H1.get_vector(), expected), 1e-12 * max_abs(expected));
        EXPECT_LT(max_diff(H2.get_vector(), expected), 1e-12 * max_abs(expected));

        VEC<DBL3> H3 = cells(nc, offset);
        k.Convolute_2D_Averaged(M1, M2, H3, true);
        std::vector<DBL3> set_only(m1.size());
        direct_sum(T, n, avg, set_only);
        EXPECT_LT(max_diff(H3.get_vector(), set_only), 1e-12 * max_abs(set_only));
    }
}

TEST(DemagKernel, FailedTensorCalculationIsErrorFive)
{
    KernelOwner k;
    ASSERT_FALSE(k.SetDimensions(SZ3(4, 4, 2), DBL3(1e-9), true, INT3()));
    // cell counts that the padded grid cannot hold: the tensor calculation refuses them
    k.n = SZ3(4, 4, 4);
    ErrorRecord e = k.Calculate_Demag_Kernels_3D(true);
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);
    // named with the padded grid and what its working arrays ask for: 8 x 8 x 4 points of
    // 24 bytes and two slab kernels of 5 x 5 x 3 points
    EXPECT_EQ(e.info(), "DemagKernel::Calculate_Demag_Kernels_3D : working arrays of 8 x 8 x 4 points, 9.74e-06 GB");
}
