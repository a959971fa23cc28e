// The GPU twin of the exchange module on two-sub-lattice meshes against the CPU module: both
// sub-lattices' fields, the energy and the display arrays on a varied state (holes, periodic
// axes, parameters varying in space and with temperature, the couplings Ah and Anh), and the
// coupling across a face touching another mesh.

#include "gpu/modules/module_twin_test_support.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/VEC_VC_flags.h"
#include "meshes/AFMesh.h"
#include "meshes/FMesh.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/Exch_6ngbr_NeuCUDA.h"

namespace exchange_afm_twin_test {

using gpumoduletest::expect_close;
using gpumoduletest::largest;
using gpumoduletest::StepOwner;

// 12 x 6 x 2 cells of 5 nm
const Rect film(DBL3(), DBL3(60e-9, 30e-9, 10e-9));
const DBL3 cell(5e-9);

template <typename P, typename V>
void set_value(P& p, V v)
{
    p.value_at_0K = v;
    p.current_value = v;
}

// Two sub-lattices of unequal Ms and A, Ah < 0 (antiparallel), Anh > 0; A_AFM and Ms_AFM vary in
// space, Ms_AFM and Ah with the temperature of a coarser temperature array (float values, as the
// device reads them).
void set_parameters(AFMesh& mesh, unsigned seed)
{
    const vector_key<double> no_constants;
    const DBL3 size = mesh.meshRect.size();
    set_value(mesh.Ms_AFM, DBL2(4e5, 5.5e5));
    set_value(mesh.A_AFM, DBL2(1.2e-11, 0.8e-11));
    set_value(mesh.Ah, DBL2(-4e5, -6e5));
    set_value(mesh.Anh, DBL2(6e-12, 4e-12));
    ASSERT_EQ(mesh.A_AFM.set_s_scaling_equation("1 + 0.4*sin(x*2e8)*cos(y*1e8)", no_constants, size).error_code, 0);
    ASSERT_EQ(mesh.Ms_AFM.set_s_scaling_equation("1 + 0.2*cos(x*1e8 + z*3e8)", no_constants, size).error_code, 0);
    ASSERT_TRUE(mesh.Ms_AFM.set_t_scaling_array({0, 400, 800}, {1.0, 0.8, 0.3}));
    ASSERT_TRUE(mesh.Ah.set_t_scaling_array({0, 500}, {1.0, 0.5}));
    ASSERT_TRUE(mesh.Temp.assign(DBL3(10e-9), mesh.meshRect, 300.0));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> T(0, 700);
    for (std::size_t i = 0; i < mesh.Temp.linear_size(); i++) mesh.Temp[i] = static_cast<float>(T(gen));
}

// Random directions and lengths between 0.6 and 1.4 of each sub-lattice's Ms, then the holes
// (rectangles relative to the mesh) emptied in both.
void fill_random(Mesh& mesh, unsigned seed, const std::vector<Rect>& holes)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), len(0.6, 1.4);
    const bool two = mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC;
    const DBL2 Ms = two ? mesh.Ms_AFM.current_value : DBL2(mesh.Ms.current_value);
    for (std::size_t i = 0; i < mesh.M.linear_size(); i++) {
        if (mesh.M.is_empty(static_cast<int>(i))) continue;
        mesh.M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * (Ms.x * len(rng));
        if (two) mesh.M2[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * (Ms.y * len(rng));
    }
    for (const Rect& r : holes) {
        mesh.M.delrect(r);
        if (two) mesh.M2.delrect(r);
    }
}

// what the module gives on one state, on both sub-lattices
struct Result {
    VEC<DBL3> Heff, Heff2, Module_Heff, Module_Heff2;
    VEC<double> Module_energy, Module_energy2;
    double energy = 0.0;
};

// a field to start from, so that the module is seen to add to it
VEC<DBL3> random_field(const VEC<DBL3>& like, unsigned seed)
{
    VEC<DBL3> v = like;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-2e4, 2e4);
    for (std::size_t i = 0; i < v.linear_size(); i++) v[i] = DBL3(u(rng), u(rng), u(rng));
    return v;
}

// A mesh with an exchange module of its own (not in the mesh's module list).
struct ExchangeMesh {
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<Exch_6ngbr_Neu> module;
    VEC<DBL3> Heff_before, Heff2_before;

    explicit ExchangeMesh(std::unique_ptr<Mesh> m) : mesh(std::move(m)), module(std::make_unique<Exch_6ngbr_Neu>(mesh.get())) {}
    ~ExchangeMesh()
    {
        // the module's twin goes before the mesh's
        if (module && module->pModuleCUDA) module->SetGPUState(false);
        if (mesh && mesh->pMeshCUDA) mesh->SetGPUState(false);
        module.reset();
        mesh.reset();
    }
    bool two() const { return mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC; }

    Result cpu()
    {
        EXPECT_EQ(module->Initialize().error_code, 0);
        Heff_before = random_field(mesh->Heff, 11);
        mesh->Heff = Heff_before;
        if (two()) {
            Heff2_before = random_field(mesh->Heff2, 12);
            mesh->Heff2 = Heff2_before;
        }
        Result r;
        r.energy = module->UpdateField();
        r.Heff = mesh->Heff;
        r.Heff2 = mesh->Heff2;
        r.Module_Heff = module->Module_Heff;
        r.Module_Heff2 = module->Module_Heff2;
        r.Module_energy = module->Module_energy;
        r.Module_energy2 = module->Module_energy2;
        return r;
    }

    void to_gpu()
    {
        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(module->SetGPUState(true).error_code, 0);
        ASSERT_NE(module->pModuleCUDA, nullptr);
    }
    void to_cpu()
    {
        ASSERT_EQ(module->SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    }
    Exch_6ngbr_NeuCUDA& twin() { return *dynamic_cast<Exch_6ngbr_NeuCUDA*>(module->pModuleCUDA); }

    // the fields set back to where the CPU module started, then one update of the twin
    void update_gpu()
    {
        ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(mesh->pMeshCUDA->Heff.dev(), Heff_before));
        if (two()) {
            ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(mesh->pMeshCUDA->Heff2.dev(), Heff2_before));
        }
        module->pModuleCUDA->UpdateField();
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    }
    VEC<DBL3> gpu_Heff() { return gpu_copy(mesh->pMeshCUDA->Heff); }
    VEC<DBL3> gpu_Heff2() { return gpu_copy(mesh->pMeshCUDA->Heff2); }

    // Heff (and Heff2) of the twin equal the CPU's, and its energy too unless told otherwise
    void expect_fields_equal(const Result& cpu, const std::string& what, bool energy = true)
    {
        expect_close(cpu.Heff, gpu_Heff(), what + ": Heff");
        if (two()) {
            expect_close(cpu.Heff2, gpu_Heff2(), what + ": Heff2");
        }
        if (energy) {
            EXPECT_NEAR(module->GetEnergy(), cpu.energy, 1e-5 * std::fmax(largest(cpu.Module_energy), std::fabs(cpu.energy)))
                << what;
        }
    }
};

std::unique_ptr<Mesh> make_afm(const Rect& rect, const DBL3& h, StepOwner& owner)
{
    auto mesh = std::make_unique<AFMesh>(rect, h, &owner);
    EXPECT_EQ(mesh->error_on_create.error_code, 0);
    return mesh;
}

std::unique_ptr<Mesh> make_fm(const Rect& rect, const DBL3& h, StepOwner& owner)
{
    auto mesh = std::make_unique<FMesh>(rect, h, &owner);
    EXPECT_EQ(mesh->error_on_create.error_code, 0);
    return mesh;
}

// the cells whose flags carry a composite-media bit
int cmbnd_cells(const VEC_VC<DBL3>& M)
{
    int count = 0;
    for (int32_t f : M.ngbrFlags) count += (f & NGBR_CMBND) ? 1 : 0;
    return count;
}

class ExchangeAfmTwinTest : public gpumeshtest::GpuMeshTestWith<StepOwner> {
protected:
    void SetUp() override
    {
        GpuMeshTestWith::SetUp();
        if (IsSkipped()) return;
        emu_shuffled_order();
    }
};

// On a sub-step that does not complete the time step the twin adds both fields but leaves the
// energy and the display arrays; the completing one gives all of them as the CPU did, with the
// blocks run by one host thread and by a team of 8 merging the block sums out of order.
TEST_F(ExchangeAfmTwinTest, BothSublatticesFieldsEnergyAndDisplayArraysEqualTheCpuModule)
{
    struct Case {
        const char* name;
        Rect rect;
        DBL3 h;
        INT3 pbc;
        std::vector<Rect> holes;
    };
    const Case cases[] = {
        {"film periodic along x and z, with holes", film, cell, INT3(1, 0, 1),
         {Rect(DBL3(10e-9, 5e-9, 0), DBL3(25e-9, 20e-9, 10e-9)), Rect(DBL3(45e-9, 0, 5e-9), DBL3(50e-9, 5e-9, 10e-9))}},
        {"one cell thick, periodic along y, with a hole", Rect(DBL3(), DBL3(60e-9, 30e-9, 5e-9)), cell, INT3(0, 1, 0),
         {Rect(DBL3(30e-9, 10e-9, 0), DBL3(40e-9, 15e-9, 5e-9))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeMesh em(make_afm(c.rect, c.h, owner));
        AFMesh& mesh = dynamic_cast<AFMesh&>(*em.mesh);
        set_parameters(mesh, 5);
        fill_random(mesh, 7, c.holes);
        ASSERT_EQ(mesh.Set_Magnetic_PBC(c.pbc).error_code, 0);
        ASSERT_LT(mesh.M.get_nonempty_cells(), static_cast<int>(mesh.M.linear_size()));
        mesh.Module_Heff_Display = MOD_EXCHANGE;
        mesh.Module_Energy_Display = MOD_EXCHANGE;
        const Result cpu = em.cpu();
        ASSERT_EQ(cpu.Module_Heff2.linear_size(), mesh.M.linear_size());
        ASSERT_EQ(cpu.Module_energy2.linear_size(), mesh.M.linear_size());
        ASSERT_NE(cpu.energy, 0.0);

        em.to_gpu();
        Exch_6ngbr_NeuCUDA& twin = em.twin();
        ASSERT_EQ(twin.Initialize().error_code, 0);
        ASSERT_TRUE(twin.initialized);
        ASSERT_EQ(twin.Module_Heff2_size, mesh.M.linear_size());
        ASSERT_EQ(twin.Module_energy2_size, mesh.M.linear_size());
        for (int team : {1, 8}) {
            emu_team_size(team);
            const std::string run = std::string("team ") + std::to_string(team);
            twin.ZeroEnergy();
            twin.ZeroModuleVECs();
            owner.step_complete = false;
            em.update_gpu();
            em.expect_fields_equal(cpu, run + ", sub-step", false);
            EXPECT_EQ(twin.GetEnergy(), 0.0f) << run;
            EXPECT_EQ(largest(gpu_copy(twin.Module_Heff)) + largest(gpu_copy(twin.Module_Heff2)), 0.0) << run;
            EXPECT_EQ(largest(gpu_copy(twin.Module_energy)) + largest(gpu_copy(twin.Module_energy2)), 0.0) << run;

            owner.step_complete = true;
            em.update_gpu();
            em.expect_fields_equal(cpu, run);
            expect_close(cpu.Module_Heff, gpu_copy(twin.Module_Heff), run + ": display field A");
            expect_close(cpu.Module_Heff2, gpu_copy(twin.Module_Heff2), run + ": display field B");
            expect_close(cpu.Module_energy, gpu_copy(twin.Module_energy), run + ": display energy A");
            expect_close(cpu.Module_energy2, gpu_copy(twin.Module_energy2), run + ": display energy B");

            // a later sub-step keeps the completed step's energy
            owner.step_complete = false;
            em.update_gpu();
            em.expect_fields_equal(cpu, run + ", a later sub-step");
            owner.step_complete = true;
        }
        // the flags on the device are the CPU's, M2's too
        EXPECT_TRUE(gpu_copy(mesh.pMeshCUDA->M2).ngbrFlags == mesh.M2.ngbrFlags);
        em.to_cpu();
    }
}

// Two touching two-sub-lattice meshes of different cell sizes: a uniform antiparallel state
// continued across the face has no exchange field anywhere (the coupling stands in for the
// missing neighbours exactly, and collinear sub-lattices have no Ah field); a varied state gives
// each mesh the CPU's fields on both sub-lattices, contact cells included, and the device flags
// of M and M2 carry the composite-media bits of the CPU's. A two-sub-lattice mesh beside a
// ferromagnetic one couples to it on neither side, as on the CPU.
TEST_F(ExchangeAfmTwinTest, CouplingAcrossTouchingMeshesEqualsTheCpu)
{
    struct Case {
        const char* name;
        Rect second;
        DBL3 h_second;
        bool second_afm;
    };
    const Case cases[] = {
        {"beside a finer mesh on +x", Rect(DBL3(60e-9, 0, 0), DBL3(80e-9, 30e-9, 10e-9)), DBL3(2.5e-9), true},
        {"below a coarser mesh one cell thick on +z", Rect(DBL3(0, 0, 10e-9), DBL3(60e-9, 30e-9, 20e-9)), DBL3(10e-9), true},
        {"beside a ferromagnetic mesh on +x", Rect(DBL3(60e-9, 0, 0), DBL3(80e-9, 30e-9, 10e-9)), DBL3(5e-9), false},
    };
    int team = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.meshes.clear();
        ExchangeMesh a(make_afm(film, cell, owner));
        ExchangeMesh b(c.second_afm ? make_afm(c.second, c.h_second, owner) : make_fm(c.second, c.h_second, owner));
        owner.add("a", a.mesh.get());
        owner.add("b", b.mesh.get());
        const std::size_t contacts = c.second_afm ? 1 : 0;
        for (ExchangeMesh* em : {&a, &b})
            if (em->two()) set_parameters(dynamic_cast<AFMesh&>(*em->mesh), 3);
        emu_team_size(team);
        team = team == 1 ? 8 : 1;

        // uniform and antiparallel: no field, also at the contact cells. The coupling is switched
        // on while the meshes are on the GPU: the twins' initialisation brings the composite-media
        // bits of both sub-lattices to the device.
        for (ExchangeMesh* em : {&a, &b}) {
            em->mesh->M.setnonempty(DBL3(3e5, -4e5, 6e5) * (1.0 / 8.0));
            if (em->two()) em->mesh->M2.setnonempty(DBL3(-3e5, 4e5, -6e5) * (1.0 / 7.0));
        }
        for (ExchangeMesh* em : {&a, &b}) em->to_gpu();
        for (ExchangeMesh* em : {&a, &b}) em->mesh->SetMeshExchangeCoupling(true);
        for (ExchangeMesh* em : {&a, &b}) {
            ASSERT_EQ(em->twin().Initialize().error_code, 0);
            ASSERT_EQ(em->twin().get_contacts().size(), contacts);
            EXPECT_EQ(cmbnd_cells(em->mesh->M) > 0, c.second_afm);
            EXPECT_TRUE(gpu_copy(em->mesh->pMeshCUDA->M).ngbrFlags == em->mesh->M.ngbrFlags);
            if (em->two()) {
                EXPECT_EQ(cmbnd_cells(em->mesh->M2), cmbnd_cells(em->mesh->M));
                EXPECT_TRUE(gpu_copy(em->mesh->pMeshCUDA->M2).ngbrFlags == em->mesh->M2.ngbrFlags);
            }
        }
        for (ExchangeMesh* em : {&a, &b}) {
            em->Heff_before = em->mesh->Heff;
            em->Heff_before.set(DBL3());
            em->Heff2_before = em->Heff_before;
            em->update_gpu();
            EXPECT_LT(largest(em->gpu_Heff()), 1.0) << "uniform state";
            if (em->two()) {
                EXPECT_LT(largest(em->gpu_Heff2()), 1.0) << "uniform state";
            }
        }
        for (ExchangeMesh* em : {&a, &b}) em->to_cpu();

        // varied, with a hole at the face of the first mesh
        fill_random(*a.mesh, 3, {Rect(DBL3(55e-9, 5e-9, 5e-9), DBL3(60e-9, 10e-9, 10e-9))});
        fill_random(*b.mesh, 4, {});
        Result cpu[2] = {a.cpu(), b.cpu()};
        for (ExchangeMesh* em : {&a, &b}) ASSERT_EQ(em->module->get_contacts().size(), contacts);
        for (ExchangeMesh* em : {&a, &b}) em->to_gpu();
        for (ExchangeMesh* em : {&a, &b}) ASSERT_EQ(em->twin().Initialize().error_code, 0);
        int i = 0;
        for (ExchangeMesh* em : {&a, &b}) {
            em->update_gpu();
            em->expect_fields_equal(cpu[i++], em == &a ? "first mesh" : "second mesh");
            EXPECT_TRUE(gpu_copy(em->mesh->pMeshCUDA->M).ngbrFlags == em->mesh->M.ngbrFlags);
            if (em->two()) {
                EXPECT_TRUE(gpu_copy(em->mesh->pMeshCUDA->M2).ngbrFlags == em->mesh->M2.ngbrFlags);
            }
        }
        for (ExchangeMesh* em : {&a, &b}) em->to_cpu();
        owner.meshes.clear();
    }
}

} // namespace exchange_afm_twin_test
