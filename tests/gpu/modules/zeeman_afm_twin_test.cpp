// The applied-field twin against the CPU module on an antiferromagnetic mesh: each of the three
// sources (uniform field scaled by a varying cHa, field array, equation in x, y, z, t) assigned
// to Heff and Heff2 alike, with the CPU's energy (the mean of the sub-lattices) and the display
// arrays of both sub-lattices; a source set while on the GPU reaches both fields.

#include "afm_module_twin_support.h"

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/ConfigChange.h"
#include "meshes/MeshDefs.h"
#include "modules/Zeeman.h"
#include "modules/ZeemanCUDA.h"

namespace zeeman_afm_twin_test {

using namespace afm_module_twin;

class GpuZeemanAFM : public GpuAFMModuleTest {
protected:
    std::unique_ptr<Zeeman> module;

    void make_module()
    {
        make_mesh();
        ASSERT_TRUE(mesh->cHA.set_t_scaling_array({0, 400, 800}, {1.0, 0.6, 0.3}));
        ASSERT_EQ(mesh->cHA.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.5 1.5 6").error_code, 0);
        module = std::make_unique<Zeeman>(mesh.get());
        show(MOD_ZEEMAN);
        owner.stage_time = 3e-10;
    }
    void TearDown() override
    {
        // the module's twin goes before the mesh's
        if (module) module->SetGPUState(false);
        module.reset();
        GpuAFMModuleTest::TearDown();
    }
};

TEST_F(GpuZeemanAFM, EachSourceIsAssignedToBothSublatticesAsOnTheCpu)
{
    make_module();
    VEC<DBL3> field(mesh->h, mesh->meshRect);
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-3e4, 3e4);
    for (std::size_t i = 0; i < field.linear_size(); i++) field[i] = DBL3(u(gen), u(gen), u(gen));

    struct Source {
        const char* name;
        std::function<void()> set;
    };
    const Source sources[] = {
        {"uniform field", [&] { module->SetField(DBL3(2e4, -1e4, 5e3)); }},
        {"field array", [&] { module->Havec = field; }},
        {"equation",
         [&] {
             ASSERT_EQ(module->SetFieldEquation("1e4*sin(x*1e8) + 2e3, 5e3*cos(t*1e10), 1e4*z/Lz - y*1e12", 0).error_code, 0);
         }},
    };
    for (const Source& source : sources) {
        source.set();
        const AFMModuleResult cpu = cpu_result(*module);
        // the applied field is the same on both sub-lattices
        expect_close(cpu.Heff, cpu.Heff2, std::string(source.name) + ": the CPU's two fields");
        to_gpu(*module, source.name);
        expect_twin_equals_cpu(*module, cpu, source.name);
        to_cpu(*module);
    }
}

// Sources set through the holder while the twin exists reach Heff and Heff2 of the twin.
TEST_F(GpuZeemanAFM, SourcesSetOnTheGpuReachBothSublattices)
{
    make_module();
    to_gpu(*module, "Zeeman");
    ZeemanCUDA& twin = *static_cast<ZeemanCUDA*>(module->pModuleCUDA);
    ASSERT_EQ(twin.Initialize().error_code, 0);
    auto expect_twin_follows = [&](const std::string& what) {
        mesh->Heff = Heff_before;
        mesh->Heff2 = Heff2_before;
        module->UpdateField();
        AFMModuleResult cpu;
        cpu.Heff = mesh->Heff;
        cpu.Heff2 = mesh->Heff2;
        gpu_update(twin, true);
        expect_fields(cpu, what);
    };
    module->SetField(DBL3(0, 0, 4e4));
    expect_twin_follows("uniform field");
    ASSERT_EQ(module->SetFieldEquation("1e4*x*1e8, 2e4, -3e3*t*1e10", 0).error_code, 0);
    expect_twin_follows("equation");
    module->UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(twin.IsEquationSet());
    expect_twin_follows("new stage");
}

} // namespace zeeman_afm_twin_test
