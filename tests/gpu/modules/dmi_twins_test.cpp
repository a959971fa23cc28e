// The three Dzyaloshinskii-Moriya twins (bulk, interfacial, interfacial along Ddir) against the
// analytic energies of helices and cycloids and against their CPU modules: fields, energy and
// display arrays on random states with holes and periodic axes, on ferromagnetic and
// two-sub-lattice meshes; the coupling across touching meshes; the device energy change of the
// Monte Carlo; twins that cannot be built.

#include "afm_module_twin_support.h"

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dmi_energy_change_kernels.h"
#include "meshes/AFMesh.h"
#include "meshes/FMesh.h"
#include "meshes/MeshDefs.h"
#include "meshes/ModuleTable.h"
#include "modules/DMExchange.h"
#include "modules/iDMExchange.h"
#include "modules/viDMExchange.h"

namespace dmi_twins_test {

using gpumoduletest::expect_close;
using gpumoduletest::largest;
using gpumoduletest::ModuleResult;

struct Form {
    const char* name;
    int id;
    dmi_energy_change_kernels::Module device_form;
};

const Form bulk{"bulk", MOD_DMEXCHANGE, dmi_energy_change_kernels::Module::bulk};
const Form interfacial{"interfacial", MOD_IDMEXCHANGE, dmi_energy_change_kernels::Module::interfacial};
const Form directional{"along Ddir", MOD_VIDMEXCHANGE, dmi_energy_change_kernels::Module::directional};
const Form forms[] = {bulk, interfacial, directional};

Modules* new_module(const Form& form, Mesh* mesh)
{
    if (form.id == MOD_DMEXCHANGE) return new DMExchange(mesh);
    if (form.id == MOD_IDMEXCHANGE) return new iDMExchange(mesh);
    return new viDMExchange(mesh);
}

std::unique_ptr<Modules> make_module(const Form& form, Mesh* mesh) { return std::unique_ptr<Modules>(new_module(form, mesh)); }

// The form's CPU module in the mesh's list (the fixtures register test doubles under its id),
// so that the exchange id shown stands for it, as on a mesh of the program.
Modules* add_to_mesh(const Form& form, Mesh& mesh)
{
    const int id = form.id;
    register_module(id, id == MOD_DMEXCHANGE ? "DMExchange" : id == MOD_IDMEXCHANGE ? "iDMExchange" : "viDMExchange",
                    [form](MeshBase* m) -> Modules* { return new_module(form, dynamic_cast<Mesh*>(m)); });
    EXPECT_EQ(mesh.AddModule(id).error_code, 0);
    return mesh.GetModule(id);
}

template <typename P, typename V>
void set_value(P& p, V v)
{
    p.value_at_0K = v;
    p.current_value = v;
}

const vector_key<double> no_constants;

// A varying in space, D with temperature, Ddir (not of unit length) in space
void set_dmi_parameters(FMesh& mesh)
{
    const DBL3 size = mesh.meshRect.size();
    set_value(mesh.A, 1.3e-11);
    set_value(mesh.D, 2.5e-3);
    set_value(mesh.D_dir, DBL3(0.3, -0.5, 1.2));
    ASSERT_EQ(mesh.A.set_s_scaling_equation("1 + 0.4*sin(x*2e8)*cos(y*1e8)", no_constants, size).error_code, 0);
    ASSERT_TRUE(mesh.D.set_t_scaling_array({0, 400, 800}, {1.0, 0.6, 0.1}));
    ASSERT_EQ(mesh.D_dir.set_s_scaling_equation("1 + x*1e7, 0.5 - y*2e7, 1", no_constants, size).error_code, 0);
}

// The pairs of two sub-lattices, unequal, A_AFM and D_AFM varying in space, Ah and Dh with
// temperature; the homogeneous DMI along a direction of its own
void set_dmi_parameters(AFMesh& mesh)
{
    const DBL3 size = mesh.meshRect.size();
    set_value(mesh.A_AFM, DBL2(1.2e-11, 0.8e-11));
    set_value(mesh.Ah, DBL2(-4e5, -6e5));
    set_value(mesh.Anh, DBL2(6e-12, 4e-12));
    set_value(mesh.D_AFM, DBL2(2.5e-3, -1.5e-3));
    set_value(mesh.Dh, 3e5);
    set_value(mesh.dh_dir, DBL3(0.6, 0.0, 0.8));
    set_value(mesh.D_dir, DBL3(0.3, -0.5, 1.2));
    ASSERT_EQ(mesh.A_AFM.set_s_scaling_equation("1 + 0.4*sin(x*2e8)*cos(y*1e8)", no_constants, size).error_code, 0);
    ASSERT_EQ(mesh.D_AFM.set_s_scaling_equation("1 + 0.3*cos(x*1e8 + z*3e8)", no_constants, size).error_code, 0);
    ASSERT_TRUE(mesh.Ah.set_t_scaling_array({0, 500}, {1.0, 0.5}));
    ASSERT_TRUE(mesh.Dh.set_t_scaling_array({0, 600}, {1.0, 0.3}));
}

// ---------------------------------------------------------------- helices and cycloids

using DMIHelixTwins = gpumoduletest::GpuModuleTest;

// A helix (bulk) or cycloid (interfacial) of period N h along a periodic axis, M = Ms (cos, sin)
// in the plane of its rotation: the discrete energy density is uniform,
// ε = 2A (1 − cos kh)/h² − D sin(kh)/h, with k > 0 the chirality the DMI favours and k < 0 the
// other.
TEST_F(DMIHelixTwins, HelixAndCycloidEnergiesOfBothChiralities)
{
    struct Case {
        const char* name;
        Form form;
        int axis;
        DBL3 Ddir;
        // M(phase) along the profile
        std::function<DBL3(double)> profile;
    };
    const Case cases[] = {
        {"bulk helix along x", bulk, 0, DBL3(0, 0, 1), [](double p) { return DBL3(0, std::cos(p), std::sin(p)); }},
        {"bulk helix along z", bulk, 2, DBL3(0, 0, 1), [](double p) { return DBL3(std::cos(p), std::sin(p), 0); }},
        {"interfacial cycloid along x", interfacial, 0, DBL3(0, 0, 1), [](double p) { return DBL3(std::sin(p), 0, std::cos(p)); }},
        {"interfacial cycloid along y", interfacial, 1, DBL3(0, 0, 1), [](double p) { return DBL3(0, std::sin(p), std::cos(p)); }},
        {"cycloid along x of the interface along z", directional, 0, DBL3(0, 0, 1),
         [](double p) { return DBL3(std::sin(p), 0, std::cos(p)); }},
        {"cycloid along z of the interface along x", directional, 2, DBL3(1, 0, 0),
         [](double p) { return DBL3(std::cos(p), 0, std::sin(p)); }},
    };
    const int N = 16;
    const double h = 2e-9, A = 1.3e-11, D = 3e-3, Ms = 8e5;
    for (const Case& c : cases) {
        for (int chirality : {1, -1}) {
            const std::string what = std::string(c.name) + (chirality > 0 ? ", favoured" : ", other chirality");
            SCOPED_TRACE(what);
            DBL3 size(h, h, h);
            (c.axis == 0 ? size.x : c.axis == 1 ? size.y : size.z) = N * h;
            mesh = std::make_unique<FMesh>(Rect(DBL3(), size), DBL3(h), &owner);
            INT3 pbc;
            (c.axis == 0 ? pbc.x : c.axis == 1 ? pbc.y : pbc.z) = 1;
            ASSERT_EQ(mesh->Set_Magnetic_PBC(pbc).error_code, 0);
            set_value(mesh->Ms, Ms);
            set_value(mesh->A, A);
            set_value(mesh->D, D);
            set_value(mesh->D_dir, c.Ddir);
            const double k = chirality * 2.0 * std::numbers::pi / (N * h);
            for (int i = 0; i < N; i++) mesh->M[i] = c.profile(k * (i + 0.5) * h) * Ms;
            Heff_before = mesh->Heff;
            const double expected = 2.0 * A * (1.0 - std::cos(k * h)) / (h * h) - D * std::sin(k * h) / h;

            std::unique_ptr<Modules> module = make_module(c.form, mesh.get());
            ASSERT_EQ(module->Initialize().error_code, 0);
            EXPECT_NEAR(module->UpdateField(), expected, 1e-9 * std::fabs(expected)) << "CPU";
            ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
            ASSERT_EQ(module->SetGPUState(true).error_code, 0);
            ASSERT_NE(module->pModuleCUDA, nullptr);
            ASSERT_EQ(module->pModuleCUDA->Initialize().error_code, 0);
            gpu_update(*module->pModuleCUDA, true);
            EXPECT_NEAR(module->GetEnergy(), expected, 1e-5 * std::fabs(expected)) << "device";
            ASSERT_EQ(module->SetGPUState(false).error_code, 0);
            ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
        }
    }
}

// ---------------------------------------------------------------- random states, ferromagnetic

using DMITwins = gpumoduletest::GpuModuleTest;

// The fixture's mesh (holes, periodic axes, parameters varying in space and with temperature)
// with each form in its module list; display of the module's own part, and of the whole field
// (exchange shown) beside the module's energy; the variable-length exchange; no periodic axis.
TEST_F(DMITwins, RandomStatesWithHolesGiveTheCpuFieldEnergyAndDisplayArrays)
{
    struct Case {
        const char* name;
        INT3 pbc;
        bool field_total;
        bool varlen;
    };
    const Case cases[] = {
        {"periodic x and z, DMI part shown", INT3(2, 0, 1), false, false},
        {"no periodic axis, whole field shown, variable length", INT3(0, 0, 0), true, true},
    };
    for (const Form& form : forms) {
        for (const Case& c : cases) {
            const std::string what = std::string(form.name) + ", " + c.name;
            SCOPED_TRACE(what);
            make_mesh();
            set_dmi_parameters(*mesh);
            ASSERT_EQ(mesh->Set_Magnetic_PBC(c.pbc).error_code, 0);
            if (c.varlen) {
                mesh->SetCurieTemperature(650.0, true);
                mesh->SetBaseTemperature(300.0);
                ASSERT_GT(mesh->base_temperature, 0.0);
            }
            Modules* module = add_to_mesh(form, *mesh);
            ASSERT_NE(module, nullptr);
            show(form.id);
            if (c.field_total) mesh->Module_Heff_Display = MOD_EXCHANGE;
            const ModuleResult cpu = cpu_result(*module);
            ASSERT_EQ(cpu.Module_Heff.linear_size(), mesh->M.linear_size());
            ASSERT_EQ(cpu.Module_energy.linear_size(), mesh->M.linear_size());

            ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
            ASSERT_EQ(module->SetGPUState(true).error_code, 0);
            expect_twin_equals_cpu(*module, cpu, what);
            ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
        }
    }
}

// ---------------------------------------------------------------- random states, two sub-lattices

using DMIAFMTwins = afm_module_twin::GpuAFMModuleTest;

TEST_F(DMIAFMTwins, BothSublatticesGiveTheCpuFieldsEnergyAndDisplayArrays)
{
    for (const Form& form : forms) {
        for (bool field_total : {false, true}) {
            const std::string what = std::string(form.name) + (field_total ? ", whole field shown" : ", DMI part shown");
            SCOPED_TRACE(what);
            make_mesh();
            set_dmi_parameters(*mesh);
            if (!field_total) {
                ASSERT_EQ(mesh->Set_Magnetic_PBC(INT3(0, 0, 0)).error_code, 0);
            }
            Modules* module = add_to_mesh(form, *mesh);
            ASSERT_NE(module, nullptr);
            show(form.id);
            if (field_total) mesh->Module_Heff_Display = MOD_EXCHANGE;
            const afm_module_twin::AFMModuleResult cpu = cpu_result(*module);
            ASSERT_GT(largest(cpu.Module_Heff2), 0.0);

            to_gpu(*module, what);
            expect_twin_equals_cpu(*module, cpu, what);
            to_cpu(*module);
        }
    }
}

// ---------------------------------------------------------------- touching meshes

// A mesh (ferromagnetic or of two sub-lattices) with a DMI module of its own.
struct DMIMesh {
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<Modules> module;
    VEC<DBL3> cpu_Heff, cpu_Heff2;
    double cpu_energy = 0.0;

    DMIMesh(std::unique_ptr<Mesh> m, const Form& form) : mesh(std::move(m)), module(make_module(form, mesh.get())) {}
    ~DMIMesh()
    {
        if (module && module->pModuleCUDA) module->SetGPUState(false);
        if (mesh && mesh->pMeshCUDA) mesh->SetGPUState(false);
        module.reset();
        mesh.reset();
    }
    bool two() const { return mesh->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC; }

    void fill_random(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0), len(0.6, 1.4);
        for (std::size_t i = 0; i < mesh->M.linear_size(); i++) {
            mesh->M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * (6e5 * len(rng));
            if (two()) mesh->M2[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * (4e5 * len(rng));
        }
    }
    void update_cpu()
    {
        ASSERT_EQ(module->Initialize().error_code, 0);
        mesh->Heff.set(DBL3());
        if (two()) mesh->Heff2.set(DBL3());
        cpu_energy = module->UpdateField();
        cpu_Heff = mesh->Heff;
        if (two()) cpu_Heff2 = mesh->Heff2;
    }
    void to_gpu()
    {
        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(module->SetGPUState(true).error_code, 0);
        ASSERT_NE(module->pModuleCUDA, nullptr);
    }
    void expect_gpu_equals_cpu(const std::string& what)
    {
        mesh->pMeshCUDA->zero_effective_fields();
        module->pModuleCUDA->UpdateField();
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        expect_close(cpu_Heff, gpumeshtest::gpu_copy(mesh->pMeshCUDA->Heff), what + ": Heff");
        if (two()) expect_close(cpu_Heff2, gpumeshtest::gpu_copy(mesh->pMeshCUDA->Heff2), what + ": Heff2");
        EXPECT_NEAR(module->GetEnergy(), cpu_energy, 1e-5 * std::fabs(cpu_energy)) << what;
    }
};

using DMICouplingTwins = gpumeshtest::GpuMeshTestWith<gpumoduletest::StepOwner>;

// Two touching meshes of different cell sizes with the exchange coupling on: each mesh's field
// and energy on the device equal the CPU's, contact cells included (the DMI correction across an
// x or y face, and for the bulk form a z face). The module along Ddir couples across no face.
TEST_F(DMICouplingTwins, TouchingMeshesGiveTheCpuCoupling)
{
    emu_shuffled_order();
    struct Case {
        const char* name;
        Rect second;
        DBL3 h_second;
        bool afm;
    };
    const Rect first(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
    const Case cases[] = {
        {"beside a finer mesh on +x", Rect(DBL3(40e-9, 0, 0), DBL3(60e-9, 20e-9, 10e-9)), DBL3(2.5e-9), false},
        {"beside a mesh on -y", Rect(DBL3(0, -10e-9, 0), DBL3(40e-9, 0, 10e-9)), DBL3(5e-9), false},
        {"below a coarser mesh on +z", Rect(DBL3(0, 0, 10e-9), DBL3(40e-9, 20e-9, 20e-9)), DBL3(10e-9), false},
        {"two sub-lattices, beside a finer mesh on +x", Rect(DBL3(40e-9, 0, 0), DBL3(60e-9, 20e-9, 10e-9)), DBL3(2.5e-9), true},
    };
    int team = 1;
    for (const Form& form : forms) {
        for (const Case& c : cases) {
            const std::string what = std::string(form.name) + ", " + c.name;
            SCOPED_TRACE(what);
            emu_team_size(team);
            team = team == 1 ? 8 : 1;
            owner.meshes.clear();
            auto make = [&](const Rect& r, const DBL3& h) -> std::unique_ptr<Mesh> {
                if (c.afm) return std::make_unique<AFMesh>(r, h, &owner);
                return std::make_unique<FMesh>(r, h, &owner);
            };
            DMIMesh a(make(first, DBL3(5e-9)), form), b(make(c.second, c.h_second), form);
            owner.add("a", a.mesh.get());
            owner.add("b", b.mesh.get());
            unsigned seed = 3;
            for (DMIMesh* m : {&a, &b}) {
                if (c.afm) set_dmi_parameters(dynamic_cast<AFMesh&>(*m->mesh));
                else set_dmi_parameters(dynamic_cast<FMesh&>(*m->mesh));
                m->mesh->SetMeshExchangeCoupling(true);
                m->fill_random(seed++);
            }
            a.mesh->M.delrect(Rect(DBL3(35e-9, 5e-9, 5e-9), DBL3(40e-9, 10e-9, 10e-9)));
            if (c.afm) a.mesh->M2.delrect(Rect(DBL3(35e-9, 5e-9, 5e-9), DBL3(40e-9, 10e-9, 10e-9)));
            for (DMIMesh* m : {&a, &b}) m->update_cpu();
            // the coupled forms mark contact cells, the one along Ddir none
            int contact_cells = 0;
            for (int32_t f : a.mesh->M.ngbrFlags) contact_cells += (f & NGBR_CMBND) ? 1 : 0;
            EXPECT_EQ(contact_cells > 0, form.id != MOD_VIDMEXCHANGE);

            for (DMIMesh* m : {&a, &b}) m->to_gpu();
            // every coupled mesh on the device before a twin builds its contacts
            for (DMIMesh* m : {&a, &b}) ASSERT_EQ(m->module->pModuleCUDA->Initialize().error_code, 0);
            for (DMIMesh* m : {&a, &b}) m->expect_gpu_equals_cpu(m == &a ? "first mesh" : "second mesh");
            for (DMIMesh* m : {&a, &b})
                EXPECT_TRUE(gpumeshtest::gpu_copy(m->mesh->pMeshCUDA->M).ngbrFlags == m->mesh->M.ngbrFlags);
            owner.meshes.clear();
        }
    }
}

// ---------------------------------------------------------------- Monte Carlo energy change

// The device energy change of each form equals the CPU module's GetEnergyChange at interior
// cells, cells beside holes and mesh faces, an empty cell, for rotated and zero trial moments;
// M is as it was afterwards.
TEST_F(DMITwins, DeviceEnergyChangeEqualsTheCpuModule)
{
    make_mesh();
    set_dmi_parameters(*mesh);
    ASSERT_EQ(mesh->Set_Magnetic_PBC(INT3(0, 0, 1)).error_code, 0);
    std::vector<int> cells;
    std::vector<DBL3> trials;
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = static_cast<int>(mesh->M.linear_size());
    for (int c : {0, 1, 13, 26, 40, 61, 71, 75, 84, 100, n - 1}) {
        cells.push_back(c);
        trials.push_back(DBL3(u(rng), u(rng), u(rng)) * 5e5);
    }
    cells.push_back(13);
    trials.push_back(DBL3());
    ASSERT_TRUE(mesh->M.is_empty(26) || mesh->M.is_empty(40)) << "an empty cell among those asked";

    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    const int count = static_cast<int>(cells.size());
    int* d_cells = nullptr;
    cuReal3* d_trials = nullptr;
    float* d_out = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_cells), count * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_trials), count * sizeof(cuReal3)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_out), count * sizeof(float)), cudaSuccess);
    std::vector<cuReal3> host_trials(trials.begin(), trials.end());
    ASSERT_EQ(cudaMemcpy(d_cells, cells.data(), count * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_trials, host_trials.data(), count * sizeof(cuReal3), cudaMemcpyHostToDevice), cudaSuccess);
    const VEC<DBL3> M_before = gpumeshtest::gpu_copy(mesh->pMeshCUDA->M);

    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        std::unique_ptr<Modules> module = make_module(form, mesh.get());
        ASSERT_EQ(dmi_energy_change_kernels::launch_energy_changes(mesh->pMeshCUDA->managed_mesh.dev(), form.device_form, d_cells,
                                                                  d_trials, d_out, count),
                  cudaSuccess);
        std::vector<float> gpu(count);
        ASSERT_EQ(cudaMemcpy(gpu.data(), d_out, count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        std::vector<double> cpu(count);
        double scale = 0.0;
        for (int i = 0; i < count; i++) {
            cpu[i] = module->GetEnergyChange(cells[i], trials[i]);
            scale = std::fmax(scale, std::fabs(cpu[i]));
        }
        ASSERT_GT(scale, 0.0);
        for (int i = 0; i < count; i++) EXPECT_NEAR(gpu[i], cpu[i], 1e-5 * scale) << "trial " << i << " at cell " << cells[i];
        for (int i = 0; i < count; i++)
            if (mesh->M.is_empty(cells[i])) {
                EXPECT_EQ(gpu[i], 0.0f) << "empty cell " << cells[i];
            }
    }
    const VEC<DBL3> M_after = gpumeshtest::gpu_copy(mesh->pMeshCUDA->M);
    for (int i = 0; i < n; i++) ASSERT_EQ((M_after[i] - M_before[i]).norm(), 0.0) << i;
    cudaFree(d_cells);
    cudaFree(d_trials);
    cudaFree(d_out);
    ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
}

TEST_F(DMITwins, ATwinThatCannotBeBuiltLeavesTheModuleOnTheCpu)
{
    make_mesh();
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    for (const Form& form : forms) {
        std::unique_ptr<Modules> module = make_module(form, mesh.get());
        expect_failed_twin_leaves_module_on_cpu(*module, form.name);
    }
}

} // namespace dmi_twins_test
