// The GPU demag kernel calculated in device memory against the host calculation of the same
// convolution: 2D in both layouts, 3D, with periodic images, and the host fallback with warning 2
// when a device allocation, a launch, an FFT plan or an FFT execution of the calculation fails.

#include "gpu/gpu_test_support.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "convolution/ConvolutionCUDA.h"
#include "core/VEC.h"
#include "demag/DemagKernelCUDA.h"

namespace device_kernel_test {

class KernelOwner : public ConvolutionCUDA<KernelOwner, DemagKernelCUDA> {
public:
    static std::string type_name_text() { return "class KernelOwner"; }
    KernelOwner(cuSZ3 n, cuReal3 h) : ConvolutionCUDA(n, h) {}
};

using DemagKernelOnGpuTest = GpuTest;

struct Kernels {
    VEC<DBL3> diag, odiag;
    VEC<double> xy;
};

Kernels read(const KernelOwner& k)
{
    Kernels r;
    EXPECT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(k.Kdiag.dev(), r.diag));
    EXPECT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(k.Kodiag.dev(), r.odiag));
    EXPECT_TRUE(cuVEC<float>::copy_all_to_cpu(k.K2D_odiag.dev(), r.xy));
    return r;
}

// every value within 2 float ulps of the largest value of its array
void expect_within_ulps(const Kernels& host, const Kernels& gpu, const std::string& what)
{
    auto check = [&](const std::vector<double>& a, const std::vector<double>& b, const char* name) {
        ASSERT_EQ(a.size(), b.size()) << what << " " << name;
        double scale = 0.0;
        for (double v : a) scale = std::max(scale, std::fabs(v));
        const double tol = 2.0 * std::ldexp(1.0, std::ilogb(std::max(scale, 1e-30)) - 23);
        int bad = 0;
        for (size_t i = 0; i < a.size(); i++)
            if (!(std::fabs(a[i] - b[i]) <= tol) && bad++ < 4)
                ADD_FAILURE() << what << " " << name << " index " << i << ": host " << a[i] << " gpu " << b[i];
        EXPECT_EQ(bad, 0) << what << " " << name;
    };
    auto split = [](const VEC<DBL3>& v, int c) {
        std::vector<double> r(v.linear_size());
        for (size_t i = 0; i < r.size(); i++) r[i] = c == 0 ? v[i].x : (c == 1 ? v[i].y : v[i].z);
        return r;
    };
    for (int c = 0; c < 3; c++) {
        check(split(host.diag, c), split(gpu.diag, c), "Kdiag");
        check(split(host.odiag, c), split(gpu.odiag, c), "Kodiag");
    }
    check(host.xy.get_vector(), gpu.xy.get_vector(), "K2D_odiag");
}

struct KernelCase {
    const char* name;
    cuSZ3 n;
    cuReal3 h;
    INT3 pbc;
};

TEST_F(DemagKernelOnGpuTest, DeviceKernelsEqualTheHostKernels)
{
    const KernelCase cases[] = {
        {"2D", cuSZ3(7, 5, 1), cuReal3(5e-9f, 4e-9f, 3e-9f), INT3()},
        {"2D periodic", cuSZ3(6, 5, 1), cuReal3(4e-9f, 4e-9f, 2e-9f), INT3(2, 1, 0)},
        {"2D transposed (N.y 2048)", cuSZ3(2, 1024, 1), cuReal3(5e-9f, 2e-9f, 4e-9f), INT3()},
        {"2D beyond the asymptotic distance", cuSZ3(50, 3, 1), cuReal3(2e-9f, 2e-9f, 2e-9f), INT3()},
        {"3D", cuSZ3(5, 3, 4), cuReal3(3e-9f, 4e-9f, 5e-9f), INT3()},
        {"3D periodic", cuSZ3(4, 3, 3), cuReal3(4e-9f, 4e-9f, 2e-9f), INT3(0, 1, 3)},
    };
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelOwner host(c.n, c.h), gpu(c.n, c.h);
        ASSERT_FALSE(host.convolution_error_on_create);
        ASSERT_FALSE(gpu.convolution_error_on_create);
        ASSERT_FALSE(host.SetDimensions(c.n, c.h, true, c.pbc));
        ASSERT_FALSE(gpu.SetDimensions(c.n, c.h, true, c.pbc));
        const bool two_d = c.n.z == 1;
        const ErrorRecord eh = two_d ? host.Calculate_Demag_Kernels_2D(true, false) : host.Calculate_Demag_Kernels_3D(true, false);
        const ErrorRecord eg = two_d ? gpu.Calculate_Demag_Kernels_2D(true, true) : gpu.Calculate_Demag_Kernels_3D(true, true);
        ASSERT_FALSE(eh);
        ASSERT_FALSE(eg);
        EXPECT_FALSE(eh.has_warning());
        // calculated on the device, not by the fallback
        EXPECT_FALSE(eg.has_warning());
        expect_within_ulps(read(host), read(gpu), c.name);
    }
}

// A device allocation of the calculation failing in turn: the kernel comes from the host with
// warning 2, equal to the host calculation's; nothing leaks.
TEST_F(DemagKernelOnGpuTest, AFailedDeviceCalculationFallsBackToTheHost)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device";
    const cuSZ3 n(5, 4, 3);
    const cuReal3 h(4e-9f, 3e-9f, 2e-9f);
    KernelOwner host(n, h);
    ASSERT_FALSE(host.SetDimensions(n, h, true, INT3()));
    ASSERT_FALSE(host.Calculate_Demag_Kernels_3D(true, false));
    const Kernels expected = read(host);
    int fallbacks = 0;
    for (int k = 1; k <= 60; k++) {
        KernelOwner gpu(n, h);
        ASSERT_FALSE(gpu.SetDimensions(n, h, true, INT3()));
        emu_fail_allocation(k);
        const ErrorRecord e = gpu.Calculate_Demag_Kernels_3D(true, true);
        const bool nothing_failed = emu_nothing_allocated_since_armed();
        ASSERT_FALSE(e) << "allocation " << k;
        if (e.has_warning()) {
            EXPECT_EQ(e.warning_code, WARNCODE_GPU_FALLBACK);
            fallbacks++;
        }
        expect_within_ulps(expected, read(gpu), "allocation " + std::to_string(k));
        if (nothing_failed) break;
    }
    EXPECT_GT(fallbacks, 0);
}

// The k-th launch, FFT plan or FFT execution of the device calculation failing, for every k of
// one calculation: the kernel comes from the host with warning 2, equal to the host calculation's,
// and no fault is left recorded that would stop the run.
TEST_F(DemagKernelOnGpuTest, EveryFailedLaunchOrTransformFallsBackToTheHost)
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
    const KernelCase cases[] = {
        {"2D", cuSZ3(5, 4, 1), cuReal3(4e-9f, 3e-9f, 2e-9f), INT3()},
        {"3D periodic", cuSZ3(4, 3, 2), cuReal3(4e-9f, 3e-9f, 2e-9f), INT3(1, 0, 0)},
    };
    for (const KernelCase& c : cases) {
        const bool two_d = c.n.z == 1;
        auto calculate = [&](KernelOwner& k, bool on_gpu) {
            return two_d ? k.Calculate_Demag_Kernels_2D(true, on_gpu) : k.Calculate_Demag_Kernels_3D(true, on_gpu);
        };
        KernelOwner host(c.n, c.h);
        ASSERT_FALSE(host.SetDimensions(c.n, c.h, true, c.pbc));
        ASSERT_FALSE(calculate(host, false));
        const Kernels expected = read(host);
        for (const Injection& injection : injections) {
            SCOPED_TRACE(std::string(c.name) + ", failed " + injection.name);
            // the calls of one device calculation
            unsigned long long calls = 0;
            {
                KernelOwner probe(c.n, c.h);
                ASSERT_FALSE(probe.SetDimensions(c.n, c.h, true, c.pbc));
                const unsigned long long before = injection.count();
                const ErrorRecord e = calculate(probe, true);
                ASSERT_FALSE(e);
                ASSERT_FALSE(e.has_warning());
                calls = injection.count() - before;
            }
            ASSERT_GT(calls, 0u);
            for (unsigned long long k = 1; k <= calls; k++) {
                KernelOwner gpu(c.n, c.h);
                ASSERT_FALSE(gpu.SetDimensions(c.n, c.h, true, c.pbc));
                injection.arm(static_cast<int>(k));
                const ErrorRecord e = calculate(gpu, true);
                injection.arm(0);
                ASSERT_FALSE(e) << injection.name << " " << k;
                EXPECT_EQ(e.warning_code, WARNCODE_GPU_FALLBACK) << injection.name << " " << k;
                expect_within_ulps(expected, read(gpu), std::string(injection.name) + " " + std::to_string(k));
                ASSERT_FALSE(gpu_fault().has_value()) << injection.name << " " << k << ": " << gpu_fault_text(*gpu_fault());
            }
        }
    }
}

} // namespace device_kernel_test
