// The atomistic surface exchange's twin against its CPU module on a stack of atomistic meshes
// across a gap: a mesh below with another cell size and offset, a one-layer mesh coupled on both
// sides, a partial mesh above it, then a ferromagnetic mesh with surface exchange that blocks
// the coupling to the last atomistic mesh. Random moments of varying length with holes, Js and
// mu_s varying in space, Js of the upper mesh also with its temperature. Fields, display arrays,
// energies and the Monte Carlo energy changes equal the CPU's; a failed device allocation leaves
// the module on the CPU with code 6; a simulation with a ferromagnetic film and two coupled
// atomistic meshes steps on the device as on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "atom_energy_change_kernels.h"
#include "atomistic/Atom_Modules.h"
#include "atomistic/Atom_SurfExchange.h"
#include "atomistic/Atom_SurfExchangeCUDA.h"
#include "gpu/atomistic/atom_gpu_support.h"
#include "gpu/modules/module_twin_test_support.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "meshes/ModuleTable.h"
#include "meshes/ModulesCUDA.h"
#include "test_units.h"

namespace atom_surfexchange_twin_test {

using gpumeshtest::gpu_copy;
using gpumoduletest::expect_close;
using gpumoduletest::largest;
using gpu_simulation_test::Strings;

class SurfStepOwner : public atomtest::AtomOwner {
public:
    bool step_complete = true;
    bool IsTimeStepComplete() const override { return step_complete; }
};

template <typename P, typename V>
void set(P& param, const V& value)
{
    param.value_at_0K = value;
    param.current_value = value;
}

struct SurfResult {
    VEC<DBL3> Heff1, Module_Heff;
    VEC<double> Module_energy;
    double energy = 0.0;
};

constexpr double a = 0.3e-9;

class AtomSurfExchangeTwin : public atom_gpu_test::AtomGpuTest {
protected:
    SurfStepOwner owner;
    std::unique_ptr<meshtest::TestMagMesh> film;
    // the atomistic meshes from the bottom: A, B (one layer), C, E
    std::vector<Atom_Mesh_Cubic*> stack;

    void SetUp() override
    {
        AtomGpuTest::SetUp();
        if (IsSkipped()) return;
        register_atomistic_modules();
        // the ferromagnetic mesh only needs to carry a module of the id
        meshtest::register_test_modules({{MOD_SURFEXCHANGE, "SurfExchange"}});
        emu_shuffled_order();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            gpu_off();
            meshes.clear();
            film.reset();
        }
        AtomGpuTest::TearDown();
    }

    Atom_Mesh_Cubic& add_atomistic(const char* name, Rect rect, double h, double Js, unsigned seed)
    {
        meshes.push_back(std::make_unique<Atom_Mesh_Cubic>(rect, DBL3(h), &owner));
        Atom_Mesh_Cubic& m = *meshes.back();
        while (m.pMod.size()) m.DelModule(m.pMod.get_id_from_index(0).x);
        owner.add(name, &m);
        set(m.mu_s, 2.0);
        set(m.Js, Js);
        std::mt19937 gen(seed);
        std::normal_distribution<double> g;
        std::uniform_real_distribution<double> length(0.7, 1.3);
        for (std::size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i] = DBL3(g(gen), g(gen), g(gen)).normalized() * (2.0 * length(gen));
        stack.push_back(&m);
        return m;
    }

    // The stack (12 x 12 columns of 0.3 nm: two blocks of the kernels), every atomistic mesh with
    // the module and its arrays shown.
    void build()
    {
        const double o = 0.07 * nm;
        // A: cells of 0.4 nm shifted by 0.07 nm, so that no contact point lies on a cell face
        add_atomistic("A", Rect(DBL3(o, o, 0), DBL3(o + 3.6 * nm, o + 3.6 * nm, 0.8 * nm)), 0.4 * nm, 5e-21, 1);
        Atom_Mesh_Cubic& B = add_atomistic("B", Rect(DBL3(0, 0, 1 * nm), DBL3(12 * a, 12 * a, 1 * nm + a)), a, 3e-21, 2);
        Atom_Mesh_Cubic& C = add_atomistic("C", Rect(DBL3(2 * a, 0, 1 * nm + a), DBL3(14 * a, 12 * a, 1 * nm + 3 * a)), a, -2e-21, 3);
        film = std::make_unique<meshtest::TestMagMesh>(Rect(DBL3(0, 0, 2 * nm), DBL3(12 * a, 12 * a, 2 * nm + a)), DBL3(a), &owner);
        owner.add("film", film.get());
        ASSERT_EQ(film->AddModule(MOD_SURFEXCHANGE).error_code, 0);
        add_atomistic("E", Rect(DBL3(0, 0, 2.5 * nm), DBL3(12 * a, 12 * a, 2.5 * nm + a)), a, 7e-21, 4);

        // the pairs below B take B's Js, those above it C's, here also with C's temperature
        ASSERT_EQ(B.Js.set_s_scaling(B.h, B.meshRect, MATPSDEP_RANDOM, "0.5 1.5 3").error_code, 0);
        ASSERT_EQ(B.mu_s.set_s_scaling(B.h, B.meshRect, MATPSDEP_RANDOM, "0.8 1.2 4").error_code, 0);
        ASSERT_EQ(C.Js.set_s_scaling(C.h, C.meshRect, MATPSDEP_RANDOM, "0.2 1.8 5").error_code, 0);
        ASSERT_TRUE(C.Js.set_t_scaling_array({0, 500}, {1.0, 0.4}));
        ASSERT_TRUE(C.Temp.assign(DBL3(0.6 * nm), C.meshRect, 300.0));
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> T(0, 600);
        for (std::size_t i = 0; i < C.Temp.linear_size(); i++) C.Temp[i] = static_cast<float>(T(gen));
        // holes on both sides of pairs: in C's bottom layer and in B
        C.M1.delrect(Rect(DBL3(a, a, 0), DBL3(3 * a, 2 * a, a)));
        B.M1.delrect(Rect(DBL3(7 * a, 4 * a, 0), DBL3(8 * a, 6 * a, a)));

        for (Atom_Mesh_Cubic* m : stack) {
            EXPECT_FALSE(m->meshODE->UpdateConfiguration(CONFIGCHANGE_MESHRECT));
            ASSERT_EQ(m->AddModule(MOD_SURFEXCHANGE).error_code, 0);
            m->Module_Heff_Display = MOD_SURFEXCHANGE;
            m->Module_Energy_Display = MOD_SURFEXCHANGE;
        }
    }

    static Atom_SurfExchange& module(Atom_Mesh_Cubic& m) { return *dynamic_cast<Atom_SurfExchange*>(m.GetModule(MOD_SURFEXCHANGE)); }

    static SurfResult cpu_result(Atom_Mesh_Cubic& m)
    {
        Atom_SurfExchange& se = module(m);
        EXPECT_EQ(se.Initialize().error_code, 0);
        m.PrepareNewIteration();
        SurfResult r;
        r.energy = se.UpdateField();
        r.Heff1 = m.Heff1;
        r.Module_Heff = se.Module_Heff;
        r.Module_energy = se.Module_energy;
        return r;
    }
};

TEST_F(AtomSurfExchangeTwin, FieldsDisplaysAndEnergiesEqualTheCpu)
{
    build();
    std::vector<SurfResult> cpu;
    for (Atom_Mesh_Cubic* m : stack) cpu.push_back(cpu_result(*m));
    Atom_Mesh_Cubic &A = *stack[0], &B = *stack[1], &C = *stack[2], &E = *stack[3];
    // the stack the CPU found: E is screened by the ferromagnetic mesh
    ASSERT_EQ(module(A).get_meshes_above(), std::vector<Atom_Mesh*>{&B});
    ASSERT_EQ(module(B).get_meshes_above(), std::vector<Atom_Mesh*>{&C});
    ASSERT_EQ(module(B).get_meshes_below(), std::vector<Atom_Mesh*>{&A});
    ASSERT_TRUE(module(C).get_meshes_above().empty());
    ASSERT_TRUE(module(E).get_meshes_below().empty());
    for (int k : {0, 1, 2}) ASSERT_NE(cpu[k].energy, 0.0) << k;
    EXPECT_EQ(cpu[3].energy, 0.0);

    ASSERT_EQ(gpu_on().error_code, 0);
    for (std::size_t k = 0; k < stack.size(); k++) {
        Atom_Mesh_Cubic& m = *stack[k];
        const std::string what = std::string("mesh ") + "ABCE"[k];
        Atom_SurfExchange& se = module(m);
        ASSERT_NE(se.pModuleCUDA, nullptr) << what;
        auto& twin = dynamic_cast<Atom_SurfExchangeCUDA&>(*se.pModuleCUDA);
        ASSERT_EQ(twin.Initialize().error_code, 0) << what;
        EXPECT_EQ(twin.meshes_above.size(), se.get_meshes_above().size()) << what;
        EXPECT_EQ(twin.meshes_below.size(), se.get_meshes_below().size()) << what;
        EXPECT_EQ(get_gpu_value(twin.coupled_cells_count.dev()), se.get_coupled_cells_count()) << what;
        for (int team : {1, 8}) {
            emu_team_size(team);
            const std::string run = what + " (team " + std::to_string(team) + ")";
            twin.ZeroEnergy();
            // a sub-step within the time step: the field only
            owner.step_complete = false;
            m.paMeshCUDA->zero_effective_field();
            twin.UpdateField();
            expect_close(cpu[k].Heff1, gpu_copy(m.paMeshCUDA->Heff1), run + ": Heff1 of a sub-step");
            EXPECT_EQ(se.GetEnergy(), 0.0) << run;

            owner.step_complete = true;
            m.paMeshCUDA->zero_effective_field();
            twin.UpdateField();
            expect_close(cpu[k].Heff1, gpu_copy(m.paMeshCUDA->Heff1), run + ": Heff1");
            expect_close(cpu[k].Module_Heff, gpu_copy(twin.Module_Heff), run + ": module field");
            expect_close(cpu[k].Module_energy, gpu_copy(twin.Module_energy), run + ": module energy density");
            EXPECT_NEAR(se.GetEnergy(), cpu[k].energy, 1e-5 * largest(cpu[k].Module_energy)) << run;
        }
    }
}

// The device energy change of the one-layer mesh (both couplings) and of the mesh above it (its
// bottom layer only) for trial moments of other directions and lengths and a zero one (the
// present energy), at cells facing holes and in holes; a configuration message withdraws the
// contacts from the mesh record until the next Initialize.
TEST_F(AtomSurfExchangeTwin, EnergyChangesEqualTheCpu)
{
    build();
    ASSERT_EQ(gpu_on().error_code, 0);
    for (Atom_Mesh_Cubic* m : stack) ASSERT_EQ(module(*m).pModuleCUDA->Initialize().error_code, 0);

    // B: cell 0 (coupled below only), 15 (under C's hole), 55 and 67 (B's hole), 100 and 143
    // (both sides); C: bottom cells 0, 13 (C's hole), 53 (over B's hole), 77, 22 (beyond B), top
    // cell 150 (nothing above). The fifth trial is the zero moment.
    const std::vector<std::vector<int>> cells_of = {{0, 15, 55, 67, 100, 143}, {0, 13, 53, 150, 77, 22}};
    const std::vector<std::vector<bool>> coupled_of = {{true, true, false, false, true, true}, {true, false, false, false, true, false}};
    std::mt19937 gen(21);
    std::normal_distribution<double> g;
    const int count = 6;
    std::vector<cuReal3> trials;
    for (int i = 0; i < count; i++) trials.push_back(i == 4 ? cuReal3() : cuReal3(g(gen), g(gen), g(gen)) * 1.5f);
    cu_arr<int> ids, cells;
    cu_arr<cuReal3> d_trials;
    cu_arr<float> out;
    ASSERT_TRUE(ids.resize(1) && cells.resize(count) && d_trials.resize(count) && out.resize(count));
    const int id = MOD_SURFEXCHANGE;
    ASSERT_EQ(cudaMemcpy(ids.data().device_address(), &id, sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_trials.data().device_address(), trials.data(), count * sizeof(cuReal3), cudaMemcpyHostToDevice), cudaSuccess);
    auto device_changes = [&](Atom_Mesh_Cubic& m) {
        std::vector<float> r(count);
        EXPECT_EQ(atom_energy_change_kernels::launch_energy_changes(m.paMeshCUDA->managed_view.dev(), ids.data().device_address(), 1,
                                                                    cells.data().device_address(), d_trials.data().device_address(),
                                                                    out.data().device_address(), count),
                  cudaSuccess);
        EXPECT_EQ(cudaMemcpy(r.data(), out.data().device_address(), count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        return r;
    };

    for (int s = 0; s < 2; s++) {
        Atom_Mesh_Cubic& m = *stack[1 + s];
        SCOPED_TRACE(s ? "mesh C" : "mesh B");
        const std::vector<int>& at = cells_of[s];
        ASSERT_EQ(cudaMemcpy(cells.data().device_address(), at.data(), count * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
        const std::vector<float> dev = device_changes(m);
        for (int i = 0; i < count; i++) {
            const DBL3 t(trials[i].x, trials[i].y, trials[i].z);
            const double present = module(m).GetEnergyChange(at[i], DBL3());
            const double expected = module(m).GetEnergyChange(at[i], t);
            EXPECT_NEAR(dev[i], expected, 1e-4 * (std::fabs(present) + std::fabs(expected)) + 1e-40) << "cell " << at[i];
            EXPECT_EQ(expected != 0.0, coupled_of[s][i]) << "cell " << at[i];
        }

        // the contacts withdrawn: nothing couples on the device until the module is initialised again
        ASSERT_EQ(module(m).pModuleCUDA->UpdateConfiguration(CONFIGCHANGE_MESHSHAPE).error_code, 0);
        for (float e : device_changes(m)) EXPECT_EQ(e, 0.0f);
        ASSERT_EQ(module(m).pModuleCUDA->Initialize().error_code, 0);
        EXPECT_EQ(device_changes(m), dev);
    }
}

// Whichever device allocation of the twin fails, as it is made or as it copies its contacts,
// code 6 comes back: a twin not made leaves the module on the CPU, one not initialised holds no
// contacts; no device byte is left behind.
TEST_F(AtomSurfExchangeTwin, AFailedAllocationLeavesTheModuleOnTheCpu)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device";
    build();
    ASSERT_EQ(gpu_on().error_code, 0);
    Atom_SurfExchange& se = module(*stack[1]);
    ASSERT_EQ(se.SetGPUState(false).error_code, 0);
    const std::size_t bytes = device_bytes_in_use();
    bool initialised = false;
    for (int k = 1; k < 40 && !initialised; k++) {
        emu_fail_allocation(k);
        ErrorRecord e = se.SetGPUState(true);
        if (!e.error_code) e = se.pModuleCUDA->Initialize();
        emu_fail_allocation(0);
        if (e.error_code) {
            EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
            if (se.pModuleCUDA) {
                auto& twin = dynamic_cast<Atom_SurfExchangeCUDA&>(*se.pModuleCUDA);
                EXPECT_FALSE(twin.initialized) << "allocation " << k;
                EXPECT_EQ(twin.meshes_above.size() + twin.meshes_below.size(), 0u) << "allocation " << k;
            }
        }
        else initialised = se.pModuleCUDA && se.pModuleCUDA->initialized;
        ASSERT_EQ(se.SetGPUState(false).error_code, 0);
        EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
    }
    EXPECT_TRUE(initialised);
}

/////////////////////////////////////////////////////////////////////////////////////////////////

// A ferromagnetic film with surface exchange (which couples no atomistic mesh) under two stacked
// atomistic meshes of 4 x 4 x 2 moments coupled by surface exchange, with exchange and the
// applied field: RK4 steps on the device move every moment as on the CPU.
class AtomSurfExchangeSimulation : public gpu_simulation_test::GpuSimulation {
protected:
    Atom_Mesh_Cubic& atoms(const std::string& name) { return *dynamic_cast<Atom_Mesh_Cubic*>(sim->SMesh[name]); }

    void build()
    {
        using gpu_simulation_test::Ms_permalloy;
        ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_SURFEXCHANGE));
        const char* names[] = {"lower", "upper"};
        for (int s = 0; s < 2; s++) {
            const double z0 = (6.0 + 0.9 * s) * nm;
            ASSERT_FALSE(sim->SMesh.AddMesh(names[s], MESHTYPE_ATOMCUBIC, Rect(DBL3(0, 0, z0), DBL3(1.2 * nm, 1.2 * nm, z0 + 0.6 * nm))));
            ASSERT_FALSE(sim->SMesh[names[s]]->SetMeshCellsize(DBL3(0.3 * nm)));
            for (int id : {MOD_DEMAG, MOD_DIPOLEDIPOLE}) {
                if (sim->SMesh[names[s]]->IsModuleSet(id)) {
                    ASSERT_FALSE(sim->SMesh.DelModule(names[s], id));
                }
            }
            ASSERT_FALSE(sim->SMesh.AddModule(names[s], MOD_SURFEXCHANGE));
            Atom_Mesh_Cubic& m = atoms(names[s]);
            set(m.Js, s ? 4e-21 : -2e-21);
            VEC_VC<DBL3>& M1 = m.M1;
            for (std::size_t i = 0; i < M1.linear_size(); i++)
                M1[i] = DBL3(std::cos(0.3 * i + s), std::sin(0.3 * i + s), 0.5 - s).normalized() * 2.22;
        }
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(std::sin(0.5 + 0.2 * i), 0, std::cos(0.5 + 0.2 * i)) * Ms_permalloy;
        ASSERT_EQ(code_of("setode LLG RK4"), 0);
        ASSERT_EQ(code_of("setdt 2e-16"), 0);
        ASSERT_EQ(code_of("setfield 5e4 30 20"), 0);
    }
};

TEST_F(AtomSurfExchangeSimulation, RK4StepsOnTheDeviceMoveTheMomentsAsOnTheCpu)
{
    build();
    run(false, 20);
    const VEC_VC<DBL3> cpu_lower = atoms("lower").M1, cpu_upper = atoms("upper").M1, cpu_M = mesh("permalloy").M;
    const auto& search = *dynamic_cast<Atom_SurfExchange*>(atoms("lower").GetModule(MOD_SURFEXCHANGE));
    ASSERT_EQ(search.get_coupled_cells_count(), 16);
    // the coupling's energy of the moments the run left (the device forms it on a completed step)
    sim->SMesh.ComputeFields();
    Rect whole;
    const double cpu_energy = atoms("upper").GetEnergyDensity(MOD_SURFEXCHANGE, whole);
    ASSERT_NE(cpu_energy, 0.0);

    make_simulation();
    build();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    for (const char* name : {"lower", "upper"})
        for (int i = 0; i < atoms(name).pMod.size(); i++) ASSERT_NE(atoms(name).pMod[i]->pModuleCUDA, nullptr) << name << " " << i;
    run(true, 20);
    sim->SMesh.ComputeFieldsCUDA();
    EXPECT_NEAR(atoms("upper").GetEnergyDensity(MOD_SURFEXCHANGE, whole) / cpu_energy, 1.0, 1e-4);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

    auto expect_moments = [](const VEC_VC<DBL3>& expected, const VEC_VC<DBL3>& actual, double length, const std::string& what) {
        ASSERT_EQ(expected.linear_size(), actual.linear_size()) << what;
        for (std::size_t i = 0; i < expected.linear_size(); i++) {
            const DBL3 d = (actual[i] - expected[i]) / length;
            EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-4) << what << " " << i;
        }
    };
    expect_moments(cpu_lower, atoms("lower").M1, 2.22, "lower");
    expect_moments(cpu_upper, atoms("upper").M1, 2.22, "upper");
    expect_moments(cpu_M, mesh("permalloy").M, gpu_simulation_test::Ms_permalloy, "permalloy");
}

} // namespace atom_surfexchange_twin_test
