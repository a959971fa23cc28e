// Sizing of the GPU convolution: padded grids, layouts, plans and array sizes for 2D, transposed
// 2D, quasi-2D, periodic and not embedded forms, plan ownership when memory runs out, and the
// planner lock shared with the CPU plans.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "convolution/ConvolutionDataCUDA.h"
#include "convolution/FFTWPlans.h"
#include "gpu/GpuFault.h"
#include "gpu/emu/emu_fft_plans.h"
#include "gpu/gpu_test_support.h"

namespace {

using ConvolutionDataCUDATest = GpuTest;

struct SizeCase {
    const char* name;
    cuSZ3 n;
    INT3 pbc;
    bool embed;
    cuSZ3 N;
    int q2D;
    bool transpose;
    std::size_t spec, rows, product;
    bool z_plan;
};

TEST_F(ConvolutionDataCUDATest, SizesLayoutsAndPlansFollowTheMesh)
{
    const SizeCase cases[] = {
        {"2D", cuSZ3(100, 50, 1), INT3(), true, cuSZ3(200, 100, 1), 0, false, 101 * 100, 0, 0, false},
        {"2D, long y", cuSZ3(16, 1024, 1), INT3(), true, cuSZ3(32, 2048, 1), 0, true, 17 * 2048, 17 * 1024, 0, false},
        {"quasi-2D", cuSZ3(64, 64, 3), INT3(), true, cuSZ3(128, 128, 8), 8, true, 65 * 128 * 4, 65 * 64 * 3, 0, false},
        {"periodic z", cuSZ3(64, 64, 3), INT3(0, 0, 2), true, cuSZ3(128, 128, 3), 0, true, 65 * 128 * 3, 65 * 64 * 3, 0, true},
        {"not embedded", cuSZ3(64, 64, 3), INT3(), false, cuSZ3(128, 128, 8), 0, true, 65 * 128 * 8, 65 * 64 * 3, 65 * 128 * 8, true},
        {"thick", cuSZ3(4, 3, 17), INT3(), true, cuSZ3(8, 6, 64), 0, true, 5 * 6 * 64, 5 * 3 * 17, 0, true},
        {"periodic x and y", cuSZ3(5, 3, 2), INT3(1, 4, 0), true, cuSZ3(5, 3, 4), 4, true, 3 * 3 * 2, 3 * 3 * 2, 0, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConvolutionDataCUDA conv;
        ErrorRecord e = conv.SetConvolutionDimensions(c.n, cuReal3(5e-9f), c.embed, c.pbc);
        ASSERT_EQ(e.error_code, 0);
        EXPECT_EQ(conv.N, c.N);
        EXPECT_EQ(get_gpu_value(conv.dev_N.dev()), c.N);
        EXPECT_EQ(conv.q2D_mode, c.q2D);
        EXPECT_EQ(conv.transpose_xy, c.transpose);
        // a 2D convolution with the spectrum x-fastest holds the three components in one array
        const bool batched = c.n.z == 1 && !c.transpose;
        const std::size_t real = c.N.x * c.n.y * c.n.z;
        EXPECT_EQ(conv.batched_2D, batched);
        EXPECT_EQ(conv.real_in_x.size(), batched ? 0 : real);
        EXPECT_EQ(conv.real_out_z.size(), batched ? 0 : real);
        // every form holds the three components in one allocation per group
        EXPECT_EQ(conv.real_in3.size(), 3 * real);
        EXPECT_EQ(conv.spec_xyz.size(), 3 * c.spec);
        EXPECT_EQ(conv.spec_z.data().device_address(), conv.spec_x.data().device_address() + 2 * c.spec);
        EXPECT_EQ(conv.spec3.size(), batched ? 3 * c.spec : 0);
        EXPECT_EQ(conv.spec_y.size(), c.spec);
        EXPECT_EQ(conv.xrows_z.size(), c.rows);
        EXPECT_EQ(conv.spec_out_x.size(), c.product);
        const bool two_d = c.n.z == 1;
        EXPECT_EQ(conv.plan2d_x_r2c.valid() && conv.plan2d_y_c2c.valid() && conv.plan2d_x_c2r.valid(), two_d);
        EXPECT_EQ(conv.plan3d_x_r2c.valid() && conv.plan3d_y_c2c.valid() && conv.plan3d_x_c2r.valid(), !two_d);
        EXPECT_EQ(conv.plan3d_z_c2c.valid(), c.z_plan);
        // the padded input starts out zero (fresh device memory is not)
        const cu_arr<float>& input = conv.real_in3;
        std::vector<float> in(input.size());
        ASSERT_EQ(cudaMemcpy(in.data(), input.data().device_address(), in.size() * sizeof(float), cudaMemcpyDeviceToHost),
                  cudaSuccess);
        EXPECT_EQ(std::count(in.begin(), in.end(), 0.0f), (long)in.size());
    }
}

TEST_F(ConvolutionDataCUDATest, QuasiTwoDimensionalDepths)
{
    // cells along z -> padded depth (= quasi-2D mode) of a thin mesh
    const std::pair<std::size_t, int> depths[] = {{2, 4}, {3, 8}, {4, 8}, {5, 16}, {8, 16}, {9, 32}, {16, 32}};
    for (auto [nz, L] : depths) {
        ConvolutionDataCUDA conv;
        ASSERT_EQ(conv.SetConvolutionDimensions(cuSZ3(3, 2, nz), cuReal3(1.0f)).error_code, 0);
        EXPECT_EQ(conv.q2D_mode, L) << nz;
        EXPECT_EQ(conv.N.z, std::size_t(L)) << nz;
        EXPECT_EQ(conv.spec_x.size(), std::size_t(4 * 4 * L / 2)) << nz;
    }
}

TEST_F(ConvolutionDataCUDATest, EveryResizeDestroysExactlyTheLivePlans)
{
    SKIP_ON_DEVICE();
    const auto live = emu_fft_plans_live();
    {
        ConvolutionDataCUDA conv;
        ASSERT_EQ(conv.SetConvolutionDimensions(cuSZ3(8, 8, 3), cuReal3(1.0f)).error_code, 0);
        EXPECT_EQ(emu_fft_plans_live(), live + 3);
        auto destroyed = emu_fft_plans_destroyed();
        // from quasi-2D (no z plan) to 2D
        ASSERT_EQ(conv.SetConvolutionDimensions(cuSZ3(8, 8, 1), cuReal3(1.0f)).error_code, 0);
        EXPECT_EQ(emu_fft_plans_destroyed() - destroyed, 3u);
        EXPECT_EQ(emu_fft_plans_live(), live + 3);
        ASSERT_EQ(conv.SetConvolutionDimensions(cuSZ3(8, 8, 20), cuReal3(1.0f)).error_code, 0);
        EXPECT_EQ(emu_fft_plans_live(), live + 4);
    }
    EXPECT_EQ(emu_fft_plans_live(), live);
}

// Memory running out at every allocation in turn (the plans' shared work area and the arrays):
// error 6 with no plan left alive, the next call with room succeeds, no plan is destroyed twice or
// left behind and memory returns to its start. Neither a refused work area nor a refused array is
// a fault of the device: nothing is recorded.
TEST_F(ConvolutionDataCUDATest, OutOfMemoryAnywhereIsReportedAndRecovered)
{
    SKIP_ON_DEVICE();
    const auto live = emu_fft_plans_live();
    const std::size_t start = device_bytes_in_use();
    int failures = 0;
    for (int k = 1;; k++) {
        SCOPED_TRACE(k);
        bool failed = false;
        {
            ConvolutionDataCUDA conv;
            ASSERT_EQ(conv.SetConvolutionDimensions(cuSZ3(6, 5, 1), cuReal3(1.0f)).error_code, 0);
            emu_fail_allocation(k);
            ErrorRecord e = conv.SetConvolutionDimensions(cuSZ3(6, 5, 7), cuReal3(1.0f), true, INT3(0, 0, 0));
            emu_fail_allocation(0);
            failed = e.error_code != 0;
            if (failed) {
                EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
                ASSERT_FALSE(e.context_texts.empty());
                EXPECT_EQ(e.context_texts.front(), "ConvolutionDataCUDA::SetConvolutionDimensions");
                EXPECT_FALSE(gpu_fault()) << gpu_fault()->where;
                failures++;
                EXPECT_EQ(emu_fft_plans_live(), live);
                ASSERT_EQ(conv.SetConvolutionDimensions(cuSZ3(6, 5, 4), cuReal3(1.0f)).error_code, 0);
                EXPECT_EQ(emu_fft_plans_live(), live + 3);
            }
        }
        EXPECT_EQ(emu_fft_plans_live(), live);
        EXPECT_EQ(device_bytes_in_use(), start);
        if (!failed) break;
    }
    EXPECT_GT(failures, 0);

    // a budget too small for the plans' work area and arrays
    ConvolutionDataCUDA conv;
    emu_memory_budget(device_bytes_in_use() + 1000);
    EXPECT_EQ(conv.SetConvolutionDimensions(cuSZ3(64, 64, 1), cuReal3(1.0f)).error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
    EXPECT_FALSE(gpu_fault());
    emu_memory_budget(std::size_t(1) << 30);
    EXPECT_EQ(conv.SetConvolutionDimensions(cuSZ3(64, 64, 1), cuReal3(1.0f)).error_code, 0);
}

// The device's FFT plans and the CPU plan store plan double transforms at the same time: both go
// through the one planner lock (a ThreadSanitizer build checks it).
TEST_F(ConvolutionDataCUDATest, DevicePlansAndHostPlansPlanSideBySide)
{
    double2* data = nullptr;
    ASSERT_EQ(cudaMalloc(&data, 64 * 8 * sizeof(double2)), cudaSuccess);
    std::thread device([&] {
        for (int length = 2; length <= 40; length++) {
            int n = length, embed = 0;
            cufftHandle plan;
            ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 1, length, &embed, 1, length, CUFFT_Z2Z, 8), CUFFT_SUCCESS);
            EXPECT_EQ(cufftExecZ2Z(plan, data, data, CUFFT_FORWARD), CUFFT_SUCCESS);
            EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
        }
    });
    std::thread host([] {
        for (int length = 1000; length < 1040; length++) EXPECT_NE(fftw_line_plan(FFTLineKind::ComplexForward, length, 3), nullptr);
    });
    device.join();
    host.join();
    cudaFree(data);
}

} // namespace
