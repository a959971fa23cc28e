// A run on a schedule that has ended, on the (emulated) device and on the CPU beside it: judged on
// the state as it stands after an electrode potential or current was set, after the magnetisation
// was turned under steepest descent, and after a file was loaded in a new program; with nothing
// changed (a loaded file included, an atomistic mesh beside the film) it takes no step.

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

const char* const ENDED_NOTICE = "The schedule had already ended";

class GpuEndedScheduleState : public GpuSimulation {
protected:
    // a run, waited for; whether it said the schedule had ended
    bool ended = false;
    void run()
    {
        ASSERT_EQ(code_of("run"), 0);
        // (the run's thread prints the notice as it stops: read once it has ended)
        wait_for_end();
        ended = out.str().find(ENDED_NOTICE) != std::string::npos;
    }
    int iterations() { return std::stoi(script("*showdata iter")[0]); }
    std::string state()
    {
        std::string text = "iteration " + script("*showdata iter")[0] + ", M";
        for (const std::string& component : script("*showdata <M>")) text += " " + component;
        return text;
    }
    DBL3 magnetisation()
    {
        const Strings m = script("*showdata <M>");
        return m.size() == 3 ? DBL3(std::stod(m[0]), std::stod(m[1]), std::stod(m[2])) : DBL3();
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // the film of 40 x 20 x 10 nm of 5 nm cells, damping 1, demagnetised, on the processor asked
    void film(bool gpu)
    {
        make_simulation();
        lines({"setmesh film 0 0 0 40nm 20nm 10nm", "cellsize film 5nm", "setparam damping 1", "setangle 60 30"});
        if (!sim->SMesh["film"]->IsModuleSet(MOD_DEMAG)) lines({"addmodule film demag"});
        ASSERT_TRUE(sim->SMesh["film"]->IsModuleSet(MOD_DEMAG));
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
    }
};

} // namespace

// The spin-transfer torque of the current between the electrodes turns the non-uniform film until
// the dM/dt stop holds in zero field. A potential or current set after the end moves it again, and
// the run goes on until the stop holds again; unchanged, saved and loaded in a new program, no step.
TEST_F(GpuEndedScheduleState, ADriveSetAfterTheEndMovesTheFilmAgain)
{
    struct Case {
        const char* change;
        bool moves;
    };
    const Case cases[] = {{"", false}, {"(new program)", false}, {"setpotential 0.05", true}, {"setcurrent 1e-3", true}};
    for (bool gpu : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.change) + (gpu ? ", device" : ", CPU"));
            film(gpu);
            lines({"addmodule film transport", "setdefaultelectrodes", "setode LLG-STT RK23", "setparam P 0.4", "setstage Hxyz",
                   "editstagevalue 0 0 0 0", "editstagestop 0 dmdt 1e-2"});
            run();
            const int end_iteration = iterations();
            ASSERT_GT(end_iteration, 10);
            const std::string end = state();
            const DBL3 end_M = magnetisation();
            if (std::string(c.change) == "(new program)") {
                lines({"savesim " + file("driven")});
                make_simulation();
                lines({"loadsim " + file("driven")});
                ASSERT_EQ(sim->cudaEnabled, gpu);
            }
            else if (*c.change) lines({c.change});
            run();
            if (!c.moves) {
                EXPECT_TRUE(ended);
                EXPECT_EQ(state(), end);
                continue;
            }
            EXPECT_FALSE(ended);
            EXPECT_GT(iterations(), end_iteration + 1);
            EXPECT_GT((magnetisation() - end_M).norm(), 1e-3 * end_M.norm());
            EXPECT_LE(std::stod(script("*showdata dmdt")[0]), 1e-2);
        }
    }
}

// Steepest descent relaxes the film along the field; turned 45 degrees from it after the end, a run
// relaxes it along the field again (the torque stop: sin t <= 1e-3 Ms / H); with nothing changed,
// and in a new program from a file saved at the end, no step.
TEST_F(GpuEndedScheduleState, SteepestDescentRelaxesAStateTurnedAfterTheEnd)
{
    const double H = 40000.0;
    for (bool gpu : {true, false}) {
        for (const char* change : {"", "(new program)", "setangle 90 45"}) {
            SCOPED_TRACE(std::string(change) + (gpu ? ", device" : ", CPU"));
            film(gpu);
            lines({"setfield 40000 90 0", "setode LLGStatic SDesc", "setstage Relax", "editstagestop 0 mxh 1e-3"});
            run();
            const int end_iteration = iterations();
            ASSERT_GT(end_iteration, 2);
            const std::string end = state();
            if (std::string(change) == "(new program)") {
                lines({"savesim " + file("relaxed")});
                make_simulation();
                lines({"loadsim " + file("relaxed")});
            }
            else if (*change) lines({change});
            run();
            if (!*change || *change == '(') {
                EXPECT_TRUE(ended);
                EXPECT_EQ(state(), end);
                continue;
            }
            EXPECT_FALSE(ended);
            EXPECT_GT(iterations(), end_iteration + 1);
            const DBL3 M = magnetisation();
            EXPECT_GT(M.x, 0.0);
            EXPECT_LT(std::fabs(M.y) / M.norm(), 1.05e-3 * M.norm() / H);
        }
    }
}

// An atomistic mesh beside the film, on one clock with it: a file saved at the end of a dM/dt
// stop and loaded in a new program takes no step.
TEST_F(GpuEndedScheduleState, AFileWithAnAtomisticMeshLoadedAtTheEndTakesNoStep)
{
    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "device" : "CPU");
        film(gpu);
        lines({"addameshcubic am 50nm 0 0 74nm 4nm 4nm", "cellsize am 1nm", "setode LLG RK23", "setatomode LLG RK23", "setstage Hxyz",
               "editstagevalue 0 0 0 0", "editstagestop 0 dmdt 1e-2"});
        run();
        ASSERT_GT(iterations(), 2);
        const std::string end = state();
        lines({"savesim " + file("atomistic")});
        make_simulation();
        lines({"loadsim " + file("atomistic")});
        run();
        EXPECT_TRUE(ended);
        EXPECT_EQ(state(), end);
    }
}

// A switch of processor after the end changes nothing the motion depends on: the run after it
// takes no step, on either processor, an atomistic mesh beside the film or not; a switch with the
// film turned before it relaxes the film again.
TEST_F(GpuEndedScheduleState, AProcessorSwitchAfterTheEndTakesNoStep)
{
    for (bool atomistic : {false, true}) {
        for (bool gpu : {true, false}) {
            for (bool turned : {false, true}) {
                SCOPED_TRACE(std::string(atomistic ? "with an atomistic mesh, " : "") + (gpu ? "from the device" : "from the CPU") +
                             (turned ? ", turned" : ""));
                film(gpu);
                if (atomistic) lines({"addameshcubic am 50nm 0 0 74nm 4nm 4nm", "cellsize am 1nm", "setatomode LLG RK23"});
                lines({"setode LLG RK23", "setstage Hxyz", "editstagevalue 0 0 0 0", "editstagestop 0 dmdt 1e-2"});
                run();
                const int end_iteration = iterations();
                ASSERT_GT(end_iteration, 2);
                const DBL3 end_M = magnetisation();
                if (turned) lines({"setangle film 90 45"});
                ASSERT_EQ(script(gpu ? "*cuda 0" : "*cuda 1"), Strings({gpu ? "0" : "1"}));
                run();
                if (turned) {
                    EXPECT_FALSE(ended);
                    EXPECT_GT(iterations(), end_iteration + 1);
                    EXPECT_LE(std::stod(script("*showdata dmdt")[0]), 1e-2);
                    continue;
                }
                // (the magnetisation as the other processor holds it: in its own precision)
                EXPECT_TRUE(ended);
                EXPECT_EQ(iterations(), end_iteration);
                EXPECT_LT((magnetisation() - end_M).norm(), 1e-6 * end_M.norm());
                // and back
                ASSERT_EQ(script(gpu ? "*cuda 1" : "*cuda 0"), Strings({gpu ? "1" : "0"}));
                run();
                EXPECT_TRUE(ended);
                EXPECT_EQ(iterations(), end_iteration);
                EXPECT_LT((magnetisation() - end_M).norm(), 1e-6 * end_M.norm());
            }
        }
    }
}

// A file of an older build holds no monitors measured at rest (the lines of the three values
// left out of a saved file): loaded in a new program, its state is judged as it stands against the
// monitors saved with it. Saved at the end, the run takes no step; turned before it was saved, the
// run relaxes it.
TEST_F(GpuEndedScheduleState, AnOlderFileIsJudgedOnTheStateAsItStands)
{
    for (bool gpu : {true, false}) {
        for (bool turned : {false, true}) {
            SCOPED_TRACE(std::string(gpu ? "device" : "CPU") + (turned ? ", turned" : ""));
            film(gpu);
            lines({"setode LLG RK23", "setstage Relax", "editstagestop 0 dmdt 1e-2"});
            run();
            const int end_iteration = iterations();
            ASSERT_GT(end_iteration, 2);
            if (turned) lines({"setangle 90 45"});
            const std::string end = state();
            lines({"savesim " + file("older")});
            // the file as an older build wrote it: without the monitors measured at rest
            const std::filesystem::path path = file("older") + ".tvm";
            std::string text, line, kept;
            {
                std::ifstream is(path, std::ios::binary);
                ASSERT_TRUE(is.good());
                text.assign(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
            }
            std::istringstream lines_in(text);
            int skip = 0, dropped = 0;
            while (std::getline(lines_in, line)) {
                if (skip > 0) {
                    skip--;
                    continue;
                }
                if (line == "mxh_at_rest" || line == "dmdt_at_rest" || line == "dT_at_rest") {
                    skip = 1;
                    dropped++;
                    continue;
                }
                kept += line + "\n";
            }
            ASSERT_EQ(dropped, 3);
            {
                std::ofstream os(path, std::ios::binary | std::ios::trunc);
                os << kept;
            }
            make_simulation();
            lines({"loadsim " + file("older")});
            run();
            if (!turned) {
                EXPECT_TRUE(ended);
                EXPECT_EQ(state(), end);
                continue;
            }
            EXPECT_FALSE(ended);
            EXPECT_GT(iterations(), end_iteration + 1);
            EXPECT_LE(std::stod(script("*showdata dmdt")[0]), 1e-2);
            const DBL3 M = magnetisation();
            EXPECT_GT(M.x / M.norm(), 0.9);
        }
    }
}

// A field set between runs on the device: RKF45 relaxes the film again in as many steps (within a
// tenth) as with the method set again after the field, on the device as on the CPU.
TEST_F(GpuEndedScheduleState, AFieldSetBetweenRunsKeepsTheStepOnTheDevice)
{
    int taken[2] = {0, 0};
    for (int fresh : {0, 1}) {
        film(true);
        lines({"setode LLG RKF45", "setstage Relax", "editstagestop 0 dmdt 1e-2"});
        run();
        const int end_iteration = iterations();
        ASSERT_GT(end_iteration, 2);
        lines({"setfield film 20000 90 90"});
        if (fresh) lines({"setode LLG RKF45"});
        run();
        taken[fresh] = iterations() - end_iteration;
        EXPECT_GT(std::stod(script("*showdata dt")[0]), 1e-13);
    }
    EXPECT_GT(taken[1], 5);
    EXPECT_LE(std::abs(taken[0] - taken[1]), taken[1] / 10 + 2) << taken[0] << " against " << taken[1];
}
