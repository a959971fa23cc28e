// Histograms of the GPU cell array against the host array's histograms on the same data.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/VEC.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

namespace {

using Vec3 = cuVEC<cuReal3>;

class Histograms : public GpuTest {};

// nx x 4 x 3 cells of unit vectors (float values) tilted about +x, some cells zero
VEC<DBL3> tilted_mesh(int nx, unsigned seed)
{
    VEC<DBL3> m;
    EXPECT_TRUE(m.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(nx * 1e-9, 4e-9, 3e-9)), DBL3()));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& v : m.quantity) {
        const DBL3 r = DBL3(2.0, u(rng), u(rng)).normalized() * (1.0 + 0.3 * u(rng));
        v = u(rng) < -0.7 ? DBL3() : DBL3(float(r.x), float(r.y), float(r.z));
    }
    return m;
}

void expect_same_histogram(const std::vector<double>& x, const std::vector<double>& p, const std::vector<double>& hx,
                           const std::vector<double>& hp, const std::string& what)
{
    ASSERT_EQ(x.size(), hx.size()) << what;
    ASSERT_EQ(p.size(), hp.size()) << what;
    double total = 0.0;
    for (std::size_t b = 0; b < x.size(); b++) {
        // single-precision arc cosines of small angles: a few 1e-6 rad
        EXPECT_NEAR(x[b], hx[b], 1e-5) << what << " bin " << b;
        EXPECT_NEAR(p[b], hp[b], 1e-6) << what << " bin " << b;
        total += p[b];
    }
    EXPECT_GT(total, 0.0) << what;
}

// per cell and with macrocells of 3 x 2 x 1 (n.x = 10 leaves a cell out, 11 a partial
// macrocell), ranges from the data and given, 0 bins giving 100
TEST_F(Histograms, MagnitudeAndAngleHistogramsEqualTheHostArray)
{
    emu_shuffled_order();
    for (int nx : {10, 11}) {
        VEC<DBL3> cpu = tilted_mesh(nx, static_cast<unsigned>(nx));
        cu_obj<Vec3> gpu;
        ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
        const int nonempty = cpu.get_nonempty_cells();
        for (const INT3 macro : {INT3(1, 1, 1), INT3(3, 2, 1)}) {
            for (const std::size_t bins : {std::size_t(0), std::size_t(7)}) {
                for (const double given_max : {0.0, 1.2}) {
                    const std::string what = "nx " + std::to_string(nx) + " macro " + std::to_string(macro.x) + " bins " +
                                             std::to_string(bins) + " max " + std::to_string(given_max);
                    std::vector<double> hx, hp, x, p;
                    double hmin = given_max > 0 ? 0.8 : 0.0, hmax = given_max, min = hmin, max = hmax;
                    ASSERT_TRUE(cpu.get_mag_histogram(hx, hp, bins, hmin, hmax, 0, macro));
                    ASSERT_TRUE(Vec3::get_mag_histogram(gpu.dev(), x, p, bins, min, max, 0, cuINT3(macro)));
                    EXPECT_NEAR(min, hmin, 1e-6) << what;
                    EXPECT_NEAR(max, hmax, 1e-6) << what;
                    expect_same_histogram(x, p, hx, hp, "length " + what);

                    DBL3 hdir;
                    cuReal3 dir(0.0f, 0.0f, 0.0f);
                    hmin = min = given_max > 0 ? 0.1 : 0.0;
                    hmax = max = given_max;
                    ASSERT_TRUE(cpu.get_ang_histogram(hx, hp, bins, hmin, hmax, macro == INT3(1) ? nonempty : 0, macro, hdir));
                    ASSERT_TRUE(Vec3::get_ang_histogram(gpu.dev(), x, p, bins, min, max, macro == INT3(1) ? nonempty : 0,
                                                        cuINT3(macro), dir));
                    EXPECT_NEAR((DBL3(dir.x, dir.y, dir.z) - hdir).norm(), 0.0, 1e-6) << what;
                    EXPECT_NEAR(min, hmin, 1e-5) << what;
                    EXPECT_NEAR(max, hmax, 1e-5) << what;
                    expect_same_histogram(x, p, hx, hp, "angle " + what);
                }
            }
        }
    }
}

// Cells placed at bin centres (far from every bin edge, so single and double precision agree),
// every 11th cell zero: the histogram is the share of each bin, known exactly. An array of many
// blocks of items with more bins than one block counts at once, and one of more items than the
// blocks take in one sweep (132000 cells: its lengths only, with the count of non-empty cells
// given, to keep the emulated run short).
TEST_F(Histograms, BinSharesOfLargeArraysAndManyBins)
{
    emu_shuffled_order();
    struct Case {
        int nx;
        int bins;
        bool angles_too;
        bool count_given;
    };
    for (const Case c : {Case{1200, 5000, true, false}, Case{11000, 7, false, true}}) {
        const double low = 0.5, high = 1.5, w = (high - low) / (c.bins - 1);
        VEC<DBL3> len, ang;
        ASSERT_TRUE(len.assign(DBL3(1e-9), Rect(DBL3(), DBL3(c.nx * 1e-9, 4e-9, 3e-9)), DBL3()));
        ASSERT_TRUE(ang.assign(DBL3(1e-9), Rect(DBL3(), DBL3(c.nx * 1e-9, 4e-9, 3e-9)), DBL3()));
        std::vector<double> share(c.bins, 0.0);
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < len.quantity.size(); i++) {
            if (i % 11 == 3) continue;
            const int k = static_cast<int>((i * 7919) % static_cast<std::size_t>(c.bins));
            const double centre = low + k * w, tilt = 0.1 * static_cast<double>(i % 5);
            len.quantity[i] = DBL3(std::cos(tilt), std::sin(tilt), 0.0) * centre;
            ang.quantity[i] = DBL3(std::cos(centre), 0.0, std::sin(centre)) * (1.0 + 0.1 * static_cast<double>(i % 3));
            share[k] += 1.0;
            nonzero++;
        }
        for (double& p : share) p /= static_cast<double>(nonzero);
        const std::string what = "nx " + std::to_string(c.nx) + " bins " + std::to_string(c.bins);

        for (const bool angular : {false, true}) {
            if (angular && !c.angles_too) continue;
            VEC<DBL3>& cpu = angular ? ang : len;
            cu_obj<Vec3> gpu;
            ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
            std::vector<double> hx, hp, x, p;
            double hmin = low, hmax = high, min = low, max = high;
            const std::size_t count = c.count_given ? nonzero : 0;
            DBL3 hdir(1, 0, 0);
            cuReal3 dir(1.0f, 0.0f, 0.0f);
            if (angular) {
                ASSERT_TRUE(cpu.get_ang_histogram(hx, hp, c.bins, hmin, hmax, 0, INT3(1), hdir));
                ASSERT_TRUE(Vec3::get_ang_histogram(gpu.dev(), x, p, c.bins, min, max, count, cuINT3(1, 1, 1), dir));
            } else {
                ASSERT_TRUE(cpu.get_mag_histogram(hx, hp, c.bins, hmin, hmax, 0, INT3(1)));
                ASSERT_TRUE(Vec3::get_mag_histogram(gpu.dev(), x, p, c.bins, min, max, count, cuINT3(1, 1, 1)));
            }
            ASSERT_EQ(p.size(), share.size()) << what;
            ASSERT_EQ(hp.size(), share.size()) << what;
            for (std::size_t b = 0; b < share.size(); b++) {
                EXPECT_NEAR(p[b], share[b], 1e-7 * share[b]) << what << (angular ? " angle" : " length") << " bin " << b;
                EXPECT_NEAR(hp[b], share[b], 1e-12) << what << (angular ? " angle" : " length") << " bin " << b;
            }
            Vec3::release_histogram_memory(gpu.dev());
        }
    }
}

// all cells at one length: the bins hold a zero range, and empty macrocells take the bin of
// length 0 in the length histogram but count nowhere in the angle histogram
TEST_F(Histograms, EmptyMacrocellsAsOnTheHostArray)
{
    VEC<DBL3> cpu;
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(4e-9, 1e-9, 1e-9)), DBL3()));
    cpu.quantity[0] = DBL3(0, 1, 0);
    cpu.quantity[1] = DBL3(1, 0, 0);
    cu_obj<Vec3> gpu;
    ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
    std::vector<double> hx, hp, x, p;
    double hmin = 0, hmax = 0, min = 0, max = 0;
    ASSERT_TRUE(cpu.get_mag_histogram(hx, hp, 3, hmin, hmax, 0, INT3(2, 1, 1)));
    ASSERT_TRUE(Vec3::get_mag_histogram(gpu.dev(), x, p, 3, min, max, 0, cuINT3(2, 1, 1)));
    EXPECT_EQ(min, 0.0);
    EXPECT_NEAR(max, std::sqrt(0.5), 1e-6);
    expect_same_histogram(x, p, hx, hp, "length");
    EXPECT_NEAR(p[0], 0.5, 1e-7);  // the empty macrocell

    DBL3 hdir(1, 0, 0);
    cuReal3 dir(1.0f, 0.0f, 0.0f);
    hmin = hmax = min = max = 0;
    ASSERT_TRUE(cpu.get_ang_histogram(hx, hp, 3, hmin, hmax, 0, INT3(2, 1, 1), hdir));
    ASSERT_TRUE(Vec3::get_ang_histogram(gpu.dev(), x, p, 3, min, max, 0, cuINT3(2, 1, 1), dir));
    // the one macrocell with a value lies at 45 degrees: a zero range, as the host array has it
    EXPECT_NEAR(min, std::acos(std::sqrt(0.5)), 1e-6);
    EXPECT_NEAR(max, min, 1e-6);
    ASSERT_EQ(p.size(), hp.size());
    for (std::size_t b = 0; b < p.size(); b++) EXPECT_NEAR(p[b], hp[b], 1e-7);
    Vec3::release_histogram_memory(gpu.dev());
}

} // namespace
