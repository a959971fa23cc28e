#pragma once

#include <gtest/gtest.h>

#include <cmath>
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

// colours read back from markup carry the text precision: six digits
inline bool same_colour(FLT4 a, FLT4 b)
{
    auto near = [](float x, float y) { return std::abs(x - y) < 1e-6f; };
    return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.t, b.t);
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

namespace objtest {

// A console of parsed lines that acts on the refresher's answers as a display does.
struct TestConsole {
    struct Object {
        MarkupObject shown;
        InteractiveObjectProperties properties;
    };
    std::vector<std::vector<Object>> lines;

    static std::vector<Object> parse(const std::string& markup)
    {
        std::vector<Object> line;
        for (const MarkupObject& m : parse_markup(markup)) line.push_back({m, properties_of(m)});
        return line;
    }
    void print(const std::string& markup) { lines.push_back(parse(markup)); }

    // one drawing: every interactive object refreshed; true when any answered a change
    bool refresh(Simulation& sim)
    {
        bool any = false;
        for (size_t l = 0; l < lines.size(); l++) {
            for (size_t o = 0; o < lines[l].size(); o++) {
                Object& object = lines[l][o];
                if (!object.shown.interactive) continue;
                MarkupObjectAccess access(object.shown);
                const InteractiveObjectStateChange change = sim.RefreshInteractiveObject(object.properties, access);
                if (!change.changed) continue;
                any = true;
                const int action = object.properties.refreshAction;
                if (action == IOREFRESH_DELETELINE) {
                    lines.erase(lines.begin() + l--);
                    break;
                }
                if (action == IOREFRESH_REPLACELINE) {
                    std::string text = change.lines;
                    if (!text.empty() && text.back() == '\n') text.pop_back();
                    lines[l] = parse(text);
                    break;
                }
                if (action == IOREFRESH_INSERTLINES) {
                    object.properties.refreshAction = IOREFRESH_NONE;
                    std::vector<std::vector<Object>> added;
                    size_t start = 0, end;
                    while ((end = change.lines.find('\n', start)) != std::string::npos) {
                        added.push_back(parse(change.lines.substr(start, end - start)));
                        start = end + 1;
                    }
                    lines.insert(lines.begin() + l + 1, added.begin(), added.end());
                }
            }
        }
        return any;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            std::string text;
            for (const auto& o : line) text += o.shown.text;
            out.push_back(text);
        }
        return out;
    }
};

} // namespace objtest
