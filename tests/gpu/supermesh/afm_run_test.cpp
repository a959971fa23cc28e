// An antiferromagnetic mesh added while the GPU is on comes with its twins and steps there.

#include <string>

#include "gpu/meshes/gpu_mesh_test_support.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace afm_run_test {

using AFMRun = GpuSimulation;

TEST_F(AFMRun, AntiferromagneticMeshAddedOnTheGpuSteps)
{
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_EQ(code_of("addafmesh film 20nm 0 0 30nm 10nm 5nm"), 0);
    Mesh& film = mesh("film");
    // Fatal on purpose, since the pointer is dereferenced below to read M2.
    ASSERT_NE(film.pMeshCUDA, nullptr);
    ASSERT_EQ(code_of("setfield 1e5 45 30"), 0);
    // Both snapshots come from the device twin, so the comparison sees what the device steps
    // changed and does not depend on the host's M2.
    const VEC_VC<DBL3> before = gpumeshtest::gpu_copy(film.pMeshCUDA->M2);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    for (int s = 0; s < 20; s++) sim->SMesh.AdvanceTimeCUDA();
    ASSERT_FALSE(sim->SMesh.GetStepError());
    const VEC_VC<DBL3> after = gpumeshtest::gpu_copy(film.pMeshCUDA->M2);
    // Relative to the moment's length: 1e-4 is a turn of about 1e-4 rad, well above
    // single-precision rounding near 1e-7.
    EXPECT_GT((after[0] - before[0]).norm(), 1e-4 * before[0].norm()) << "sublattice B moved";
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

} // namespace afm_run_test
