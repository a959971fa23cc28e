// Meshes whose grids, or whose padded demagnetising convolution, hold more cells than a device's
// 32-bit indices reach are refused on the switch to the GPU, before anything is made there.
// The counts are computed from the sizes: no array of that size is ever allocated.

#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "convolution/ConvolutionDataCUDA.h"
#include "meshes/MeshBase.h"
#include "meshes/MeshDefs.h"
#include "supermesh/GpuIndexRange.h"

using namespace gpu_simulation_test;

namespace gpu_index_range_test {

struct RangeCase {
    const char* what;
    MeshArrayPlan plan;
    INT3 images;
    // what the refusal says of the grid after "its ", or null when the mesh may go to the GPU
    const char* refused;
};

MeshArrayPlan plan_of(int type, SZ3 n)
{
    MeshArrayPlan p;
    p.meshType = type;
    p.n = n;
    return p;
}
MeshArrayPlan with_demag(MeshArrayPlan p, SZ3 n_dm = SZ3())
{
    p.demag = true;
    p.n_dm = n_dm;
    return p;
}

std::vector<RangeCase> range_cases()
{
    const SZ3 small(8, 8, 1);
    MeshArrayPlan electric = plan_of(MESHTYPE_METAL, small);
    electric.transport = true;
    electric.n_e = SZ3(2048, 2048, 512);
    MeshArrayPlan idle_electric = electric;
    idle_electric.transport = false;
    MeshArrayPlan thermal = plan_of(MESHTYPE_INSULATOR, small);
    thermal.heat = true;
    thermal.n_t = SZ3(1024, 1024, 2049);
    MeshArrayPlan mechanical = plan_of(MESHTYPE_FERROMAGNETIC, small);
    mechanical.melastic = true;
    mechanical.n_m = SZ3(65536, 32768, 1);
    auto ferro = [](SZ3 n) { return with_demag(plan_of(MESHTYPE_FERROMAGNETIC, n)); };
    return {
        {"the largest count an index holds", plan_of(MESHTYPE_FERROMAGNETIC, SZ3(2147483647, 1, 1)), INT3(), nullptr},
        {"one cell more", plan_of(MESHTYPE_FERROMAGNETIC, SZ3(2147483648ull, 1, 1)), INT3(), "magnetic grid holds 2147483648 cells"},
        {"a square film past the limit", plan_of(MESHTYPE_ANTIFERROMAGNETIC, SZ3(46341, 46341, 1)), INT3(),
         "magnetic grid holds 2147488281 cells"},
        {"moments of an atomistic mesh", plan_of(MESHTYPE_ATOMCUBIC, SZ3(2048, 2048, 1024)), INT3(), "moment grid holds 4294967296 cells"},
        // sizes whose product wraps a 64-bit count to 0
        {"a product past 64 bits", plan_of(MESHTYPE_FERROMAGNETIC, SZ3(4294967296ull, 4294967296ull, 1)), INT3(),
         "magnetic grid holds at least 18446744073709551615 cells"},
        // The batched transforms of a line of cells (y padded to 2): the y plan spans 3 (nx + 1) 2
        // elements, 1 below the limit here and 5 past it with one cell more.
        {"a line whose batched y transform is just below the limit", ferro(SZ3(357913940, 1, 1)), INT3(), nullptr},
        {"one cell more on the line", ferro(SZ3(357913941, 1, 1)), INT3(),
         "demagnetising convolution transforms 2147483652 elements in one execution"},
        // 1.07e9 spectrum elements a component: the y plan transforms the three at once
        {"a 3D mesh whose one component fits", ferro(SZ3(1024, 1024, 256)), INT3(),
         "demagnetising convolution transforms 3224371200 elements in one execution"},
        {"the same mesh periodic in z", ferro(SZ3(1024, 1024, 256)), INT3(0, 0, 2), nullptr},
        // the x plan reads 3 x 20000 lines of 40000 reals, the y plan 3 x 20001 lines of 40000
        {"a film whose padded transform passes", ferro(SZ3(20000, 20000, 1)), INT3(),
         "demagnetising convolution transforms 2400120000 elements in one execution"},
        {"the same film periodic in x and y", ferro(SZ3(20000, 20000, 1)), INT3(4, 4, 0), nullptr},
        {"the macrocells of an atomistic demagnetising field",
         with_demag(plan_of(MESHTYPE_ATOMCUBIC, SZ3(64, 64, 64)), SZ3(65536, 32768, 1)), INT3(),
         "demagnetising convolution transforms 12885098496 elements in one execution"},
        {"an electric grid in use", electric, INT3(), "electric grid holds 2147483648 cells"},
        {"an electric grid without transport", idle_electric, INT3(), nullptr},
        {"a thermal grid", thermal, INT3(), "thermal grid holds 2148532224 cells"},
        {"a mechanical grid", mechanical, INT3(), "mechanical grid holds 2147483648 cells"},
    };
}

TEST(GpuIndexRange, GridsAndConvolutionExecutionsPastTheIndexLimitAreRefused)
{
    for (const RangeCase& c : range_cases()) {
        const ErrorRecord e = check_gpu_index_range("m", c.plan, c.images);
        if (!c.refused) {
            EXPECT_FALSE(e) << c.what << ": " << e.info();
            continue;
        }
        EXPECT_EQ(e.error_code, ERRCODE_GPU_CRIT) << c.what;
        ASSERT_FALSE(e.context_texts.empty()) << c.what;
        EXPECT_EQ(e.context_texts[0],
                  std::string("mesh m cannot go to the GPU: its ") + c.refused + ", more than the 2147483647 a device index holds")
            << c.what;
    }
}

// The layout the checks weigh is the one the device convolution sizes itself by: the padded
// sizes and forms, and the one work area its FFT plans share (the largest the library reports
// for them; a length with a large prime factor takes a longer one), which is the device memory
// the sizing takes beyond its arrays.
TEST(GpuIndexRange, TheCheckedLayoutIsTheConvolutionsOwn)
{
    SKIP_ON_DEVICE();
    for (const SZ3 n : {SZ3(6, 5, 1), SZ3(40, 1200, 1), SZ3(6, 5, 7), SZ3(6, 5, 40), SZ3(131, 5, 1), SZ3(6, 139, 3)}) {
        SCOPED_TRACE(std::to_string(n.x) + " x " + std::to_string(n.y) + " x " + std::to_string(n.z));
        const GpuConvolutionLayout layout = gpu_convolution_layout(n);
        ConvolutionDataCUDA conv;
        const std::size_t before = device_bytes_in_use();
        ASSERT_FALSE(conv.SetConvolutionDimensions(cuSZ3(n.x, n.y, n.z), cuReal3(1.0f)));
        EXPECT_EQ(conv.N, cuSZ3(layout.Nx, layout.Ny, layout.Nz));
        EXPECT_EQ(conv.q2D_mode, layout.q2D_mode);
        EXPECT_EQ(conv.batched_2D, layout.batched_2D);
        // the arrays: real input and output, the spectra, the transposed x rows
        const std::size_t Hx = layout.Hx, real = 3 * layout.Nx * n.y * n.z;
        const std::size_t spectrum = 3 * Hx * layout.Ny * layout.Nz / (layout.q2D_mode ? 2 : 1);
        std::size_t arrays = 2 * real * sizeof(float) + spectrum * 8;
        if (layout.batched_2D) arrays += 3 * Hx * layout.Ny * layout.Nz * 8;
        if (layout.transpose_xy) arrays += 3 * Hx * n.y * n.z * 8;
        // (the 3D forms keep a few bytes of descriptors beside)
        EXPECT_NEAR(static_cast<double>(device_bytes_in_use() - before - arrays), layout.work_bytes, 64.0);
    }
}

class GpuIndexRangeSwitch : public GpuSimulation {};

// The device memory a mesh with its demagnetising field is weighed with holds the work areas of
// the convolution's plans beside the arrays: a device with room for the arrays alone refuses it.
TEST_F(GpuIndexRangeSwitch, ThePlansWorkAreasEnterTheDeviceMemoryCheck)
{
    SKIP_ON_DEVICE();
    std::size_t free_bytes = 0, budget = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_bytes, &budget), cudaSuccess);
    const MeshArrayPlan plan = with_demag(plan_of(MESHTYPE_FERROMAGNETIC, SZ3(256, 256, 8)));
    const double arrays = 0.5 * mesh_array_bytes(plan), work = gpu_convolution_layout(plan.n).work_bytes;
    ASSERT_GT(work, 0.1 * arrays);
    auto refused_with = [&](double room) {
        emu_memory_budget(device_bytes_in_use() + static_cast<std::size_t>(room));
        const ErrorRecord e = MeshBase::check_device_array_memory("m", plan, MeshArrayPlan());
        emu_memory_budget(budget);
        return e.error_code != 0;
    };
    EXPECT_TRUE(refused_with(arrays + 0.5 * work));
    EXPECT_FALSE(refused_with(arrays + work + 1024.0));
}

// The magnetic grid of a mesh made to count 2^32 cells (its arrays keep their small size: the
// check reads the sizes only): "cuda 1" is refused with code 8 naming the mesh, the grid and the
// count, nothing is allocated on the device and the simulation stays on the CPU; with the
// grid's own size it goes to the GPU.
TEST_F(GpuIndexRangeSwitch, AMeshTooLargeForDeviceIndicesIsRefusedOnTheSwitch)
{
    add_film("second", 20 * nm);
    Mesh& big = mesh("second");
    const SZ3 own = big.n;
    const std::size_t bytes = device_bytes_in_use();
    big.n = SZ3(65536, 65536, 1);
    const Strings refused = script("*cuda 1");
    big.n = own;
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], "ERROR : " + ErrorReporter::error_message(ERRCODE_GPU_CRIT) +
                              " Info : mesh second cannot go to the GPU: its magnetic grid holds 4294967296 cells, more than "
                              "the 2147483647 a device index holds");
    EXPECT_EQ(device_bytes_in_use(), bytes);
    expect_all_on_cpu("after the refusal");

    // the same refusal when the switch comes another way (a simulation file loaded with the GPU on)
    big.n = SZ3(65536, 65536, 1);
    const ErrorRecord direct = sim->SMesh.SetGPUState(true, 0);
    big.n = own;
    EXPECT_EQ(direct.error_code, ERRCODE_GPU_CRIT);
    EXPECT_EQ(device_bytes_in_use(), bytes);
    expect_all_on_cpu("after the direct refusal");

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

} // namespace gpu_index_range_test
