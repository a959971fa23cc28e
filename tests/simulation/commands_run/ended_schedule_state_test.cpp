// A run on a schedule that has ended is judged on the state as it stands, whatever changed since
// the end: the electrode potential or current of a spin-torque film, the magnetisation under
// steepest descent; and a file saved there judges in a new program as in the one that saved it.
// With nothing changed the run takes no step.

#include "simulation/commands_run/run_command_test_support.h"

using namespace commandtest;

namespace {

const char* const ENDED_NOTICE = "The schedule had already ended";

class EndedScheduleStateTest : public RunCommandTest {
protected:
    void lines(const std::vector<std::string>& list)
    {
        for (const std::string& line : list) ok(line);
    }
    // a run, waited for; the notice of an ended schedule counted
    int ended_notices = 0;
    void run()
    {
        out.str("");
        ok("run");
        // (the run's thread prints the notice as it stops: read once it has ended)
        ASSERT_TRUE(wait_idle());
        ended_notices += count(ENDED_NOTICE);
    }
    // the iteration and the magnetisation as read
    std::string state()
    {
        std::string text = "iteration " + value("showdata iter") + ", M";
        for (const std::string& component : script("*showdata <M>")) text += " " + component;
        return text;
    }
    DBL3 magnetisation()
    {
        const std::vector<std::string> m = script("*showdata <M>");
        return m.size() == 3 ? DBL3(std::stod(m[0]), std::stod(m[1]), std::stod(m[2])) : DBL3();
    }
    // the program ends and a new one starts, in the same folder (with a film of 40 x 20 x 10 nm
    // of 5 nm cells, damping 1, demagnetised, when asked)
    void new_program(bool with_film = false)
    {
        delete sim;
        sim = new Simulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->errorLogFile = (dir / "errorlog.txt").string();
        SimulationSharedData::directory = dir.string() + "/";
        if (!with_film) return;
        lines({"renamemesh permalloy m1", "meshrect 0 0 0 40e-9 20e-9 10e-9", "cellsize 5e-9", "setparam m1 damping 1"});
    }
};

} // namespace

// The spin-transfer torque of the current between the default electrodes turns the film (its
// demagnetising field makes it non-uniform, and a current along a gradient of m moves it); the
// stop on dM/dt holds once it has come to rest in zero field. A potential or current set after
// the end drives another current and moves the film again: the run goes on until the motion is
// below the threshold again, in the program that set it and, from a file saved then, in a new
// one, which reaches the same state. With nothing that moves the film changed, after a file saved
// and loaded in the same or a new program as well, no step.
TEST_F(EndedScheduleStateTest, ADriveSetAfterTheEndMovesTheFilmAgain)
{
    struct Case {
        const char* name;
        std::vector<std::string> change;
        // the state is saved after the change and the run made in a new program
        bool new_program;
        bool moves;
        // set before the first run: the drive of that run
        std::vector<std::string> drive = {};
    };
    const std::string saved = (dir / "driven").string();
    const Case cases[] = {
        {"no change", {}, false, false},
        {"saved and loaded", {"savesim " + saved, "loadsim " + saved}, false, false},
        {"saved, loaded in a new program", {"savesim " + saved}, true, false},
        // the same value again, and a step length, move nothing
        {"the same stage value", {"editstagevalue 0 0 0 0"}, false, false},
        {"setdt", {"setdt 1e-13"}, false, false},
        {"setpotential", {"setpotential 0.05"}, false, true},
        {"setcurrent", {"setcurrent 1e-3"}, false, true},
        {"setpotential, saved, loaded in a new program", {"setpotential 0.05", "savesim " + saved}, true, true},
        // reads of the current and resistance change nothing, at a set potential and at a set current
        {"reads", {"showdata R", "showdata I", "showdata <M>"}, false, false, {"setpotential 0.02"}},
        {"reads at a set current", {"showdata I", "showdata R", "showdata I"}, false, false, {"setcurrent 1e-3"}},
        {"saved at a set current, loaded in a new program", {"showdata I", "savesim " + saved}, true, false, {"setcurrent 1e-3"}},
    };
    std::string moved_by_potential;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_program(true);
        ended_notices = 0;
        lines({"setangle 60 30", "addmodule m1 transport", "setdefaultelectrodes", "setode LLG-STT RK23", "setparam m1 P 0.4",
               "delstage -1", "setstage Hxyz", "editstagevalue 0 0 0 0", "editstagestop 0 dmdt 1e-2", "reset"});
        lines(c.drive);
        run();
        const int end_iteration = iterations();
        ASSERT_GT(end_iteration, 10);
        ASSERT_EQ(ended_notices, 0) << out.str();
        const std::string end = state();
        const DBL3 end_M = magnetisation();
        lines(c.change);
        if (c.new_program) {
            new_program();
            ok("loadsim " + saved);
        }
        ended_notices = 0;
        run();
        if (!c.moves) {
            EXPECT_EQ(ended_notices, 1);
            EXPECT_EQ(state(), end);
            continue;
        }
        EXPECT_EQ(ended_notices, 0);
        EXPECT_GT(iterations(), end_iteration + 1);
        EXPECT_LE(std::stod(value("showdata dmdt")), 1e-2);
        // the current turned the film: it no longer lies where the stop found it
        EXPECT_GT((magnetisation() - end_M).norm(), 1e-3 * end_M.norm()) << state() << " / " << end;
        // the state the run reaches is the one the program that set the potential reaches
        if (std::string(c.change[0]) == "setpotential 0.05") {
            if (moved_by_potential.empty()) moved_by_potential = state();
            else EXPECT_EQ(state(), moved_by_potential);
        }
        // and it has ended now
        ended_notices = 0;
        const std::string moved = state();
        run();
        EXPECT_EQ(ended_notices, 1);
        EXPECT_EQ(state(), moved);
    }
}

// Steepest descent relaxes the film along the field; turned 45 degrees from it after the end, a run
// relaxes it along the field again (a torque stop: sin t <= 1e-3 Ms / H), whether the stop is on
// the torque or on dM/dt; with nothing changed it takes no step.
TEST_F(EndedScheduleStateTest, SteepestDescentRelaxesAStateTurnedAfterTheEnd)
{
    const double H = 40000.0;
    for (const char* stop : {"mxh 1e-3", "dmdt 1e-3"}) {
        for (bool turned : {false, true}) {
            SCOPED_TRACE(std::string(stop) + (turned ? ", turned" : ", no change"));
            lines({"setangle 60 30", "setfield 40000 90 0", "setode LLGStatic SDesc", "delstage -1", "setstage Relax",
                   "editstagestop 0 " + std::string(stop), "reset"});
            run();
            const int end_iteration = iterations();
            ASSERT_GT(end_iteration, 2);
            const std::string end = state();
            if (turned) ok("setangle 90 45");
            ended_notices = 0;
            run();
            if (!turned) {
                EXPECT_EQ(ended_notices, 1);
                EXPECT_EQ(state(), end);
                continue;
            }
            EXPECT_EQ(ended_notices, 0);
            EXPECT_GT(iterations(), end_iteration + 1);
            const DBL3 M = magnetisation();
            const double Ms = M.norm(), sin_t = std::fabs(M.y) / Ms;
            EXPECT_GT(M.x, 0.0);
            if (std::string(stop).rfind("mxh", 0) == 0) EXPECT_LT(sin_t, 1.05e-3 * Ms / H);
            else EXPECT_LT(sin_t, 0.1);
        }
    }
}

// The torque read after the magnetisation was turned is the state's, not the one held from
// before; a file saved then holds what a new program needs: it reads the same torque and its run
// relaxes the state along the field (RK23, dM/dt stop: sin t <= 1e-2 sqrt 2 Ms / H).
TEST_F(EndedScheduleStateTest, AStateTurnedAndSavedReadsAndRunsInANewProgram)
{
    const double H = 40000.0;
    const std::string saved = (dir / "turned").string();
    lines({"setangle 60 30", "setfield 40000 90 0", "setode LLG RK23", "delstage -1", "setstage Relax", "editstagestop 0 dmdt 1e-2",
           "reset"});
    run();
    const int end_iteration = iterations();
    const double relaxed = std::stod(value("showdata mxh"));
    ok("setangle 90 45");
    const std::string turned = value("showdata mxh");
    // a macrospin at 45 degrees from the field: |m x H| / Ms = H sin 45 / Ms
    const double Ms = magnetisation().norm();
    EXPECT_NEAR(std::stod(turned), H / Ms * std::sqrt(0.5), 1e-6);
    EXPECT_GT(std::stod(turned), 2 * relaxed);
    ok("savesim " + saved);
    EXPECT_EQ(value("showdata mxh"), turned);

    new_program();
    ok("loadsim " + saved);
    EXPECT_EQ(value("showdata mxh"), turned);
    ended_notices = 0;
    run();
    EXPECT_EQ(ended_notices, 0);
    EXPECT_GT(iterations(), end_iteration + 1);
    const DBL3 M = magnetisation();
    EXPECT_GT(M.x, 0.0);
    EXPECT_LT(std::fabs(M.y) / M.norm(), 1.05e-2 * std::sqrt(2.0) * Ms / H);
}
