// The GPU random generator: the block function against its published answers, the layout of the
// streams (a state per thread, the thread and its block count in the counter), draws that do not
// depend on the order in which the device runs threads and blocks, the shared state of the
// out-of-memory case, and the statistics of the numbers: moments, correlations between
// neighbouring threads, between successive draws and between seeds, and no linear relation
// between neighbouring streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "gpu/cu_obj.h"
#include "gpu/cuTavikRand.h"
#include "gpu/gpu_test_support.h"
#include "rand_kernels.h"

namespace rand_test {

using tavik_rand::Block;
using tavik_rand::philox4x32_10;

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
    static unsigned per_thread(cu_ptr<cuTavikRand> r) { return get_gpu_value(r.member(&cuTavikRand::per_thread)); }
};

// word m of a stream: word m mod 4 of its block m / 4
unsigned stream_word(uint32_t seed, unsigned state, unsigned kind, unsigned m)
{
    const Block b = philox4x32_10(Block{{m / 4, state, kind, 0u}}, tavik_rand::key0(seed), tavik_rand::key1(seed));
    return b.w[m % 4];
}

// the sample correlation coefficient of x[i] and y[i]
double correlation(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); i++) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        syy += y[i] * y[i];
        sxy += x[i] * y[i];
    }
    const double cov = sxy / n - sx * sy / (n * n);
    return cov / std::sqrt((sxx / n - sx * sx / (n * n)) * (syy / n - sy * sy / (n * n)));
}

TEST(Philox, MatchesThePublishedAnswers)
{
    struct Case {
        Block counter;
        uint32_t k0, k1;
        Block expected;
    };
    const Case cases[] = {
        {{{0, 0, 0, 0}}, 0, 0, {{0x6627e8d5u, 0xe169c58du, 0xbc57ac4cu, 0x9b00dbd8u}}},
        {{{0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu}},
         0xffffffffu,
         0xffffffffu,
         {{0x408f276du, 0x41c83b0eu, 0xa20bc7c6u, 0x6d5451fdu}}},
        {{{0x243f6a88u, 0x85a308d3u, 0x13198a2eu, 0x03707344u}},
         0xa4093822u,
         0x299f31d0u,
         {{0xd16cfe09u, 0x94fdccebu, 0x5001e420u, 0x24126ea1u}}},
    };
    for (const Case& c : cases) {
        const Block got = philox4x32_10(c.counter, c.k0, c.k1);
        for (int i = 0; i < 4; i++) EXPECT_EQ(got.w[i], c.expected.w[i]) << "word " << i << " of counter " << c.counter.w[0];
    }
}

TEST_F(RandomNumbers, AStatePerThreadSeededAtTheStartOfItsStream)
{
    cu_obj<cuTavikRand> r;
    // a fresh generator: one shared state, seeded with 0
    EXPECT_EQ(state_count(r.dev()), 1u);
    EXPECT_EQ(per_thread(r.dev()), 0u);
    EXPECT_EQ(raw(r.dev(), 1, 2), (std::vector<unsigned>{stream_word(0, 0, 1, 0), stream_word(0, 0, 1, 1)}));

    const std::pair<std::size_t, std::size_t> counts[] = {{0, 1}, {1, 1}, {127, 127}, {129, 129}, {100000, 100000}};
    for (const auto& [threads, states] : counts) {
        ASSERT_EQ(cuTavikRand::initialize(r.dev(), 7, threads), cudaSuccess);
        EXPECT_EQ(state_count(r.dev()), states) << threads;
        EXPECT_EQ(per_thread(r.dev()), 1u) << threads;
    }
    // every state at block 0, the key from the seed
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 5, 3), cudaSuccess);
    raw(r.dev(), 3, 9);
    cuTavikRand::seed_states(r.dev(), 11);
    std::vector<unsigned> s(3, 99);
    ASSERT_EQ(gpu_to_cpu_indirect(s.data(), r.dev().member(&cuTavikRand::states), 3), cudaSuccess);
    EXPECT_EQ(s, (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(get_gpu_value(r.dev().member(&cuTavikRand::key0)), tavik_rand::key0(11));
    EXPECT_EQ(get_gpu_value(r.dev().member(&cuTavikRand::key1)), tavik_rand::key1(11));

    // generators seeded within one tick get distinct seeds
    EXPECT_NE(cuTavikRand::distinct_seed(1000), cuTavikRand::distinct_seed(1000));
}

// Thread t's m-th word is word m mod 4 of Philox (m / 4, t, 0, 0); a kernel goes on where the
// thread's previous one stopped (six words took two blocks); how many threads run does not
// change a thread's draws.
TEST_F(RandomNumbers, EachThreadDrawsTheBlocksOfItsOwnCounter)
{
    constexpr unsigned threads = 300, per = 6;
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 5, threads), cudaSuccess);
    const auto first = raw(r.dev(), threads, per), second = raw(r.dev(), threads, per);
    for (unsigned t = 0; t < threads; t++)
        for (unsigned m = 0; m < per; m++) {
            ASSERT_EQ(first[t * per + m], stream_word(5, t, 0, m)) << t << " " << m;
            ASSERT_EQ(second[t * per + m], stream_word(5, t, 0, 8 + m)) << t << " " << m;
        }
    std::vector<unsigned> counts(threads);
    ASSERT_EQ(gpu_to_cpu_indirect(counts.data(), r.dev().member(&cuTavikRand::states), threads), cudaSuccess);
    EXPECT_EQ(counts, std::vector<unsigned>(threads, 4u));

    cuTavikRand::seed_states(r.dev(), 5);
    const auto few = raw(r.dev(), 7, per);
    EXPECT_TRUE(std::equal(few.begin(), few.end(), first.begin()));
}

// The draws of every thread are the same whatever the order of threads and blocks, the number of
// CPU threads running blocks, and when the threads of a block switch at random points.
TEST_F(RandomNumbers, DrawsAreTheSameInEveryThreadAndBlockOrder)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    using cuda_host::BlockOrder;
    using cuda_host::ThreadOrder;
    struct Setting {
        const char* name;
        ThreadOrder threads;
        BlockOrder blocks;
        int team;
        unsigned seed;
        // the seed of the mode in which the threads of a block switch at random points (0: off)
        unsigned interleave;
    };
    const Setting settings[] = {
        {"descending threads", ThreadOrder::descending, BlockOrder::ascending, 1, 1, 0},
        {"shuffled threads", ThreadOrder::shuffled, BlockOrder::ascending, 1, 3, 0},
        {"shuffled blocks", ThreadOrder::ascending, BlockOrder::shuffled, 1, 4, 0},
        {"team of four, shuffled", ThreadOrder::shuffled, BlockOrder::shuffled, 4, 5, 0},
        {"interleaved, seed 1", ThreadOrder::ascending, BlockOrder::ascending, 1, 1, 1},
        {"interleaved, seed 2, team of four", ThreadOrder::ascending, BlockOrder::shuffled, 4, 6, 2},
    };
    constexpr std::size_t threads = 1000;
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 2024, threads), cudaSuccess);
    cuda_host::set_team_size(1);
    cuda_host::set_interleave(0);
    const auto reference = values(r.dev(), 2, threads, 6);
    for (const Setting& s : settings) {
        cuda_host::set_thread_order(s.threads);
        cuda_host::set_block_order(s.blocks);
        cuda_host::set_order_seed(s.seed);
        cuda_host::set_team_size(s.team);
        cuda_host::set_interleave(s.interleave);
        cuTavikRand::seed_states(r.dev(), 2024);
        EXPECT_EQ(values(r.dev(), 2, threads, 6), reference) << s.name;
    }
#endif
}

// Out of memory: one shared state on which every draw reserves a block of its own, so 256 threads
// of one block each take the blocks 0 .. 255 of the shared counter, each once.
TEST_F(RandomNumbers, ASharedStateGivesEveryBlockOnce)
{
    if (!gpu_emulated) GTEST_SKIP() << "needs an allocation failure";
    cu_obj<cuTavikRand> r;
    emu_fail_allocation(1);
    EXPECT_NE(cuTavikRand::initialize(r.dev(), 9, 100000), cudaSuccess);
    emu_fail_allocation(0);
    EXPECT_EQ(state_count(r.dev()), 1u);
    EXPECT_EQ(per_thread(r.dev()), 0u);
    auto got = raw(r.dev(), 256, 4);
    std::vector<unsigned> expected;
    for (unsigned m = 0; m < 256 * 4; m++) expected.push_back(stream_word(9, 0, 1, m));
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

// A generator of 64 states opened from 256 threads, twice: the first 64 threads draw their own
// streams, the others blocks of the word after the states, each block once over both kernels
// (the owners' write-back never takes the others' counts back).
TEST_F(RandomNumbers, ThreadsPastTheStatesDrawBlocksOfTheirOwn)
{
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 4, 64), cudaSuccess);
    ASSERT_EQ(per_thread(r.dev()), 1u);
    const auto first = raw(r.dev(), 256, 4), second = raw(r.dev(), 256, 4);
    std::vector<unsigned> past, expected;
    for (unsigned t = 0; t < 256; t++)
        for (unsigned m = 0; m < 4; m++) {
            if (t < 64) {
                ASSERT_EQ(first[t * 4 + m], stream_word(4, t, 0, m)) << t;
                ASSERT_EQ(second[t * 4 + m], stream_word(4, t, 0, 4 + m)) << t;
                continue;
            }
            past.push_back(first[t * 4 + m]);
            past.push_back(second[t * 4 + m]);
        }
    for (unsigned m = 0; m < 2 * 192 * 4; m++) expected.push_back(stream_word(4, 0, 2, m));
    std::sort(past.begin(), past.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(past, expected);
}

// 32768 threads drawing 4 numbers each: uniform mean 1/2 and variance 1/12; Gaussian moments
// 0, 1, 0, 3; no correlation between neighbouring threads' draws, between a thread's successive
// draws, or between the streams of neighbouring seeds. Bounds are five standard errors.
TEST_F(RandomNumbers, MomentsAndCorrelationsAreThoseOfIndependentDraws)
{
    constexpr std::size_t threads = 32768;
    constexpr int per = 4;
    const double N = static_cast<double>(threads * per);
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 12345, threads), cudaSuccess);

    const auto u = values(r.dev(), 1, threads, per);
    double s1 = 0, s2 = 0;
    for (float v : u) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        s1 += v;
        s2 += static_cast<double>(v) * v;
    }
    const double mean = s1 / N, var = s2 / N - mean * mean;
    EXPECT_NEAR(mean, 0.5, 5 * std::sqrt(1.0 / 12 / N));
    EXPECT_NEAR(var, 1.0 / 12, 5 * std::sqrt((1.0 / 80 - 1.0 / 144) / N));

    const auto g = values(r.dev(), 2, threads, per);
    double m[5] = {};
    for (float v : g)
        for (int k = 1; k <= 4; k++) m[k] += std::pow(static_cast<double>(v), k) / N;
    EXPECT_NEAR(m[1], 0.0, 5 * std::sqrt(1.0 / N));
    EXPECT_NEAR(m[2], 1.0, 5 * std::sqrt(2.0 / N));
    EXPECT_NEAR(m[3], 0.0, 5 * std::sqrt(15.0 / N));
    EXPECT_NEAR(m[4], 3.0, 5 * std::sqrt(96.0 / N));

    // pairs of the Gaussian draws: thread t and t + 1 (same draw), draw k and k + 1 (same thread)
    std::vector<double> a, b, c, d;
    for (std::size_t t = 0; t + 1 < threads; t++)
        for (int k = 0; k < per; k++) {
            a.push_back(g[t * per + k]);
            b.push_back(g[(t + 1) * per + k]);
        }
    for (std::size_t t = 0; t < threads; t++)
        for (int k = 0; k + 1 < per; k++) {
            c.push_back(g[t * per + k]);
            d.push_back(g[t * per + k + 1]);
        }
    EXPECT_LT(std::fabs(correlation(a, b)), 5 / std::sqrt(static_cast<double>(a.size()))) << "neighbouring threads";
    EXPECT_LT(std::fabs(correlation(c, d)), 5 / std::sqrt(static_cast<double>(c.size()))) << "successive draws";

    // the same threads under the next seed
    cuTavikRand::seed_states(r.dev(), 12346);
    const auto h = values(r.dev(), 2, threads, per);
    const std::vector<double> g1(g.begin(), g.end()), g2(h.begin(), h.end());
    EXPECT_LT(std::fabs(correlation(g1, g2)), 5 / std::sqrt(N)) << "neighbouring seeds";
}

// Seeds that are multiples of one number give linearly related streams: the second difference
// w[t + 2] - 2 w[t + 1] + w[t] of neighbouring threads' words then takes few values. Here it is
// uniform over 2^32 (chi-square of its top six bits over 64 bins, 63 degrees of freedom: mean
// 63, standard deviation 11.2).
TEST_F(RandomNumbers, NeighbouringStreamsAreNotLinearlyRelated)
{
    constexpr std::size_t threads = 8192;
    constexpr int per = 8;
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 3, threads), cudaSuccess);
    const auto w = raw(r.dev(), threads, per);
    std::vector<double> bins(64, 0.0);
    double pairs = 0;
    for (std::size_t t = 0; t + 2 < threads; t++)
        for (int k = 0; k < per; k++) {
            const unsigned dd = w[(t + 2) * per + k] - 2u * w[(t + 1) * per + k] + w[t * per + k];
            bins[dd >> 26] += 1;
            pairs += 1;
        }
    double chi2 = 0;
    for (double n : bins) chi2 += (n - pairs / 64) * (n - pairs / 64) / (pairs / 64);
    EXPECT_LT(chi2, 63 + 5 * 11.2);
}

// Mean resultant length of frac(2^14 (u[i + 2^16] - u[i])) on the circle: near 1 when the pairs of
// draws lie on a lattice of 2^14 lines (as the raw states of a 32-bit linear congruential stream
// do), near 1/sqrt(pairs) when they do not.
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

TEST_F(RandomNumbers, DrawsOfOneStreamAtALagOfTwoToTheSixteenAreNotLatticeBound)
{
    constexpr int draws = (1 << 16) + 4096;
    cu_obj<cuTavikRand> r;
    ASSERT_EQ(cuTavikRand::initialize(r.dev(), 77, 1), cudaSuccess);
    const auto uf = values(r.dev(), 1, 1, draws);
    EXPECT_LT(lattice_alignment(std::vector<double>(uf.begin(), uf.end())), 0.1);

    // the measure tells a linear congruential stream apart
    std::vector<double> lcg(draws);
    unsigned x = 77;
    for (double& v : lcg) v = (x = x * 1664525u + 1013904223u) * 0x1p-32;
    EXPECT_GT(lattice_alignment(lcg), 0.9);
}

} // namespace rand_test
