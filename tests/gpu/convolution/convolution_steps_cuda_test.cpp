// Steps of the GPU convolution: the tiled xy transposes against the plain index rule on sizes
// that are not multiples of the tile, and FFT executions and plan creations the library refuses,
// recorded as the device fault under the call and plan that met them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convolution/ConvolutionDataCUDA.h"
#include "gpu/GpuFault.h"
#include "gpu/gpu_memory.h"
#include "gpu/gpu_test_support.h"

namespace convolution_steps_cuda_test {

using ConvolutionStepsCUDATest = GpuTest;

// a value that tells array, plane, row and column apart
float2 marker(int array, int index) { return make_float2(float(array * 1000000 + index), float(-index - 1)); }

struct TransposeCase {
    const char* name;
    cuSZ3 R, I, O;
};

// out[(k O.x + i) O.y + j] = in[(k I.y + j) I.x + i] inside R; every other output value is left
// as it was; one array and three at once.
TEST_F(ConvolutionStepsCUDATest, TiledTransposeFollowsThePlainOne)
{
    const TransposeCase cases[] = {
        {"one value", cuSZ3(1, 1, 1), cuSZ3(1, 1, 1), cuSZ3(1, 1, 1)},
        {"one column", cuSZ3(1, 37, 1), cuSZ3(1, 37, 1), cuSZ3(1, 37, 1)},
        {"one row", cuSZ3(45, 1, 2), cuSZ3(45, 1, 2), cuSZ3(45, 1, 2)},
        {"odd, several tiles, planes", cuSZ3(33, 65, 3), cuSZ3(33, 65, 3), cuSZ3(33, 65, 3)},
        // the forward transposition: rows of Hx values for n.y of N.y rows
        {"into padded rows", cuSZ3(17, 5, 3), cuSZ3(17, 5, 3), cuSZ3(17, 10, 3)},
        // the inverse one: n.y of N.y values out of each transposed row
        {"out of padded rows", cuSZ3(5, 17, 3), cuSZ3(10, 17, 3), cuSZ3(5, 17, 3)},
        {"exact tiles", cuSZ3(64, 32, 1), cuSZ3(64, 32, 1), cuSZ3(64, 32, 1)},
    };
    for (const TransposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t in_size = c.I.x * c.I.y * c.R.z, out_size = c.O.x * c.O.y * c.R.z;
        for (int count : {1, 3}) {
            SCOPED_TRACE(count);
            cu_arr<float2> in[3], out[3];
            std::vector<float2> host_in[3];
            float2* in_ptr[3] = {};
            float2* out_ptr[3] = {};
            for (int a = 0; a < count; a++) {
                host_in[a].resize(in_size);
                for (std::size_t e = 0; e < in_size; e++) host_in[a][e] = marker(a, int(e));
                ASSERT_TRUE(in[a].resize(in_size));
                ASSERT_TRUE(out[a].resize(out_size));
                ASSERT_EQ(cpu_to_gpu_indirect(in[a].slot(), host_in[a].data(), in_size), cudaSuccess);
                set_gpu_array(out_size, out[a].data(), make_float2(-7.0f, -7.0f));
                in_ptr[a] = in[a].data().device_address();
                out_ptr[a] = out[a].data().device_address();
            }
            cu_transpose_xy(c.R, c.I, c.O, in_ptr, out_ptr, count);
            for (int a = 0; a < count; a++) {
                std::vector<float2> expected(out_size, make_float2(-7.0f, -7.0f));
                for (std::size_t k = 0; k < c.R.z; k++)
                    for (std::size_t j = 0; j < c.R.y; j++)
                        for (std::size_t i = 0; i < c.R.x; i++)
                            expected[(k * c.O.x + i) * c.O.y + j] = host_in[a][(k * c.I.y + j) * c.I.x + i];
                std::vector<float2> got(out_size);
                ASSERT_EQ(gpu_to_cpu_indirect(got.data(), out[a].slot(), out_size), cudaSuccess);
                int wrong = 0;
                for (std::size_t e = 0; e < out_size; e++)
                    if (got[e].x != expected[e].x || got[e].y != expected[e].y) wrong++;
                EXPECT_EQ(wrong, 0) << "array " << a;
            }
        }
    }
}

struct FaultCase {
    const char* name;
    cuSZ3 n;
    // the plan taken away, and the step run
    CuFFTPlan ConvolutionDataCUDA::* plan;
    void (ConvolutionDataCUDA::*step)();
    const char* where;
};

// An execution on a plan the library does not know (destroyed under the convolution) fails with
// an invalid plan; the first failed call of the step is recorded, named with its plan.
TEST_F(ConvolutionStepsCUDATest, FailedExecutionIsRecordedWhereItWasMade)
{
    using C = ConvolutionDataCUDA;
    const FaultCase cases[] = {
        {"2D x", cuSZ3(6, 5, 1), &C::plan2d_x_r2c, &C::forward_fft_2D, "cufftExecR2C forward x (2D)"},
        {"2D y", cuSZ3(6, 5, 1), &C::plan2d_y_c2c, &C::forward_fft_2D, "cufftExecC2C forward y (2D)"},
        {"2D inverse x", cuSZ3(6, 5, 1), &C::plan2d_x_c2r, &C::inverse_fft_2D, "cufftExecC2R inverse x (2D)"},
        {"2D transposed y", cuSZ3(3, 1024, 1), &C::plan2d_y_c2c, &C::inverse_fft_2D, "cufftExecC2C inverse y (2D, transposed)"},
        {"3D z", cuSZ3(6, 5, 20), &C::plan3d_z_c2c, &C::forward_fft_3D, "cufftExecC2C forward z (3D)"},
        {"3D inverse x", cuSZ3(6, 5, 20), &C::plan3d_x_c2r, &C::inverse_fft_3D, "cufftExecC2R inverse x (3D)"},
        {"quasi-2D x", cuSZ3(6, 5, 3), &C::plan3d_x_r2c, &C::forward_fft_q2D, "cufftExecR2C forward x (3D)"},
        {"quasi-2D y", cuSZ3(6, 5, 3), &C::plan3d_y_c2c, &C::inverse_fft_q2D, "cufftExecC2C inverse y (quasi-2D)"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConvolutionDataCUDA conv;
        ASSERT_EQ(conv.SetConvolutionDimensions(c.n, cuReal3(1.0f)).error_code, 0);
        // the untouched plans run without a fault
        (conv.*c.step)();
        ASSERT_FALSE(gpu_fault().has_value()) << gpu_fault_text(*gpu_fault());
        (conv.*c.plan).destroy();
        (conv.*c.step)();
        const std::optional<GpuFault> fault = gpu_fault();
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->where, c.where);
        EXPECT_EQ(fault->code, int(CUFFT_INVALID_PLAN));
        EXPECT_EQ(fault->text, cufft_result_text(CUFFT_INVALID_PLAN));
        clear_gpu_fault();
    }
}

// Every result has a text; the codes the library documents have their own.
TEST(CufftResultText, NamesTheResults)
{
    EXPECT_EQ(std::string(cufft_result_text(CUFFT_ALLOC_FAILED)), "allocation failed");
    EXPECT_EQ(std::string(cufft_result_text(CUFFT_INVALID_PLAN)), "invalid plan handle");
    EXPECT_EQ(std::string(cufft_result_text(CUFFT_EXEC_FAILED)), "execution failed on the device");
    EXPECT_EQ(std::string(cufft_result_text(0x7fff)), "unknown FFT library error");
    // a success records nothing
    EXPECT_EQ(cufft_check(CUFFT_SUCCESS, "nowhere"), 0);
    EXPECT_FALSE(gpu_fault().has_value());
}

} // namespace convolution_steps_cuda_test
