// The kernels of one destination of the multilayered demag with the k-th launch, FFT plan or FFT
// execution of their calculation failing, for every k: the slot whose device calculation failed
// comes from the host with warning 2, every kernel equals the host-path kernel, and no fault is
// left recorded; a failed zero fill of a slot's arrays before its calculation is recorded. The destination's slots cover the three kinds of 2D and of 3D kernels: its self
// kernel, a z-shifted source above and a source beside it (a general shift).

#include "gpu/gpu_test_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demag/DemagKernelCollection.h"
#include "demag/DemagKernelCollectionCUDA.h"
#include "gpu/demag_kernels/kernel_collection_set.h"

namespace kernel_collection_fallback_test {

using Destination = kernel_collection_set::KernelCollectionSet;

template <typename T>
std::vector<double> values_of(cu_ptr<cuVEC<T>> v)
{
    std::vector<T> read(cuVEC<T>::get_gpu_size(v));
    if (!read.empty()) {
        EXPECT_EQ(gpu_to_cpu_indirect(read.data(), v.member(&cuVEC<T>::quantity), read.size()), cudaSuccess);
    }
    std::vector<double> out;
    for (const T& x : read) {
        if constexpr (std::is_same_v<T, float>) out.push_back(x);
        else if constexpr (std::is_same_v<T, cuReal3>) out.insert(out.end(), {x.x, x.y, x.z});
        else out.insert(out.end(), {x.x.x, x.x.y, x.y.x, x.y.y, x.z.x, x.z.y});
    }
    return out;
}

// every array of every slot: its values in order
std::vector<std::vector<double>> kernels_of(const DemagKernelCollectionCUDA& c)
{
    std::vector<std::vector<double>> arrays;
    for (const cuKerHolder& holder : c.kernels) {
        const cu_ptr<cuKerType> k = holder->dev();
        arrays.push_back(values_of(k.member(&cuKerType::K2D_odiag)));
        arrays.push_back(values_of(k.member(&cuKerType::Kdiag_cmpl)));
        arrays.push_back(values_of(k.member(&cuKerType::Kodiag_cmpl)));
        arrays.push_back(values_of(k.member(&cuKerType::Kdiag_real)));
        arrays.push_back(values_of(k.member(&cuKerType::Kodiag_real)));
    }
    return arrays;
}

// every value within 2 float ulps of the largest value of its array
void expect_within_ulps(const std::vector<std::vector<double>>& host, const std::vector<std::vector<double>>& gpu, const std::string& what)
{
    ASSERT_EQ(host.size(), gpu.size()) << what;
    for (std::size_t a = 0; a < host.size(); a++) {
        ASSERT_EQ(host[a].size(), gpu[a].size()) << what << " array " << a;
        double scale = 0.0;
        for (double v : host[a]) scale = std::max(scale, std::fabs(v));
        const double tol = 2.0 * std::ldexp(1.0, std::ilogb(std::max(scale, 1e-30)) - 23);
        std::size_t bad = 0;
        for (std::size_t i = 0; i < host[a].size(); i++)
            if (!(std::fabs(host[a][i] - gpu[a][i]) <= tol)) bad++;
        EXPECT_EQ(bad, 0u) << what << " array " << a;
    }
}

Rect box(DBL3 s, DBL3 e) { return Rect(s * 1e-9, e * 1e-9); }

using KernelCollectionFallback = GpuTest;

TEST_F(KernelCollectionFallback, EveryFailedLaunchOrTransformOfEveryKindFallsBackToTheHost)
{
    if (!gpu_emulated) GTEST_SKIP() << "launch and FFT failures are set on the emulated device";
    // hundreds of small calculations: one team thread spares the hand-offs of tiny launches
    emu_team_size(1);
    struct Injection {
        const char* name;
        void (*arm)(int);
        unsigned long long (*count)();
    };
    const Injection injections[] = {{"launch", emu_fail_launch, emu_launch_count},
                                    {"FFT plan", emu_fail_fft_plan, emu_fft_plan_count},
                                    {"FFT execution", emu_fail_fft_exec, emu_fft_exec_count}};
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        SZ3 n;
    };
    // the destination, a film above it (of another thickness in 2D) and one beside it
    const Case cases[] = {
        {"2D", {box(DBL3(0, 0, 0), DBL3(40, 20, 2)), box(DBL3(0, 0, 5), DBL3(40, 20, 8)), box(DBL3(45, 5, 0), DBL3(85, 25, 2))}, SZ3(4, 2, 1)},
        {"3D", {box(DBL3(0, 0, 0), DBL3(20, 10, 10)), box(DBL3(0, 0, 15), DBL3(20, 10, 25)), box(DBL3(25, 5, 0), DBL3(45, 15, 10))}, SZ3(2, 2, 2)},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<double>> expected;
        {
            Destination host(c.rects, c.n);
            ASSERT_FALSE(host.calculate(false));
            expected = kernels_of(*host.gpu[0]);
        }
        for (const Injection& injection : injections) {
            SCOPED_TRACE(std::string(c.name) + ", failed " + injection.name);
            unsigned long long calls = 0;
            {
                Destination probe(c.rects, c.n);
                const unsigned long long before = injection.count();
                const ErrorRecord e = probe.calculate(true);
                ASSERT_FALSE(e);
                ASSERT_FALSE(e.has_warning());
                calls = injection.count() - before;
                // the three kinds, each calculated on the device
                ASSERT_EQ(probe.gpu[0]->kernels.size(), 3u);
                EXPECT_TRUE(get_gpu_value(probe.gpu[0]->kernels[0]->dev().member(&cuKerType::is_self)));
                EXPECT_TRUE(probe.gpu[0]->zshifted[1]);
                EXPECT_FALSE(probe.gpu[0]->zshifted[2]);
            }
            ASSERT_GT(calls, 0u);
            unsigned fallbacks = 0, fills = 0;
            for (unsigned long long k = 1; k <= calls; k++) {
                Destination gpu(c.rects, c.n);
                injection.arm(static_cast<int>(k));
                const ErrorRecord e = gpu.calculate(true);
                injection.arm(0);
                ASSERT_FALSE(e) << injection.name << " " << k;
                expect_within_ulps(expected, kernels_of(*gpu.gpu[0]), std::string(injection.name) + " " + std::to_string(k));
                if (const std::optional<GpuFault> fault = gpu_fault()) {
                    // the zero fill of a slot's arrays before its calculation, outside any
                    // fallback: recorded as every failed launch is, for the run to stop on
                    EXPECT_EQ(fault->where, "set_cuda_array<T>") << k;
                    EXPECT_FALSE(e.has_warning()) << k;
                    clear_gpu_fault();
                    fills++;
                }
                else {
                    EXPECT_EQ(e.warning_code, WARNCODE_GPU_FALLBACK) << injection.name << " " << k;
                    fallbacks++;
                }
            }
            EXPECT_GT(fallbacks, 0u);
            // one fill per array of the three slots' records at most
            EXPECT_LE(fills, 3u * 2u);
        }
    }
}

} // namespace kernel_collection_fallback_test
