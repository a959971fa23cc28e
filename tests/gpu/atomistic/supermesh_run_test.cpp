// An atomistic mesh beside a ferromagnetic one in a simulation switched to the (emulated)
// device: the switch refuses it while it holds a module without a GPU form (a stand-in), and
// with only the applied field, or with local modules beside it, both step on one clock as they
// do on the CPU.

#include <cmath>
#include <string>
#include <vector>

#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/Atom_ODECommon.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "gpu/twinless_module_support.h"
#include "meshes/ModulesCUDA.h"

using namespace gpu_simulation_test;

namespace {

class AtomGpuSimulation : public GpuSimulation {
protected:
    // the default film and an atomistic mesh of 4 x 4 x 2 moments beside it, tilted moments
    void build()
    {
        ASSERT_FALSE(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(20 * nm, 0, 0), DBL3(21.2 * nm, 1.2 * nm, 0.6 * nm))));
        ASSERT_FALSE(sim->SMesh["atoms"]->SetMeshCellsize(DBL3(0.3 * nm)));
        VEC_VC<DBL3>& M1 = atoms().M1;
        for (std::size_t i = 0; i < M1.linear_size(); i++) M1[i] = DBL3(std::cos(0.3 * i), std::sin(0.3 * i), 0.5).normalized() * 2.22;
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(std::sin(0.5 + 0.2 * i), 0, std::cos(0.5 + 0.2 * i)) * Ms_permalloy;
        ASSERT_EQ(code_of("setode LLG RK4"), 0);
        ASSERT_EQ(code_of("setdt 1e-13"), 0);
        ASSERT_EQ(code_of("setfield 5e4 30 20"), 0);
    }
    Atom_Mesh_Cubic& atoms() { return *dynamic_cast<Atom_Mesh_Cubic*>(sim->SMesh["atoms"]); }
    // the atomistic mesh keeps only its applied field, which has a GPU form
    void only_applied_field()
    {
        for (int id : {MOD_DEMAG, MOD_EXCHANGE}) sim->SMesh.DelModule("atoms", id);
        ASSERT_EQ(atoms().pMod.size(), 1);
        ASSERT_TRUE(atoms().IsModuleSet(MOD_ZEEMAN));
    }
    // the atomistic mesh keeps the applied field and exchange and takes the local modules of other
    // groups, on a time step that resolves the exchange precession
    void local_modules()
    {
        sim->SMesh.DelModule("atoms", MOD_DEMAG);
        for (int id : {MOD_ANIUNI, MOD_MOPTICAL, MOD_DEMAG_N}) ASSERT_FALSE(sim->SMesh.AddModule("atoms", id)) << id;
        atoms().K1.value_at_0K = atoms().K1.current_value = 5e-23;
        atoms().cHmo.value_at_0K = atoms().cHmo.current_value = 2e5;
        ASSERT_EQ(code_of("setdt 2e-16"), 0);
    }
};

TEST_F(AtomGpuSimulation, AModuleWithoutGpuFormKeepsTheSimulationOnTheCpu)
{
    build();
    // an atomistic module without GPU form (the stand-in of the surface exchange)
    const gpu_twinless::TwinlessSurfExchange twinless;
    ASSERT_FALSE(sim->SMesh.AddModule("atoms", MOD_SURFEXCHANGE));
    const std::size_t bytes_before = device_bytes_in_use();
    EXPECT_EQ(code_of("cuda 1"), ERRCODE_GPU_CRIT);
    expect_all_on_cpu("with the atomistic modules");
    EXPECT_EQ(sim->SMesh.atom_odeSolver.atom_odeCUDA, nullptr);
    EXPECT_NE(console("cuda 1").find("no GPU form yet"), std::string::npos);
    expect_all_on_cpu("typed");
    EXPECT_EQ(device_bytes_in_use(), bytes_before);
}

TEST_F(AtomGpuSimulation, BothMeshesStepOnOneClockAsOnTheCpu)
{
    build();
    only_applied_field();
    run(false, 20);
    const double cpu_time = sim->SMesh.GetTime();
    const VEC_VC<DBL3> cpu_M = mesh("permalloy").M;
    const VEC_VC<DBL3> cpu_M1 = atoms().M1;
    Rect whole;
    const double cpu_energy = atoms().GetEnergyDensity(MOD_ZEEMAN, whole);
    ASSERT_LT(cpu_energy, 0.0);

    make_simulation();
    build();
    only_applied_field();
    const std::size_t bytes_before = device_bytes_in_use();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_NE(atoms().paMeshCUDA, nullptr);
    ASSERT_NE(sim->SMesh.atom_odeSolver.atom_odeCUDA, nullptr);
    ASSERT_EQ(sim->SMesh.atom_odeSolver.equations.size(), 1);
    EXPECT_NE(sim->SMesh.atom_odeSolver.equations[0]->pmeshODECUDA, nullptr);
    ASSERT_NE(atoms().pMod[0]->pModuleCUDA, nullptr);
    run(true, 20);
    EXPECT_NEAR(sim->SMesh.GetTime(), cpu_time, 1e-6 * cpu_time);
    // the applied field's energy, summed on the device (the field of the moments' last evaluation)
    EXPECT_NEAR(atoms().GetEnergyDensity(MOD_ZEEMAN, whole) / cpu_energy, 1.0, 1e-4);
    // the applied field shown as the module's field, sampled on the device
    atoms().Module_Heff_Display = MOD_ZEEMAN;
    atoms().pMod[0]->pModuleCUDA->Uninitialize();
    sim->SMesh.ComputeFieldsCUDA();
    sim->SMesh["atoms"]->displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
    (void)sim->SMesh["atoms"]->FetchOnScreenPhysicalQuantity(0.0, false);
    const VEC<VAL3<float>>& shown = *atoms().paMeshCUDA->pdisplay_vec;
    ASSERT_EQ(shown.linear_size(), atoms().M1.linear_size());
    const double theta = 30 * M_PI / 180, phi = 20 * M_PI / 180;
    const DBL3 Ha = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * 5e4;
    EXPECT_LT((DBL3(shown[0].x, shown[0].y, shown[0].z) - Ha).norm(), 1e-6 * Ha.norm());
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(atoms().paMeshCUDA, nullptr);
    EXPECT_EQ(device_bytes_in_use(), bytes_before);
    // the field of the device's last evaluation, back on the CPU
    ASSERT_EQ(atoms().Heff1.linear_size(), atoms().M1.linear_size());
    for (std::size_t i = 0; i < atoms().Heff1.linear_size(); i++) EXPECT_LT((atoms().Heff1[i] - Ha).norm(), 1e-6 * Ha.norm()) << i;

    // the moments and the magnetisation, back on the CPU, as the CPU run left them
    for (std::size_t i = 0; i < cpu_M.linear_size(); i++) {
        const DBL3 d = (mesh("permalloy").M[i] - cpu_M[i]) / Ms_permalloy;
        EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-4) << i;
    }
    for (std::size_t i = 0; i < cpu_M1.linear_size(); i++) {
        const DBL3 d = (atoms().M1[i] - cpu_M1[i]) / 2.22;
        EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-5) << i;
        EXPECT_GT((cpu_M1[i] - DBL3(std::cos(0.3 * i), std::sin(0.3 * i), 0.5).normalized() * 2.22).norm(), 1e-3) << "moved";
        EXPECT_NEAR(atoms().M1[i].norm(), 2.22, 1e-6);
    }
}

TEST_F(AtomGpuSimulation, LocalModulesStepOnTheDeviceAsOnTheCpu)
{
    build();
    local_modules();
    run(false, 20);
    const VEC_VC<DBL3> cpu_M1 = atoms().M1;
    // the energy of the moments the run left (the device forms it on a completed step only)
    sim->SMesh.ComputeFields();
    Rect whole;
    const double cpu_exchange = atoms().GetEnergyDensity(MOD_EXCHANGE, whole);
    ASSERT_NE(cpu_exchange, 0.0);

    make_simulation();
    build();
    local_modules();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    for (int i = 0; i < atoms().pMod.size(); i++) ASSERT_NE(atoms().pMod[i]->pModuleCUDA, nullptr) << atoms().pMod.get_id_from_index(i).x;
    run(true, 20);
    sim->SMesh.ComputeFieldsCUDA();
    EXPECT_NEAR(atoms().GetEnergyDensity(MOD_EXCHANGE, whole) / cpu_exchange, 1.0, 1e-4);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    int moved = 0;
    for (std::size_t i = 0; i < cpu_M1.linear_size(); i++) {
        const DBL3 d = (atoms().M1[i] - cpu_M1[i]) / 2.22;
        EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-4) << i;
        moved += (cpu_M1[i] - DBL3(std::cos(0.3 * i), std::sin(0.3 * i), 0.5).normalized() * 2.22).norm() > 1e-3;
    }
    EXPECT_GT(moved, 0);
}

} // namespace
