// Reductions of the plain GPU cell array against double sums and the host array on the same
// random data with zero cells.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/VEC.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"
#include "reduce_kernels.h"

namespace {

using Vec3 = cuVEC<cuReal3>;

class Reductions : public GpuTest {};

// n x 1 x 1 cells of 1 nm holding random vectors, a fifth of them zero
VEC<DBL3> random_line(std::size_t cells, unsigned seed)
{
    // Cell i of the result is 0 when its fourth draw falls below -0.6, which is 0.4 of a range 2
    // wide, hence a fifth of the cells. Equal seeds give equal lines within one build.
    VEC<DBL3> m;
    EXPECT_TRUE(m.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(cells * 1e-9, 1e-9, 1e-9)), DBL3()));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (std::size_t i = 0; i < cells; i++) {
        const DBL3 v(u(rng), u(rng), u(rng) + 0.5);
        // Components are rounded to float before they are stored, so the copy to the device loses
        // nothing and a later difference comes from the reduction alone. The 0.5 added to z moves
        // its range to -0.5 to 1.5, which gives the averages one component well away from 0.
        m.quantity[i] = u(rng) < -0.6 ? DBL3() : DBL3(float(v.x), float(v.y), float(v.z));
    }
    return m;
}

// A plain loop in double builds the expected values for each box, then the device reductions of
// the same box are compared with them. The counts at the end cover the whole array.
TEST_F(Reductions, AveragesCountsAndExtremesMatchDoubleSums)
{
    emu_shuffled_order();
    // 127, 128 and 129 cells lie just under, at and just over one 128-cell block; 100003 cells are
    // 781 full blocks and 35 cells over.
    for (std::size_t cells : {std::size_t(127), std::size_t(128), std::size_t(129), std::size_t(100003)}) {
        const VEC<DBL3> cpu = random_line(cells, static_cast<unsigned>(cells) + 3);
        cu_obj<Vec3> gpu;
        ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
        const int c = static_cast<int>(cells);
        // The second box starts and ends inside the line, so its offset and its end both matter:
        // for 127 cells it runs from 42 up to 125, which is 83 cells.
        for (const Box& b : {Box(INT3(), INT3(c, 1, 1)), Box(INT3(c / 3, 0, 0), INT3(c - 2, 1, 1))}) {
            DBL3 all, nonempty;
            std::size_t count = 0;
            // magnitude, then the signed components, each as (min, max) over the non-zero cells
            double lo[4] = {1e300, 1e300, 1e300, 1e300}, hi[4] = {-1e300, -1e300, -1e300, -1e300};
            for (int i = b.s.x; i < b.e.x; i++) {
                const DBL3 v = cpu.quantity[i];
                all += v;
                // The cell has already been added to the plain sum, so a zero cell still counts in
                // the divisor of the plain average, but not in the non-empty average or the
                // extremes.
                if (v.norm() == 0.0) continue;
                nonempty += v;
                count++;
                const double m[4] = {v.norm(), v.x, v.y, v.z};
                for (int k = 0; k < 4; k++) {
                    lo[k] = std::min(lo[k], m[k]);
                    hi[k] = std::max(hi[k], m[k]);
                }
            }
            const double span = b.e.x - b.s.x;
            const cuBox box(b);
            const cuReal3 a = Vec3::average(gpu.dev(), box), an = Vec3::average_nonempty_in_box(gpu.dev(), box);
            const float got[6] = {a.x, a.y, a.z, an.x, an.y, an.z};
            // The non-empty mean needs at least one non-zero cell in the box, or it would be 0 /
            // 0.
            const DBL3 m_all = all / span, m_ne = nonempty / double(count);
            const double want[6] = {m_all.x, m_all.y, m_all.z, m_ne.x, m_ne.y, m_ne.z};
            for (int k = 0; k < 6; k++) EXPECT_NEAR(got[k], want[k], 1e-6) << cells << " " << k;
            // The component number follows the order of m above: 0 is the magnitude, 1 to 3 are x,
            // y and z.
            for (int k = 0; k < 4; k++) {
                const cuVAL2<float> r = Vec3::get_minmax_in_box(gpu.dev(), box, k);
                EXPECT_NEAR(r.x, lo[k], 1e-6) << cells << " component " << k;
                EXPECT_NEAR(r.y, hi[k], 1e-6) << cells << " component " << k;
            }
        }
        std::size_t nonzero = 0;
        for (const DBL3& v : cpu.quantity) nonzero += v.norm() != 0.0;
        EXPECT_EQ(Vec3::get_nonempty_cells(gpu.dev()), nonzero) << cells;
        // The count is also left in the array's aux_integer on the device, so this read has to
        // come after the call above.
        EXPECT_EQ(get_gpu_value(gpu.dev().member(&Vec3::aux_integer)), nonzero) << cells;
        EXPECT_EQ(static_cast<std::size_t>(cpu.get_nonempty_cells()), nonzero) << cells;
    }
}

TEST_F(Reductions, TinyValuesRectanglesAndNoCell)
{
    VEC<DBL3> cpu;
    // The array starts at 5 nm, yet the rectangles below start from 0: they are measured from the
    // array's own corner, so 0 to 2 nm means cells 0 and 1.
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(5e-9, 0, 0), DBL3(15e-9, 1e-9, 1e-9)), DBL3(8e-12, 8e-12, 8e-12)));
    cpu.quantity[0] = DBL3(1, 2, 3);
    cu_obj<Vec3> gpu;
    ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
    // length 1.39e-11: beyond the tolerance as a magnitude, not as a component
    const cuBox two(Box(INT3(), INT3(2, 1, 1)));
    // Both cells count here because the test is on the magnitude, so the sum is halved.
    EXPECT_NEAR(Vec3::average_nonempty_in_box(gpu.dev(), two).x, (1 + 8e-12) / 2, 1e-7);
    const cuRect first_two(Rect(DBL3(), DBL3(2e-9, 1e-9, 1e-9)));
    // Here the second cell is left out, as its components are each within the tolerance: the mean
    // is 1, not 0.5. The count below drops the nine small cells in the same way.
    EXPECT_NEAR(Vec3::average_nonempty(gpu.dev(), first_two).x, 1.0, 1e-7);
    EXPECT_EQ(Vec3::get_nonempty_cells(gpu.dev()), 1u);
    // a rectangle thinner than a cell takes the cell it touches; the null rectangle everything
    const cuRect thin(Rect(DBL3(0.2e-9, 0, 0), DBL3(0.3e-9, 1e-9, 1e-9)));
    EXPECT_NEAR(Vec3::average_nonempty(gpu.dev(), thin).z, 3.0, 1e-6);
    // The default component is the magnitude, and the largest is that of cell 0: 1 + 4 + 9 = 14
    // under the root.
    EXPECT_NEAR(Vec3::get_minmax(gpu.dev(), cuRect()).y, std::sqrt(14.0), 1e-6);

    // a rectangle outside, and an array of zeros, give 0 and (0, 0)
    const cuRect outside(Rect(DBL3(20e-9, 0, 0), DBL3(30e-9, 1e-9, 1e-9)));
    EXPECT_EQ(Vec3::average_nonempty(gpu.dev(), outside), cuReal3(0.0f, 0.0f, 0.0f));
    const cuVAL2<float> off = Vec3::get_minmax(gpu.dev(), outside);
    EXPECT_EQ(off.x, 0.0f);
    EXPECT_EQ(off.y, 0.0f);
    ASSERT_TRUE(Vec3::assign_n(gpu.dev(), cuSZ3(10, 1, 1), cuReal3(0.0f, 0.0f, 0.0f)));
    const cuVAL2<float> none = Vec3::get_minmax_in_box(gpu.dev(), cuBox());
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(Vec3::average_nonempty_in_box(gpu.dev(), cuBox()), cuReal3(0.0f, 0.0f, 0.0f));

    // a scalar 5e-12 is not zero, but its magnitude lies within the tolerance
    cu_obj<cuVEC<float>> s;
    ASSERT_TRUE(cuVEC<float>::assign_n(s.dev(), cuSZ3(4, 1, 1), 5e-12f));
    EXPECT_EQ(cuVEC<float>::get_nonempty_cells(s.dev()), 4u);
    // Had the four cells been counted, the mean would be 5e-12, so the comparison with 0 is exact.
    EXPECT_EQ(cuVEC<float>::average_nonempty_in_box(s.dev(), cuBox()), 0.0f);
}

TEST_F(Reductions, BlockPrimitivesOf1024ThreadsAndLargestChange)
{
    emu_shuffled_order();
    // One value, one full block of 1024, and 5000 values, which are four full blocks and 904 over.
    for (std::size_t count : {std::size_t(1), std::size_t(1024), std::size_t(5000)}) {
        std::vector<float> v(count);
        double exact = 0.0, largest = 0.0;
        for (std::size_t i = 0; i < count; i++) {
            v[i] = static_cast<float>(std::sin(0.37 * double(i)));
            // The sum takes the values already rounded to float, so the check measures only the
            // rounding of the device's additions.
            exact += v[i];
            largest = std::max(largest, std::fabs(double(v[i]) - 0.25));
        }
        float *d = nullptr, *out = nullptr;
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), count * sizeof(float)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), 2 * sizeof(float)), cudaSuccess);
        cudaMemcpy(d, v.data(), count * sizeof(float), cudaMemcpyHostToDevice);
        // 0 is the neutral start both for a sum and for a largest absolute difference, so the
        // expected results hold whether a kernel overwrites its output or combines with it.
        cudaMemset(out, 0, 2 * sizeof(float));
        launch_sum_blocksize1024(d, count, out);
        launch_delta(d, count, 0.25f, out + 1);
        float r[2] = {0, 0};
        cudaMemcpy(r, out, sizeof(r), cudaMemcpyDeviceToHost);
        cudaFree(d);
        cudaFree(out);
        // The allowed error grows with the number of additions, up to 0.005 for 5000 values. The
        // largest change is picked rather than accumulated, so it is held to float precision.
        EXPECT_NEAR(r[0], exact, 1e-6 * count) << count;
        EXPECT_FLOAT_EQ(r[1], static_cast<float>(largest)) << count;
    }
}

// One cell that is not a number shows in every minimum and maximum, wherever it sits in its
// block and whichever block finishes first, as in the host's per-thread reductions.
TEST_F(Reductions, ValueNotANumberTakesOverEveryExtreme)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr std::size_t cells = 5000;
    emu_shuffled_order();
    for (int team : {1, 8}) {
        emu_team_size(team);
        // The first cell, one inside the first block, the first of the second block, and the last,
        // which sits in a final block of only 8 cells.
        for (std::size_t at : {std::size_t(0), std::size_t(63), std::size_t(128), cells - 1}) {
            VEC<DBL3> cpu = random_line(cells, 11);
            // Only x is bad. It spoils the magnitude and the x component, checked next, while y
            // stays finite for the check after them.
            cpu.quantity[at] = DBL3(nan, 0.5, 0.5);
            cu_obj<Vec3> gpu;
            ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
            for (int component : {0, 1}) {
                // Comparisons with a NaN are false, so a plain minimum or maximum could keep or
                // lose it depending on the order of its operands; both ends must show it here.
                const cuVAL2<float> r = Vec3::get_minmax_in_box(gpu.dev(), cuBox(), component);
                EXPECT_TRUE(std::isnan(r.x) && std::isnan(r.y)) << at << " component " << component;
            }
            // a component without the bad value keeps its finite extremes
            const cuVAL2<float> y = Vec3::get_minmax_in_box(gpu.dev(), cuBox(), 2);
            EXPECT_TRUE(std::isfinite(y.x) && std::isfinite(y.y)) << at;

            std::vector<float> v(cells);
            for (std::size_t i = 0; i < cells; i++) v[i] = static_cast<float>(cpu.quantity[i].y);
            // This replaces the 0.5 taken from y, so the raw kernels get one bad value at the same
            // place.
            v[at] = nan;
            float *d = nullptr, *out = nullptr;
            ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), cells * sizeof(float)), cudaSuccess);
            ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), 2 * sizeof(float)), cudaSuccess);
            cudaMemcpy(d, v.data(), cells * sizeof(float), cudaMemcpyHostToDevice);
            cudaMemset(out, 0, 2 * sizeof(float));
            launch_max(d, cells, out);
            launch_delta(d, cells, 0.25f, out + 1);
            float r[2] = {0, 0};
            cudaMemcpy(r, out, sizeof(r), cudaMemcpyDeviceToHost);
            cudaFree(d);
            cudaFree(out);
            EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[1])) << at;
        }
    }
}

} // namespace
