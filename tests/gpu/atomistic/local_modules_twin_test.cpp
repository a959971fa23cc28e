// The atomistic local modules' twins against their CPU modules on one state: random moments of
// varying length with a hole in a mesh periodic along x, with and without parameters that vary
// in space and with the temperature of a coarser temperature array. Fields, display arrays and
// energies agree within 1e-5 of the largest value; a sub-step that does not complete the time
// step only adds the field. The device energy changes of the Monte Carlo equal the CPU modules'.
// A failed device allocation leaves the module on the CPU with code 6.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "atom_energy_change_kernels.h"
#include "atomistic/Atom_Modules.h"
#include "gpu/atomistic/atom_gpu_support.h"
#include "gpu/modules/module_twin_test_support.h"
#include "materials/MatPTables.h"
#include "meshes/ModulesCUDA.h"

namespace atom_local_twin_test {

using gpumoduletest::expect_close;
using gpumoduletest::largest;
using gpumeshtest::gpu_copy;

class CompletingOwner : public atomtest::AtomOwner {
public:
    bool step_complete = true;
    bool IsTimeStepComplete() const override { return step_complete; }
};

struct LocalCase {
    int id;
    const char* name;
};

const LocalCase local_cases[] = {
    {MOD_EXCHANGE, "exchange"},          {MOD_DMEXCHANGE, "bulk DMI"},      {MOD_IDMEXCHANGE, "interfacial DMI"},
    {MOD_VIDMEXCHANGE, "vector DMI"},    {MOD_ANIUNI, "uniaxial"},          {MOD_ANIBI, "biaxial"},
    {MOD_ANICUBI, "cubic"},              {MOD_ANITENS, "tensorial"},        {MOD_MOPTICAL, "magneto-optical"},
    {MOD_DEMAG_N, "demagnetising factors"},
};

template <typename P, typename V>
void set(P& param, const V& value)
{
    param.value_at_0K = value;
    param.current_value = value;
}

struct CpuResult {
    VEC<DBL3> Heff1, Module_Heff;
    VEC<double> Module_energy;
    double energy = 0.0;
};

class AtomLocalModuleTwins : public atom_gpu_test::AtomGpuTest {
protected:
    CompletingOwner owner;

    void SetUp() override
    {
        AtomGpuTest::SetUp();
        if (IsSkipped()) return;
        register_atomistic_modules();
        emu_shuffled_order();
    }

    // 8 x 5 x 4 moments of 0.3 nm (two blocks of the kernels) holding only the module, with a
    // hole, periodic along x; dependences: parameters varying in space and with temperature
    Atom_Mesh_Cubic& make_mesh(int module_id, bool dependences)
    {
        const double a = 0.3e-9;
        const Rect rect(DBL3(), DBL3(8 * a, 5 * a, 4 * a));
        meshes.push_back(std::make_unique<Atom_Mesh_Cubic>(rect, DBL3(a), &owner));
        Atom_Mesh_Cubic& m = *meshes.back();
        while (m.pMod.size()) m.DelModule(m.pMod.get_id_from_index(0).x);
        EXPECT_EQ(m.Set_Magnetic_PBC(INT3(1, 0, 0)).error_code, 0);

        set(m.mu_s, 2.0);
        set(m.J, 6e-21);
        set(m.D, 1.5e-21);
        set(m.D_dir, DBL3(0.3, -0.5, 0.8));
        set(m.K1, 2e-23);
        set(m.K2, -1e-23);
        set(m.K3, 5e-24);
        set(m.mcanis_ea1, DBL3(1.0, 0.2, 0.1));
        set(m.mcanis_ea2, DBL3(-0.3, 0.9, 0.2));
        set(m.mcanis_ea3, DBL3(0.2, 0.4, 1.1));
        set(m.cHmo, 3e5);
        set(m.Nxy, DBL2(0.2, 0.35));
        // orders 2, 4 and 6 (scaled by K1, K2, K3) and one of order 3 (its own coefficient)
        EXPECT_EQ(m.set_tensorial_anisotropy({DBL4(1, 2, 0, 0), DBL4(-0.7, 0, 2, 2), DBL4(0.4, 2, 2, 2), DBL4(2e-23, 1, 1, 1)}).error_code,
                  0);
        if (dependences) {
            const vector_key<double> no_constants;
            EXPECT_TRUE(m.mu_s.set_t_scaling_array({0, 300, 600}, {1.0, 0.8, 0.5}));
            EXPECT_EQ(m.mu_s.set_s_scaling(m.h, m.meshRect, MATPSDEP_RANDOM, "0.8 1.2 3").error_code, 0);
            EXPECT_TRUE(m.J.set_t_scaling_array({0, 400}, {1.0, 0.6}));
            EXPECT_EQ(m.D.set_s_scaling(m.h, m.meshRect, MATPSDEP_RANDOM, "0.5 1.5 4").error_code, 0);
            EXPECT_TRUE(m.K1.set_t_scaling_array({0, 300, 600}, {1.0, 0.5, 0.1}));
            EXPECT_EQ(m.K1.set_s_scaling(m.h, m.meshRect, MATPSDEP_RANDOM, "0.5 1.5 5").error_code, 0);
            EXPECT_TRUE(m.K2.set_t_scaling_array({0, 500}, {1.0, 0.4}));
            EXPECT_EQ(m.mcanis_ea1.set_s_scaling_equation("1, 0.3*x*1e9, 0.2 - y*1e9", no_constants, rect.size()).error_code, 0);
            EXPECT_EQ(m.cHmo.set_s_scaling(m.h, m.meshRect, MATPSDEP_RANDOM, "0.2 1.8 6").error_code, 0);
            EXPECT_TRUE(m.Temp.assign(DBL3(0.6e-9), rect, 300.0));
            std::mt19937 gen(11);
            std::uniform_real_distribution<double> T(0, 700);
            // the device reads float temperatures: the CPU reads the same values
            for (std::size_t i = 0; i < m.Temp.linear_size(); i++) m.Temp[i] = static_cast<float>(T(gen));
        }

        std::mt19937 gen(module_id + 3);
        std::normal_distribution<double> g;
        std::uniform_real_distribution<double> length(0.7, 1.3);
        for (std::size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i] = DBL3(g(gen), g(gen), g(gen)).normalized() * (2.0 * length(gen));
        m.M1.delrect(Rect(DBL3(2 * a, a, 0), DBL3(4 * a, 3 * a, 2 * a)));
        EXPECT_LT(m.M1.get_nonempty_cells(), static_cast<int>(m.M1.linear_size()));
        EXPECT_FALSE(m.meshODE->UpdateConfiguration(CONFIGCHANGE_MESHRECT));

        EXPECT_EQ(m.AddModule(module_id).error_code, 0);
        m.Module_Heff_Display = module_id;
        m.Module_Energy_Display = module_id;
        return m;
    }

    static CpuResult cpu_result(Atom_Mesh_Cubic& m)
    {
        Modules& module = *m.pMod[0];
        EXPECT_EQ(module.Initialize().error_code, 0);
        m.PrepareNewIteration();
        CpuResult r;
        r.energy = module.UpdateField();
        r.Heff1 = m.Heff1;
        r.Module_Heff = module.Module_Heff;
        r.Module_energy = module.Module_energy;
        return r;
    }
};

TEST_F(AtomLocalModuleTwins, FieldsDisplaysAndEnergiesEqualTheCpuModules)
{
    for (const LocalCase& c : local_cases) {
        for (bool dependences : {false, true}) {
            const std::string what = std::string(c.name) + (dependences ? " with dependences" : "");
            SCOPED_TRACE(what);
            Atom_Mesh_Cubic& m = make_mesh(c.id, dependences);
            const CpuResult cpu = cpu_result(m);
            ASSERT_NE(cpu.energy, 0.0);
            ASSERT_GT(largest(cpu.Heff1), 0.0);

            ASSERT_EQ(gpu_on().error_code, 0);
            Modules& module = *m.pMod[0];
            ASSERT_NE(module.pModuleCUDA, nullptr);
            ModulesCUDA& twin = *module.pModuleCUDA;
            ASSERT_EQ(twin.Initialize().error_code, 0);
            for (int team : {1, 8}) {
                emu_team_size(team);
                const std::string run = what + " (team " + std::to_string(team) + ")";
                twin.ZeroEnergy();
                twin.ZeroModuleVECs();
                // a sub-step within the time step: the field only
                owner.step_complete = false;
                m.paMeshCUDA->zero_effective_field();
                twin.UpdateField();
                expect_close(cpu.Heff1, gpu_copy(m.paMeshCUDA->Heff1), run + ": Heff1 of a sub-step");
                EXPECT_EQ(module.GetEnergy(), 0.0) << run;
                EXPECT_EQ(largest(gpu_copy(twin.Module_Heff)), 0.0) << run;

                owner.step_complete = true;
                m.paMeshCUDA->zero_effective_field();
                twin.UpdateField();
                expect_close(cpu.Heff1, gpu_copy(m.paMeshCUDA->Heff1), run + ": Heff1");
                expect_close(cpu.Module_Heff, gpu_copy(twin.Module_Heff), run + ": module field");
                expect_close(cpu.Module_energy, gpu_copy(twin.Module_energy), run + ": module energy density");
                EXPECT_NEAR(module.GetEnergy(), cpu.energy, 1e-5 * largest(cpu.Module_energy)) << run;
            }
            gpu_off();
            meshes.clear();
        }
    }
}

// The device energy change of each module, alone and summed over a list of modules, at cells
// with and without neighbours in the hole, for trial moments of other directions and lengths and
// for a zero one (the present energy); an empty cell changes nothing.
TEST_F(AtomLocalModuleTwins, EnergyChangesEqualTheCpuModules)
{
    const std::vector<int> cells = {0, 9, 10, 17, 45, 77, 100, 159};
    std::vector<DBL3> trials;
    std::mt19937 gen(21);
    std::normal_distribution<double> g;
    for (std::size_t i = 0; i < cells.size(); i++) trials.push_back(i == 3 ? DBL3() : DBL3(g(gen), g(gen), g(gen)) * 1.5);
    const int count = static_cast<int>(cells.size());
    int* d_ids = nullptr;
    int* d_cells = nullptr;
    cuReal3* d_trials = nullptr;
    float* d_out = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_ids), sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_cells), count * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_trials), count * sizeof(cuReal3)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_out), count * sizeof(float)), cudaSuccess);
    const std::vector<cuReal3> host_trials(trials.begin(), trials.end());
    ASSERT_EQ(cudaMemcpy(d_cells, cells.data(), count * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_trials, host_trials.data(), count * sizeof(cuReal3), cudaMemcpyHostToDevice), cudaSuccess);

    for (const LocalCase& c : local_cases) {
        SCOPED_TRACE(c.name);
        Atom_Mesh_Cubic& m = make_mesh(c.id, true);
        ASSERT_FALSE(m.M1.is_not_empty(10));
        Modules& module = *m.pMod[0];
        ASSERT_EQ(gpu_on().error_code, 0);
        ASSERT_EQ(cudaMemcpy(d_ids, &c.id, sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
        ASSERT_EQ(atom_energy_change_kernels::launch_energy_changes(m.paMeshCUDA->managed_view.dev(), d_ids, 1, d_cells, d_trials,
                                                                  d_out, count),
                  cudaSuccess);
        std::vector<float> out(count);
        ASSERT_EQ(cudaMemcpy(out.data(), d_out, count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        // none listed: nothing changes
        ASSERT_EQ(atom_energy_change_kernels::launch_energy_changes(m.paMeshCUDA->managed_view.dev(), d_ids, 0, d_cells, d_trials,
                                                                  d_out, count),
                  cudaSuccess);
        std::vector<float> none(count);
        ASSERT_EQ(cudaMemcpy(none.data(), d_out, count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        gpu_off();

        int nonzero = 0;
        for (int i = 0; i < count; i++) {
            const double present = module.GetEnergyChange(cells[i], DBL3());
            const double expected = module.GetEnergyChange(cells[i], trials[i]);
            EXPECT_NEAR(out[i], expected, 1e-4 * (std::fabs(present) + std::fabs(expected)) + 1e-40) << "cell " << cells[i];
            EXPECT_EQ(none[i], 0.0f);
            nonzero += expected != 0.0;
        }
        EXPECT_EQ(out[2], 0.0f) << "the empty cell";
        EXPECT_GT(nonzero, 4);
        meshes.clear();
    }
    for (void* p : {static_cast<void*>(d_ids), static_cast<void*>(d_cells), static_cast<void*>(d_trials), static_cast<void*>(d_out)})
        ASSERT_EQ(cudaFree(p), cudaSuccess);
}

// Whichever device allocation of a twin fails, its module stays on the CPU with code 6 and no
// device byte is left; some allocation count lets the twin be built.
TEST_F(AtomLocalModuleTwins, AFailedAllocationLeavesTheModuleOnTheCpu)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device";
    for (const LocalCase& c : local_cases) {
        SCOPED_TRACE(c.name);
        Atom_Mesh_Cubic& m = make_mesh(c.id, false);
        ASSERT_EQ(gpu_on().error_code, 0);
        Modules& module = *m.pMod[0];
        ASSERT_EQ(module.SetGPUState(false).error_code, 0);
        const std::size_t bytes = device_bytes_in_use();
        bool built = false;
        for (int k = 1; k < 40 && !built; k++) {
            emu_fail_allocation(k);
            const ErrorRecord e = module.SetGPUState(true);
            emu_fail_allocation(0);
            if (e.error_code) {
                EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
                EXPECT_EQ(module.pModuleCUDA, nullptr) << "allocation " << k;
            }
            else {
                built = module.pModuleCUDA != nullptr;
                ASSERT_EQ(module.SetGPUState(false).error_code, 0);
            }
            EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
        }
        EXPECT_TRUE(built);
        gpu_off();
        meshes.clear();
    }
}

} // namespace atom_local_twin_test
