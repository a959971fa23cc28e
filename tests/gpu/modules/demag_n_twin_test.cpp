// The GPU twin of the demag-factor module against the CPU module on the same mesh state: field
// added to Heff, energy and display arrays (only on the sub-step that completes a time step) for
// several factor pairs, with Nxy varying in space and temperature (neither module evaluates it
// per cell); the averaged field of two sub-lattices; a twin that cannot be built.

#include "module_twin_test_support.h"

#include "demag/Demag_N.h"
#include "demag/Demag_NCUDA.h"
#include "meshes/AFMesh.h"
#include "meshes/AFMeshCUDA.h"

using namespace gpumoduletest;

namespace {

// the factors (Nx, Ny): the default, the cube's, and an unequal pair
const DBL2 factor_pairs[] = {DBL2(0.0, 0.0), DBL2(1.0 / 3.0, 1.0 / 3.0), DBL2(0.15, 0.6)};

// Nxy at the given current value, with a random spatial variation and a temperature dependence
// that a per-cell evaluation would pick up
void set_factors(MatP<DBL2, double>& Nxy, const DBL3& h, const Rect& rect, const DBL2& value)
{
    ASSERT_TRUE(Nxy.set_t_scaling_array({0, 400, 800}, {1.0, 0.5, 0.2}, {1.0, 0.7, 0.1}));
    ASSERT_EQ(Nxy.set_s_scaling(h, rect, MATPSDEP_RANDOM, "0.2 1.8 5").error_code, 0);
    Nxy.value_at_0K = value;
    Nxy.current_value = value;
}

using GpuDemagN = GpuModuleTest;

TEST_F(GpuDemagN, TwinGivesTheCpuFieldEnergyAndDisplayArrays)
{
    make_mesh();
    for (const DBL2& factors : factor_pairs) {
        const std::string what = "Nxy (" + std::to_string(factors.x) + ", " + std::to_string(factors.y) + ")";
        set_factors(mesh->Nxy, mesh->h, mesh->meshRect, factors);
        Demag_N module(mesh.get());
        show(MOD_DEMAG_N);
        const ModuleResult cpu = cpu_result(module);

        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(module.SetGPUState(true).error_code, 0) << what;
        expect_twin_equals_cpu(module, cpu, what);
        // a configuration message reaches the twin
        ASSERT_EQ(module.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE).error_code, 0);
        EXPECT_FALSE(module.initialized) << what;
        EXPECT_FALSE(module.pModuleCUDA->initialized) << what;

        ASSERT_EQ(module.SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    }
}

// Two sub-lattices: the field of their average goes into both Heff and Heff2; no display arrays
// of the second sub-lattice are made.
TEST_F(GpuDemagN, TwoSublatticesTakeTheFieldOfTheirAverage)
{
    const Rect film(DBL3(), DBL3(60e-9, 30e-9, 10e-9));
    AFMesh afm(film, DBL3(5e-9), &owner);
    ASSERT_EQ(afm.error_on_create.error_code, 0);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-8e5, 8e5);
    for (std::size_t i = 0; i < afm.M.linear_size(); i++) {
        afm.M[i] = DBL3(u(gen), u(gen), u(gen));
        afm.M2[i] = DBL3(u(gen), u(gen), u(gen));
    }
    const Rect hole(DBL3(10e-9, 5e-9, 0), DBL3(25e-9, 20e-9, 10e-9));
    afm.M.delrect(hole);
    afm.M2.delrect(hole);
    set_factors(afm.Nxy, afm.h, afm.meshRect, DBL2(0.15, 0.6));
    afm.Module_Heff_Display = MOD_DEMAG_N;
    afm.Module_Energy_Display = MOD_DEMAG_N;

    VEC<DBL3> before = afm.Heff, before2 = afm.Heff2;
    for (std::size_t i = 0; i < before.linear_size(); i++) {
        before[i] = DBL3(u(gen), u(gen), u(gen)) * 0.02;
        before2[i] = DBL3(u(gen), u(gen), u(gen)) * 0.02;
    }
    Demag_N module(&afm);
    ASSERT_EQ(module.Initialize().error_code, 0);
    EXPECT_EQ(module.Module_Heff2.linear_size(), 0u);
    afm.Heff = before;
    afm.Heff2 = before2;
    const double cpu_energy = module.UpdateField();
    ASSERT_NE(cpu_energy, 0.0);

    // the mesh's own switch makes its twin, then the module's
    ASSERT_EQ(afm.SetGPUState(true).error_code, 0);
    ASSERT_NE(dynamic_cast<AFMeshCUDA*>(afm.pMeshCUDA), nullptr);
    ASSERT_EQ(module.SetGPUState(true).error_code, 0);
    ASSERT_NE(dynamic_cast<Demag_NCUDA*>(module.pModuleCUDA), nullptr);
    ModulesCUDA& twin = *module.pModuleCUDA;
    MeshCUDA& twin_mesh = *afm.pMeshCUDA;
    ASSERT_EQ(twin.Initialize().error_code, 0);
    EXPECT_EQ(twin.Module_Heff2_size, 0u);
    EXPECT_EQ(twin.Module_energy2_size, 0u);
    ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(twin_mesh.Heff.dev(), before));
    ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(twin_mesh.Heff2.dev(), before2));
    owner.step_complete = true;
    twin.UpdateField();
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    expect_close(afm.Heff, gpu_copy(twin_mesh.Heff), "Heff");
    expect_close(afm.Heff2, gpu_copy(twin_mesh.Heff2), "Heff2");
    expect_close(module.Module_Heff, gpu_copy(twin.Module_Heff), "module field");
    expect_close(module.Module_energy, gpu_copy(twin.Module_energy), "module energy density");
    EXPECT_NEAR(module.GetEnergy(), cpu_energy, 1e-5 * largest(module.Module_energy));

    // the module's twin goes before the mesh's
    ASSERT_EQ(module.SetGPUState(false).error_code, 0);
    ASSERT_EQ(afm.SetGPUState(false).error_code, 0);
}

TEST_F(GpuDemagN, ATwinThatCannotBeBuiltLeavesTheModuleOnTheCpu)
{
    make_mesh();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    Demag_N module(mesh.get());
    expect_failed_twin_leaves_module_on_cpu(module, "demag_N");
}

} // namespace
