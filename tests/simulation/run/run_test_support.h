#pragma once

// A simulation for the run-control and simulation-file tests: its documents folder (so its
// simulations folder and default file) and working folder are a fresh temporary folder, its
// console prints into a string, and its system is one small exchange-and-field film "m1"
// (8 x 8 x 1 cells of 5 nm) that runs quickly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <thread>

#include "meshes/Mesh.h"
#include "modules/ZeemanBase.h"
#include "../user_folders_test_support.h"
#include "simulation/Simulation.h"
#include "text/TextWithUnit.h"
#include "ui/TerminalDisplay.h"

namespace runtest {

// The simulation with one command of the tests' own: it reads the iteration count as a command
// does, on the command slot, holding the command mutex (the loop lets a command on that slot in).
class TestSimulation : public Simulation {
public:
    std::atomic<int> seen_iteration{0};
    void read_iteration()
    {
        std::lock_guard<std::mutex> command(commandMutex);
        seen_iteration.store(SMesh.GetIteration());
    }
};

class RunTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::ostringstream out;
    TestSimulation* sim = nullptr;
    std::optional<TestUserFolders> folders;

    void SetUp() override
    {
        dir = fresh_test_folder("run");
        std::filesystem::create_directories(dir / "Tavik Data" / "Simulations");
        folders.emplace(dir, dir);
        sim = new TestSimulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        SimulationSharedData::directory = dir.string() + "/";
        make_film("m1");
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
    }
    void TearDown() override
    {
        delete sim;
        sim = nullptr;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    // an 8 x 8 x 1 film with exchange and applied field, damping 1, magnetised along x
    void make_film(const std::string& name, double x0 = 0.0)
    {
        SuperMesh& sm = sim->SMesh;
        ASSERT_FALSE(sm.AddMesh(name, MESHTYPE_FERROMAGNETIC, Rect(DBL3(x0, 0, 0), DBL3(x0 + 40e-9, 40e-9, 5e-9))));
        ASSERT_FALSE(sm[name]->SetMeshCellsize(DBL3(5e-9)));
        if (sm[name]->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sm.DelModule(name, MOD_DEMAG));
        }
        for (int id : {MOD_EXCHANGE, MOD_ZEEMAN}) {
            if (!sm[name]->IsModuleSet(id)) {
                ASSERT_FALSE(sm.AddModule(name, id));
            }
        }
        ASSERT_FALSE(sm.set_meshparam_value(name, "damping", "1"));
        ASSERT_FALSE(sm.SetMagAngle(name, 90.0, 0.0));
    }

    vector_lut<StageConfig>& stages() { return SimulationSharedData::simStages; }
    StageConfig& stage(int i) { return SimulationSharedData::simStages[i]; }

    // the schedule as one stage of the type on "m1", with the stop condition and value
    template <typename T>
    void one_stage(int type, int stop, const T& stopValue)
    {
        sim->AddStage(type, "m1");
        sim->DeleteStage(0);
        sim->SetStageStopCondition(0, stop);
        stage(0).set_stopvalue(stopValue);
    }

    DBL3 field(const std::string& mesh) { return sim->SMesh[mesh]->CallOnModuleOfType(&ZeemanBase::GetField); }

    // waits for the run and its stop to end (a guard against a hang, not a timing assumption)
    bool wait_idle()
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // the iteration count, read between iterations by a command
    int iterations()
    {
        sim->request_blocking_slot(THREADSLOT_COMMAND);
        sim->single_call_launch(static_cast<void (Simulation::*)()>(&TestSimulation::read_iteration), THREADSLOT_COMMAND);
        return sim->seen_iteration.load();
    }
    // waits until the running loop has made n more iterations than now
    bool wait_iterations(int n)
    {
        const int target = iterations() + n;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (iterations() < target) {
            if (std::chrono::steady_clock::now() > until || !sim->IsSimulationRunning()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // how many times a text appears in the console output (read only while nothing runs)
    int count(const std::string& text) const
    {
        const std::string s = out.str();
        int n = 0;
        for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) n++;
        return n;
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string read(const std::string& name) const
    {
        std::ifstream is(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name, std::ios::binary) << text; }
};

} // namespace runtest
