#pragma once

// A simulation on the (emulated) device for the tests of this folder: the user folders in a
// temporary folder, the emulation switched on, a default mesh of 2 x 2 x 1 cells of 5 nm, and
// the commands run as a script client or typed on the console.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gpu/gpu_test_support.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "services/protected/scoped_env.h"
#include "simulation/Simulation.h"
#include "simulation/user_folders_test_support.h"
#include "supermesh/SDemag.h"
#include "supermesh/SuperMeshCUDA.h"
#include "ui/TerminalDisplay.h"

namespace gpu_simulation_test {

using Strings = std::vector<std::string>;

// the saturation magnetisation of permalloy (A/m)
inline constexpr double Ms_permalloy = 8e5;

class GpuSimulation : public GpuTest {
protected:
    ScopedEnv emulation;
    std::filesystem::path dir;
    std::unique_ptr<TestUserFolders> folders;
    std::ostringstream out;
    std::unique_ptr<Simulation> sim;

    void SetUp() override
    {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        emulation.set("TAVIK_GPU_EMULATION", "1");
        make_simulation();
    }
    void TearDown() override
    {
        sim.reset();
        SimulationSharedData::cudaEnabled = false;
        SimulationSharedData::cudaDeviceSelect = 0;
        folders.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
        GpuTest::TearDown();
    }

    // a simulation whose default mesh is 2 x 2 x 1 cells of 5 nm
    void make_simulation()
    {
        sim.reset();
        if (dir.empty()) dir = fresh_test_folder("gpuswitch");
        if (!folders) folders = std::make_unique<TestUserFolders>(dir);
        // a new program starts on the CPU (the flag is shared, and the last simulation's stays)
        SimulationSharedData::cudaEnabled = false;
        // the program's modules and equations, which the mesh and module tests of this program
        // replace with their doubles (the program registers them once per process; the
        // super-mesh demag's mesh part is registered with its super-mesh module)
        register_program_kinds();
        register_standard_supermesh_kinds();
        register_sdemag_modules();
        sim = std::make_unique<Simulation>();
        SimulationSharedData::saveDataList.clear();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        sim->startupOptionsFile = (dir / "config" / "startup.txt").string();
        SimulationSharedData::directory = dir.string() + "/";
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(10 * nm, 10 * nm, 5 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5 * nm)));
        without_demag("permalloy");
    }

    // the demagnetising field has no GPU form yet: meshes that go to the GPU go without it
    void without_demag(const std::string& name)
    {
        if (sim->SMesh[name]->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sim->SMesh.DelModule(name, MOD_DEMAG)) << name;
        }
    }

    void add_mesh(const std::string& name, int type, Rect rect, DBL3 h)
    {
        ASSERT_FALSE(sim->SMesh.AddMesh(name, type, rect)) << name;
        ASSERT_FALSE(sim->SMesh[name]->SetMeshCellsize(h)) << name;
        without_demag(name);
    }
    // a ferromagnetic film of 10 x 10 x 5 nm at x0 (2 x 2 x 1 cells)
    void add_film(const std::string& name, double x0)
    {
        add_mesh(name, MESHTYPE_FERROMAGNETIC, Rect(DBL3(x0, 0, 0), DBL3(x0 + 10 * nm, 10 * nm, 5 * nm)), DBL3(5 * nm));
    }

    // the modules initialised, then the given number of time steps on the CPU or on the device
    void run(bool gpu, int steps)
    {
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
        }
    }

    Strings script(const std::string& line)
    {
        out.str("");
        return sim->ExecuteScriptCommand(line);
    }
    // the values a script client reads for a line (none read is a failure)
    std::vector<double> values(const std::string& line)
    {
        std::vector<double> v;
        for (const std::string& s : script("*" + line)) v.push_back(std::stod(s));
        EXPECT_FALSE(v.empty()) << line;
        return v;
    }
    // the error code a script client sees for a "*" line: 0 when it received no error text
    int code_of(const std::string& line)
    {
        const Strings returned = script("*" + line);
        if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
        for (int code = 1; code < ErrorReporter::num_error_codes; code++)
            if (returned[0].rfind("ERROR : " + ErrorReporter::error_message(code), 0) == 0) return code;
        return -1;
    }
    // what a typed line prints on the console
    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    // script lines that must each succeed
    void lines(const Strings& text)
    {
        for (const std::string& line : text) ASSERT_EQ(code_of(line), 0) << line;
    }
    // a run goes on, or its stop at the end of the schedule
    bool running() { return sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND); }
    // The run ends by itself, and a replay of the command buffer it asked for (a guard against a
    // hang, not a timing assumption).
    void wait_for_end()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (running() || sim->is_thread_running(THREADSLOT_COMMANDBUFFER)) {
            if (std::chrono::steady_clock::now() > until) {
                sim->StopSimulation();
                FAIL() << "the run did not end";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Mesh& mesh(const std::string& name) { return *dynamic_cast<Mesh*>(sim->SMesh[name]); }

    // the data rows of a file in the test folder (its lines that start with a digit)
    Strings rows_of(const std::string& file)
    {
        Strings rows;
        std::ifstream is(dir / file);
        for (std::string line; std::getline(is, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) rows.push_back(line);
        return rows;
    }
    // no twin anywhere: the super-mesh's, the solver's and every micromagnetic mesh's
    void expect_all_on_cpu(const std::string& when)
    {
        EXPECT_FALSE(sim->cudaEnabled) << when;
        EXPECT_EQ(sim->SMesh.pSuperMeshCUDA, nullptr) << when;
        EXPECT_EQ(sim->SMesh.odeSolver.odeCUDA, nullptr) << when;
        for (int i = 0; i < sim->SMesh.size(); i++) {
            EXPECT_EQ(sim->SMesh.GetMesh(i)->pMeshBaseCUDA, nullptr) << when << ": " << sim->SMesh.GetMeshName(i);
        }
    }
};

// a magnetisation of the mesh's size with a different direction in every cell
inline VEC_VC<DBL3> pattern_of(const Mesh& m, double turn)
{
    VEC_VC<DBL3> M = m.M;
    for (std::size_t i = 0; i < M.linear_size(); i++) {
        const double a = turn + 0.7 * (double)i;
        M[i] = DBL3(std::cos(a), std::sin(a), 0.3) * 8e5;
    }
    return M;
}

// A refused change that must keep the unsaved work: the mesh permalloy of the given rectangle is
// saved with one magnetisation (what a reload would bring back), given another and taken to the
// GPU, which then holds M_before.
class KeptWorkOnGpu : public GpuSimulation {
protected:
    void start_on_gpu(const std::string& meshrect)
    {
        ASSERT_EQ(code_of("meshrect permalloy " + meshrect), 0);
        mesh("permalloy").M = pattern_of(mesh("permalloy"), 0.3);
        ASSERT_EQ(code_of("savesim " + (dir / "before").string()), 0);
        mesh("permalloy").M = pattern_of(mesh("permalloy"), 1.1);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        M_before = device_magnetisation();
    }

    // the magnetisation the device holds
    VEC_VC<DBL3> device_magnetisation()
    {
        mesh("permalloy").copy_twin_arrays_to_cpu();
        return mesh("permalloy").M;
    }

    // the line's answer as a script client receives it
    std::string answer(const std::string& line)
    {
        const Strings returned = script("*" + line);
        return returned.empty() ? std::string() : returned[0];
    }

    // nothing reloaded, the GPU still on with its twins, the device's magnetisation M_before, and
    // the device still computing
    void expect_device_kept(const std::string& when)
    {
        EXPECT_EQ(out.str().find("critical"), std::string::npos) << when << ": " << out.str();
        EXPECT_TRUE(sim->cudaEnabled) << when;
        EXPECT_NE(sim->SMesh.pSuperMeshCUDA, nullptr) << when;
        EXPECT_NE(mesh("permalloy").pMeshCUDA, nullptr) << when;
        const VEC_VC<DBL3> M = device_magnetisation();
        ASSERT_EQ(M.linear_size(), M_before.linear_size()) << when;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < M.linear_size(); i++) differ += M[i] != M_before[i];
        EXPECT_EQ(differ, 0u) << when;
        EXPECT_EQ(code_of("computefields"), 0) << when;
    }

    VEC_VC<DBL3> M_before;
};

} // namespace gpu_simulation_test
