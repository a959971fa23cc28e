// The applied-field twin against the CPU module: the three sources (uniform field scaled by a
// varying cHa, field array, equation in x, y, z, t) assigned to Heff with the CPU's energy and
// display arrays, the twin following the holder's setters, and a twin that cannot be built.

#include "module_twin_test_support.h"

#include "modules/Anisotropy_Uniaxial.h"
#include "modules/Zeeman.h"
#include "modules/ZeemanCUDA.h"

using namespace gpumoduletest;

namespace {

class GpuZeeman : public GpuModuleTest {
protected:
    std::unique_ptr<Zeeman> module;

    void make_module()
    {
        make_mesh();
        const vector_key<double> no_constants;
        ASSERT_TRUE(mesh->cHA.set_t_scaling_array({0, 400, 800}, {1.0, 0.6, 0.3}));
        ASSERT_EQ(mesh->cHA.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.5 1.5 6").error_code, 0);
        module = std::make_unique<Zeeman>(mesh.get());
        show(MOD_ZEEMAN);
        owner.stage_time = 3e-10;
    }

    // the CPU result of the module's present source, then the twin's
    void expect_same_on_both(const std::string& what)
    {
        ASSERT_EQ(module->pModuleCUDA, nullptr);
        const ModuleResult cpu = cpu_result(*module);
        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(module->SetGPUState(true).error_code, 0) << what;
        expect_twin_equals_cpu(*module, cpu, what);
        ASSERT_EQ(module->SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    }

    // the twin's Heff after one completing update, and the CPU's for the same source
    void expect_twin_follows(const std::string& what)
    {
        mesh->Heff = Heff_before;
        module->UpdateField();
        const VEC<DBL3> cpu = mesh->Heff;
        gpu_update(*module->pModuleCUDA, true);
        expect_close(cpu, gpu_copy(mesh->pMeshCUDA->Heff), what);
    }
};

TEST_F(GpuZeeman, EachSourceIsAssignedAsOnTheCpu)
{
    make_module();
    module->SetField(DBL3(2e4, -1e4, 5e3));
    expect_same_on_both("uniform field");

    VEC<DBL3> field(mesh->h, mesh->meshRect);
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-3e4, 3e4);
    for (std::size_t i = 0; i < field.linear_size(); i++) field[i] = DBL3(u(gen), u(gen), u(gen));
    module->Havec = field;
    expect_same_on_both("field array");

    ASSERT_EQ(module->SetFieldEquation("1e4*sin(x*1e8) + 2e3, 5e3*cos(t*1e10), 1e4*z/Lz - y*1e12", 0).error_code, 0);
    ASSERT_EQ(module->Havec.linear_size(), 0u);
    expect_same_on_both("equation");
}

// Set while on the GPU, each source reaches the twin; a text the holder refuses changes neither;
// a new stage clears the equation on both.
TEST_F(GpuZeeman, TheTwinFollowsTheHoldersSetters)
{
    make_module();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    ASSERT_EQ(module->SetGPUState(true).error_code, 0);
    ZeemanCUDA& twin = *static_cast<ZeemanCUDA*>(module->pModuleCUDA);
    ASSERT_EQ(twin.Initialize().error_code, 0);

    module->SetField(DBL3(0, 0, 4e4));
    expect_twin_follows("uniform field");
    ASSERT_EQ(module->SetFieldEquation("1e4*x*1e8, 2e4, -3e3*t*1e10", 0).error_code, 0);
    EXPECT_TRUE(twin.IsEquationSet());
    expect_twin_follows("equation");
    EXPECT_EQ(module->SetFieldEquation("1e4, 2e4", 0).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_TRUE(twin.IsEquationSet());
    expect_twin_follows("two components refused");
    module->UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(twin.IsEquationSet());
    expect_twin_follows("new stage");

    // an equation with fewer than three components never reaches the twin
    TEquation<double, double, double, double> two{{"x", "y", "z", "t"}};
    ASSERT_TRUE(two.make_from_string("1, 2", {}));
    EXPECT_EQ(twin.SetFieldEquation(two).error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
    EXPECT_FALSE(twin.IsEquationSet());
    expect_twin_follows("uniform field kept");

    // the mesh twin reads the twin's uniform field while the twin exists
    EXPECT_EQ(mesh->pMeshCUDA->pZeemanField, &twin.Ha);
    ASSERT_EQ(module->SetGPUState(false).error_code, 0);
    EXPECT_EQ(mesh->pMeshCUDA->pZeemanField, nullptr);
}

TEST_F(GpuZeeman, ATwinThatCannotBeBuiltLeavesTheModuleOnTheCpu)
{
    make_module();
    ASSERT_EQ(module->SetFieldEquation("1e4, 2e4*x*1e8, 3e4", 0).error_code, 0);
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    expect_failed_twin_leaves_module_on_cpu(*module, "Zeeman");
}

} // namespace

namespace {

// Modules the mesh holds switch with it: on, their twins are made; off, they go before the mesh
// twin, to which the applied field's twin gave its field; a mesh deleted on the GPU frees all.
TEST_F(GpuModuleTest, MeshModulesSwitchWithTheirMesh)
{
    register_module(MOD_ZEEMAN, "Zeeman", [](MeshBase* m) -> Modules* { return new Zeeman(dynamic_cast<Mesh*>(m)); });
    register_module(MOD_ANIUNI, "Anisotropy_Uniaxial",
                    [](MeshBase* m) -> Modules* { return new Anisotropy_Uniaxial(dynamic_cast<Mesh*>(m)); });
    make_mesh();
    // a new mesh holds an applied field
    ASSERT_TRUE(mesh->IsModuleSet(MOD_ZEEMAN));
    ASSERT_EQ(mesh->AddModule(MOD_ANIUNI).error_code, 0);
    Modules* zeeman = mesh->GetModule(MOD_ZEEMAN);
    Modules* anisotropy = mesh->GetModule(MOD_ANIUNI);
    ASSERT_TRUE(dynamic_cast<Zeeman*>(zeeman) && dynamic_cast<Anisotropy_Uniaxial*>(anisotropy));
    for (int cycle = 0; cycle < 2; cycle++) {
        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_NE(zeeman->pModuleCUDA, nullptr);
        ASSERT_NE(anisotropy->pModuleCUDA, nullptr);
        EXPECT_EQ(mesh->pMeshCUDA->pZeemanField, &static_cast<ZeemanCUDA*>(zeeman->pModuleCUDA)->Ha);
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
        EXPECT_EQ(zeeman->pModuleCUDA, nullptr);
        EXPECT_EQ(anisotropy->pModuleCUDA, nullptr);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    }
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    mesh.reset();
}

} // namespace
