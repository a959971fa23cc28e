// The GPU twin of the exchange module against the CPU module: field, energy and display arrays
// on varied states, the coupling across touching meshes, the energy formed only on the
// evaluation that completes a time step, and failures of device memory.

#include "gpu/meshes/gpu_mesh_test_support.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "meshes/FMesh.h"
#include "meshes/ModulesCUDA.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/Exch_6ngbr_NeuCUDA.h"

using namespace gpumeshtest;

// a namespace of its own: the module-twin fixture (module_twin_test_support.h) has an owner and
// comparisons of the same names
namespace exchange_twin_test {

const vector_key<double> no_constants;

// an owner whose evaluations complete the time step unless told otherwise
class StepOwner : public fmeshtest::FMeshOwner {
public:
    bool complete = true;
    bool IsTimeStepComplete() const override { return complete; }
};

// Random directions and lengths between 0.6 Ms and 1.4 Ms, then holes (rectangles relative to the
// mesh) emptied.
void fill_random(FMesh& mesh, unsigned seed, const std::vector<Rect>& holes)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), len(0.6, 1.4);
    for (std::size_t i = 0; i < mesh.M.linear_size(); i++) {
        if (mesh.M.is_empty((int)i)) continue;
        mesh.M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * (mesh.Ms.current_value * len(rng));
    }
    for (const Rect& r : holes) mesh.M.delrect(r);
}

// A and Ms varying in space
void vary_parameters(FMesh& mesh)
{
    const DBL3 size = mesh.meshRect.size();
    ASSERT_FALSE(mesh.A.set_s_scaling_equation("1 + 0.4*sin(x*2e8)*cos(y*1e8)", no_constants, size));
    ASSERT_FALSE(mesh.Ms.set_s_scaling_equation("1 + 0.2*cos(x*1e8 + z*3e8)", no_constants, size));
}

double largest(const VEC<DBL3>& v)
{
    double s = 0.0;
    for (std::size_t i = 0; i < v.linear_size(); i++) s = std::max(s, v[i].norm());
    return s;
}

// every cell within tol of the largest value of the expected array
void expect_close(const VEC<DBL3>& expected, const VEC<DBL3>& actual, double tol, const std::string& what)
{
    ASSERT_EQ(expected.linear_size(), actual.linear_size()) << what;
    const double scale = largest(expected);
    ASSERT_GT(scale, 0.0) << what;
    int bad = 0;
    for (std::size_t i = 0; i < expected.linear_size(); i++)
        if ((expected[i] - actual[i]).norm() > tol * scale && bad++ < 5)
            ADD_FAILURE() << what << ": cell " << i << " expected " << expected[i].x << " " << expected[i].y << " "
                          << expected[i].z << " got " << actual[i].x << " " << actual[i].y << " " << actual[i].z;
    EXPECT_EQ(bad, 0) << what;
}

void expect_close(const VEC<double>& expected, const VEC<float>& actual, double tol, const std::string& what)
{
    ASSERT_EQ(expected.linear_size(), actual.linear_size()) << what;
    double scale = 0.0;
    for (std::size_t i = 0; i < expected.linear_size(); i++) scale = std::max(scale, std::fabs(expected[i]));
    ASSERT_GT(scale, 0.0) << what;
    int bad = 0;
    for (std::size_t i = 0; i < expected.linear_size(); i++)
        if (std::fabs(expected[i] - actual[i]) > tol * scale && bad++ < 5) ADD_FAILURE() << what << ": cell " << i;
    EXPECT_EQ(bad, 0) << what;
}

VEC<float> gpu_copy_density(cu_obj<cuVEC<float>>& a)
{
    VEC<float> v;
    EXPECT_TRUE(cuVEC<float>::copy_all_to_cpu(a.dev(), v));
    return v;
}

// One mesh with its exchange module; the module's field alone on the CPU, kept for comparison.
struct ExchangeMesh {
    std::unique_ptr<FMesh> mesh;
    std::unique_ptr<Exch_6ngbr_Neu> module;
    VEC<DBL3> cpu_field;
    double cpu_energy = 0.0;

    ExchangeMesh(Rect rect, DBL3 h, StepOwner& owner)
        : mesh(std::make_unique<FMesh>(rect, h, &owner)), module(std::make_unique<Exch_6ngbr_Neu>(mesh.get()))
    {}
    ~ExchangeMesh()
    {
        // the module's twin goes before the mesh's
        module.reset();
        mesh.reset();
    }

    void update_cpu()
    {
        mesh->Heff.set(DBL3());
        cpu_energy = module->UpdateField();
        cpu_field = mesh->Heff;
    }
    Exch_6ngbr_NeuCUDA& twin() { return *dynamic_cast<Exch_6ngbr_NeuCUDA*>(module->pModuleCUDA); }
    void to_gpu()
    {
        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(module->SetGPUState(true).error_code, 0);
        ASSERT_NE(module->pModuleCUDA, nullptr);
    }
    void update_gpu()
    {
        mesh->pMeshCUDA->zero_effective_fields();
        module->pModuleCUDA->UpdateField();
    }
    VEC<DBL3> gpu_field() { return gpu_copy(mesh->pMeshCUDA->Heff); }
    void to_cpu()
    {
        ASSERT_EQ(module->SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    }
};

class ExchangeTwinTest : public GpuMeshTest {
protected:
    StepOwner step_owner;
};

struct FieldCase {
    const char* name;
    Rect rect;
    DBL3 h;
    INT3 pbc;
    // base temperature and Curie temperature (both above 0: the variable-length form)
    double T, Tc;
};

TEST_F(ExchangeTwinTest, FieldEnergyAndDisplayArraysEqualTheCpuModule)
{
    emu_team_size(8);
    emu_shuffled_order();
    const FieldCase cases[] = {
        {"periodic x", Rect(DBL3(), DBL3(60e-9, 40e-9, 15e-9)), DBL3(5e-9), INT3(1, 0, 0), 0.0, 0.0},
        {"periodic y and z, one cell thick along z", Rect(DBL3(), DBL3(40e-9, 30e-9, 4e-9)), DBL3(4e-9, 3e-9, 4e-9),
         INT3(0, 1, 1), 0.0, 0.0},
        {"variable length, periodic x", Rect(DBL3(), DBL3(50e-9, 25e-9, 10e-9)), DBL3(5e-9, 2.5e-9, 5e-9), INT3(1, 0, 0), 300.0,
         600.0},
    };
    for (const FieldCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        ExchangeMesh em(fc.rect, fc.h, step_owner);
        FMesh& mesh = *em.mesh;
        vary_parameters(mesh);
        if (fc.Tc > 0.0) {
            mesh.SetCurieTemperature(fc.Tc, true);
            mesh.SetBaseTemperature(fc.T);
        }
        fill_random(mesh, 7, {Rect(DBL3(10e-9, 5e-9, 0), DBL3(20e-9, 15e-9, 4e-9)), Rect(DBL3(30e-9, 0, 0), DBL3(35e-9, 5e-9, 4e-9))});
        ASSERT_EQ(mesh.Set_Magnetic_PBC(fc.pbc).error_code, 0);
        mesh.Module_Heff_Display = MOD_EXCHANGE;
        mesh.Module_Energy_Display = MOD_EXCHANGE;
        ASSERT_FALSE(em.module->Initialize());
        em.update_cpu();
        ASSERT_NE(em.cpu_energy, 0.0);

        em.to_gpu();
        Exch_6ngbr_NeuCUDA& twin = em.twin();
        ASSERT_FALSE(twin.Initialize());
        EXPECT_TRUE(twin.initialized);
        em.update_gpu();
        expect_close(em.cpu_field, em.gpu_field(), 1e-5, "Heff");
        EXPECT_NEAR(em.module->GetEnergy(), em.cpu_energy, 1e-5 * std::fabs(em.cpu_energy));
        expect_close(em.module->Module_Heff, gpu_copy(twin.Module_Heff), 1e-5, "display field");
        expect_close(em.module->Module_energy, gpu_copy_density(twin.Module_energy), 1e-5, "display energy");
        em.to_cpu();
    }
}

// A uniform state continued across the face of two touching meshes of different cell sizes
// has no exchange field anywhere: the coupling stands in for the missing neighbours exactly.
// A varied state then gives each mesh the CPU's field, contact cells included.
TEST_F(ExchangeTwinTest, CouplingAcrossTouchingMeshesEqualsTheCpu)
{
    emu_team_size(8);
    emu_shuffled_order();
    struct CouplingCase {
        const char* name;
        Rect second;
        DBL3 h_second;
    };
    const Rect first(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
    const CouplingCase cases[] = {
        {"on +x, finer", Rect(DBL3(40e-9, 0, 0), DBL3(60e-9, 20e-9, 10e-9)), DBL3(2.5e-9)},
        {"on +z, one cell thick, coarser", Rect(DBL3(0, 0, 10e-9), DBL3(40e-9, 20e-9, 20e-9)), DBL3(10e-9)},
    };
    for (const CouplingCase& cc : cases) {
        SCOPED_TRACE(cc.name);
        step_owner.meshes.clear();
        ExchangeMesh a(first, DBL3(5e-9), step_owner), b(cc.second, cc.h_second, step_owner);
        step_owner.add("a", a.mesh.get());
        step_owner.add("b", b.mesh.get());
        for (ExchangeMesh* em : {&a, &b}) {
            em->mesh->SetMeshExchangeCoupling(true);
            vary_parameters(*em->mesh);
        }

        // uniform: no field, also at the contact cells
        for (ExchangeMesh* em : {&a, &b}) em->mesh->M.setnonempty(DBL3(3e5, -4e5, 6e5));
        for (ExchangeMesh* em : {&a, &b}) em->to_gpu();
        for (ExchangeMesh* em : {&a, &b}) {
            ASSERT_FALSE(em->twin().Initialize());
            ASSERT_EQ(em->twin().get_contacts().size(), 1u);
        }
        for (ExchangeMesh* em : {&a, &b}) {
            em->update_gpu();
            EXPECT_LT(largest(em->gpu_field()), 1.0) << "uniform state";
        }
        for (ExchangeMesh* em : {&a, &b}) em->to_cpu();

        // varied, with a hole at the face of the first mesh
        fill_random(*a.mesh, 3, {Rect(DBL3(35e-9, 5e-9, 5e-9), DBL3(40e-9, 10e-9, 10e-9))});
        fill_random(*b.mesh, 4, {});
        for (ExchangeMesh* em : {&a, &b}) {
            ASSERT_FALSE(em->module->Initialize());
            em->update_cpu();
        }
        for (ExchangeMesh* em : {&a, &b}) em->to_gpu();
        for (ExchangeMesh* em : {&a, &b}) ASSERT_FALSE(em->twin().Initialize());
        for (ExchangeMesh* em : {&a, &b}) {
            em->update_gpu();
            expect_close(em->cpu_field, em->gpu_field(), 1e-5, "Heff");
            EXPECT_NEAR(em->module->GetEnergy(), em->cpu_energy, 1e-5 * std::fabs(em->cpu_energy));
        }
        // the flags on the device carry the composite-media bits of the CPU mesh
        for (ExchangeMesh* em : {&a, &b}) EXPECT_TRUE(gpu_copy(em->mesh->pMeshCUDA->M).ngbrFlags == em->mesh->M.ngbrFlags);
        for (ExchangeMesh* em : {&a, &b}) em->to_cpu();
        step_owner.meshes.clear();
    }
}

// Between completing evaluations only the field is added: the energy keeps the last completed
// step's value and the display arrays are not refreshed.
TEST_F(ExchangeTwinTest, EnergyAndDisplayArraysChangeOnlyOnTheCompletingEvaluation)
{
    ExchangeMesh em(Rect(DBL3(), DBL3(30e-9, 20e-9, 10e-9)), DBL3(5e-9), step_owner);
    FMesh& mesh = *em.mesh;
    fill_random(mesh, 5, {});
    mesh.Module_Heff_Display = MOD_EXCHANGE;
    mesh.Module_Energy_Display = MOD_EXCHANGE;
    em.to_gpu();
    Exch_6ngbr_NeuCUDA& twin = em.twin();
    ASSERT_FALSE(twin.Initialize());
    em.update_gpu();
    const double energy_first = em.module->GetEnergy();
    const VEC<DBL3> shown_first = gpu_copy(twin.Module_Heff);
    const VEC<float> density_first = gpu_copy_density(twin.Module_energy);

    // a new state, evaluated without completing the step
    fill_random(mesh, 6, {});
    ASSERT_TRUE(mesh.pMeshCUDA->copy_magnetisation_from_cpu());
    step_owner.complete = false;
    em.update_gpu();
    const VEC<DBL3> field_between = em.gpu_field();
    EXPECT_EQ(em.module->GetEnergy(), energy_first);
    const VEC<DBL3> shown_between = gpu_copy(twin.Module_Heff);
    const VEC<float> density_between = gpu_copy_density(twin.Module_energy);
    for (std::size_t i = 0; i < shown_first.linear_size(); i++) {
        ASSERT_EQ(shown_between[i].x, shown_first[i].x) << i;
        ASSERT_EQ(shown_between[i].z, shown_first[i].z) << i;
        ASSERT_EQ(density_between[i], density_first[i]) << i;
    }

    // the completing evaluation of the same state forms them, equal to the CPU's
    step_owner.complete = true;
    em.update_gpu();
    const VEC<DBL3> field_complete = em.gpu_field();
    for (std::size_t i = 0; i < field_complete.linear_size(); i++) ASSERT_EQ(field_complete[i].x, field_between[i].x) << i;
    // the CPU module on the CPU arrays, which hold the new state
    ASSERT_FALSE(em.module->Initialize());
    em.update_cpu();
    EXPECT_NE(em.cpu_energy, energy_first);
    EXPECT_NEAR(em.module->GetEnergy(), em.cpu_energy, 1e-5 * std::fabs(em.cpu_energy));
    expect_close(em.module->Module_energy, gpu_copy_density(twin.Module_energy), 1e-5, "display energy");
    em.to_cpu();
}

// A twin whose device values cannot be had is not kept; a contact record that cannot be
// allocated leaves no contact, so the coupling launches nothing.
TEST_F(ExchangeTwinTest, DeviceMemoryFailuresLeaveNothingBehind)
{
    SKIP_ON_DEVICE();
    step_owner.meshes.clear();
    ExchangeMesh a(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9), step_owner);
    ExchangeMesh b(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9), step_owner);
    step_owner.add("a", a.mesh.get());
    step_owner.add("b", b.mesh.get());
    for (ExchangeMesh* em : {&a, &b}) {
        em->mesh->SetMeshExchangeCoupling(true);
        fill_random(*em->mesh, 9, {});
        ASSERT_EQ(em->mesh->SetGPUState(true).error_code, 0);
    }

    // the twin's construction fails at its first allocation
    const std::size_t before = device_bytes_in_use();
    emu_fail_allocation(1);
    EXPECT_EQ(a.module->SetGPUState(true).error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
    EXPECT_EQ(a.module->pModuleCUDA, nullptr);
    EXPECT_EQ(device_bytes_in_use(), before);

    for (ExchangeMesh* em : {&a, &b}) ASSERT_EQ(em->module->SetGPUState(true).error_code, 0);
    ASSERT_FALSE(a.twin().Initialize());
    ASSERT_EQ(a.twin().get_contacts().size(), 1u);
    unsigned long long calls = emu_runtime_calls();
    a.twin().CalculateExchangeCoupling(a.twin().energy);
    EXPECT_GT(emu_runtime_calls(), calls) << "a contact is launched";

    // the contact record is the first allocation of the initialisation
    emu_fail_allocation(1);
    const ErrorRecord error = a.twin().Initialize();
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
    EXPECT_FALSE(a.twin().initialized);
    EXPECT_TRUE(a.twin().get_contacts().empty());
    calls = emu_runtime_calls();
    a.twin().CalculateExchangeCoupling(a.twin().energy);
    EXPECT_EQ(emu_runtime_calls(), calls) << "no launch without contacts";

    for (ExchangeMesh* em : {&a, &b}) em->to_cpu();
    step_owner.meshes.clear();
}

} // namespace exchange_twin_test
