#include <gtest/gtest.h>

#include "test_kernels.h"

using namespace convtest;

namespace {

// The slab width chosen for n (embedded products) when the few-plane limit is `few` bytes and the
// large limit `large`; -1 when the sizing fails.
int slab_width(const SZ3& n, size_t few, size_t large)
{
    ConvolutionData data;
    data.slab_bytes = few;
    data.large_slab_bytes = large;
    if (data.SetConvolutionDimensions(n, h5, true, INT3())) return -1;
    return data.slab_lines;
}

}  // namespace

// A grid with no slab within the few-plane limit takes the widest power-of-two slab (at most
// BLOCK_LINES kx) within the large limit; none when either limit is 0.
TEST(ConvolutionSlabs, WidthsWithinTheLimits)
{
    // N = 20 x 12 x 10: one kx of the slab holds 12 * 10 ReIm3, 5760 bytes
    const SZ3 n(10, 6, 5);
    const size_t per_kx = 12 * 10 * sizeof(ReIm3);
    struct Case {
        size_t few, large;
        int width;
    };
    const Case cases[] = {
        {8 * per_kx, 0, 8},             // few planes: the few-plane limit alone
        {per_kx - 1, 3 * per_kx, 2},    // the large limit: two kx
        {per_kx - 1, 64 * per_kx, 8},   // never wider than BLOCK_LINES
        {per_kx - 1, per_kx - 1, 0},    // no kx fits: blocks of z lines
        {0, 64 * per_kx, 0},            // slabs turned off
    };
    // 2D grids and separate passes have no slabs
    EXPECT_EQ(slab_width(SZ3(10, 6, 1), per_kx - 1, 64 * per_kx), 0);
    for (const Case& c : cases)
        EXPECT_EQ(slab_width(n, c.few, c.large), c.width) << c.few << " " << c.large;
}

// Separate passes have no slabs, whatever the limits.
TEST(ConvolutionSlabs, NoneWithSeparatePasses)
{
    ConvolutionData data;
    data.slab_bytes = 1;
    ASSERT_FALSE(data.SetConvolutionDimensions(SZ3(10, 6, 5), h5, false, INT3()));
    EXPECT_EQ(data.slab_lines, 0);
}
