// The atomistic applied field's twin against its CPU module, on moments of varying length with a
// hole and a cHa varying in space and with the temperature: each source (none, the uniform field,
// a field array read from a file with the mesh's cells or mapped onto them, an equation in x, y,
// z, t and the constants) gives the CPU's Heff1, display arrays and energy, evaluated on the device
// with one launch and nothing read back; the twin follows the holder's setters; a twin that cannot
// copy its holder's source is not made.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "atomistic/Atom_Modules.h"
#include "atomistic/Atom_Zeeman.h"
#include "atomistic/Atom_ZeemanCUDA.h"
#include "gpu/atomistic/atom_gpu_support.h"
#include "gpu/modules/module_twin_test_support.h"
#include "services/OVF2.h"

namespace atom_zeeman_twin_test {

using gpumeshtest::gpu_copy;
using gpumoduletest::expect_close;
using gpumoduletest::largest;

class SteppingOwner : public atomtest::AtomOwner {
public:
    bool step_complete = true;
    bool IsTimeStepComplete() const override { return step_complete; }
};

struct CpuField {
    VEC<DBL3> Heff1, Module_Heff;
    VEC<double> Module_energy;
    double energy = 0.0;
};

class AtomZeemanTwin : public atom_gpu_test::AtomGpuTest {
protected:
    SteppingOwner owner;
    std::filesystem::path dir;
    Atom_Mesh_Cubic* mesh = nullptr;
    Atom_Zeeman* zeeman = nullptr;

    void SetUp() override
    {
        AtomGpuTest::SetUp();
        if (IsSkipped()) return;
        register_atomistic_modules();
        emu_shuffled_order();
        dir = std::filesystem::temp_directory_path() / ("tavik_atom_zeeman_twin_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        owner.stage_time = 3e-10;
    }
    void TearDown() override
    {
        if (!dir.empty()) std::filesystem::remove_all(dir);
        AtomGpuTest::TearDown();
    }

    // 8 x 5 x 4 moments of 0.3 nm (two blocks of the kernels) with a hole, holding only the
    // applied field, shown and with cHa varying in space and with the base temperature
    void make_mesh()
    {
        const double a = 0.3e-9;
        meshes.push_back(std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(8 * a, 5 * a, 4 * a)), DBL3(a), &owner));
        mesh = meshes.back().get();
        while (mesh->pMod.size()) mesh->DelModule(mesh->pMod.get_id_from_index(0).x);
        ASSERT_TRUE(mesh->cHA.set_t_scaling_array({0, 400, 800}, {1.0, 0.6, 0.3}));
        ASSERT_EQ(mesh->cHA.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.5 1.5 6").error_code, 0);
        std::mt19937 gen(5);
        std::normal_distribution<double> g;
        std::uniform_real_distribution<double> length(0.7, 1.3);
        for (std::size_t i = 0; i < mesh->M1.linear_size(); i++)
            mesh->M1[i] = DBL3(g(gen), g(gen), g(gen)).normalized() * (2.0 * length(gen));
        mesh->M1.delrect(Rect(DBL3(2 * a, a, 0), DBL3(4 * a, 3 * a, 2 * a)));
        ASSERT_FALSE(mesh->meshODE->UpdateConfiguration(CONFIGCHANGE_MESHRECT));
        ASSERT_EQ(mesh->AddModule(MOD_ZEEMAN).error_code, 0);
        zeeman = dynamic_cast<Atom_Zeeman*>(mesh->GetModule(MOD_ZEEMAN));
        ASSERT_NE(zeeman, nullptr);
        mesh->Module_Heff_Display = MOD_ZEEMAN;
        mesh->Module_Energy_Display = MOD_ZEEMAN;
        mesh->SetBaseTemperature(250.0);
    }

    // an OVF 2.0 file of a field varying from cell to cell, of n cells over the mesh
    std::string field_file(const std::string& name, SZ3 n)
    {
        const DBL3 L = mesh->meshRect.size();
        VEC<DBL3> field(DBL3(L.x / n.x, L.y / n.y, L.z / n.z), mesh->meshRect);
        for (std::size_t i = 0; i < field.linear_size(); i++) field[i] = DBL3(2e4 * i, -3e5 + 7e3 * i, 1e5 * std::sin(0.3 * i));
        const std::string file = (dir / name).string();
        EXPECT_FALSE(OVF2().Write_OVF2_VEC(file, field, "bin8", 1.0));
        return file;
    }

    CpuField cpu_field()
    {
        CpuField r;
        EXPECT_EQ(zeeman->Initialize().error_code, 0);
        r.energy = zeeman->UpdateField();
        r.Heff1 = mesh->Heff1;
        r.Module_Heff = zeeman->Module_Heff;
        r.Module_energy = zeeman->Module_energy;
        return r;
    }

    Atom_ZeemanCUDA& twin() { return *dynamic_cast<Atom_ZeemanCUDA*>(zeeman->pModuleCUDA); }

    // the device's Heff1 after an update of a whole step (from a field unlike any source's)
    VEC<DBL3> gpu_field()
    {
        owner.step_complete = true;
        mesh->paMeshCUDA->zero_effective_field();
        twin().UpdateField();
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        return gpu_copy(mesh->paMeshCUDA->Heff1);
    }

    // the CPU module's field of its present source, and the twin's
    void expect_twin_follows(const std::string& what)
    {
        const CpuField cpu = cpu_field();
        expect_close(cpu.Heff1, gpu_field(), what);
    }
};

enum class Source { none, uniform, array, mapped_array, equation };

struct SourceCase {
    Source source;
    const char* name;
};

TEST_F(AtomZeemanTwin, EachSourceGivesTheCpuFieldAndEnergyInOneLaunch)
{
    const SourceCase cases[] = {{Source::none, "no source"},
                                {Source::uniform, "uniform field"},
                                {Source::array, "field array of the mesh's cells"},
                                {Source::mapped_array, "field array mapped onto the mesh"},
                                {Source::equation, "equation"}};
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_mesh();
        // the other sources override the uniform field, which they leave set
        if (c.source != Source::none) zeeman->SetField(DBL3(1e5, -2e5, 3e5));
        switch (c.source) {
        case Source::none:
        case Source::uniform: break;
        case Source::array: ASSERT_EQ(zeeman->SetFieldFromOVF2(field_file("same.ovf", mesh->n)).error_code, 0); break;
        case Source::mapped_array: ASSERT_EQ(zeeman->SetFieldFromOVF2(field_file("coarse.ovf", SZ3(4, 5, 2))).error_code, 0); break;
        case Source::equation:
            ASSERT_EQ(zeeman->SetFieldEquation("2e5*x/Lx + 1e5*sin(t*1e10), -3e5*y/Ly + Tb*1e2, 1e5*z/Lz*cos(x*1e9)", 0).error_code, 0);
            break;
        }
        const CpuField cpu = cpu_field();
        if (c.source == Source::none) {
            EXPECT_EQ(largest(cpu.Heff1), 0.0);
            EXPECT_EQ(cpu.energy, 0.0);
        }
        else ASSERT_NE(cpu.energy, 0.0);

        // the twin takes the holder's source as it is made
        ASSERT_EQ(gpu_on().error_code, 0);
        ASSERT_EQ(twin().Initialize().error_code, 0);
        EXPECT_EQ(twin().IsEquationSet(), c.source == Source::equation);
        EXPECT_EQ(twin().IsFieldArraySet(), c.source == Source::array || c.source == Source::mapped_array);
        for (int team : {1, 8}) {
            emu_team_size(team);
            const std::string run = std::string(c.name) + " (team " + std::to_string(team) + ")";
            // a whole step: field, display arrays and energy
            twin().ZeroModuleVECs();
            const VEC<DBL3> whole = gpu_field();
            expect_close(cpu.Heff1, whole, run + ": Heff1");
            expect_close(cpu.Module_Heff, gpu_copy(twin().Module_Heff), run + ": module field");
            expect_close(cpu.Module_energy, gpu_copy(twin().Module_energy), run + ": module energy density");
            EXPECT_NEAR(zeeman->GetEnergy(), cpu.energy, 1e-5 * largest(cpu.Module_energy) + 1e-30) << run;

            // a sub-step: the field alone, in one launch and no other device call (no value goes
            // to or comes from the host); the energy stays that of the last whole step
            set_gpu_value(twin().energy.dev(), 1.0f);
            owner.step_complete = false;
            mesh->paMeshCUDA->zero_effective_field();
            // (unchecked: a checked launch also waits for the device)
            set_gpu_checked(false);
            const unsigned long long calls = emu_runtime_calls(), launches = emu_launch_count();
            twin().UpdateField();
            set_gpu_checked(true);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess) << run;
            EXPECT_EQ(emu_launch_count() - launches, gpu_emulated ? 1u : 0u) << run;
            EXPECT_EQ(emu_runtime_calls() - calls, gpu_emulated ? 1u : 0u) << run;
            expect_close(cpu.Heff1, gpu_copy(mesh->paMeshCUDA->Heff1), run + ": Heff1 of a sub-step");
            EXPECT_EQ(zeeman->GetEnergy(), 1.0) << run;
        }
        gpu_off();
        meshes.clear();
    }
}

// Set while on the GPU, each source reaches the twin: the uniform field, an equation and its
// constants (base temperature, stage step, the stage time), a text refused before or after
// compiling, a file read or not read; a new stage clears the equation on both.
TEST_F(AtomZeemanTwin, TheTwinFollowsTheHoldersSetters)
{
    make_mesh();
    ASSERT_EQ(gpu_on().error_code, 0);
    ASSERT_EQ(twin().Initialize().error_code, 0);

    zeeman->SetField(DBL3(0, 4e5, -1e5));
    expect_twin_follows("uniform field");
    ASSERT_EQ(zeeman->SetFieldEquation("1e5*x/Lx + Ss*1e4, 2e5*cos(t*1e10), -Tb*1e3*z/Lz", 0).error_code, 0);
    EXPECT_TRUE(twin().IsEquationSet());
    expect_twin_follows("equation");
    owner.stage_time = 7e-10;
    expect_twin_follows("equation at another stage time");
    mesh->SetBaseTemperature(500.0);
    expect_twin_follows("equation at another base temperature");
    ASSERT_EQ(zeeman->SetFieldEquation("ignored", 3).error_code, 0);
    expect_twin_follows("equation of another stage step");

    // three components or none: the equation stays on both
    EXPECT_EQ(zeeman->SetFieldEquation("1e4, 2e4", 0).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_TRUE(twin().IsEquationSet());
    expect_twin_follows("two components refused");
    // a text that does not compile leaves the CPU on the uniform field: the twin too
    EXPECT_EQ(zeeman->SetFieldEquation("1 +* x, 0, 0", 0).error_code, ERRCODE_INCORRECTSTRING);
    EXPECT_FALSE(twin().IsEquationSet());
    expect_twin_follows("rejected text");

    ASSERT_EQ(zeeman->SetFieldFromOVF2(field_file("coarse.ovf", SZ3(2, 5, 4))).error_code, 0);
    EXPECT_TRUE(twin().IsFieldArraySet());
    expect_twin_follows("field array");
    EXPECT_NE(zeeman->SetFieldFromOVF2((dir / "missing.ovf").string()).error_code, 0);
    EXPECT_FALSE(twin().IsFieldArraySet());
    expect_twin_follows("file not read");

    ASSERT_EQ(zeeman->SetFieldEquation("1e5, -2e5*y/Ly, 3e5", 0).error_code, 0);
    EXPECT_FALSE(twin().IsFieldArraySet());
    zeeman->UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(twin().IsEquationSet());
    expect_twin_follows("new stage");

    // the mesh twin reads the twin's uniform field while the twin exists
    EXPECT_EQ(mesh->paMeshCUDA->applied_field, &twin().Ha);
    ASSERT_EQ(zeeman->SetGPUState(false).error_code, 0);
    EXPECT_EQ(mesh->paMeshCUDA->applied_field, nullptr);
}

// A twin whose holder has an equation or a field array is made only with that source: whichever
// device allocation fails, the module stays on the CPU with code 6 and no device byte is left. A
// field array that cannot be copied later gives code 7 and leaves the twin on the uniform field.
TEST_F(AtomZeemanTwin, ATwinWithoutItsHoldersSourceIsNotMade)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device";
    for (bool equation : {true, false}) {
        SCOPED_TRACE(equation ? "equation" : "field array");
        make_mesh();
        if (equation) ASSERT_EQ(zeeman->SetFieldEquation("1e5*x/Lx, 2e5, 3e5", 0).error_code, 0);
        else ASSERT_EQ(zeeman->SetFieldFromOVF2(field_file("same.ovf", mesh->n)).error_code, 0);
        ASSERT_EQ(gpu_on().error_code, 0);
        ASSERT_EQ(zeeman->SetGPUState(false).error_code, 0);
        const std::size_t bytes = device_bytes_in_use();
        bool built = false;
        for (int k = 1; k < 40 && !built; k++) {
            emu_fail_allocation(k);
            const ErrorRecord e = zeeman->SetGPUState(true);
            emu_fail_allocation(0);
            if (e.error_code) {
                EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
                EXPECT_EQ(zeeman->pModuleCUDA, nullptr) << "allocation " << k;
                EXPECT_EQ(mesh->paMeshCUDA->applied_field, nullptr) << "allocation " << k;
            }
            else {
                built = zeeman->pModuleCUDA != nullptr;
                EXPECT_EQ(twin().IsEquationSet(), equation);
                EXPECT_EQ(twin().IsFieldArraySet(), !equation);
                if (!equation) {
                    ASSERT_EQ(twin().Initialize().error_code, 0);
                    twin().ClearFieldVEC();
                    emu_fail_allocation(1);
                    EXPECT_EQ(twin().SetFieldVEC(zeeman->Havec).error_code, ERRCODE_OUTOFGPUMEMORY);
                    emu_fail_allocation(0);
                    EXPECT_FALSE(twin().IsFieldArraySet());
                    EXPECT_EQ(largest(gpu_field()), 0.0) << "the uniform field, zero";
                }
                ASSERT_EQ(zeeman->SetGPUState(false).error_code, 0);
            }
            EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
        }
        EXPECT_TRUE(built);
        gpu_off();
        meshes.clear();
    }
}

} // namespace atom_zeeman_twin_test
