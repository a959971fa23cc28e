// The magneto-elastic twin against the CPU module: after each strain setter used with the GPU on
// (uniform stress, displacement file, strain files) the twin's field, energy and display arrays
// are the CPU's for the same strain; a strain set before the GPU is switched on is kept; removing
// the module empties the GPU strain arrays with the CPU ones.

#include "module_twin_test_support.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "meshes/MeshDefs.h"
#include "modules/MElastic.h"
#include "services/OVF2.h"

double melastic_energy_change_on_gpu(cu_ptr<ManagedMeshCUDA> mesh, int idx, const DBL3& Mnew);

namespace melastic_twin_test {

using namespace gpumoduletest;

class GpuMElastic : public GpuModuleTest {
protected:
    std::unique_ptr<MElastic> module;
    std::filesystem::path dir;

    void make_module()
    {
        make_mesh();
        auto set = [](auto& p, auto v) {
            p.value_at_0K = v;
            p.current_value = v;
        };
        set(mesh->MEc, DBL2(8e6, -7e6));
        set(mesh->Ym, 1.13e11);
        set(mesh->Pr, 0.3);
        ASSERT_EQ(mesh->MEc.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.6 1.4 8").error_code, 0);
        // mechanical cells other than the magnetic ones, no magnetic cell centre on their faces
        mesh->h_m = DBL3(6e-9, 6e-9, 4e-9);
        module = std::make_unique<MElastic>(mesh.get());
        ASSERT_EQ(module->error_on_create.error_code, 0);
        show(MOD_MELASTIC);
        dir = std::filesystem::temp_directory_path() / ("tavik_gpu_melastic_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        if (module) module->SetGPUState(false);
        module.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
        GpuModuleTest::TearDown();
    }

    // an OVF 2.0 file of random vectors (none zero) over the mesh rectangle, on a grid of its own
    std::string random_file(const std::string& name, double scale, unsigned seed)
    {
        VEC<DBL3> v;
        EXPECT_TRUE(v.assign(DBL3(10e-9, 7.5e-9, 5e-9), mesh->meshRect, DBL3()));
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(0.2, 1.0);
        for (std::size_t i = 0; i < v.linear_size(); i++) v[i] = DBL3(u(gen), -u(gen), u(gen)) * scale;
        const std::string path = (dir / name).string();
        OVF2 ovf2;
        EXPECT_EQ(ovf2.Write_OVF2_VEC(path, v, "bin8", 1.0).error_code, 0);
        return path;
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
};

TEST_F(GpuMElastic, EachStrainSetterOnTheGpuGivesTheCpuField)
{
    make_module();
    struct Setter {
        const char* name;
        std::function<void()> set;
    };
    const Setter setters[] = {
        {"setstress", [&] { module->SetUniformStress(DBL3(2e8, -1e8, 5e7)); }},
        {"loadovf2disp", [&] { ASSERT_EQ(module->SetDisplacementFromOVF2(random_file("u.ovf", 1e-10, 3)).error_code, 0); }},
        {"loadovf2strain",
         [&] {
             ASSERT_EQ(module->SetStrainFromOVF2(random_file("d.ovf", 1e-3, 4), random_file("o.ovf", 2e-3, 5)).error_code, 0);
         }},
    };
    to_gpu();
    for (const Setter& setter : setters) {
        setter.set();
        // the strain reaches the mesh twin as the CPU holds it
        expect_close<DBL3>(mesh->strain_odiag, gpu_copy(mesh->pMeshCUDA->strain_odiag), setter.name);
        const ModuleResult cpu = cpu_result(*module);
        expect_twin_equals_cpu(*module, cpu, setter.name);
    }
}

TEST_F(GpuMElastic, StrainSetBeforeTheGpuIsKeptAndRemovingTheModuleEmptiesIt)
{
    make_module();
    ASSERT_EQ(module->SetStrainFromOVF2(random_file("d.ovf", 1e-3, 6), random_file("o.ovf", 2e-3, 7)).error_code, 0);
    const ModuleResult cpu = cpu_result(*module);
    to_gpu();
    expect_twin_equals_cpu(*module, cpu, "strain set on the CPU");

    // switched off, the GPU keeps the strain (the mesh twin copies it back); on again, the same field
    ASSERT_EQ(module->SetGPUState(false).error_code, 0);
    EXPECT_GT(gpumeshtest::gpu_cells(mesh->pMeshCUDA->strain_diag), 0u);
    ASSERT_EQ(module->SetGPUState(true).error_code, 0);
    expect_twin_equals_cpu(*module, cpu, "switched on again");

    module.reset();
    for (auto* gpu : {&mesh->pMeshCUDA->u_disp, &mesh->pMeshCUDA->strain_diag, &mesh->pMeshCUDA->strain_odiag})
        EXPECT_EQ(gpumeshtest::gpu_cells(*gpu), 0u);
    EXPECT_EQ(mesh->strain_diag.linear_size(), 0u);
    // nothing of the strain comes back when the mesh leaves the GPU
    ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    EXPECT_EQ(mesh->u_disp.linear_size(), 0u);
    EXPECT_EQ(mesh->strain_odiag.linear_size(), 0u);
}

// The device energy change (the Monte Carlo's) reads the strain from the mesh record: the CPU
// module's at non-empty cells, 0 at an empty one.
TEST_F(GpuMElastic, DeviceEnergyChangeEqualsTheCpu)
{
    make_module();
    ASSERT_EQ(module->SetStrainFromOVF2(random_file("d.ovf", 1e-3, 8), random_file("o.ovf", 2e-3, 9)).error_code, 0);
    to_gpu();
    const cu_ptr<ManagedMeshCUDA> record = mesh->pMeshCUDA->managed_mesh.dev();
    const int empty = mesh->M.index(3, 2, 0);
    ASSERT_TRUE(mesh->M.is_empty(empty));
    expect_energy_changes_equal(*module, *mesh, {mesh->M.index(0, 0, 0), mesh->M.index(7, 1, 1), mesh->M.index(11, 5, 1), empty},
                                [&](int idx, const DBL3& Mnew) { return melastic_energy_change_on_gpu(record, idx, Mnew); },
                                "magneto-elastic");
}

TEST_F(GpuMElastic, ATwinThatCannotBeBuiltLeavesTheModuleOnTheCpu)
{
    make_module();
    module->SetUniformStress(DBL3(1e8, 0, 0));
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    expect_failed_twin_leaves_module_on_cpu(*module, "MElastic");
}

} // namespace melastic_twin_test
