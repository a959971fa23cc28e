// The GPU random generator: state counts and seeding, the raw stream, the Gaussian moments, and
// the mixing that removes the lattice of one state's draws at a lag of 2^16 steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "gpu/cu_obj.h"
#include "gpu/cuTavikRand.h"
#include "gpu/gpu_test_support.h"
#include "rand_kernels.h"

namespace {

class RandomNumbers : public GpuTest {
protected:
    std::vector<unsigned> raw(cu_ptr<cuTavikRand> r, std::size_t threads, int per_thread)
    {
        const std::size_t n = threads * per_thread;
        unsigned* d = nullptr;
        EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), n * sizeof(unsigned)), cudaSuccess);
        launch_draws(r, 0, threads, per_thread, d, nullptr);
        std::vector<unsigned> out(n);
        cudaMemcpy(out.data(), d, n * sizeof(unsigned), cudaMemcpyDeviceToHost);
        cudaFree(d);
        return out;
    }
    std::vector<float> values(cu_ptr<cuTavikRand> r, int kind, std::size_t threads, int per_thread)
    {
        const std::size_t n = threads * per_thread;
        float* d = nullptr;
        EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), n * sizeof(float)), cudaSuccess);
        launch_draws(r, kind, threads, per_thread, nullptr, d);
        std::vector<float> out(n);
        cudaMemcpy(out.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost);
        cudaFree(d);
        return out;
    }
    static std::size_t state_count(cu_ptr<cuTavikRand> r) { return get_gpu_value(r.member(&cuTavikRand::states_size)); }
};

TEST_F(RandomNumbers, StateCountsAndSeeds)
{
    cu_obj<cuTavikRand> r;
    const std::pair<std::size_t, std::size_t> counts[] = {{127, 1}, {128, 1}, {255, 1}, {256, 2}, {1000000, 7812}};
    for (const auto& [cells, states] : counts) {
        ASSERT_EQ(cuTavikRand::initialize(r.dev(), 7, cells), cudaSuccess);
        EXPECT_EQ(state_count(r.dev()), states) << cells;
    }
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 5, 3 * 128), cudaSuccess);
    std::vector<unsigned> s(3);
    ASSERT_EQ(gpu_to_cpu_indirect(s.data(), r.dev().member(&cuTavikRand::states), 3), cudaSuccess);
    EXPECT_EQ(s, (std::vector<unsigned>{5, 10, 15}));

    // out of memory: one state, seeded, and the error
    if (gpu_emulated) {
        emu_fail_allocation(1);
        EXPECT_NE(cuTavikRand::initialize(r.dev(), 3, 100000), cudaSuccess);
        emu_fail_allocation(0);
        EXPECT_EQ(state_count(r.dev()), 1u);
    }
}

TEST_F(RandomNumbers, AFreshGeneratorStepsTheRawStreamFromZero)
{
    cu_obj<cuTavikRand> r;
    EXPECT_EQ(raw(r.dev(), 1, 3), (std::vector<unsigned>{0u, 1013904223u, 1013904223u * 1664525u + 1013904223u}));
}

TEST_F(RandomNumbers, SharedStatesGiveEveryStepOnce)
{
    // 256 threads on two states, each thread drawing 4: the 1024 draws are the first 512 steps of
    // both streams, each once
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 9, 256), cudaSuccess);
    auto got = raw(r.dev(), 256, 4);
    std::vector<unsigned> expected;
    for (unsigned seed : {9u, 18u}) {
        unsigned x = seed;
        for (int m = 0; m < 512; m++, x = x * 1664525u + 1013904223u) expected.push_back(x);
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST_F(RandomNumbers, GaussianNumbersHaveUnitMomentsAndUniformsStayInTheUnitInterval)
{
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 12345, 32768), cudaSuccess);
    const auto g = values(r.dev(), 2, 32768, 4);
    double sum = 0, sum2 = 0;
    for (float v : g) {
        sum += v;
        sum2 += static_cast<double>(v) * v;
    }
    const double mean = sum / g.size(), var = sum2 / g.size() - mean * mean;
    // 131072 draws: standard errors 0.003 (mean) and 0.004 (variance)
    EXPECT_NEAR(mean, 0.0, 0.015);
    EXPECT_NEAR(var, 1.0, 0.02);
    for (float u : values(r.dev(), 1, 256, 16)) {
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

// Mean resultant length of frac(2^14 (u[i + 2^16] - u[i])) on the circle: near 1 when the pairs of
// draws lie on a lattice of 2^14 lines, near 1/sqrt(pairs) when they do not.
double lattice_alignment(const std::vector<double>& u)
{
    constexpr std::size_t lag = 1u << 16;
    std::complex<double> acc = 0;
    const std::size_t pairs = u.size() - lag;
    for (std::size_t i = 0; i < pairs; i++) {
        const double d = (u[i + lag] - u[i]) * 16384.0;
        acc += std::polar(1.0, 2 * M_PI * (d - std::floor(d)));
    }
    return std::abs(acc) / static_cast<double>(pairs);
}

TEST_F(RandomNumbers, DrawsOfOneStateAtALagOfTwoToTheSixteenAreNotLatticeBound)
{
    constexpr int draws = (1 << 16) + 4096;
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 77, 1), cudaSuccess);
    const auto uf = values(r.dev(), 1, 1, draws);
    std::vector<double> mixed(uf.begin(), uf.end());
    EXPECT_LT(lattice_alignment(mixed), 0.1);

    // the raw steps of the same stream are: the test tells the two apart
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 77, 1), cudaSuccess);
    const auto steps = raw(r.dev(), 1, draws);
    std::vector<double> plain(steps.size());
    for (std::size_t i = 0; i < steps.size(); i++) plain[i] = steps[i] * 0x1p-32;
    EXPECT_GT(lattice_alignment(plain), 0.9);
}

} // namespace
