// The FFT plans of a device convolution run in one shared work area of the largest size the
// library reports for them; a plan the library refuses leaves no handle behind; a grid whose
// transforms or cells pass the device's 32-bit indices is refused before anything is made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "convolution/ConvolutionDataCUDA.h"
#include "gpu/GpuFault.h"
#include "gpu/emu/emu_fft_plans.h"
#include "gpu/gpu_test_support.h"

namespace {

using PlanWorkArea = GpuTest;

std::vector<const CuFFTPlan*> plans_of(const ConvolutionDataCUDA& conv)
{
    return {&conv.plan2d_x_r2c, &conv.plan2d_y_c2c, &conv.plan2d_x_c2r, &conv.plan3d_x_r2c,
            &conv.plan3d_y_c2c, &conv.plan3d_z_c2c, &conv.plan3d_x_c2r};
}

} // namespace

// Each plan's work size is the library's figure for it, and the work area holds the largest; the
// convolution computes in it (a transform forward and back gives the input times N).
TEST_F(PlanWorkArea, ThePlansShareOneWorkAreaOfTheLargestReportedSize)
{
    for (const cuSZ3 n : {cuSZ3(6, 5, 1), cuSZ3(16, 1024, 1), cuSZ3(6, 5, 7), cuSZ3(131, 3, 40)}) {
        SCOPED_TRACE(std::to_string(n.x) + " x " + std::to_string(n.y) + " x " + std::to_string(n.z));
        ConvolutionDataCUDA conv;
        ASSERT_FALSE(conv.SetConvolutionDimensions(n, cuReal3(1.0f)));
        std::size_t largest = 0;
        for (const CuFFTPlan* p : plans_of(conv)) {
            if (!p->valid()) continue;
            std::size_t reported = 0;
            ASSERT_EQ(cufftGetSize(p->handle(), &reported), CUFFT_SUCCESS);
            EXPECT_EQ(p->work_size(), reported);
            largest = std::max(largest, reported);
        }
        EXPECT_GT(largest, 0u);
        EXPECT_GE(conv.work_area.size() * sizeof(float2), largest);
        EXPECT_LT(conv.work_area.size() * sizeof(float2), largest + sizeof(float2));
    }
}

// An x transform of the shared-area plans, forward then back, is the input scaled by the length.
TEST_F(PlanWorkArea, TransformsRunInTheSharedArea)
{
    ConvolutionDataCUDA conv;
    const cuSZ3 n(6, 5, 1);
    ASSERT_FALSE(conv.SetConvolutionDimensions(n, cuReal3(1.0f)));
    const int Nx = int(conv.N.x);
    const std::size_t count = conv.real_in3.size();
    std::vector<float> in(count, 0.0f);
    for (std::size_t i = 0; i < count; i++) in[i] = (i % Nx) < n.x ? std::sin(0.3f * float(i)) : 0.0f;
    ASSERT_EQ(cudaMemcpy(conv.real_in3.data().device_address(), in.data(), count * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    float2* spectrum = conv.spec3.data().device_address();
    ASSERT_EQ(cufftExecR2C(conv.plan2d_x_r2c.handle(), conv.real_in3.data().device_address(), spectrum), CUFFT_SUCCESS);
    ASSERT_EQ(cufftExecC2R(conv.plan2d_x_c2r.handle(), spectrum, conv.real_out3.data().device_address()), CUFFT_SUCCESS);
    std::vector<float> out(count);
    ASSERT_EQ(cudaMemcpy(out.data(), conv.real_out3.data().device_address(), count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    for (std::size_t i = 0; i < count; i++) ASSERT_NEAR(out[i], Nx * in[i], 1e-4f * Nx) << i;
}

#if !defined(TAVIK_GPU_CUDA)
// The emulated library: a plan made without auto allocation runs only in a work area of the size
// it reported; the size queries agree with what the plan uses; a length with a large prime factor
// reports more than a batch of its lines.
TEST_F(PlanWorkArea, TheEmulatedLibraryReportsAndChecksTheWorkArea)
{
    int n = 262, embed = 262;
    const int batch = 4;
    std::size_t estimated = 0, made = 0, asked = 0;
    ASSERT_EQ(cufftEstimateMany(1, &n, &embed, 1, n, &embed, 1, n, CUFFT_C2C, batch, &estimated), CUFFT_SUCCESS);
    EXPECT_GT(estimated, std::size_t(batch) * n * sizeof(float2));
    const unsigned long long live = emu_fft_plans_live();
    const std::size_t bytes = device_bytes_in_use();
    cufftHandle plan;
    ASSERT_EQ(cufftCreate(&plan), CUFFT_SUCCESS);
    ASSERT_EQ(cufftSetAutoAllocation(plan, 0), CUFFT_SUCCESS);
    ASSERT_EQ(cufftMakePlanMany(plan, 1, &n, &embed, 1, n, &embed, 1, n, CUFFT_C2C, batch, &made), CUFFT_SUCCESS);
    ASSERT_EQ(cufftGetSizeMany(plan, 1, &n, &embed, 1, n, &embed, 1, n, CUFFT_C2C, batch, &asked), CUFFT_SUCCESS);
    EXPECT_EQ(made, estimated);
    EXPECT_EQ(asked, estimated);
    // the plan took no device memory of its own
    EXPECT_EQ(device_bytes_in_use(), bytes);

    float2* data = nullptr;
    void *small = nullptr, *work = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&data), std::size_t(batch) * n * sizeof(float2)), cudaSuccess);
    ASSERT_EQ(cudaMemset(data, 0, std::size_t(batch) * n * sizeof(float2)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&small, made / 2), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&work, made), cudaSuccess);
    EXPECT_EQ(cufftExecC2C(plan, data, data, CUFFT_FORWARD), CUFFT_NO_WORKSPACE);
    ASSERT_EQ(cufftSetWorkArea(plan, small), CUFFT_SUCCESS);
    EXPECT_EQ(cufftExecC2C(plan, data, data, CUFFT_FORWARD), CUFFT_INVALID_VALUE);
    ASSERT_EQ(cufftSetWorkArea(plan, work), CUFFT_SUCCESS);
    EXPECT_EQ(cufftExecC2C(plan, data, data, CUFFT_FORWARD), CUFFT_SUCCESS);
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    EXPECT_EQ(emu_fft_plans_live(), live);
    for (void* p : {static_cast<void*>(data), small, work}) cudaFree(p);
}

// Whichever plan the library refuses, the handles it made are destroyed: no plan stays alive, and
// the next sizing makes its plans again.
TEST_F(PlanWorkArea, ARefusedPlanLeavesNoHandle)
{
    const unsigned long long live = emu_fft_plans_live();
    for (int k = 1; k <= 4; k++) {
        SCOPED_TRACE(k);
        {
            ConvolutionDataCUDA conv;
            emu_fail_fft_plan(k);
            const ErrorRecord e = conv.SetConvolutionDimensions(cuSZ3(6, 5, 40), cuReal3(1.0f));
            emu_fail_fft_plan(0);
            EXPECT_TRUE(e.error_code);
            EXPECT_EQ(emu_fft_plans_live(), live);
            clear_gpu_fault();
            ASSERT_FALSE(conv.SetConvolutionDimensions(cuSZ3(6, 5, 40), cuReal3(1.0f)));
            EXPECT_EQ(emu_fft_plans_live(), live + 4);
        }
        EXPECT_EQ(emu_fft_plans_live(), live);
    }
}
#endif

// A grid whose cells, or one of whose transform executions (the x and y plans batch the three
// components), pass 2^31 - 1 is refused with code 8 and its figures, nothing allocated.
TEST_F(PlanWorkArea, AGridPastTheDeviceIndicesIsRefusedWithItsFigures)
{
    struct Case {
        cuSZ3 n;
        const char* says;
    } cases[] = {
        {cuSZ3(65536, 16384, 1), "6442549248 elements in one transform execution"},
        {cuSZ3(65536, 65536, 1), "4294967296 cells"},
        {cuSZ3(2048, 2048, 600), "2516582400 cells"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ConvolutionDataCUDA conv;
        const std::size_t bytes = device_bytes_in_use();
        const unsigned long long live = emu_fft_plans_live();
        const ErrorRecord e = conv.SetConvolutionDimensions(c.n, cuReal3(1.0f));
        EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
        std::string text;
        for (const std::string& t : e.context_texts) text += t + "\n";
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find("2147483647"), std::string::npos) << text;
        EXPECT_EQ(device_bytes_in_use(), bytes);
        EXPECT_EQ(emu_fft_plans_live(), live);
        EXPECT_FALSE(gpu_fault());
        // the same object sizes a grid that fits afterwards
        EXPECT_FALSE(conv.SetConvolutionDimensions(cuSZ3(8, 8, 1), cuReal3(1.0f)));
    }
}
