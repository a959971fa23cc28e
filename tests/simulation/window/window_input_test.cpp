#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "../user_folders_test_support.h"
#include "commands/CommandTable.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"
#include "ui/WindowDisplay.h"
#include "ui/window/recording_graphics.h"

namespace fs = std::filesystem;

namespace {

// The terminal console, answering the next action with a given outcome when one is set (the
// mesh window's clicks, wheel turns and drops, which the terminal does not have).
class ScriptedDisplay : public TerminalDisplay {
public:
    std::optional<InputOutcome> next;
    using TerminalDisplay::TerminalDisplay;
    InputOutcome ProcessWindowInput(int action, INT2 point, std::string text) override
    {
        if (!next) return TerminalDisplay::ProcessWindowInput(action, point, std::move(text));
        InputOutcome outcome = *next;
        next.reset();
        return outcome;
    }
};

class WindowInputTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("window");
    std::optional<TestUserFolders> folders;
    std::ostringstream out;
    std::unique_ptr<Simulation> sim;
    ScriptedDisplay* display = nullptr;

    void SetUp() override
    {
        folders.emplace(dir);
        sim = std::make_unique<Simulation>();
        auto d = std::make_unique<ScriptedDisplay>(out, false);
        display = d.get();
        sim->SetDisplay(std::move(d));
        SimulationSharedData::directory = dir.string() + "/";
    }
    void TearDown() override
    {
        sim.reset();
        folders.reset();
        fs::remove_all(dir);
    }

    void type(const std::string& text)
    {
        for (char c : text) sim->ProcessWindowInput(WINACTION_CHAR, INT2(), std::string(1, c));
    }
    void menu(int action, const std::string& line) { sim->ProcessWindowInput(action, INT2(), line); }
    std::string input_line() { return display->GetInputLineText(); }

    // waits until nothing runs on the slot (a guard against a hang, not a timing assumption)
    bool wait_slot(int slot)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sim->is_thread_running(slot)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // the typed line submitted (run detached on the command slot)
    void enter(const std::string& line)
    {
        sim->ProcessWindowInput(WINACTION_PASTE, INT2(), line);
        sim->ProcessWindowInput(WINACTION_ENTER, INT2(), "");
    }
    int count(const std::string& text) const
    {
        const std::string s = out.str();
        int n = 0;
        for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) n++;
        return n;
    }
};

} // namespace

TEST_F(WindowInputTest, OutcomesBecomeCommandLinesInTheirOrder)
{
    auto outcome = [](std::vector<int> codes, std::string text) {
        InputOutcome o;
        o.codes = std::move(codes);
        o.text = std::move(text);
        return o;
    };
    const struct {
        const char* name;
        InputOutcome given;
        int acted;
        std::string line;
    } cases[] = {
        {"typed line", outcome({OUTCOME_RUNCOMMAND, OUTCOME_DRAWALL}, "iterupdate 5"), OUTCOME_RUNCOMMAND, "iterupdate 5"},
        {"click on a mesh", outcome({OUTCOME_FOCUSMESH}, "m1"), OUTCOME_FOCUSMESH, "meshfocus2 m1"},
        {"wheel in the mesh window", outcome({OUTCOME_UPDATEVALUES}, ""), OUTCOME_UPDATEVALUES, "updatescreen"},
        {"file dropped on the console", outcome({OUTCOME_LOADSIMFILE}, "/data/a b.tvm"), OUTCOME_LOADSIMFILE, "loadsim /data/a b.tvm"},
        {"file dropped on the mesh window", outcome({OUTCOME_LOADMASKFILE}, "mask.png"), OUTCOME_LOADMASKFILE, "loadmaskfile mask.png"},
        {"character typed", outcome({OUTCOME_COMPLETEWORD, OUTCOME_REFRESHTYPE}, "addm"), OUTCOME_COMPLETEWORD, ""},
        {"run before focus", outcome({OUTCOME_FOCUSMESH, OUTCOME_RUNCOMMAND}, "x"), OUTCOME_RUNCOMMAND, "x"},
        {"focus before the mask", outcome({OUTCOME_LOADMASKFILE, OUTCOME_FOCUSMESH}, "m1"), OUTCOME_FOCUSMESH, "meshfocus2 m1"},
        {"completion before the wheel", outcome({OUTCOME_UPDATEVALUES, OUTCOME_COMPLETEWORD}, "a"), OUTCOME_COMPLETEWORD, ""},
        {"the display's own codes", outcome({OUTCOME_DRAWALL, OUTCOME_REFRESHTYPE}, "x"), OUTCOME_NONE, ""},
        {"nothing", outcome({OUTCOME_NONE}, ""), OUTCOME_NONE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Simulation::WindowInputAction action = Simulation::ChooseWindowInputAction(sim->commandTable, c.given);
        EXPECT_EQ(action.outcome, c.acted);
        EXPECT_EQ(action.commandLine, c.line);
    }
    // the names are those of their codes
    EXPECT_EQ(sim->commandTable.get_key_from_index(15), "meshfocus2");
    EXPECT_EQ(sim->commandTable.get_key_from_index(13), "updatescreen");
    EXPECT_EQ(sim->commandTable.get_key_from_index(7), "loadsim");
    EXPECT_EQ(sim->commandTable.get_key_from_index(55), "loadmaskfile");
}

TEST_F(WindowInputTest, TypingCompletesTheCommandName)
{
    // several names begin with "addm": left as typed; one more letter completes
    type("addm");
    EXPECT_EQ(input_line(), "addm");
    type("e");
    EXPECT_EQ(input_line(), "addmesh");

    // a character that leads to no command is taken back; the help prefix stays in front
    sim->ProcessWindowInput(WINACTION_ESCAPE, INT2(), "");
    type("?addmz");
    EXPECT_EQ(input_line(), "?addm");
    type("o");
    EXPECT_EQ(input_line(), "?addmodule");

    // past the first word nothing is completed
    type(" addm");
    EXPECT_EQ(input_line(), "?addmodule addm");
    type("zz");
    EXPECT_EQ(input_line(), "?addmodule addmzz");
}

TEST_F(WindowInputTest, MenuCommandsRunJoinedAndPrepareTheInputLine)
{
    const std::string code = std::to_string(CMDCODE_ITERUPDATE);

    // 39: run; the window thread waits for the command
    menu(WINACTION_RUNCOMMAND, code + " 7");
    EXPECT_EQ(sim->iterUpdate, 7);
    EXPECT_EQ(input_line(), "");

    // 41: run, then the line and a blank in the input line
    menu(WINACTION_RUNANDEDIT, code + " 8");
    EXPECT_EQ(sim->iterUpdate, 8);
    ASSERT_TRUE(wait_slot(THREADSLOT_INPUTLINE));
    EXPECT_EQ(input_line(), "iterupdate 8 ");

    // 42: the name alone runs (showing the setting); the sample arguments wait in the input line
    menu(WINACTION_RUNNAMEANDEDIT, code + " 9");
    EXPECT_EQ(sim->iterUpdate, 8);
    ASSERT_TRUE(wait_slot(THREADSLOT_INPUTLINE));
    EXPECT_EQ(input_line(), "iterupdate 9 ");

    // a code outside the table is an empty line: nothing runs, the window goes on
    menu(WINACTION_RUNCOMMAND, "999 1");
    EXPECT_EQ(sim->iterUpdate, 8);
    EXPECT_EQ(count("Busy"), 0);
}

TEST_F(WindowInputTest, TypedLinesAndWheelTurnsRunOnTheCommandSlot)
{
    enter("iterupdate 5");
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMAND));
    EXPECT_EQ(sim->iterUpdate, 5);
    EXPECT_EQ(input_line(), "");

    // a wheel turn in the mesh window refreshes the screen through its command
    display->next = InputOutcome();
    display->next->codes = {OUTCOME_UPDATEVALUES};
    sim->ProcessWindowInput(WINACTION_WHEEL, INT2(5, 5), "");
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMAND));
    EXPECT_EQ(count("ERROR"), 0) << out.str();
}

TEST_F(WindowInputTest, ABusyCommandSlotIsReportedAndDoesNotJoinLaterLines)
{
    const std::string code = std::to_string(CMDCODE_ITERUPDATE);
    {
        // a command that cannot finish while the test holds the command mutex
        std::unique_lock<std::mutex> command(sim->commandMutex);
        enter("iterupdate 11");
        ASSERT_TRUE(sim->is_thread_running(THREADSLOT_COMMAND));

        // a second typed line, a dropped file and a menu command find the slot busy
        enter("iterupdate 12");
        sim->ProcessWindowInput(WINACTION_DROPFILE, INT2(), "file.tvm");
        menu(WINACTION_RUNCOMMAND, code + " 13");
        // a click is dropped without a word
        display->next = InputOutcome();
        display->next->codes = {OUTCOME_FOCUSMESH};
        display->next->text = "permalloy";
        sim->ProcessWindowInput(WINACTION_LEFTDOWN, INT2(1, 1), "");
    }
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMAND));
    EXPECT_EQ(sim->iterUpdate, 11);
    EXPECT_EQ(count("ERROR : Busy... please wait."), 3) << out.str();

    // The refused menu launch must not leave its join request behind: the next typed line runs
    // detached, so the window returns while the test still holds the command mutex.
    {
        std::unique_lock<std::mutex> command(sim->commandMutex);
        auto typed = std::async(std::launch::async, [this] { enter("iterupdate 14"); });
        const bool returned = typed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        command.unlock();
        typed.wait();
        EXPECT_TRUE(returned) << "the typed line was joined";
    }
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMAND));
    EXPECT_EQ(sim->iterUpdate, 14);
}

TEST(WindowedConsole, ATypedLineRunsAndStaysAsItsEcho)
{
    const fs::path dir = FreshTestFolder("window_console");
    TestUserFolders folders(dir);
    Simulation::displayFactory = [] { return std::make_unique<WindowDisplay>(std::make_unique<RecordingGraphics>()); };
    auto sim = std::make_unique<Simulation>();
    Simulation::displayFactory = nullptr;
    auto* display = dynamic_cast<WindowDisplay*>(sim->TD.get());
    ASSERT_NE(display, nullptr);
    SimulationSharedData::directory = dir.string() + "/";

    for (char c : std::string("iterupdate 5")) sim->ProcessWindowInput(WINACTION_CHAR, INT2(), std::string(1, c));
    EXPECT_EQ(display->GetInputLineText(), "iterupdate 5");
    sim->ProcessWindowInput(WINACTION_ENTER, INT2(), "");
    for (int i = 0; i < 60000 && sim->is_thread_running(THREADSLOT_COMMAND); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sim->iterUpdate, 5);
    {
        std::lock_guard<std::mutex> lock(display->displayMutex);
        const TextLineStore& lines = display->Console().store;
        EXPECT_EQ(lines.lines[lines.last() - 1].get_text(), "iterupdate 5");
        EXPECT_TRUE(lines.lines[lines.last()].is_empty());
    }
    sim.reset();
    fs::remove_all(dir);
}

namespace {

TEST_F(WindowInputTest, FocusCommandsMoveTheCameraOnlyToANewFocus)
{
    sim->ExecuteCommand("addmesh m2 0 0 0 20e-9 40e-9 10e-9");
    sim->ExecuteCommand("meshfocus m2");
    TavikGraphics& g = *display->pTG;
    PhysQRep& rep = display->MeshWindow().physQRep;
    EXPECT_TRUE(rep.focusRect == sim->SMesh.GetMesh(sim->SMesh.size() - 1)->meshRect);
    // the view centres the focused mesh in the lower four fifths of the window
    EXPECT_EQ(g.view_shiftX, g.wndWidth() / 2.0f);
    EXPECT_EQ(g.view_shiftY, g.wndHeight() * 0.6f);

    // the focused mesh again: the camera stays where it was moved to
    g.SetViewShift(12, 34, 0);
    rep.m_to_l = 7e8;
    sim->ExecuteCommand("meshfocus m2");
    EXPECT_EQ(g.view_shiftX, 12.0f);
    EXPECT_EQ(rep.m_to_l, 7e8);

    // center moves it back to the focused mesh
    sim->ExecuteCommand("center");
    EXPECT_EQ(g.view_shiftX, g.wndWidth() / 2.0f);
    EXPECT_NE(rep.m_to_l, 7e8);

    // keeping the orientation, only the focus and the shift follow the other mesh
    const float fov = g.fovDeg;
    rep.m_to_l = 7e8;
    sim->ExecuteCommand("meshfocus2 " + sim->SMesh.GetMeshName(0));
    EXPECT_TRUE(rep.focusRect == sim->SMesh.GetMesh(0)->meshRect);
    EXPECT_EQ(rep.m_to_l, 7e8);
    EXPECT_EQ(g.fovDeg, fov);
}

// A mesh rectangle changed refits the view to it, as setmesh and center do: the strip's whole
// extent is the focus, the camera where center puts it.
TEST_F(WindowInputTest, MeshRectRefitsTheViewAsCenterDoes)
{
    TavikGraphics& g = *display->pTG;
    PhysQRep& rep = display->MeshWindow().physQRep;
    const std::string name = sim->SMesh.GetMeshName(0);
    g.SetViewShift(12, 34, 0);
    rep.m_to_l = 7e8;
    sim->ExecuteCommand("meshrect " + name + " 0 0 0 500nm 125nm 3nm");
    const Rect strip(DBL3(), DBL3(500e-9, 125e-9, 3e-9));
    ASSERT_TRUE(sim->SMesh.GetMesh(0)->meshRect == strip);
    EXPECT_TRUE(rep.focusRect == strip);
    const double fitted = rep.m_to_l;
    EXPECT_NE(fitted, 7e8);
    EXPECT_EQ(g.view_shiftX, g.wndWidth() / 2.0f);
    EXPECT_EQ(g.view_shiftY, g.wndHeight() * 0.6f);
    sim->ExecuteCommand("center");
    EXPECT_EQ(rep.m_to_l, fitted);
    EXPECT_EQ(g.view_shiftX, g.wndWidth() / 2.0f);

    // a refused rectangle changes neither the mesh nor the view
    rep.m_to_l = 7e8;
    sim->ExecuteCommand("meshrect " + name + " 0 0 0 0 125nm 3nm");
    EXPECT_TRUE(sim->SMesh.GetMesh(0)->meshRect == strip);
    EXPECT_EQ(rep.m_to_l, 7e8);
}

TEST_F(WindowInputTest, DisplayDetailAndCameraCommands)
{
    std::vector<std::string> values;
    TavikMeshWindow& w = display->MeshWindow();
    w.SetDetailLevel(3e-9);
    // below the command's bound: refused, nothing changed
    ASSERT_TRUE(sim->TryRunConsoleLine(">displaydetail 1e-12", &values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NE(values[0].find("ut of bounds"), std::string::npos) << values[0];
    EXPECT_EQ(w.GetDetailLevel(), 3e-9);
    // within it, kept by the window's own limits
    ASSERT_TRUE(sim->TryRunConsoleLine(">displaydetail 1e-9", &values));
    EXPECT_EQ(w.GetDetailLevel(), 1e-9);
    ASSERT_TRUE(sim->TryRunConsoleLine(">displaydetail 5e-11", &values));
    EXPECT_EQ(w.GetDetailLevel(), 1e-10);
    ASSERT_TRUE(sim->TryRunConsoleLine("*displaydetail", &values));
    EXPECT_EQ(values, std::vector<std::string>{"1e-10"});

    ASSERT_TRUE(sim->TryRunConsoleLine(">displayrenderthresholds 5", &values));
    EXPECT_EQ(w.GetRenderThresholds(), VAL3<int>(5, 5, 5));
    ASSERT_TRUE(sim->TryRunConsoleLine(">displayrenderthresholds 1 2 3", &values));
    EXPECT_EQ(w.GetRenderThresholds(), VAL3<int>(1, 2, 3));

    // the camera commands move the camera as the mouse does
    TavikGraphics& g = *display->pTG;
    TavikGraphics expected;
    expected.SetCamera(g.camX, g.camY, g.camZ, g.camUx, g.camUy, g.camUz, g.fovDeg);
    expected.SetViewShift(g.view_shiftX, g.view_shiftY, g.view_shiftZ);
    sim->ExecuteCommand("rotcamaboutorigin 10 0");
    expected.RotateCameraAboutOrigin(10, 0);
    sim->ExecuteCommand("rotcamaboutaxis 0.5");
    expected.RotateCameraAboutAxis(0.5f);
    sim->ExecuteCommand("adjustcamdistance -20");
    expected.AdjustCameraDistance(-20);
    sim->ExecuteCommand("shiftcamorigin 7 -3");
    expected.ShiftCameraOrigin(7, -3, 0);
    for (auto [a, b] : {std::pair{g.camX, expected.camX}, {g.camY, expected.camY}, {g.camZ, expected.camZ}, {g.camUx, expected.camUx},
                        {g.camUy, expected.camUy}, {g.camUz, expected.camUz}, {g.view_shiftX, expected.view_shiftX},
                        {g.view_shiftY, expected.view_shiftY}})
        EXPECT_EQ(a, b);
    EXPECT_NE(g.camX, 0.0f);
}

} // namespace
