#pragma once

#include "services/protected/scoped_env.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "../user_folders_test_support.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace commandtest {

// A simulation printing plain text into a string, with its working folder, error log, documents,
// configuration and home folders in a fresh temporary folder.
class CommandTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::ostringstream out;
    Simulation* sim = nullptr;
    std::optional<TestUserFolders> folders;

    void SetUp() override
    {
        dir = fresh_test_folder("commands");
        folders.emplace(dir);
        sim = new Simulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->errorLogFile = (dir / "errorlog.txt").string();
        SimulationSharedData::directory = dir.string() + "/";
    }
    void TearDown() override
    {
        delete sim;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    // the console text a typed line prints
    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    // what a script client receives for a line (the console text it prints goes to printed)
    std::vector<std::string> script(const std::string& line, std::string* printed = nullptr)
    {
        out.str("");
        std::vector<std::string> returned = sim->ExecuteScriptCommand(line);
        if (printed) *printed = out.str();
        return returned;
    }
    // the single text returned by a "*" line
    std::string value(const std::string& command)
    {
        std::vector<std::string> returned = script("*" + command);
        return returned.size() == 1 ? returned[0] : "<" + std::to_string(returned.size()) + " texts>";
    }

    std::string read(const std::filesystem::path& path) const
    {
        std::ifstream is(path, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }

    vector_lut<StageConfig>& stages() { return SimulationSharedData::simStages; }

public:
    // the help of a command as the plain console prints it
    static std::string help_of(const std::string& usage, const std::string& description, const std::string& returns)
    {
        std::string text = "USAGE : " + usage + "\n" + description + "\n";
        if (!returns.empty()) text += "Script return values: " + returns + "\n";
        return text;
    }
};

using Strings = std::vector<std::string>;

} // namespace commandtest
