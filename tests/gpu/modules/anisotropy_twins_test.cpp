// The four anisotropy twins against their CPU modules on the same mesh state: field added to
// Heff, energy and display arrays (only on the sub-step that completes a time step), the
// module torque, the tensorial terms reaching the GPU, and twins that cannot be built.

#include "module_twin_test_support.h"

#include "modules/Anisotropy_Biaxial.h"
#include "modules/Anisotropy_Cubic.h"
#include "modules/Anisotropy_Tensorial.h"
#include "modules/Anisotropy_Uniaxial.h"

using namespace gpumoduletest;

namespace {

struct Kind {
    const char* name;
    int id;
    std::function<Modules*(Mesh*)> make;
};

const Kind kinds[] = {
    {"uniaxial", MOD_ANIUNI, [](Mesh* m) -> Modules* { return new Anisotropy_Uniaxial(m); }},
    {"biaxial", MOD_ANIBI, [](Mesh* m) -> Modules* { return new Anisotropy_Biaxial(m); }},
    {"cubic", MOD_ANICUBI, [](Mesh* m) -> Modules* { return new Anisotropy_Cubic(m); }},
    {"tensorial", MOD_ANITENS, [](Mesh* m) -> Modules* { return new Anisotropy_Tensorial(m); }},
};

// terms of orders 0 to 6 (a term of zero powers is its coefficient)
const std::vector<DBL4> terms = {DBL4(-1, 2, 0, 0), DBL4(0.5, 1, 1, 2), DBL4(2, 2, 2, 0),  DBL4(3e3, 1, 0, 0),
                                 DBL4(1.5, 2, 2, 2), DBL4(0.7, 0, 0, 1), DBL4(4e2, 0, 0, 0)};

using GpuAnisotropy = GpuModuleTest;

TEST_F(GpuAnisotropy, TwinsGiveTheCpuFieldEnergyAndDisplayArrays)
{
    make_mesh();
    mesh->Kt = mesh->Kt2 = terms;
    for (const Kind& kind : kinds) {
        std::unique_ptr<Modules> module(kind.make(mesh.get()));
        show(kind.id);
        const ModuleResult cpu = cpu_result(*module);
        const DBL3 cpu_torque = module->GetTorque(Rect());
        ASSERT_GT(cpu_torque.norm(), 0.0) << kind.name;

        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(module->SetGPUState(true).error_code, 0) << kind.name;
        expect_twin_equals_cpu(*module, cpu, kind.name);
        // the torque of the twin's own field on the twin's M
        const DBL3 gpu_torque = module->GetTorque(Rect());
        EXPECT_NEAR((gpu_torque - cpu_torque).norm(), 0.0, 1e-5 * cpu_torque.norm()) << kind.name;
        // the torque leaves the energy of the step readable
        EXPECT_NEAR(module->GetEnergy(), cpu.energy, 1e-5 * largest(cpu.Module_energy)) << kind.name;

        // switching off frees the twin first, then the mesh's
        ASSERT_EQ(module->SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    }
}

// The terms reach the GPU when the twin initialises after a message that can change them, not
// on other messages; an empty list adds nothing.
TEST_F(GpuAnisotropy, TensorialTermsReachTheTwinOnInitialisation)
{
    make_mesh();
    mesh->Kt = mesh->Kt2 = terms;
    Anisotropy_Tensorial module(mesh.get());
    show(MOD_ANITENS);
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    ASSERT_EQ(module.SetGPUState(true).error_code, 0);
    ModulesCUDA& twin = *module.pModuleCUDA;
    ASSERT_EQ(twin.Initialize().error_code, 0);
    auto gpu_terms = [&] {
        using V = cuVEC<cuVAL4<float>>;
        return get_gpu_value(mesh->pMeshCUDA->Kt.dev().member(&V::n)).dim();
    };
    EXPECT_EQ(gpu_terms(), terms.size());

    // a changed value keeps the module initialised: the GPU keeps its terms
    mesh->Kt = mesh->Kt2 = {DBL4(-1, 2, 0, 0)};
    ASSERT_EQ(module.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE).error_code, 0);
    EXPECT_TRUE(twin.initialized);
    ASSERT_EQ(twin.Initialize().error_code, 0);
    EXPECT_EQ(gpu_terms(), terms.size());
    // a new dependence (what setktens sends) copies them again
    ASSERT_EQ(module.UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE).error_code, 0);
    EXPECT_FALSE(module.initialized);
    EXPECT_FALSE(twin.initialized);
    ASSERT_EQ(twin.Initialize().error_code, 0);
    EXPECT_EQ(gpu_terms(), 1u);

    // no terms: Heff as it was, energy 0
    mesh->Kt = mesh->Kt2 = {};
    ASSERT_EQ(module.UpdateConfiguration(CONFIGCHANGE_PARAMDEPENDENCE).error_code, 0);
    ASSERT_EQ(twin.Initialize().error_code, 0);
    EXPECT_EQ(gpu_terms(), 0u);
    gpu_update(twin, true);
    expect_close(Heff_before, gpu_copy(mesh->pMeshCUDA->Heff), "no terms");
    EXPECT_EQ(module.GetEnergy(), 0.0);
}

TEST_F(GpuAnisotropy, ATwinThatCannotBeBuiltLeavesTheModuleOnTheCpu)
{
    make_mesh();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    for (const Kind& kind : kinds) {
        std::unique_ptr<Modules> module(kind.make(mesh.get()));
        expect_failed_twin_leaves_module_on_cpu(*module, kind.name);
    }
}

} // namespace
