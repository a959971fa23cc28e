#pragma once

#include "meshes/Mesh.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "ui/TerminalDisplay.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace meshcmdtest {

using Strings = std::vector<std::string>;

// A simulation printing plain text into a string; the user's folders (home, documents,
// configuration) and the working folder are a fresh temporary folder. The simulation starts with
// its default mesh "permalloy" (80 nm x 80 nm x 10 nm, 5 nm cells).
class MeshCommandTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::ostringstream out;
    Simulation* sim = nullptr;

    void SetUp() override
    {
        dir = std::filesystem::path(::testing::TempDir()) /
              ("meshcmd_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const char* name : {"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"}) setenv(name, dir.c_str(), 1);
        sim = new Simulation();
        // these tests choose their own output columns: start without the default ones
        SimulationSharedData::saveDataList.clear();
        sim->dataBoxList.clear();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        SimulationSharedData::directory = dir.string() + "/";
    }
    void TearDown() override
    {
        delete sim;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    Strings script(const std::string& line)
    {
        out.str("");
        return sim->ExecuteScriptCommand(line);
    }
    // the numbers a "*" line returns
    std::vector<double> numbers(const std::string& command)
    {
        std::vector<double> values;
        for (const std::string& text : script("*" + command)) values.push_back(std::stod(text));
        return values;
    }
    // the error code of the last shown error of a line, read from the script client's text
    // ("ERROR : <message> Info : ..."), compared by message
    static std::string message_of(int code) { return "ERROR : " + ErrorReporter::error_message(code); }
    bool fails_with(const std::string& line, int code)
    {
        const Strings returned = script("*" + line);
        return returned.size() == 1 && returned[0].rfind(message_of(code), 0) == 0;
    }

    SuperMesh& sm() { return sim->SMesh; }
    Mesh& mesh(const std::string& name) { return *dynamic_cast<Mesh*>(sim->SMesh[name]); }
    Strings mesh_names()
    {
        Strings names;
        for (int i = 0; i < sm().size(); i++) names.push_back(sm().GetMeshName(i));
        return names;
    }
    void add(const std::string& name, int type, const Rect& rect) { ASSERT_FALSE(sm().AddMesh(name, type, rect)); }
};

inline Rect nm_rect(double sx, double sy, double sz, double ex, double ey, double ez)
{
    return Rect(DBL3(sx, sy, sz) * 1e-9, DBL3(ex, ey, ez) * 1e-9);
}

inline void expect_rect_near(const Rect& a, const Rect& b)
{
    EXPECT_NEAR(a.s.x, b.s.x, 1e-15);
    EXPECT_NEAR(a.s.y, b.s.y, 1e-15);
    EXPECT_NEAR(a.s.z, b.s.z, 1e-15);
    EXPECT_NEAR(a.e.x, b.e.x, 1e-15);
    EXPECT_NEAR(a.e.y, b.e.y, 1e-15);
    EXPECT_NEAR(a.e.z, b.e.z, 1e-15);
}

} // namespace meshcmdtest
