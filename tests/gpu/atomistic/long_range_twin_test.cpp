// The long-range fields of an atomistic mesh on the (emulated) device. Macrocell demag: a uniform
// prism gives the mean field -N M of Aharoni's factors with M = muB mu_s / V; a tilted pattern
// gives the CPU module's field and energy with macrocells of the moments' size, tiling them,
// spanning the whole mesh or not aligned with them, and with every speed-up level over a run.
// Dipole-dipole: the field of the moments is the direct sum of their point-dipole fields, and the
// device field and energy equal the CPU's with and without macrocells and at every speed-up
// level. The device Monte Carlo energy changes in either field equal the CPU modules'. Device
// memory failing refuses either twin with code 6.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "atom_energy_change_kernels.h"
#include "atomistic/Atom_Demag.h"
#include "atomistic/Atom_DemagCUDA.h"
#include "atomistic/Atom_DipoleDipole.h"
#include "atomistic/Atom_DipoleDipoleCUDA.h"
#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "demag/demag_test_support.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

// the prism: 10 x 8 x 6 moments of 0.5 nm
const DBL3 PRISM(5 * nm, 4 * nm, 3 * nm);
constexpr double ATOM_CELL = 0.5 * nm;
// the Bohr magneton (J/T)
constexpr double MU_B = 9.27400968e-24;

class AtomLongRangeGpu : public GpuSimulation {
protected:
    Atom_Mesh& atoms() { return *dynamic_cast<Atom_Mesh*>(sim->SMesh["atoms"]); }
    // the long-range module under test: MOD_DEMAG or MOD_DIPOLEDIPOLE
    int module_id = MOD_DEMAG;
    Modules& demag() { return *atoms().GetModule(module_id); }

    // a new simulation with the atomistic prism alone, its long-range module with macrocells h_dm
    // and the applied field (zero), the moments in a tilted pattern or uniform along z
    void build(const DBL3& h_dm, bool uniform)
    {
        make_simulation();
        ASSERT_FALSE(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(), PRISM)));
        ASSERT_FALSE(atoms().SetMeshCellsize(DBL3(ATOM_CELL)));
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        if (atoms().IsModuleSet(MOD_EXCHANGE)) {
            ASSERT_FALSE(sim->SMesh.DelModule("atoms", MOD_EXCHANGE));
        }
        for (int id : {MOD_DEMAG, MOD_DIPOLEDIPOLE})
            if (id != module_id && atoms().IsModuleSet(id)) {
                ASSERT_FALSE(sim->SMesh.DelModule("atoms", id));
            }
        if (!atoms().IsModuleSet(module_id)) {
            ASSERT_FALSE(sim->SMesh.AddModule("atoms", module_id));
        }
        ASSERT_FALSE(atoms().Set_Demag_Cellsize(h_dm));
        ASSERT_EQ(code_of("setfield 0 0 0"), 0);
        ASSERT_EQ(code_of("setode LLG RK4"), 0);
        ASSERT_EQ(code_of("setdt 2e-14"), 0);
        VEC_VC<DBL3>& M1 = atoms().M1;
        const double mu_s = M1[0].norm();
        for (std::size_t i = 0; i < M1.linear_size(); i++)
            M1[i] = uniform ? DBL3(0, 0, mu_s) : DBL3(std::cos(0.37 * i), std::sin(0.37 * i), 0.6 + 0.3 * std::sin(0.11 * i)).normalized() * mu_s;
    }

    struct Result {
        std::vector<DBL3> H;
        double energy = 0.0;
    };
    // steps of the run (0: one evaluation of the fields) on the device or the CPU: the moments'
    // effective field of the last evaluation and the module's energy density
    Result run(bool gpu, int steps)
    {
        Result r;
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
            EXPECT_NE(demag().pModuleCUDA, nullptr);
            EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            if (!steps) sim->SMesh.ComputeFieldsCUDA();
            for (int s = 0; s < steps; s++) sim->SMesh.AdvanceTimeCUDA();
            r.energy = demag().GetEnergy();
            EXPECT_FALSE(sim->SMesh.GetStepError());
            // the field as the device holds it
            VEC<DBL3> H(atoms().n);
            EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(atoms().paMeshCUDA->Heff1.dev(), H));
            r.H.assign(H.data(), H.data() + H.linear_size());
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
            return r;
        }
        else {
            EXPECT_FALSE(sim->SMesh.InitializeAllModules());
            if (!steps) sim->SMesh.ComputeFields();
            for (int s = 0; s < steps; s++) sim->SMesh.AdvanceTime();
            r.energy = demag().GetEnergy();
        }
        EXPECT_FALSE(sim->SMesh.GetStepError());
        const VEC<DBL3>& H = atoms().Heff1;
        r.H.assign(H.data(), H.data() + H.linear_size());
        return r;
    }
    void dipole_levels(double h_dm)
    {
        module_id = MOD_DIPOLEDIPOLE;
        const bool macrocells = h_dm > ATOM_CELL;
        for (int level = 0; level <= 6; level++) {
            Result r[2];
            for (const bool gpu : {false, true}) {
                build(DBL3(h_dm), false);
                ASSERT_EQ(code_of("evalspeedup " + std::to_string(level)), 0);
                ASSERT_EQ(code_of("linkdtspeedup 1"), 0);
                r[gpu] = run(gpu, level ? 4 : 1);
            }
            EXPECT_EQ(dynamic_cast<Atom_DipoleDipole&>(demag()).UsingMacrocells(), macrocells);
            expect_same(r[0], r[1], "level " + std::to_string(level), true);
        }
    }
    static double largest(const std::vector<DBL3>& H)
    {
        double m = 0.0;
        for (const DBL3& v : H) m = std::max(m, v.norm());
        return m;
    }
    void expect_same(const Result& cpu, const Result& gpu, const std::string& what, bool energy)
    {
        ASSERT_EQ(cpu.H.size(), gpu.H.size()) << what;
        const double scale = largest(cpu.H);
        ASSERT_GT(scale, 0.0) << what;
        double worst = 0.0;
        for (std::size_t i = 0; i < cpu.H.size(); i++) worst = std::max(worst, (gpu.H[i] - cpu.H[i]).norm());
        EXPECT_LT(worst, 1e-5 * scale) << what;
        // the energy density on the scale (mu0/2) max|H| M of its terms, M = muB mu_s / V (the sum
        // of m.H may cancel far below that scale)
        const double M = MU_B * atoms().M1[0].norm() / (ATOM_CELL * ATOM_CELL * ATOM_CELL);
        if (energy) {
            EXPECT_NEAR(gpu.energy, cpu.energy, 1e-5 * 0.5 * 4e-7 * M_PI * scale * M) << what;
        }
    }
};

// Uniform moments along z: with macrocells tiling the prism (whatever their size) the mean field
// over the moments is -Nzz M exactly, M = muB mu_s / V of one moment cell, and the transverse
// mean is zero, on the device as on the CPU.
TEST_F(AtomLongRangeGpu, UniformPrismGivesAharoniMeanField)
{
    const double Nzz = demag_test::prism_factors(PRISM).z;
    for (const DBL3& h_dm : {DBL3(ATOM_CELL), DBL3(1 * nm), PRISM}) {
        build(h_dm, true);
        const double M = MU_B * atoms().M1[0].norm() / (ATOM_CELL * ATOM_CELL * ATOM_CELL);
        for (const bool gpu : {false, true}) {
            const Result r = run(gpu, 0);
            DBL3 mean;
            for (const DBL3& H : r.H) mean += H / (double)r.H.size();
            const std::string what = (gpu ? "device, h_dm " : "CPU, h_dm ") + std::to_string(h_dm.x / nm);
            EXPECT_NEAR(mean.z, -Nzz * M, 2e-5 * Nzz * M) << what;
            EXPECT_NEAR(mean.x, 0.0, 2e-5 * Nzz * M) << what;
            EXPECT_NEAR(mean.y, 0.0, 2e-5 * Nzz * M) << what;
        }
    }
}

// A tilted pattern, one evaluation: the device field and energy equal the CPU's for macrocells of
// the moments' size, tiling 2 x 2 x 2 moments, one macrocell over the mesh, and macrocells that
// do not align with the moments (1.25 nm asked: 4 x 3 x 2 macrocells of 1.25, 1.33, 1.5 nm).
TEST_F(AtomLongRangeGpu, FieldAndEnergyEqualTheCpuForEveryMacrocellGrid)
{
    for (const DBL3& h_dm : {DBL3(ATOM_CELL), DBL3(1 * nm), PRISM, DBL3(1.25 * nm)}) {
        build(h_dm, false);
        const Result cpu = run(false, 0);
        build(h_dm, false);
        const Result gpu = run(true, 0);
        expect_same(cpu, gpu, "h_dm " + std::to_string(h_dm.x / nm), false);
        // the energy of a full step's last evaluation
        build(h_dm, false);
        const Result cpu_step = run(false, 1);
        build(h_dm, false);
        const Result gpu_step = run(true, 1);
        expect_same(cpu_step, gpu_step, "one step, h_dm " + std::to_string(h_dm.x / nm), true);
        EXPECT_GT(cpu_step.energy, 0.0);
    }
}

// Every speed-up level over a run of steps, updates due at each completed step: the field of the
// last evaluation (full, stored or extrapolated as the level has it) equals the CPU's, and the
// twin's store fills as the CPU's.
TEST_F(AtomLongRangeGpu, EverySpeedupLevelFollowsTheCpu)
{
    const int steps = 8;
    for (int level = 1; level <= 6; level++) {
        Result r[2];
        for (const bool gpu : {false, true}) {
            build(DBL3(1.25 * nm), false);
            ASSERT_EQ(code_of("evalspeedup " + std::to_string(level)), 0);
            ASSERT_EQ(code_of("linkdtspeedup 1"), 0);
            r[gpu] = run(gpu, steps);
        }
        expect_same(r[0], r[1], "level " + std::to_string(level), true);
    }
}

// Without macrocells the dipole-dipole field of each moment is the direct sum of the point-dipole
// fields muB (3 (m.r) r / r^2 - m) / (4 pi r^3) of all other moments, on the device as on the CPU.
TEST_F(AtomLongRangeGpu, DipoleFieldIsTheDirectSumOfPointDipoles)
{
    module_id = MOD_DIPOLEDIPOLE;
    build(DBL3(ATOM_CELL), false);
    const VEC_VC<DBL3> M1 = atoms().M1;
    std::vector<DBL3> direct(M1.linear_size());
    double scale = 0.0;
    for (std::size_t i = 0; i < M1.linear_size(); i++) {
        for (std::size_t j = 0; j < M1.linear_size(); j++) {
            if (i == j) continue;
            const DBL3 r = M1.cellidx_to_position((int)i) - M1.cellidx_to_position((int)j);
            const double d = r.norm();
            const DBL3 m = M1[j];
            direct[i] += (r * (3.0 * (m * r) / (d * d)) - m) * (MU_B / (4 * M_PI * d * d * d));
        }
        scale = std::max(scale, direct[i].norm());
    }
    for (const bool gpu : {false, true}) {
        build(DBL3(ATOM_CELL), false);
        const Result r = run(gpu, 0);
        ASSERT_EQ(r.H.size(), direct.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < direct.size(); i++) worst = std::max(worst, (r.H[i] - direct[i]).norm());
        EXPECT_LT(worst, (gpu ? 1e-5 : 1e-9) * scale) << (gpu ? "device" : "CPU");
    }
}

// The dipole-dipole field and energy on the device equal the CPU's over a run at every speed-up
// level (0: one step), on the moments' grid
TEST_F(AtomLongRangeGpu, DipoleFieldEqualsTheCpuWithoutMacrocells)
{
    dipole_levels(ATOM_CELL);
}

// with macrocells of 2 x 2 x 2 moments (the energy that of the macrocells' summed moments)
TEST_F(AtomLongRangeGpu, DipoleFieldEqualsTheCpuWithMacrocells)
{
    dipole_levels(1 * nm);
}

// The device energy change of a moment in the macrocell demag or dipole-dipole field (the module's
// last convolution) equals the CPU module's, for random moments of varying length with a hole,
// with macrocells (aligned and not: 1.5 nm asked gives 1.67, 1.33 and 1.5 nm, no moment centre on
// a macrocell face, where either macrocell would do) and without, for trial moments of other
// directions and lengths and a zero one (the present energy). A cell of the hole is asked too: the rule, as on the CPU,
// takes its zero moment.
TEST_F(AtomLongRangeGpu, EnergyChangesEqualTheCpuModules)
{
    struct EnergyCase {
        int id;
        double h_dm;
        const char* name;
    };
    // cell 22 lies in the hole
    const std::vector<int> cells = {0, 22, 57, 133, 250, 311, 402, 479};
    std::mt19937 gen(5);
    std::normal_distribution<double> g;
    std::vector<DBL3> trials;
    for (std::size_t i = 0; i < cells.size(); i++) trials.push_back(i == 4 ? DBL3() : DBL3(g(gen), g(gen), g(gen)) * 1.5);
    const std::vector<cuReal3> host_trials(trials.begin(), trials.end());
    const int count = static_cast<int>(cells.size());

    for (const EnergyCase& c : {EnergyCase{MOD_DEMAG, ATOM_CELL, "demag, macrocells of the moments"},
                                EnergyCase{MOD_DEMAG, 1.5 * nm, "demag, macrocells not aligned"},
                                EnergyCase{MOD_DIPOLEDIPOLE, ATOM_CELL, "dipole-dipole, no macrocells"},
                                EnergyCase{MOD_DIPOLEDIPOLE, 1 * nm, "dipole-dipole, macrocells of 2 x 2 x 2"}}) {
        SCOPED_TRACE(c.name);
        module_id = c.id;
        build(DBL3(c.h_dm), false);
        if (HasFatalFailure()) return;
        Atom_Mesh& a = atoms();
        std::uniform_real_distribution<double> length(0.7, 1.3);
        const double mu_s = a.M1[0].norm();
        for (std::size_t i = 0; i < a.M1.linear_size(); i++) a.M1[i] = DBL3(g(gen), g(gen), g(gen)).normalized() * (mu_s * length(gen));
        a.M1.delrect(Rect(DBL3(1, 1, 0) * nm, DBL3(2, 2, 1) * nm));
        ASSERT_FALSE(a.M1.is_not_empty(cells[1]));
        a.Module_Heff_Display = module_id;
        a.Module_Energy_Display = module_id;

        ASSERT_FALSE(sim->SMesh.InitializeAllModules());
        sim->SMesh.ComputeFields();
        std::vector<double> expected(count);
        for (int i = 0; i < count; i++) expected[i] = demag().GetEnergyChange(cells[i], trials[i]);
        ASSERT_NE(expected[0], 0.0);
        const VEC<double> cpu_density = demag().Module_energy;
        ASSERT_GT(cpu_density.linear_size(), 0u);
        const double H_max = largest(std::vector<DBL3>(a.Heff1.data(), a.Heff1.data() + a.Heff1.linear_size()));

        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.ComputeFieldsCUDA();
        int* d_ids = nullptr;
        int* d_cells = nullptr;
        cuReal3* d_trials = nullptr;
        float* d_out = nullptr;
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_ids), sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_cells), count * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_trials), count * sizeof(cuReal3)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_out), count * sizeof(float)), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(d_ids, &c.id, sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(d_cells, cells.data(), count * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(d_trials, host_trials.data(), count * sizeof(cuReal3), cudaMemcpyHostToDevice), cudaSuccess);
        EXPECT_EQ(atom_energy_change_kernels::launch_energy_changes(a.paMeshCUDA->managed_view.dev(), d_ids, 1, d_cells, d_trials, d_out,
                                                                  count),
                  cudaSuccess);
        std::vector<float> out(count);
        EXPECT_EQ(cudaMemcpy(out.data(), d_out, count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        for (void* p : {static_cast<void*>(d_ids), static_cast<void*>(d_cells), static_cast<void*>(d_trials), static_cast<void*>(d_out)})
            EXPECT_EQ(cudaFree(p), cudaSuccess);
        // the displayed energy density, whose field the changes read, is the CPU's too
        VEC<double> gpu_density = cpu_density;
        EXPECT_TRUE(cuVEC<float>::copy_to_cpu(demag().pModuleCUDA->Module_energy.dev(), gpu_density));
        double density_scale = 0.0, density_worst = 0.0;
        for (std::size_t i = 0; i < cpu_density.linear_size(); i++) {
            density_scale = std::max(density_scale, std::fabs(cpu_density[i]));
            density_worst = std::max(density_worst, std::fabs(gpu_density[i] - cpu_density[i]));
        }
        EXPECT_LT(density_worst, 1e-5 * density_scale);
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

        // on the scale of the terms, muB mu0 |H| (|m| + |m_new|)
        constexpr double MUB_MU0 = 1.16540642720034e-29;
        for (int i = 0; i < count; i++) {
            const double terms = MUB_MU0 * H_max * (1.3 * mu_s + trials[i].norm());
            EXPECT_NEAR(out[i], expected[i], 1e-5 * terms) << "cell " << cells[i];
        }
    }
}

// Every failing device allocation of the twin: code 6, the module without twin and the device
// memory as before; then the twin is built, and a configuration message that keeps the grid
// keeps it initialised.
TEST_F(AtomLongRangeGpu, TwinBuiltOrRefused)
{
    for (const int id : {MOD_DEMAG, MOD_DIPOLEDIPOLE}) {
        module_id = id;
        build(DBL3(1 * nm), false);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        Modules& module = demag();
        if (gpu_emulated) {
            ASSERT_FALSE(module.SetGPUState(false).error_code);
            const std::size_t bytes = device_bytes_in_use();
            bool built = false;
            for (int k = 1; k < 200 && !built; k++) {
                emu_fail_allocation(k);
                ErrorRecord e = module.SetGPUState(true);
                if (!e.error_code && module.pModuleCUDA) e = module.pModuleCUDA->Initialize();
                emu_fail_allocation(0);
                if (e.error_code) {
                    EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
                    ASSERT_FALSE(module.SetGPUState(false).error_code);
                    EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
                }
                else built = module.pModuleCUDA != nullptr;
            }
            EXPECT_TRUE(built);
        }
        ASSERT_NE(module.pModuleCUDA, nullptr);
        ASSERT_FALSE(module.pModuleCUDA->Initialize());
        ASSERT_FALSE(module.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
        EXPECT_TRUE(module.pModuleCUDA->initialized);
        ASSERT_FALSE(module.UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS));
        EXPECT_FALSE(module.pModuleCUDA->initialized);
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
}

} // namespace
