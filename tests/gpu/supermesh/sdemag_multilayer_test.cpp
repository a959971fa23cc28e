// The multilayered super-mesh demag on the (emulated) device against the CPU module: stacked
// films, side-by-side meshes of different cells (layers with transfers), four layers on a user
// grid, 2D layers per z cell layer, a two-sublattice mesh, a grid of one cell in y (N.y = 2) and
// of an odd count; every mesh's field within 1e-5 of the largest, the energy density alike, and
// the mode set while on the GPU; the total energy density of a split film counts the demag
// energy once, as on the CPU.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demag/demag_test_support.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemagCUDA.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SDemag_DemagCUDA.h"

using namespace gpu_simulation_test;

namespace sdemag_multilayer_test {

struct MeshSpec {
    const char* name;
    int type;
    DBL3 s, e, h;  // nm
};

struct Case {
    const char* name;
    std::vector<MeshSpec> meshes;
    std::vector<std::string> commands;
};

const int FM = MESHTYPE_FERROMAGNETIC, AFM = MESHTYPE_ANTIFERROMAGNETIC;

class SDemagMultilayerGpu : public GpuSimulation {
protected:
    std::vector<std::string> names;

    void build(const Case& c)
    {
        names.clear();
        for (const MeshSpec& m : c.meshes) {
            add_mesh(m.name, m.type, Rect(m.s * nm, m.e * nm), m.h * nm);
            names.push_back(m.name);
        }
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
        for (const std::string& line : c.commands) ASSERT_EQ(code_of(line), 0) << line;
        if (std::find(c.commands.begin(), c.commands.end(), "multiconvolution 0") == c.commands.end()) {
            ASSERT_TRUE(sdemag().use_multilayered_convolution);
        }
        // a texture that no symmetry of the layers hides, different in every mesh
        for (std::size_t k = 0; k < names.size(); k++) {
            Mesh& me = mesh(names[k]);
            for (VEC_VC<DBL3>* M : {&me.M, &me.M2}) {
                if (!M->linear_size()) continue;
                const double turn = (M == &me.M2 ? 2.0 : 0.0) + 0.9 * (double)k;
                for (std::size_t i = 0; i < M->linear_size(); i++) {
                    const DBL3 r = M->cellidx_to_position((int)i) + me.meshRect.s;
                    const double a = turn + r.x / (17 * nm) + r.y / (11 * nm), b = 0.4 + r.z / (7 * nm);
                    (*M)[i] = DBL3(std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)) * Ms_permalloy;
                }
            }
        }
    }

    SDemag& sdemag() { return *dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG)); }

    std::vector<VEC<DBL3>> cpu_fields(double& energy)
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        for (const std::string& n : names) {
            mesh(n).Heff.set(DBL3());
            if (mesh(n).Heff2.linear_size()) mesh(n).Heff2.set(DBL3());
            for (SDemag_Demag* layer : SDemag::layers_of(&mesh(n))) layer->UpdateField();
        }
        energy = sdemag().UpdateField();
        std::vector<VEC<DBL3>> fields;
        for (const std::string& n : names) {
            fields.push_back(mesh(n).Heff);
            if (mesh(n).Heff2.linear_size()) fields.push_back(mesh(n).Heff2);
        }
        return fields;
    }

    std::vector<VEC<DBL3>> gpu_fields()
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        EXPECT_NE(dynamic_cast<SDemagCUDA*>(sdemag().pModuleCUDA), nullptr);
        for (const std::string& n : names) {
            MeshCUDA& twin = *mesh(n).pMeshCUDA;
            cuVEC<cuReal3>::set(twin.Heff.dev(), mesh(n).Heff.linear_size(), cuReal3());
            if (mesh(n).Heff2.linear_size()) cuVEC<cuReal3>::set(twin.Heff2.dev(), mesh(n).Heff2.linear_size(), cuReal3());
            for (SDemag_Demag* layer : SDemag::layers_of(&mesh(n))) {
                SDemag_DemagCUDA* twin = dynamic_cast<SDemag_DemagCUDA*>(layer->pModuleCUDA);
                EXPECT_NE(twin, nullptr);
                if (twin) {
                    EXPECT_EQ(twin->uses_transfer(), layer->do_transfer);
                }
            }
        }
        sdemag().pModuleCUDA->UpdateField();
        std::vector<VEC<DBL3>> fields;
        for (const std::string& n : names) {
            MeshCUDA& twin = *mesh(n).pMeshCUDA;
            fields.push_back(mesh(n).Heff);
            EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.Heff.dev(), fields.back()));
            if (mesh(n).Heff2.linear_size()) {
                fields.push_back(mesh(n).Heff2);
                EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.Heff2.dev(), fields.back()));
            }
        }
        return fields;
    }

    static void expect_equal_fields(const std::vector<VEC<DBL3>>& gpu, const std::vector<VEC<DBL3>>& cpu)
    {
        ASSERT_EQ(gpu.size(), cpu.size());
        double scale = 0.0;
        for (const VEC<DBL3>& f : cpu)
            for (const DBL3& v : f.quantity) scale = std::max(scale, v.norm());
        ASSERT_GT(scale, 0.01 * Ms_permalloy);
        for (std::size_t k = 0; k < gpu.size(); k++) {
            ASSERT_EQ(gpu[k].linear_size(), cpu[k].linear_size());
            for (std::size_t i = 0; i < gpu[k].linear_size(); i++)
                ASSERT_LT((gpu[k][i] - cpu[k][i]).norm(), 1e-5 * scale) << "field " << k << " cell " << i;
        }
    }
};

TEST_F(SDemagMultilayerGpu, EveryLayoutGivesTheCpuFields)
{
    const std::vector<Case> cases = {
        {"stacked films on their own cells", {{"a", FM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 5}, {40, 20, 10}, {5, 5, 5}}}, {}},
        {"side by side 3D meshes of 5 and 2.5 nm cells",
         {{"a", FM, {0, 0, 0}, {40, 20, 10}, {5, 5, 5}}, {"b", FM, {40, 0, 0}, {80, 20, 10}, {2.5, 2.5, 2.5}}},
         {}},
        {"a 3D z shift with different sizes", {{"a", FM, {0, 0, 0}, {40, 20, 10}, {5, 5, 5}}, {"b", FM, {0, 0, 15}, {30, 20, 25}, {5, 5, 5}}}, {}},
        {"four films on a user grid",
         {{"a", FM, {0, 0, 0}, {40, 20, 4}, {5, 5, 4}},
          {"b", FM, {0, 0, 6}, {40, 20, 10}, {5, 5, 4}},
          {"c", FM, {10, 0, 12}, {30, 20, 16}, {2.5, 2.5, 4}},
          {"d", FM, {0, 0, 20}, {40, 20, 24}, {4, 4, 4}}},
         {"ncommon 12 6 1"}},
        {"2D layers per z cell layer", {{"a", FM, {0, 0, 0}, {40, 20, 10}, {5, 5, 5}}, {"b", FM, {0, 0, 10}, {40, 20, 15}, {5, 5, 5}}},
         {"2dmulticonvolution 2"}},
        {"a two-sublattice film under a ferromagnetic one",
         {{"a", AFM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 5}, {40, 20, 10}, {5, 5, 5}}},
         {}},
        {"a two-sublattice mesh through a transfer beside a finer one",
         {{"a", AFM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 5}, {40, 20, 10}, {2.5, 2.5, 2.5}}},
         {}},
        {"one cell in y, odd x", {{"a", FM, {0, 0, 0}, {35, 5, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 10}, {35, 5, 15}, {5, 5, 5}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_simulation();
        build(c);
        if (HasFatalFailure()) return;
        const std::size_t bytes = device_bytes_in_use();
        double cpu_energy = 0.0;
        const std::vector<VEC<DBL3>> cpu = cpu_fields(cpu_energy);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        const std::vector<VEC<DBL3>> gpu = gpu_fields();
        expect_equal_fields(gpu, cpu);
        EXPECT_NEAR(sdemag().GetEnergy(), cpu_energy, 1e-4 * std::fabs(cpu_energy));
        // films on their own cells: their layers read and write the meshes' arrays directly
        if (c.name == std::string("stacked films on their own cells")) {
            for (SDemag_Demag* layer : sdemag().pSDemag_Demag) EXPECT_FALSE(layer->do_transfer);
        }
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        EXPECT_EQ(device_bytes_in_use(), bytes);
    }
}

TEST_F(SDemagMultilayerGpu, TheModeChangedOnTheGpuComputesAsTheCpu)
{
    build(Case{"", {{"a", FM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {40, 0, 0}, {60, 20, 5}, {2.5, 2.5, 5}}}, {"multiconvolution 0"}});
    if (HasFatalFailure()) return;
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    // to the multilayered convolution on the GPU: the layers come with their twins
    ASSERT_EQ(code_of("multiconvolution 1"), 0);
    const std::vector<VEC<DBL3>> multilayered = gpu_fields();
    // and back to the convolution on the super-mesh grid
    ASSERT_EQ(code_of("multiconvolution 0"), 0);
    EXPECT_TRUE(SDemag::layers_of(&mesh("a")).empty());
    const std::vector<VEC<DBL3>> single = gpu_fields();
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    double cpu_energy = 0.0;
    expect_equal_fields(single, cpu_fields(cpu_energy));
    ASSERT_EQ(code_of("multiconvolution 1"), 0);
    expect_equal_fields(multilayered, cpu_fields(cpu_energy));
}

TEST_F(SDemagMultilayerGpu, AddedOnTheGpuItComesWithItsTwins)
{
    build(Case{"", {{"a", FM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {0, 0, 10}, {40, 20, 15}, {5, 5, 5}}}, {}});
    if (HasFatalFailure()) return;
    ASSERT_EQ(code_of("delmodule supermesh sdemag"), 0);
    const std::size_t bytes = device_bytes_in_use();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_EQ(code_of("addmodule supermesh sdemag"), 0);
    const std::vector<VEC<DBL3>> gpu = gpu_fields();
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(device_bytes_in_use(), bytes);
    double cpu_energy = 0.0;
    expect_equal_fields(gpu, cpu_fields(cpu_energy));
}

// One evaluation of the speed-up sequence: the sub-step time (ps) and whether an update is due.
struct Evaluation {
    double t_ps;
    bool due;
};

// The speed-up on the device against the CPU module, evaluation by evaluation, the magnetisation
// turning between them: a layer with a transfer beside one on its mesh's cells; level 3 fills
// slots 1, 2, 3 and then overwrites the oldest; two equal stored times at level 2 extrapolate
// with slot 1 alone; a trial stored at 3 ps and taken back to 2 ps (the time goes back behind
// it) leaves the store, whose next due evaluation fills its slot; an extrapolated evaluation
// leaves the energy; level 0 is always full.
TEST_F(SDemagMultilayerGpu, TheSpeedupFollowsTheCpuModule)
{
    struct SpeedupCase {
        const char* name;
        int level;
        std::vector<Evaluation> sequence;
        // stored count and times (ps) at the end
        int saved;
        std::vector<double> times_ps;
    };
    const std::vector<SpeedupCase> cases = {
        {"level 3", 3, {{1, true}, {2, true}, {2.5, false}, {3, true}, {3.5, false}, {4, true}, {4.5, false}, {4.8, false}}, 3, {4, 2, 3}},
        {"level 2, a store again at a stored time (its slot)", 2, {{1, true}, {1, true}, {2, true}, {2.5, false}}, 2, {1, 2}},
        {"level 2, a trial rejected",
         2,
         {{1, true}, {1.5, false}, {2, true}, {2.5, false}, {3, true}, {2, false}, {2.5, false}, {3, true}, {3.5, false}},
         2,
         {3, 2}},
        {"level 0", 0, {{1, true}, {1.5, false}}, 0, {}},
    };
    for (const SpeedupCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_simulation();
        build(Case{"", {{"a", FM, {0, 0, 0}, {40, 20, 10}, {5, 5, 5}}, {"b", FM, {40, 0, 0}, {80, 20, 10}, {2.5, 2.5, 2.5}}}, {}});
        if (HasFatalFailure()) return;
        sim->SMesh.SetEvaluationSpeedup(c.level);
        const std::vector<VEC_VC<DBL3>> start{mesh("a").M, mesh("b").M};

        // the same sequence on both sides; M turns a little about z before each evaluation
        auto run = [&](bool gpu, std::vector<std::vector<VEC<DBL3>>>& fields, std::vector<double>& energies) {
            mesh("a").M = start[0];
            mesh("b").M = start[1];
            if (gpu) {
                EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
                EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            }
            else {
                EXPECT_FALSE(sim->SMesh.InitializeAllModules());
            }
            for (std::size_t e = 0; e < c.sequence.size(); e++) {
                const double angle = 0.02 * c.sequence[e].t_ps;
                for (const std::string& n : names) {
                    VEC_VC<DBL3>& M = mesh(n).M;
                    VEC_VC<DBL3> turned = n == "a" ? start[0] : start[1];
                    for (std::size_t i = 0; i < turned.linear_size(); i++) {
                        const DBL3 v = turned[i];
                        turned[i] = DBL3(v.x * std::cos(angle) - v.y * std::sin(angle), v.x * std::sin(angle) + v.y * std::cos(angle), v.z);
                    }
                    if (gpu) {
                        EXPECT_TRUE(cuVEC<cuReal3>::copy_from_cpu(cuVEC_VC<cuReal3>::base(mesh(n).pMeshCUDA->M.dev()), turned));
                    }
                    else M = turned;
                }
                sim->SMesh.odeSolver.time = c.sequence[e].t_ps * 1e-12;
                sim->SMesh.odeSolver.evalStep = 0;
                sim->SMesh.odeSolver.available = c.sequence[e].due;
                std::vector<VEC<DBL3>> now;
                if (gpu) {
                    for (const std::string& n : names)
                        cuVEC<cuReal3>::set(mesh(n).pMeshCUDA->Heff.dev(), mesh(n).Heff.linear_size(), cuReal3());
                    sdemag().pModuleCUDA->UpdateField();
                    for (const std::string& n : names) {
                        now.push_back(mesh(n).Heff);
                        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh(n).pMeshCUDA->Heff.dev(), now.back()));
                    }
                    energies.push_back(sdemag().GetEnergy());
                }
                else {
                    for (const std::string& n : names) mesh(n).Heff.set(DBL3());
                    energies.push_back(sdemag().UpdateField());
                    for (const std::string& n : names) now.push_back(mesh(n).Heff);
                }
                fields.push_back(now);
            }
            EXPECT_EQ(sdemag().num_Hdemag_saved, c.saved);
            for (std::size_t k = 0; k < c.times_ps.size(); k++) EXPECT_NEAR(sdemag().saved_times[k], c.times_ps[k] * 1e-12, 1e-18) << k;
            if (gpu) {
                EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
            }
        };
        std::vector<std::vector<VEC<DBL3>>> cpu, gpu;
        std::vector<double> cpu_energy, gpu_energy;
        run(false, cpu, cpu_energy);
        run(true, gpu, gpu_energy);
        ASSERT_EQ(gpu.size(), cpu.size());
        int stored = 0, extrapolated = 0;
        double last_due = 0.0;
        for (std::size_t e = 0; e < cpu.size(); e++) {
            SCOPED_TRACE("evaluation " + std::to_string(e));
            expect_equal_fields(gpu[e], cpu[e]);
            EXPECT_NEAR(gpu_energy[e], cpu_energy[e], 1e-4 * std::fabs(cpu_energy[e]));
            if (c.sequence[e].due) {
                stored = std::min(stored, c.level) + 1;
                last_due = c.sequence[e].t_ps;
            }
            // the time gone back behind the last store: that field left, a full evaluation
            else if (c.sequence[e].t_ps < last_due) {
                stored = std::min(stored, c.level) - 1;
                last_due = 0.0;
            }
            // an extrapolated evaluation (all slots filled, none due) leaves the energy density
            else if (c.level && stored >= c.level) {
                EXPECT_EQ(gpu_energy[e], gpu_energy[e - 1]);
                extrapolated++;
            }
        }
        EXPECT_EQ(extrapolated > 0, c.level > 0);
    }
}

// Every device allocation of a layer's set-up failing in turn: the set-up reports code 6 and
// leaves the layer unbuilt (its stored fields never read), and the super-mesh demag then adds
// nothing; once the set-up succeeds the fields are the CPU's. A configuration message after
// stored fields restarts their count: the next evaluation not due is a full one.
TEST_F(SDemagMultilayerGpu, FailedSetUpsAndMessagesLeaveNoStaleStoredFields)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device only";
    build(Case{"", {{"a", FM, {0, 0, 0}, {40, 20, 5}, {5, 5, 5}}, {"b", FM, {40, 0, 0}, {60, 20, 5}, {2.5, 2.5, 5}}}, {}});
    if (HasFatalFailure()) return;
    sim->SMesh.SetEvaluationSpeedup(2);
    double cpu_energy = 0.0;
    const std::vector<VEC<DBL3>> cpu = cpu_fields(cpu_energy);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());

    SDemag_DemagCUDA& twin = *dynamic_cast<SDemag_DemagCUDA*>(SDemag::layers_of(&mesh("b")).front()->pModuleCUDA);
    std::vector<SDemag_DemagCUDA*> twins;
    for (SDemag_Demag* layer : sdemag().pSDemag_Demag) twins.push_back(dynamic_cast<SDemag_DemagCUDA*>(layer->pModuleCUDA));
    bool built = false;
    for (int k = 1; k <= 200 && !built; k++) {
        emu_fail_allocation(k);
        ErrorRecord error = twin.Prepare();
        if (!error.error_code) error = twin.Build(twins, true);
        emu_fail_allocation(0);
        built = !error.error_code;
        if (!built) {
            EXPECT_EQ(error.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "failure " << k;
            EXPECT_FALSE(twin.initialized) << "failure " << k;
            // nothing is computed with a layer left unbuilt
            cuVEC<cuReal3>::set(mesh("b").pMeshCUDA->Heff.dev(), mesh("b").Heff.linear_size(), cuReal3());
            sdemag().pModuleCUDA->UpdateField();
            VEC<DBL3> H = mesh("b").Heff;
            ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("b").pMeshCUDA->Heff.dev(), H));
            for (const DBL3& v : H.quantity) ASSERT_EQ(v, DBL3()) << "failure " << k;
        }
    }
    ASSERT_TRUE(built);
    EXPECT_EQ(twin.slot_level, 2);

    // two stored fields, then a message: the count restarts and a step not due is full
    auto evaluate = [&](double t_ps, bool due) {
        sim->SMesh.odeSolver.time = t_ps * 1e-12;
        sim->SMesh.odeSolver.evalStep = 0;
        sim->SMesh.odeSolver.available = due;
        for (const std::string& n : names) cuVEC<cuReal3>::set(mesh(n).pMeshCUDA->Heff.dev(), mesh(n).Heff.linear_size(), cuReal3());
        sdemag().pModuleCUDA->UpdateField();
    };
    evaluate(1, true);
    evaluate(2, true);
    ASSERT_EQ(sdemag().num_Hdemag_saved, 2);
    ASSERT_EQ(code_of("multiconvolution 1"), 0);
    EXPECT_FALSE(twin.initialized);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    EXPECT_EQ(sdemag().num_Hdemag_saved, 0);
    // the stored fields of the old magnetisation would differ: turn it first
    for (const std::string& n : names) {
        VEC<DBL3> M = mesh(n).M;
        for (DBL3& v : M.quantity) v = DBL3(-v.y, v.x, v.z);
        ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(cuVEC_VC<cuReal3>::base(mesh(n).pMeshCUDA->M.dev()), M));
        for (std::size_t i = 0; i < M.linear_size(); i++) mesh(n).M[i] = M[i];
    }
    evaluate(2.5, false);
    std::vector<VEC<DBL3>> gpu;
    for (const std::string& n : names) {
        gpu.push_back(mesh(n).Heff);
        ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh(n).pMeshCUDA->Heff.dev(), gpu.back()));
    }
    EXPECT_EQ(sdemag().num_Hdemag_saved, 0);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    sim->SMesh.SetEvaluationSpeedup(0);
    expect_equal_fields(gpu, cpu_fields(cpu_energy));
}

// A film of 40 x 20 x 5 nm split into two meshes (the right half on its own cells, or on cells of
// half the size: a layer with transfers), magnetised uniformly, with the super-mesh demag alone:
// the total energy density on the GPU equals the CPU's, and on equal cells it is the whole
// prism's (mu0/2) M.N.M (Aharoni's factors).
TEST_F(SDemagMultilayerGpu, TotalEnergyDensityOfASplitFilmEqualsTheCpu)
{
    const DBL3 u = DBL3(1.0, 2.0, 3.0) / std::sqrt(14.0);
    for (const double right_cell : {5.0, 2.5}) {
        SCOPED_TRACE("right half on " + std::to_string(right_cell) + " nm cells");
        make_simulation();
        add_mesh("left", FM, Rect(DBL3(0, 0, 0) * nm, DBL3(20, 20, 5) * nm), DBL3(5) * nm);
        add_mesh("right", FM, Rect(DBL3(20, 0, 0) * nm, DBL3(40, 20, 5) * nm), DBL3(right_cell, right_cell, 5) * nm);
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        for (const char* name : {"left", "right"}) {
            for (int id = 1; id < MOD_NUM; id++)
                if (mesh(name).IsModuleSet(id)) {
                    ASSERT_FALSE(sim->SMesh.DelModule(name, id)) << name << " module " << id;
                }
            mesh(name).M.setnonempty(u * Ms_permalloy);
        }
        ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
        ASSERT_TRUE(sdemag().use_multilayered_convolution);

        ASSERT_FALSE(sim->SMesh.InitializeAllModules());
        sim->SMesh.ComputeFields();
        const double cpu = sim->SMesh.GetTotalEnergyDensity();
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.ComputeFieldsCUDA();
        const double gpu = sim->SMesh.GetTotalEnergyDensity();
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

        ASSERT_GT(cpu, 0.0);
        EXPECT_NEAR(gpu, cpu, 1e-5 * cpu);
        if (right_cell == 5.0) {
            const DBL3 N = demag_test::prism_factors(DBL3(40, 20, 5) * nm);
            const DBL3 M = u * Ms_permalloy;
            const double expected = 0.5 * 4e-7 * M_PI * (N.x * M.x * M.x + N.y * M.y * M.y + N.z * M.z * M.z);
            EXPECT_NEAR(cpu, expected, 1e-6 * expected);
        }
    }
}

} // namespace sdemag_multilayer_test
