/*
 * Gives each stage test a new simulation in its own temporary folder, with short ways to reach the
 * stages. The schedule is a static member of the shared simulation data, so the helpers and the
 * save and load wrapper all work on the same live list.
 */
#pragma once

#include "../user_folders_test_support.h"
#include "simulation/Simulation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace stagetest {

// A simulation whose working folder is a fresh temporary folder.
class StageTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    Simulation* sim = nullptr;
    std::optional<TestUserFolders> folders;

    void SetUp() override
    {
        dir = fresh_test_folder("stages");
        // The test folders are in place before the simulation is built, and its working folder is
        // set afterwards, so the constructor cannot replace that setting.
        folders.emplace(dir);
        sim = new Simulation();
        SimulationSharedData::directory = dir.string() + "/";
    }
    void TearDown() override
    {
        delete sim;
        std::filesystem::remove_all(dir);
    }

    vector_lut<StageConfig>& stages() { return SimulationSharedData::simStages; }
    StageConfig& stage(int i) { return SimulationSharedData::simStages[i]; }
    void write(const std::string& name, const std::string& body) { std::ofstream(dir / name, std::ios::binary) << body; }
    // the index of the stage just added
    int add(int type, const std::string& mesh = "m1")
    {
        // If the type is refused nothing is added, and the index returned is that of an older
        // stage.
        sim->AddStage(type, mesh);
        return stages().last();
    }
};

// The schedule as a simulation file holds it, for save and load.
struct ScheduleFile : public ProgramState<ScheduleFile, std::tuple<vector_lut<StageConfig>>, std::tuple<>> {
    // Registers the live list itself, so loading writes into the schedule that the simulation
    // uses.
    ScheduleFile() : ProgramState(this, {SavedMember<vector_lut<StageConfig>>(&SimulationSharedData::simStages, "simStages")}) {}
    void after_load() override {}

    std::string save() const
    {
        std::ostringstream os(std::ios::out | std::ios::binary);
        save_state(os);
        os << "end type\n";
        return os.str();
    }
    bool load(const std::string& text)
    {
        std::istringstream is(text, std::ios::in | std::ios::binary);
        return load_state(is);
    }
};

} // namespace stagetest
