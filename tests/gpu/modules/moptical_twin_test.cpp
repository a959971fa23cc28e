// The magneto-optical twin against its CPU module: the field Hmo along +z in every cell, empty
// cells included, on one sub-lattice and on two; the energy over the non-empty cells and the
// display arrays; the messages that uninitialise it; the device energy change of the Monte
// Carlo; a twin that cannot be built.

#include "afm_module_twin_support.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "dmi_energy_change_kernels.h"
#include "modules/MOptical.h"
#include "modules/MOpticalCUDA.h"

namespace moptical_twin_test {

using gpumoduletest::expect_close;
using gpumoduletest::largest;

const vector_key<double> no_constants;

// Hmo varying in space and with the temperature of the fixture's coarser array
template <typename MeshType>
void set_pulse(MeshType& mesh)
{
    mesh.cHmo.value_at_0K = 4e4;
    mesh.cHmo.current_value = 4e4;
    ASSERT_EQ(mesh.cHmo.set_s_scaling_equation("exp(-((x-3e-8)*(x-3e-8) + (y-1.5e-8)*(y-1.5e-8))*1e15)", no_constants,
                                               mesh.meshRect.size())
                  .error_code,
              0);
    ASSERT_TRUE(mesh.cHmo.set_t_scaling_array({0, 300, 700}, {1.0, 0.7, 0.2}));
}

using MOpticalTwin = gpumoduletest::GpuModuleTest;

TEST_F(MOpticalTwin, FieldInEveryCellEnergyOverTheMagneticCellsAndDisplayArrays)
{
    make_mesh();
    set_pulse(*mesh);
    MOptical module(mesh.get());
    show(MOD_MOPTICAL);
    const gpumoduletest::ModuleResult cpu = cpu_result(module);
    // an empty cell takes the field too
    ASSERT_TRUE(mesh->M.is_empty(26));
    ASSERT_GT((cpu.Heff[26] - Heff_before[26]).z, 0.0);

    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    ASSERT_EQ(module.SetGPUState(true).error_code, 0);
    expect_twin_equals_cpu(module, cpu, "moptical");
    // the module reports no torque of its own
    EXPECT_EQ(module.GetTorque(Rect()).norm(), 0.0);
    ASSERT_EQ(module.SetGPUState(false).error_code, 0);
    ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
}

// A changed value keeps the twin initialised, a changed mesh rectangle does not; the CPU module
// passes every message on.
TEST_F(MOpticalTwin, OnlyChangesOfCellsOrModulesUninitialiseTheTwin)
{
    make_mesh();
    MOptical module(mesh.get());
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    ASSERT_EQ(module.SetGPUState(true).error_code, 0);
    ModulesCUDA& twin = *module.pModuleCUDA;
    ASSERT_EQ(module.Initialize().error_code, 0);
    ASSERT_EQ(twin.Initialize().error_code, 0);
    ASSERT_EQ(module.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE).error_code, 0);
    EXPECT_TRUE(module.initialized);
    EXPECT_TRUE(twin.initialized);
    ASSERT_EQ(module.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
    EXPECT_FALSE(module.initialized);
    EXPECT_FALSE(twin.initialized);
    ASSERT_EQ(module.SetGPUState(false).error_code, 0);
    ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
}

// The device energy change equals the CPU module's at magnetic cells, an empty cell and for a
// zero trial moment.
TEST_F(MOpticalTwin, DeviceEnergyChangeEqualsTheCpuModule)
{
    make_mesh();
    set_pulse(*mesh);
    MOptical module(mesh.get());
    const std::vector<int> cells = {0, 13, 26, 57, 88, 100};
    const std::vector<DBL3> trials = {DBL3(1e5, -2e5, 4e5), DBL3(0, 0, -6e5), DBL3(1e5, 0, 0), DBL3(), DBL3(3e5, 3e5, 1e5),
                                      DBL3(-2e5, 1e5, 5e5)};
    const int count = static_cast<int>(cells.size());
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    int* d_cells = nullptr;
    cuReal3* d_trials = nullptr;
    float* d_out = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_cells), count * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_trials), count * sizeof(cuReal3)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_out), count * sizeof(float)), cudaSuccess);
    const std::vector<cuReal3> host_trials(trials.begin(), trials.end());
    ASSERT_EQ(cudaMemcpy(d_cells, cells.data(), count * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_trials, host_trials.data(), count * sizeof(cuReal3), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(dmi_energy_change_kernels::launch_energy_changes(mesh->pMeshCUDA->managed_mesh.dev(),
                                                              dmi_energy_change_kernels::Module::moptical, d_cells, d_trials,
                                                              d_out, count),
              cudaSuccess);
    std::vector<float> gpu(count);
    ASSERT_EQ(cudaMemcpy(gpu.data(), d_out, count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(d_cells);
    cudaFree(d_trials);
    cudaFree(d_out);
    double scale = 0.0;
    std::vector<double> cpu(count);
    for (int i = 0; i < count; i++) {
        cpu[i] = module.GetEnergyChange(cells[i], trials[i]);
        scale = std::fmax(scale, std::fabs(cpu[i]));
    }
    ASSERT_GT(scale, 0.0);
    for (int i = 0; i < count; i++) EXPECT_NEAR(gpu[i], cpu[i], 1e-5 * scale) << "cell " << cells[i];
    EXPECT_EQ(gpu[2], 0.0f) << "empty cell";
    ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
}

TEST_F(MOpticalTwin, ATwinThatCannotBeBuiltLeavesTheModuleOnTheCpu)
{
    make_mesh();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    MOptical module(mesh.get());
    expect_failed_twin_leaves_module_on_cpu(module, "moptical");
}

using MOpticalAFMTwin = afm_module_twin::GpuAFMModuleTest;

// Both sub-lattices take the same field in every cell; their densities are shown apart and the
// energy is their mean over the magnetic cells.
TEST_F(MOpticalAFMTwin, BothSublatticesTakeTheFieldAsOnTheCpu)
{
    make_mesh();
    set_pulse(*mesh);
    MOptical module(mesh.get());
    show(MOD_MOPTICAL);
    const afm_module_twin::AFMModuleResult cpu = cpu_result(module);
    to_gpu(module, "moptical");
    expect_twin_equals_cpu(module, cpu, "moptical");
    to_cpu(module);
}

} // namespace moptical_twin_test
