#pragma once

// A simulation for the output-data tests: printing plainly to a string, its working folder and
// error log in a fresh temporary folder, holding its default ferromagnetic mesh "permalloy"
// (80 nm x 80 nm x 10 nm, 5 nm cells) and empty output lists.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>

#include "demag/DemagModules.h"
#include "modules/LocalModules.h"
#include "simulation/Simulation.h"
#include "user_folders_test_support.h"
#include "meshes/Mesh.h"
#include "ui/TerminalDisplay.h"

namespace outputtest {

inline constexpr const char* MESH = "permalloy";

class OutputTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::ostringstream console;
    Simulation* sim = nullptr;
    std::optional<TestUserFolders> folders;

    // the display to use; the test's own mesh window when given
    virtual std::unique_ptr<TavikMeshWindow> mesh_window() { return nullptr; }

    void SetUp() override
    {
        dir = fresh_test_folder("output");
        // the module kinds the construction of a simulation will make known
        register_local_modules();
        register_demag_modules();
        // the user folders beside the working folder, which the tests find empty
        folders.emplace(user_dir());
        sim = new Simulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(console, false, mesh_window()));
        sim->errorLogFile = (dir / "errorlog.txt").string();
        SimulationSharedData::directory = dir.string() + "/";
        saveList().clear();
        sim->dataBoxList.clear();
        SetTextPrecision(6);
        // a known magnetisation: along +z at the permalloy saturation
        for (size_t i = 0; i < fm().M.linear_size(); i++) fm().M[i] = DBL3(0, 0, 8e5);
    }
    void TearDown() override
    {
        delete sim;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
        folders.reset();
        std::filesystem::remove_all(user_dir());
    }
    std::filesystem::path user_dir() const { return dir.string() + "_user"; }

    static vector_lut<DatumConfig>& saveList() { return SimulationSharedData::saveDataList; }
    MeshBase& mesh() { return *sim->SMesh[MESH]; }
    Mesh& fm() { return dynamic_cast<Mesh&>(mesh()); }
    int id(const std::string& handle) const { return sim->outputQuantityTable.get_id_from_key(handle); }

    std::string read(const std::string& name) const
    {
        std::ifstream is(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
};

} // namespace outputtest
