#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "ui/ConsoleMarkup.h"
#include "ui/TerminalDisplay.h"
#include "../user_folders_test_support.h"

namespace objtest {

// One interactive object read back from markup with the console's parser.
struct ReadObject {
    std::string text;
    int kind = 0, minorId = 0, auxId = 0;
    std::string auxText;
    FLT4 colour;
};

// The one interactive object of a markup text; nothing when the text holds none or more than one
// run of interactive text, or has text outside it.
inline std::optional<ReadObject> read_object(const std::string& markup)
{
    const std::vector<MarkupObject> line = parse_markup(markup);
    if (line.size() != 1 || !line[0].interactive) return std::nullopt;
    const MarkupObject& m = line[0];
    if (m.text.size() < 2 || m.text.front() != ' ' || m.text.back() != ' ') return std::nullopt;
    return ReadObject{m.text.substr(1, m.text.size() - 2), m.ids.majorId, m.ids.minorId, m.ids.auxId, m.ids.textId,
                      m.style.background};
}

// A simulation in a fresh folder, printing plain text into a string; it starts with its default
// mesh "permalloy".
class ConsoleObjectTest : public ::testing::Test {
protected:
    std::filesystem::path dir = fresh_test_folder("consoleobj");
    TestUserFolders folders{dir};
    std::ostringstream out;
    std::unique_ptr<Simulation> sim;

    void SetUp() override
    {
        sim = std::make_unique<Simulation>();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
    }
    void TearDown() override
    {
        sim.reset();
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }
    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    int mesh_id(int index) const { return sim->SMesh.pMesh[index]->get_id(); }
};

} // namespace objtest
