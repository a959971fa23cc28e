#pragma once

// The command fixture with a small system: one exchange-and-field film "m1" (8 x 8 x 1 cells of
// 5 nm, damping 1, magnetised along x) in place of the default mesh, so that runs take a few
// milliseconds.

#include <chrono>
#include <thread>

#include "meshes/Mesh.h"
#include "simulation/commands/command_test_support.h"

namespace commandtest {

class RunCommandTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        SuperMesh& sm = sim->SMesh;
        ASSERT_FALSE(sm.AddMesh("m1", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(40e-9, 40e-9, 5e-9))));
        ASSERT_FALSE(sm["m1"]->SetMeshCellsize(DBL3(5e-9)));
        if (sm["m1"]->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sm.DelModule("m1", MOD_DEMAG));
        }
        for (int id : {MOD_EXCHANGE, MOD_ZEEMAN}) {
            if (!sm["m1"]->IsModuleSet(id)) {
                ASSERT_FALSE(sm.AddModule("m1", id));
            }
        }
        ASSERT_FALSE(sm.set_meshparam_value("m1", "damping", "1"));
        ASSERT_FALSE(sm.SetMagAngle("m1", 90.0, 0.0));
        sim->DeleteOtherMeshes("m1");
        ASSERT_EQ(sm.size(), 1);
        ASSERT_EQ(sm.GetMeshFocus(), "m1");
    }

    // Waits for the run and its stop to end (a guard against a hang, not a timing assumption).
    bool wait_idle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // a script line that must succeed (no error text returned)
    void ok(const std::string& line)
    {
        const std::vector<std::string> returned = script("*" + line);
        ASSERT_TRUE(returned.empty() || returned[0].rfind("ERROR", 0) != 0) << line << ": " << returned[0];
    }

    // The iteration count as a script reads it: between iterations, under the command mutex.
    int iterations() { return std::stoi(value("showdata iter")); }

    // Waits until the running loop has made at least one iteration (a guard against a hang).
    bool wait_first_iteration()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (iterations() == 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            // (each look takes the command mutex, which the loop's iterations must find free)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The rows of a data file: the lines after the header that start with a number.
    std::vector<std::string> data_rows(const std::filesystem::path& file) const
    {
        std::vector<std::string> rows;
        std::istringstream is(read(file));
        for (std::string line; std::getline(is, line);)
            if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) rows.push_back(line);
        return rows;
    }

    // how many times a text appears in what the console printed since the last command
    int count(const std::string& text) const
    {
        const std::string s = out.str();
        int n = 0;
        for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) n++;
        return n;
    }
};

} // namespace commandtest
