// The surface-exchange twins against the CPU modules on stacks of ferromagnetic and
// two-sub-lattice meshes across gaps: every mesh's fields, energy and display arrays (both
// sub-lattices where it has two), with holes, partial footprints, other cell sizes, constants
// J1 and J2 (both non-zero) varying in space; a mesh coupled only above holds only top contacts,
// one coupled to nothing launches nothing and keeps its field; the mesh record of a
// ferromagnetic mesh holds the twin's contacts while the twin has them.

#include "test_units.h"
#include "module_twin_test_support.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "meshes/AFMesh.h"
#include "meshes/AFMeshCUDA.h"
#include "meshes/FMesh.h"
#include "meshes/MeshDefs.h"
#include "meshes/ModuleTable.h"
#include "modules/SurfExchange.h"
#include "modules/SurfExchangeCUDA.h"
#include "modules/SurfExchange_AFM.h"

double surfexchange_energy_change_on_gpu(cu_ptr<ManagedMeshCUDA> mesh, int idx, const DBL3& Mnew);

namespace surfexchange_twin_test {

using gpumeshtest::gpu_copy;
using gpumoduletest::expect_close;
using gpumoduletest::largest;
using gpumoduletest::expect_energy_changes_equal;
using gpumoduletest::StepOwner;


struct Layer {
    const char* name;
    int type;
    Rect rect;
    DBL3 h;
};

struct Stack {
    const char* name;
    std::vector<Layer> layers;
};

// What a mesh's module gives; the second sub-lattice's arrays stay empty on a ferromagnet.
struct Result {
    VEC<DBL3> Heff, Heff2, Module_Heff, Module_Heff2;
    VEC<double> Module_energy, Module_energy2;
    double energy = 0.0;
};

constexpr int FM = MESHTYPE_FERROMAGNETIC, AFM = MESHTYPE_ANTIFERROMAGNETIC;

// Cell sizes chosen so that no contact point falls on a face of the coupled mesh's cells (the
// float and double positions would pick different cells there).
const Stack stacks[] = {
    {"ferromagnets across a gap",
     {{"bottom", FM, Rect(DBL3(0, 0, 0), DBL3(60, 30, 10) * nm), DBL3(3, 3, 2.5) * nm},
      {"top", FM, Rect(DBL3(10, 0, 14) * nm, DBL3(50, 30, 20) * nm), DBL3(5, 5, 3) * nm}}},
    {"ferromagnet, antiferromagnet, ferromagnet",
     {{"bottom", FM, Rect(DBL3(0, 0, 0), DBL3(60, 30, 10) * nm), DBL3(3, 3, 2.5) * nm},
      {"middle", AFM, Rect(DBL3(0, 0, 12) * nm, DBL3(60, 30, 17) * nm), DBL3(3, 3, 2.5) * nm},
      {"top", FM, Rect(DBL3(10, 5, 20) * nm, DBL3(50, 30, 25) * nm), DBL3(5) * nm}}},
    {"antiferromagnets, a ferromagnet aside",
     {{"bottom", AFM, Rect(DBL3(0, 0, 0), DBL3(45, 30, 5) * nm), DBL3(3, 3, 2.5) * nm},
      {"top", AFM, Rect(DBL3(0, 0, 8) * nm, DBL3(45, 30, 13) * nm), DBL3(5, 5, 2.5) * nm},
      {"aside", FM, Rect(DBL3(100, 0, 0) * nm, DBL3(120, 20, 5) * nm), DBL3(5) * nm}}},
};

class GpuSurfExchange : public gpumeshtest::GpuMeshTestWith<StepOwner> {
protected:
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<VEC<DBL3>> Heff_before, Heff2_before;

    void SetUp() override
    {
        GpuMeshTestWith::SetUp();
        if (IsSkipped()) return;
        emu_shuffled_order();
        register_module(MOD_SURFEXCHANGE, "SurfExchange", [](MeshBase* m) -> Modules* { return new SurfExchange(dynamic_cast<Mesh*>(m)); });
        register_module(MOD_SURFEXCHANGE, "SurfExchange_AFM",
                        [](MeshBase* m) -> Modules* { return new SurfExchange_AFM(dynamic_cast<Mesh*>(m)); });
    }
    void TearDown() override
    {
        for (auto& m : meshes)
            if (m->pMeshCUDA) m->SetGPUState(false);
        meshes.clear();
        owner.meshes.clear();
        GpuMeshTestWith::TearDown();
    }

    // a layer with random M (and M2) of random lengths, a hole, Ms of each sub-lattice, J1 and
    // J2 varying in space, the module's arrays shown
    void add_layer(const Layer& layer, unsigned seed)
    {
        std::unique_ptr<Mesh> m;
        if (layer.type == FM) m = std::make_unique<FMesh>(layer.rect, layer.h, &owner);
        else m = std::make_unique<AFMesh>(layer.rect, layer.h, &owner);
        ASSERT_EQ(m->error_on_create.error_code, 0) << layer.name;
        owner.add(layer.name, m.get());
        auto set = [](auto& p, auto v) {
            p.value_at_0K = v;
            p.current_value = v;
        };
        set(m->Ms, 6e5);
        set(m->Ms_AFM, DBL2(6e5, 4e5));
        set(m->J1, -1e-3);
        set(m->J2, 6e-4);
        ASSERT_EQ(m->J1.set_s_scaling(m->h, m->meshRect, MATPSDEP_RANDOM, "0.5 1.5 3").error_code, 0);
        ASSERT_EQ(m->J2.set_s_scaling(m->h, m->meshRect, MATPSDEP_RANDOM, "0.2 1.8 5").error_code, 0);

        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0), length(0.7, 1.3);
        auto random_moment = [&](double Ms) { return DBL3(u(gen), u(gen), u(gen)).normalized() * (Ms * length(gen)); };
        for (std::size_t i = 0; i < m->M.linear_size(); i++) {
            m->M[i] = random_moment(6e5);
            if (layer.type == AFM) m->M2[i] = random_moment(4e5);
        }
        // a hole through the whole layer near its start
        const Rect hole(layer.rect.s + DBL3(6, 3, 0) * nm, layer.rect.s + DBL3(20, 12, 0) * nm + DBL3(0, 0, layer.rect.size().z));
        m->M.delrect(hole);
        if (layer.type == AFM) m->M2.delrect(hole);

        ASSERT_EQ(m->AddModule(MOD_SURFEXCHANGE).error_code, 0) << layer.name;
        m->Module_Heff_Display = MOD_SURFEXCHANGE;
        m->Module_Energy_Display = MOD_SURFEXCHANGE;

        VEC<DBL3> H = m->Heff, H2 = m->Heff2;
        std::uniform_real_distribution<double> field(-2e4, 2e4);
        for (std::size_t i = 0; i < H.linear_size(); i++) H[i] = DBL3(field(gen), field(gen), field(gen));
        for (std::size_t i = 0; i < H2.linear_size(); i++) H2[i] = DBL3(field(gen), field(gen), field(gen));
        Heff_before.push_back(H);
        Heff2_before.push_back(H2);
        meshes.push_back(std::move(m));
    }

    static Modules& module(Mesh& m) { return *m.GetModule(MOD_SURFEXCHANGE); }

    Result cpu_result(std::size_t k)
    {
        Mesh& m = *meshes[k];
        EXPECT_EQ(module(m).Initialize().error_code, 0);
        m.Heff = Heff_before[k];
        if (m.Heff2.linear_size()) m.Heff2 = Heff2_before[k];
        Result r;
        r.energy = module(m).UpdateField();
        r.Heff = m.Heff;
        r.Heff2 = m.Heff2;
        r.Module_Heff = module(m).Module_Heff;
        r.Module_Heff2 = module(m).Module_Heff2;
        r.Module_energy = module(m).Module_energy;
        r.Module_energy2 = module(m).Module_energy2;
        return r;
    }

    void gpu_update(std::size_t k, bool complete)
    {
        Mesh& m = *meshes[k];
        owner.step_complete = complete;
        ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(m.pMeshCUDA->Heff.dev(), Heff_before[k]));
        if (Heff2_before[k].linear_size()) {
            ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(m.pMeshCUDA->Heff2.dev(), Heff2_before[k]));
        }
        module(m).pModuleCUDA->UpdateField();
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    }

    void expect_fields(std::size_t k, const Result& cpu, const std::string& what)
    {
        Mesh& m = *meshes[k];
        expect_close(cpu.Heff, gpu_copy(m.pMeshCUDA->Heff), what + ": Heff");
        if (cpu.Heff2.linear_size()) expect_close(cpu.Heff2, gpu_copy(m.pMeshCUDA->Heff2), what + ": Heff2");
    }

    // the twin's contact arrays hold the CPU module's coupled meshes by kind
    void expect_contacts(std::size_t k, const std::string& what)
    {
        Mesh& m = *meshes[k];
        const auto& search = dynamic_cast<SurfExchangeBase&>(module(m));
        const auto& twin = dynamic_cast<SurfExchangeCUDA_Base&>(*module(m).pModuleCUDA);
        auto count = [](const std::vector<Mesh*>& list, int type) {
            std::size_t n = 0;
            for (Mesh* B : list) n += B->GetMeshType() == type;
            return n;
        };
        EXPECT_EQ(twin.fm_meshes_above.size(), count(search.get_meshes_above(), FM)) << what;
        EXPECT_EQ(twin.afm_meshes_above.size(), count(search.get_meshes_above(), AFM)) << what;
        EXPECT_EQ(twin.fm_meshes_below.size(), count(search.get_meshes_below(), FM)) << what;
        EXPECT_EQ(twin.afm_meshes_below.size(), count(search.get_meshes_below(), AFM)) << what;
        EXPECT_EQ(get_gpu_value(twin.coupled_cells_count.dev()), search.get_coupled_cells_count()) << what;
        // a ferromagnetic mesh's record holds the twin's contacts (the Monte Carlo reads them)
        if (m.GetMeshType() == FM) {
            const cu_ptr<ManagedMeshCUDA> record = m.pMeshCUDA->managed_mesh.dev();
            EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::nMeshFM_Top)), twin.fm_meshes_above.size()) << what;
            EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::nMeshAFM_Bot)), twin.afm_meshes_below.size()) << what;
            EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::pMeshFM_Top)),
                      twin.fm_meshes_above.size() ? twin.fm_meshes_above.data().device_address() : nullptr)
                << what;
        }
    }

    void expect_twin_equals_cpu(std::size_t k, const Result& cpu, const std::string& what)
    {
        Mesh& m = *meshes[k];
        ModulesCUDA& twin = *module(m).pModuleCUDA;
        ASSERT_EQ(twin.Initialize().error_code, 0) << what;
        expect_contacts(k, what);
        const bool two = m.GetMeshType() == AFM;
        const double tolerance = 1e-5 * std::fmax(std::fmax(largest(cpu.Module_energy), largest(cpu.Module_energy2)), 1e-30);
        for (int team : {1, 8}) {
            emu_team_size(team);
            twin.ZeroEnergy();
            twin.ZeroModuleVECs();
            const std::string run = what + " (team " + std::to_string(team) + ")";
            // a sub-step that does not complete the time step: the fields only
            gpu_update(k, false);
            expect_fields(k, cpu, run + ", a sub-step");
            EXPECT_EQ(twin.GetEnergy(), 0.0f) << run;
            EXPECT_EQ(largest(gpu_copy(twin.Module_Heff)), 0.0) << run;
            EXPECT_EQ(largest(gpu_copy(twin.Module_energy)), 0.0) << run;

            gpu_update(k, true);
            expect_fields(k, cpu, run);
            expect_close(cpu.Module_Heff, gpu_copy(twin.Module_Heff), run + ": module field");
            expect_close(cpu.Module_energy, gpu_copy(twin.Module_energy), run + ": module energy density");
            if (two) {
                expect_close(cpu.Module_Heff2, gpu_copy(twin.Module_Heff2), run + ": module field B");
                expect_close(cpu.Module_energy2, gpu_copy(twin.Module_energy2), run + ": module energy density B");
            }
            EXPECT_NEAR(module(m).GetEnergy(), cpu.energy, tolerance) << run;
            // a second completing step gives the same again (the display arrays start from zero)
            gpu_update(k, true);
            expect_close(cpu.Module_Heff, gpu_copy(twin.Module_Heff), run + ": module field again");
            EXPECT_NEAR(module(m).GetEnergy(), cpu.energy, tolerance) << run;
        }
    }
};

// one stack per test: each stays well within a second on the emulated device
class GpuSurfExchangeStack : public GpuSurfExchange, public ::testing::WithParamInterface<int> {};

TEST_P(GpuSurfExchangeStack, FieldsAndEnergiesAcrossGapsEqualTheCpu)
{
    const Stack& stack = stacks[GetParam()];
    unsigned seed = 11;
    for (const Layer& layer : stack.layers) add_layer(layer, seed++);
    std::vector<Result> cpu;
    for (std::size_t k = 0; k < meshes.size(); k++) cpu.push_back(cpu_result(k));
    for (auto& m : meshes) ASSERT_EQ(m->SetGPUState(true).error_code, 0) << stack.name;

    for (std::size_t k = 0; k < meshes.size(); k++) {
        const std::string what = std::string(stack.name) + ", " + stack.layers[k].name;
        const auto& search = dynamic_cast<SurfExchangeBase&>(module(*meshes[k]));
        if (search.get_coupled_cells_count() == 0) {
            // coupled to nothing: no contact, no launch, the field as it was, energy 0
            EXPECT_EQ(cpu[k].energy, 0.0) << what;
            ASSERT_EQ(module(*meshes[k]).pModuleCUDA->Initialize().error_code, 0) << what;
            expect_contacts(k, what);
            gpu_update(k, true);
            expect_fields(k, cpu[k], what);
            EXPECT_EQ(module(*meshes[k]).GetEnergy(), 0.0) << what;
            continue;
        }
        ASSERT_NE(cpu[k].energy, 0.0) << what;
        // the bottom mesh is coupled only above: only top contacts
        if (k == 0) {
            EXPECT_TRUE(search.get_meshes_below().empty()) << what;
        }
        expect_twin_equals_cpu(k, cpu[k], what);
    }
}

INSTANTIATE_TEST_SUITE_P(Stacks, GpuSurfExchangeStack, ::testing::Range(0, static_cast<int>(std::size(stacks))));

// A configuration message drops the contacts, withdrawn from the mesh record too; the next
// Initialize finds them again. A twin that goes leaves no contact in the record.
TEST_F(GpuSurfExchange, MessagesDropTheContactsUntilTheNextInitialize)
{
    for (const Layer& layer : stacks[0].layers) add_layer(layer, 3);
    for (auto& m : meshes) ASSERT_EQ(m->SetGPUState(true).error_code, 0);
    Mesh& bottom = *meshes[0];
    auto& twin = dynamic_cast<SurfExchangeCUDA_Base&>(*module(bottom).pModuleCUDA);
    const cu_ptr<ManagedMeshCUDA> record = bottom.pMeshCUDA->managed_mesh.dev();
    ASSERT_EQ(twin.Initialize().error_code, 0);
    ASSERT_EQ(twin.fm_meshes_above.size(), 1u);
    ASSERT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::nMeshFM_Top)), 1u);

    ASSERT_EQ(owner.UpdateConfiguration(CONFIGCHANGE_MESHSHAPE).error_code, 0);
    EXPECT_FALSE(twin.initialized);
    EXPECT_EQ(twin.fm_meshes_above.size(), 0u);
    EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::nMeshFM_Top)), 0u);
    EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::pMeshFM_Top)), nullptr);
    // uninitialised, the twin launches nothing: Heff as it was
    gpu_update(0, true);
    expect_close(Heff_before[0], gpu_copy(bottom.pMeshCUDA->Heff), "uninitialised");

    ASSERT_EQ(twin.Initialize().error_code, 0);
    EXPECT_EQ(twin.fm_meshes_above.size(), 1u);
    ASSERT_EQ(module(bottom).SetGPUState(false).error_code, 0);
    EXPECT_EQ(get_gpu_value(record.member(&ManagedMeshCUDA::pMeshFM_Top)), nullptr);
}

// The device energy change of a ferromagnetic mesh (the Monte Carlo's) reads the contacts from
// the mesh record: the CPU module's at surface cells facing a ferromagnet (the top mesh, below
// it the antiferromagnet) and a two-sub-lattice mesh, 0 inside the layer and at an empty cell.
TEST_F(GpuSurfExchange, DeviceEnergyChangeOfAFerromagnetEqualsTheCpu)
{
    for (const Layer& layer : stacks[1].layers) add_layer(layer, 21);
    for (auto& m : meshes) ASSERT_EQ(m->SetGPUState(true).error_code, 0);
    for (std::size_t k : {std::size_t(0), std::size_t(2)}) {
        Mesh& m = *meshes[k];
        ASSERT_EQ(module(m).Initialize().error_code, 0);
        ASSERT_EQ(module(m).pModuleCUDA->Initialize().error_code, 0);
        const cu_ptr<ManagedMeshCUDA> record = m.pMeshCUDA->managed_mesh.dev();
        const int nz = static_cast<int>(m.M.n.z), surface = k == 0 ? nz - 1 : 0;
        const std::vector<int> cells = {m.M.index(0, 0, surface), m.M.index(5, 4, surface), m.M.index(static_cast<int>(m.M.n.x) - 1, 3, surface),
                                        m.M.index(4, 2, nz == 1 ? 0 : (surface == 0 ? 1 : 0)), m.M.index(3, 2, surface)};
        expect_energy_changes_equal(module(m), m, cells,
                                    [&](int idx, const DBL3& Mnew) { return surfexchange_energy_change_on_gpu(record, idx, Mnew); },
                                    stacks[1].layers[k].name);
    }
}

} // namespace surfexchange_twin_test
