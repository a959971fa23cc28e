// The super-mesh demag on the (emulated) device with an atomistic mesh beside a micromagnetic one:
// the moments join the convolution on the super-mesh grid as the magnetisation muB m / V and take
// the field in Heff1. The device fields of both meshes equal the CPU module's (two sublattices
// beside the moments included), a uniform cuboid made of both gets Aharoni's prism field, a run
// of steps follows the CPU's, switching off returns the device memory, and a failing device
// allocation refuses the twin with code 6.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "demag/demag_test_support.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemagCUDA.h"

using namespace gpu_simulation_test;

namespace sdemag_atomistic_gpu_test {

// the Bohr magneton (J/T)
constexpr double MU_B = 9.27400968e-24;
constexpr double ATOM_CELL = 0.25 * nm;

struct Case {
    const char* name;
    // the super-mesh cell height (nm): 1 gives one layer (2D), 0.5 two (3D)
    double grid_hz;
    // the micromagnetic mesh has two sublattices
    bool afm;
    // both meshes magnetised uniformly with the moments' magnetisation
    bool uniform;
};

class SDemagAtomisticGpu : public GpuSimulation {
protected:
    // 8 x 2 x 1 nm along x: 4 nm of 0.5 nm micromagnetic cells, then 4 nm of 0.25 nm moments
    void build(const Case& c)
    {
        add_mesh("fm", c.afm ? MESHTYPE_ANTIFERROMAGNETIC : MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 0), DBL3(4, 2, 1) * nm),
                 DBL3(0.5 * nm));
        add_mesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(4, 0, 0) * nm, DBL3(8, 2, 1) * nm), DBL3(ATOM_CELL));
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        ASSERT_FALSE(sim->SMesh.SetFMSMeshCellsize(DBL3(0.5 * nm, 0.5 * nm, c.grid_hz * nm)));
        ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
        // the atomistic mesh keeps the module on the super-mesh grid
        ASSERT_FALSE(sdemag().use_multilayered_convolution);

        const double mu_s = atoms().mu_s.current_value;
        VEC_VC<DBL3>& M1 = atoms().M1;
        VEC_VC<DBL3>& M = mesh("fm").M;
        VEC_VC<DBL3>& M2 = mesh("fm").M2;
        if (c.uniform) {
            for (std::size_t i = 0; i < M1.linear_size(); i++) M1[i] = u * mu_s;
            M.setnonempty(u * moment_magnetisation());
            return;
        }
        for (std::size_t i = 0; i < M1.linear_size(); i++)
            M1[i] = DBL3(std::cos(0.37 * i), std::sin(0.37 * i), 0.6 + 0.3 * std::sin(0.11 * i)).normalized() * mu_s;
        for (std::size_t i = 0; i < M.linear_size(); i++) {
            M[i] = DBL3(std::sin(0.5 + 0.2 * i), 0.3, std::cos(0.5 + 0.2 * i)).normalized() * Ms_permalloy;
            if (c.afm) M2[i] = DBL3(-0.6, std::cos(0.4 * i), 0.8).normalized() * Ms_permalloy;
        }
    }

    const DBL3 u = DBL3(1.0, 2.0, 3.0) / std::sqrt(14.0);
    SDemag& sdemag() { return *dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG)); }
    Atom_Mesh_Cubic& atoms() { return *dynamic_cast<Atom_Mesh_Cubic*>(sim->SMesh["atoms"]); }
    // the magnetisation of one moment over its cell
    double moment_magnetisation() { return MU_B * atoms().mu_s.current_value / (ATOM_CELL * ATOM_CELL * ATOM_CELL); }

    // the micromagnetic field (sub-lattice B after A), then the moments' field, from one CPU
    // evaluation of the module alone
    std::vector<VEC<DBL3>> cpu_fields(double& energy)
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        Mesh& fm = mesh("fm");
        fm.Heff.set(DBL3());
        if (fm.Heff2.linear_size()) fm.Heff2.set(DBL3());
        atoms().Heff1.set(DBL3());
        energy = sdemag().UpdateField();
        std::vector<VEC<DBL3>> fields{fm.Heff};
        if (fm.Heff2.linear_size()) fields.push_back(fm.Heff2);
        fields.push_back(atoms().Heff1);
        return fields;
    }

    // the same from one evaluation of the twin alone
    std::vector<VEC<DBL3>> gpu_fields()
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        Mesh& fm = mesh("fm");
        Atom_MeshCUDA& atom_twin = *atoms().paMeshCUDA;
        cuVEC<cuReal3>::set(fm.pMeshCUDA->Heff.dev(), fm.Heff.linear_size(), cuReal3());
        if (fm.Heff2.linear_size()) cuVEC<cuReal3>::set(fm.pMeshCUDA->Heff2.dev(), fm.Heff2.linear_size(), cuReal3());
        cuVEC<cuReal3>::set(atom_twin.Heff1.dev(), atoms().Heff1.linear_size(), cuReal3());
        sdemag().pModuleCUDA->UpdateField();
        std::vector<VEC<DBL3>> fields{fm.Heff};
        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(fm.pMeshCUDA->Heff.dev(), fields.back()));
        if (fm.Heff2.linear_size()) {
            fields.push_back(fm.Heff2);
            EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(fm.pMeshCUDA->Heff2.dev(), fields.back()));
        }
        fields.push_back(atoms().Heff1);
        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(atom_twin.Heff1.dev(), fields.back()));
        return fields;
    }

    static double max_norm(const std::vector<VEC<DBL3>>& fields)
    {
        double largest = 0.0;
        for (const VEC<DBL3>& f : fields)
            for (const DBL3& v : f.quantity) largest = std::max(largest, v.norm());
        return largest;
    }
    static void expect_same(const std::vector<VEC<DBL3>>& cpu, const std::vector<VEC<DBL3>>& gpu, const std::string& what)
    {
        ASSERT_EQ(gpu.size(), cpu.size()) << what;
        const double scale = max_norm(cpu);
        ASSERT_GT(scale, 0.0) << what;
        for (std::size_t k = 0; k < gpu.size(); k++) {
            ASSERT_EQ(gpu[k].linear_size(), cpu[k].linear_size()) << what << ", field " << k;
            for (std::size_t i = 0; i < gpu[k].linear_size(); i++)
                ASSERT_LT((gpu[k][i] - cpu[k][i]).norm(), 1e-5 * scale) << what << ", field " << k << " cell " << i;
        }
    }
};

TEST_F(SDemagAtomisticGpu, BothMeshesGetTheCpuFieldAndTheUniformCuboidItsPrismField)
{
    for (const Case& c : {Case{"3D, tilted moments beside a ferromagnet", 0.5, false, false},
                          Case{"2D, uniform cuboid", 1.0, false, true},
                          Case{"3D, tilted moments beside two sublattices", 0.5, true, false}}) {
        SCOPED_TRACE(c.name);
        make_simulation();
        build(c);
        if (HasFatalFailure()) return;
        const std::size_t bytes = device_bytes_in_use();

        double cpu_energy = 0.0;
        const std::vector<VEC<DBL3>> cpu = cpu_fields(cpu_energy);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_NE(dynamic_cast<SDemagCUDA*>(sdemag().pModuleCUDA), nullptr);
        ASSERT_NE(atoms().paMeshCUDA, nullptr);
        const std::vector<VEC<DBL3>> gpu = gpu_fields();
        expect_same(cpu, gpu, c.name);
        EXPECT_NEAR(sdemag().GetEnergy(), cpu_energy, 1e-5 * std::fabs(cpu_energy));

        if (c.uniform) {
            // equal volumes: the mean field over the cuboid is the mean of the two meshes' means,
            // -N M of the 8 x 2 x 1 nm prism
            const DBL3 M = u * moment_magnetisation();
            const DBL3 N = demag_test::prism_factors(DBL3(8, 2, 1) * nm);
            DBL3 mean;
            for (const VEC<DBL3>& f : {gpu.front(), gpu.back()}) {
                DBL3 sum;
                for (const DBL3& v : f.quantity) sum += v;
                mean += sum / (2.0 * (double)f.linear_size());
            }
            EXPECT_LT((mean - DBL3(-N.x * M.x, -N.y * M.y, -N.z * M.z)).norm(), 1e-5 * M.norm());
            const double expected = 0.5 * 4e-7 * M_PI * (N.x * M.x * M.x + N.y * M.y * M.y + N.z * M.z * M.z);
            EXPECT_NEAR(sdemag().GetEnergy(), expected, 1e-4 * expected);
        }

        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        EXPECT_EQ(sdemag().pModuleCUDA, nullptr);
        EXPECT_EQ(device_bytes_in_use(), bytes);
    }
}

// Steps of RK4 with the super-mesh demag and the applied field only (no exchange): the moments and
// the magnetisation, back on the CPU, are those of the CPU run, so the field reaches both meshes
// in every sub-step of the device run.
TEST_F(SDemagAtomisticGpu, BothMeshesStepAsOnTheCpu)
{
    const int steps = 6;
    std::vector<VEC_VC<DBL3>> runs[2];
    for (const bool gpu : {false, true}) {
        make_simulation();
        build(Case{"", 0.5, false, false});
        if (HasFatalFailure()) return;
        for (const char* name : {"fm", "atoms"})
            if (sim->SMesh[name]->IsModuleSet(MOD_EXCHANGE)) {
                ASSERT_FALSE(sim->SMesh.DelModule(name, MOD_EXCHANGE)) << name;
            }
        ASSERT_EQ(code_of("setode LLG RK4"), 0);
        ASSERT_EQ(code_of("setdt 1e-14"), 0);
        ASSERT_EQ(code_of("setfield 5e4 30 20"), 0);
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
            ASSERT_NE(dynamic_cast<SDemagCUDA*>(sdemag().pModuleCUDA), nullptr);
        }
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
        }
        if (gpu) {
            ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        runs[gpu] = {mesh("fm").M, atoms().M1};
    }
    const double scale[2] = {Ms_permalloy, atoms().mu_s.current_value};
    for (std::size_t k = 0; k < 2; k++)
        for (std::size_t i = 0; i < runs[0][k].linear_size(); i++) {
            const DBL3 d = (runs[1][k][i] - runs[0][k][i]) / scale[k];
            ASSERT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-5) << (k ? "moment " : "cell ") << i;
        }
    // the moments turned in the field: the comparison is not of the starting state
    EXPECT_GT((runs[0][1][0] - DBL3(1.0, 0.0, 0.6).normalized() * scale[1]).norm(), 1e-4 * scale[1]);
}

// Whichever device allocation of the twin's set-up fails: code 6, the module without twin and
// the device memory as before; once the twin is built its fields are the CPU's.
TEST_F(SDemagAtomisticGpu, AFailedAllocationRefusesTheTwin)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device only";
    build(Case{"", 0.5, false, false});
    if (HasFatalFailure()) return;
    double cpu_energy = 0.0;
    const std::vector<VEC<DBL3>> cpu = cpu_fields(cpu_energy);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());

    SDemag& module = sdemag();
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
            EXPECT_EQ(module.pModuleCUDA, nullptr) << "allocation " << k;
            EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
        }
        else built = module.pModuleCUDA != nullptr;
    }
    ASSERT_TRUE(built);
    expect_same(cpu, gpu_fields(), "built after the failures");
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

} // namespace sdemag_atomistic_gpu_test
