// Meshes whose grids, or whose padded demagnetising convolution, hold more cells than a device's
// 32-bit indices reach are refused on the switch to the GPU, before anything is made there.
// The counts are computed from the sizes: no array of that size is ever allocated.

#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "meshes/MeshDefs.h"
#include "supermesh/GpuIndexRange.h"

using namespace gpu_simulation_test;

namespace gpu_index_range_test {

struct RangeCase {
    const char* what;
    MeshArrayPlan plan;
    INT3 images;
    // the grid the refusal names, or null when the mesh may go to the GPU
    const char* refused_grid;
    const char* count_text;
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
    return {
        {"the largest count an index holds", plan_of(MESHTYPE_FERROMAGNETIC, SZ3(2147483647, 1, 1)), INT3(), nullptr, ""},
        {"one cell more", plan_of(MESHTYPE_FERROMAGNETIC, SZ3(2147483648ull, 1, 1)), INT3(), "magnetic", "2147483648 cells"},
        {"a square film past the limit", plan_of(MESHTYPE_ANTIFERROMAGNETIC, SZ3(46341, 46341, 1)), INT3(), "magnetic",
         "2147488281 cells"},
        {"moments of an atomistic mesh", plan_of(MESHTYPE_ATOMCUBIC, SZ3(2048, 2048, 1024)), INT3(), "moment", "4294967296 cells"},
        // sizes whose product wraps a 64-bit count to 0
        {"a product past 64 bits", plan_of(MESHTYPE_FERROMAGNETIC, SZ3(4294967296ull, 4294967296ull, 1)), INT3(), "magnetic",
         "at least 18446744073709551615 cells"},
        // 2^30 cells: the spectrum of the transform holds (65536 / 2 + 1) x 65536 elements
        {"a film whose padded transform passes", with_demag(plan_of(MESHTYPE_FERROMAGNETIC, SZ3(32768, 32768, 1))), INT3(),
         "demagnetising convolution", "2147549184 elements"},
        {"the same film periodic in x and y", with_demag(plan_of(MESHTYPE_FERROMAGNETIC, SZ3(32768, 32768, 1))), INT3(4, 4, 0),
         nullptr, ""},
        // 600 layers pad to 2048: the spectrum holds 1025 x 2048 x 2048 elements
        {"a thick mesh whose z padding passes", with_demag(plan_of(MESHTYPE_FERROMAGNETIC, SZ3(1024, 1024, 600))), INT3(),
         "demagnetising convolution", "4299161600 elements"},
        {"the same mesh periodic in z", with_demag(plan_of(MESHTYPE_FERROMAGNETIC, SZ3(1024, 1024, 600))), INT3(0, 0, 2), nullptr,
         ""},
        {"the macrocells of an atomistic demagnetising field",
         with_demag(plan_of(MESHTYPE_ATOMCUBIC, SZ3(64, 64, 64)), SZ3(65536, 32768, 1)), INT3(), "demagnetising convolution",
         "4295032832 elements"},
        {"an electric grid in use", electric, INT3(), "electric", "2147483648 cells"},
        {"an electric grid without transport", idle_electric, INT3(), nullptr, ""},
        {"a thermal grid", thermal, INT3(), "thermal", "2148532224 cells"},
        {"a mechanical grid", mechanical, INT3(), "mechanical", "2147483648 cells"},
    };
}

TEST(GpuIndexRange, GridsAndPaddedConvolutionsPastTheIndexLimitAreRefused)
{
    for (const RangeCase& c : range_cases()) {
        const ErrorRecord e = check_gpu_index_range("m", c.plan, c.images);
        if (!c.refused_grid) {
            EXPECT_FALSE(e) << c.what << ": " << e.info();
            continue;
        }
        EXPECT_EQ(e.error_code, ERRCODE_GPU_CRIT) << c.what;
        ASSERT_FALSE(e.context_texts.empty()) << c.what;
        EXPECT_EQ(e.context_texts[0], std::string("mesh m cannot go to the GPU: its ") + c.refused_grid + " grid holds " +
                                          c.count_text + ", more than the 2147483647 a device index holds")
            << c.what;
    }
}

class GpuIndexRangeSwitch : public GpuSimulation {};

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
