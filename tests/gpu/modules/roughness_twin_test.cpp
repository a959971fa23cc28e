// The roughness twin against the CPU module on a rough film: H = F M added to Heff (on two
// sub-lattices the field of the mean moment to Heff and Heff2 alike) with the CPU's energy and
// display arrays; F copied anew at the first Initialize after a configuration message, not
// before; a holder that cannot initialise gives its error and the twin launches nothing; the
// mesh record holds the twin's copies of F while the twin exists.

#include "afm_module_twin_support.h"
#include "module_twin_test_support.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "meshes/MeshDefs.h"
#include "meshes/SimulationSharedData.h"
#include "modules/Roughness.h"
#include "modules/RoughnessCUDA.h"

double roughness_energy_change_on_gpu(cu_ptr<ManagedMeshCUDA> mesh, int idx, const DBL3& Mnew);

namespace roughness_twin_test {

using gpumeshtest::gpu_copy;
using gpumoduletest::expect_close;
using gpumoduletest::largest;
using gpumoduletest::expect_energy_changes_equal;

// A refinement of 2 with a rough top edge: a layer of fine cells removed from part of the top
// surface (the mesh's shape stays), so F is not zero.
template <typename MeshType>
std::unique_ptr<Roughness> make_rough(MeshType& mesh)
{
    auto r = std::make_unique<Roughness>(&mesh);
    EXPECT_EQ(r->error_on_create.error_code, 0);
    EXPECT_EQ(r->SetRefinement(INT3(2, 2, 2)).error_code, 0);
    r->Mshape_fine.delrect(Rect(DBL3(30e-9, 0, 7.5e-9), DBL3(60e-9, 17.5e-9, 10e-9)));
    r->RecalculateRoughness();
    r->Uninitialize();
    return r;
}

class GpuRoughness : public gpumoduletest::GpuModuleTest {
protected:
    std::unique_ptr<Roughness> module;

    void make_module()
    {
        make_mesh();
        module = make_rough(*mesh);
        show(MOD_ROUGHNESS);
    }
    void TearDown() override
    {
        if (module) module->SetGPUState(false);
        module.reset();
        GpuModuleTest::TearDown();
    }
    void to_gpu()
    {
        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(module->SetGPUState(true).error_code, 0);
        ASSERT_NE(module->pModuleCUDA, nullptr);
    }
};

TEST_F(GpuRoughness, FieldEnergyAndDisplayArraysEqualTheCpu)
{
    make_module();
    const gpumoduletest::ModuleResult cpu = cpu_result(*module);
    ASSERT_GT(largest(module->Fmul_offdiag), 0.0);
    to_gpu();
    expect_twin_equals_cpu(*module, cpu, "roughness");

    // the mesh record holds the twin's copies of F while the twin exists
    auto& twin = static_cast<RoughnessCUDA&>(*module->pModuleCUDA);
    const cu_ptr<ManagedMeshCUDA> record = mesh->pMeshCUDA->managed_mesh.dev();
    EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::pFmul_1)), twin.Fmul_diag.dev().device_address());
    EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::pFmul_2)), twin.Fmul_offdiag.dev().device_address());
    ASSERT_EQ(module->SetGPUState(false).error_code, 0);
    EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::pFmul_1)), nullptr);
    EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::pFmul_2)), nullptr);
}

// A module made while the GPU is on comes with its twin (it is no longer refused there), which
// follows the refinement and shape set after it.
TEST_F(GpuRoughness, AModuleMadeOnTheGpuHasItsTwin)
{
    make_mesh();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    struct GpuOn {
        GpuOn() { SimulationSharedData::cudaEnabled = true; }
        ~GpuOn() { SimulationSharedData::cudaEnabled = false; }
    };
    {
        GpuOn on;
        module = make_rough(*mesh);
    }
    ASSERT_NE(module->pModuleCUDA, nullptr);
    show(MOD_ROUGHNESS);
    const gpumoduletest::ModuleResult cpu = cpu_result(*module);
    expect_twin_equals_cpu(*module, cpu, "made on the GPU");
}

// The holder's F changed while both are initialised reaches the twin only through a message.
TEST_F(GpuRoughness, AMessageHasTheNextInitializeCopyFAnew)
{
    make_module();
    const gpumoduletest::ModuleResult before = cpu_result(*module);
    to_gpu();
    ModulesCUDA& twin = *module->pModuleCUDA;
    ASSERT_EQ(twin.Initialize().error_code, 0);
    for (std::size_t i = 0; i < module->Fmul_diag.linear_size(); i++) {
        module->Fmul_diag[i] *= -2.0;
        module->Fmul_offdiag[i] *= 3.0;
    }
    ASSERT_TRUE(module->initialized);

    // no message: the twin keeps the F it copied
    ASSERT_EQ(twin.Initialize().error_code, 0);
    gpu_update(twin, true);
    expect_close(before.Heff, gpu_copy(mesh->pMeshCUDA->Heff), "without message");

    for (int message : {CONFIGCHANGE_MESHSHAPE, CONFIGCHANGE_ROUGHNESSREFINE}) {
        ASSERT_EQ(module->UpdateConfiguration(message).error_code, 0);
        EXPECT_FALSE(twin.initialized) << message;
        const gpumoduletest::ModuleResult after = cpu_result(*module);
        expect_twin_equals_cpu(*module, after, "after message " + std::to_string(message));
        for (std::size_t i = 0; i < module->Fmul_diag.linear_size(); i++) module->Fmul_diag[i] *= 0.5;
    }
}

// A holder whose Initialize fails (a fine shape with no cell) gives its error through the twin,
// which stays uninitialised and leaves Heff as it was.
TEST_F(GpuRoughness, AHolderFailureGivesItsErrorAndNoLaunch)
{
    make_module();
    to_gpu();
    ModulesCUDA& twin = *module->pModuleCUDA;
    ASSERT_EQ(twin.Initialize().error_code, 0);
    module->Mshape_fine.delrect(Rect(DBL3(), DBL3(60e-9, 30e-9, 10e-9)));
    module->Uninitialize();
    const ErrorRecord error = twin.Initialize();
    EXPECT_EQ(error.error_code, ERRCODE_INCORRECTCONFIG);
    EXPECT_FALSE(twin.initialized);
    EXPECT_FALSE(module->initialized);
    twin.ZeroEnergy();
    gpu_update(twin, true);
    expect_close(Heff_before, gpu_copy(mesh->pMeshCUDA->Heff), "after the holder's failure");
    EXPECT_EQ(twin.GetEnergy(), 0.0f);
}

// The device energy change (the Monte Carlo's) reads the twin's F from the mesh record: the CPU
// module's at non-empty cells, 0 at an empty one and once the twin is gone.
TEST_F(GpuRoughness, DeviceEnergyChangeEqualsTheCpu)
{
    make_module();
    ASSERT_EQ(module->Initialize().error_code, 0);
    to_gpu();
    ASSERT_EQ(module->pModuleCUDA->Initialize().error_code, 0);
    const cu_ptr<ManagedMeshCUDA> record = mesh->pMeshCUDA->managed_mesh.dev();
    auto on_gpu = [&](int idx, const DBL3& Mnew) { return roughness_energy_change_on_gpu(record, idx, Mnew); };
    // cells of the rough region, elsewhere, and an empty one in the hole
    const int empty = mesh->M.index(3, 2, 0);
    ASSERT_TRUE(mesh->M.is_empty(empty));
    expect_energy_changes_equal(*module, *mesh, {mesh->M.index(7, 1, 1), mesh->M.index(11, 0, 1), mesh->M.index(0, 5, 0), empty},
                                on_gpu, "roughness");
    ASSERT_EQ(module->SetGPUState(false).error_code, 0);
    EXPECT_EQ(on_gpu(mesh->M.index(7, 1, 1), DBL3()), 0.0);
}

TEST_F(GpuRoughness, ATwinThatCannotBeBuiltLeavesTheModuleOnTheCpu)
{
    make_module();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    expect_failed_twin_leaves_module_on_cpu(*module, "Roughness");
}

class GpuRoughnessAFM : public afm_module_twin::GpuAFMModuleTest {
protected:
    std::unique_ptr<Roughness> module;
    void TearDown() override
    {
        if (module) module->SetGPUState(false);
        module.reset();
        GpuAFMModuleTest::TearDown();
    }
};

TEST_F(GpuRoughnessAFM, BothSublatticesTakeTheFieldOfTheMeanMoment)
{
    make_mesh();
    module = make_rough(*mesh);
    show(MOD_ROUGHNESS);
    const afm_module_twin::AFMModuleResult cpu = cpu_result(*module);
    expect_close(cpu.Module_Heff, cpu.Module_Heff2, "the CPU's two fields");
    to_gpu(*module, "roughness");
    expect_twin_equals_cpu(*module, cpu, "roughness");
}

} // namespace roughness_twin_test
