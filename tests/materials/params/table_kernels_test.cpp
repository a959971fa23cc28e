// The run kernels of temperature-table lookups: the vector kernel gives the scalar kernel's bits
// and the same all-on-the-short-way answer for every run length and alignment, and both give
// MatP::get's value on the short way.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "materials/MatP.h"
#include "materials/TableKernels.h"

namespace {

bool identical_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TableKernels, VectorKernelGivesTheScalarBitsAndTheMatPValues)
{
    std::mt19937 rng(20261226);
    MatP<double, double> Ms(8e5);
    // an uneven table: 0 K to 650 K in 1 K steps
    std::vector<double> T0, f0;
    for (int k = 0; k <= 13; k++) {
        T0.push_back(50.0 * k);
        f0.push_back(1.0 - 0.07 * k + 0.013 * std::sin(1.7 * k));
    }
    Ms.set_t_scaling_array(T0, f0);
    const std::vector<double>& a = Ms.t_scaling;
    ASSERT_GE(a.size(), 2u);
    const double below = static_cast<double>(a.size() - 1) - 1e-3;

    const double special[] = {0.0, -0.0, 1e-300, 1.0, 1.0 - 1e-12, 299.9999999, 300.0, below - 1e-9, below, below + 1e-9,
                              static_cast<double>(a.size() - 1), -1e-300, -3.0, 1e9,
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    std::uniform_real_distribution<double> inside(0.0, below), wide(-20.0, static_cast<double>(a.size()) + 20.0);
    std::uniform_int_distribution<int> pick(0, 9), special_pick(0, static_cast<int>(std::size(special)) - 1);

    const bool vector_kernel = table_kernels::avx2_available();
    for (int run = 0; run < 400; run++) {
        const int count = static_cast<int>(rng() % 37);
        const int offset = static_cast<int>(rng() % 4);  // unaligned starts
        const bool clean = run % 2 == 0;                 // every temperature on the short way
        std::vector<double> T(count + offset), s(count + offset), out_s(count + offset), out_v(count + offset);
        for (int c = 0; c < count + offset; c++) {
            const int p = pick(rng);
            T[c] = clean || p < 6 ? inside(rng) : p < 8 ? wide(rng) : special[special_pick(rng)];
            if (clean && !table_kernels::short_way(T[c], below)) T[c] = 0.5;
            // whole kelvins too, where the nudge decides the index
            if (p == 5) T[c] = std::floor(T[c]);
            s[c] = 0.5 + static_cast<double>(rng() % 1000) / 997.0;
        }
        for (const bool scaled : {false, true}) {
            const double* sp = scaled ? s.data() + offset : nullptr;
            const bool all_s = table_kernels::fill_table_run_scalar(T.data() + offset, sp, count, out_s.data() + offset,
                                                                     a.data(), Ms.value_at_0K, below);
            bool all_short = true;
            for (int c = 0; c < count; c++) {
                const double t = T[offset + c];
                const bool ok = table_kernels::short_way(t, below);
                all_short &= ok;
                // on the short way the kernel's value is MatP::get's; off it, the value at 0 K
                const double expected = Ms.get(ok ? t : 0.0) * (scaled ? s[offset + c] : 1.0);
                ASSERT_TRUE(identical_bits(out_s[offset + c], expected)) << "T = " << t;
            }
            EXPECT_EQ(all_s, all_short);
            if (!vector_kernel) continue;
            const bool all_v = table_kernels::fill_table_run_avx2(T.data() + offset, sp, count, out_v.data() + offset,
                                                                   a.data(), Ms.value_at_0K, below);
            EXPECT_EQ(all_v, all_s) << "run " << run;
            for (int c = 0; c < count; c++)
                ASSERT_TRUE(identical_bits(out_v[offset + c], out_s[offset + c])) << "run " << run << " cell " << c;
        }
    }
}

}  // namespace
