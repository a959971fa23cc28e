// The demag field of a 100 x 50 x 10 nm prism with its kernel calculated in device memory
// (gpukernels 1) against the field with the kernel calculated on the host (gpukernels 0), as a
// 3D mesh and as a one-cell-thick one.

#include <algorithm>
#include <random>
#include <string>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace prism_field_test {

class PrismField : public GpuSimulation {
protected:
    VEC<DBL3> field(bool kernels_on_gpu)
    {
        VEC<DBL3> H = mesh("permalloy").Heff;
        EXPECT_EQ(code_of(std::string("gpukernels ") + (kernels_on_gpu ? "1" : "0")), 0);
        EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.ComputeFieldsCUDA();
        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("permalloy").pMeshCUDA->Heff.dev(), H));
        EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        return H;
    }
};

TEST_F(PrismField, FieldWithDeviceKernelsEqualsTheHostKernelsField)
{
    for (const DBL3 cell : {DBL3(5 * nm), DBL3(5 * nm, 5 * nm, 10 * nm)}) {
        SCOPED_TRACE(cell.z == cell.x ? "3D" : "2D");
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(100 * nm, 50 * nm, 10 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(cell));
        if (!sim->SMesh["permalloy"]->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_DEMAG));
        }
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * Ms_permalloy;

        const VEC<DBL3> host = field(false), device = field(true);
        ASSERT_EQ(host.linear_size(), device.linear_size());
        double largest = 0.0, off = 0.0;
        for (std::size_t i = 0; i < host.linear_size(); i++) {
            largest = std::max(largest, host[i].norm());
            off = std::max(off, (host[i] - device[i]).norm());
        }
        ASSERT_GT(largest, 0.0);
        EXPECT_LE(off, 1e-6 * largest);
    }
}

} // namespace prism_field_test
