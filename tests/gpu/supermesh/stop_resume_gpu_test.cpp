// A run stopped and run again goes on as one that had not stopped, on the CPU and on the
// (emulated) device: its data rows are those of the run without stops, each later in time than
// the row before (a step of RK23 or RKDP54 that the judgement at the stop rejects puts back a
// state the run had recorded already), and what is read after such a stop (the energy, the
// torque) is that of the state that stands, before and after "computefields".

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "simulation/commands_run/saved_rows_support.h"

using namespace gpu_simulation_test;
using namespace savedrows;

namespace stop_resume_gpu_test {

class StopAndResume : public GpuSimulation {
protected:
    // the stage's stop condition holds (the last run ended with the schedule)
    bool schedule_ended(const std::string& stop)
    {
        if (stop.rfind("iter ", 0) == 0) return sim->SMesh.GetStageIteration() >= std::stoi(stop.substr(5));
        return 60e-12 - sim->SMesh.GetStageTime() < 0.01 * sim->SMesh.GetTimeStep();
    }
};

// the rows without their last column (the command buffer's)
Strings without_last_column(Strings rows)
{
    for (std::string& row : rows) row = row.substr(0, row.rfind('\t'));
    return rows;
}

// the numbers of a data row (time, iteration, <M>)
std::vector<double> numbers_of(const std::string& row)
{
    std::vector<double> v;
    size_t at = 0;
    while (at < row.size()) {
        size_t used = 0;
        v.push_back(std::stod(row.substr(at), &used));
        at += used;
        while (at < row.size() && (row[at] == '\t' || row[at] == ' ')) at++;
    }
    return v;
}

// The rows of a film in a field with a stop after every row (a buffered "stop" replayed after each
// iteration that saved one), and with stops typed now and then during the runs, against those of
// the run without stops: no row whose time is not later than the row before, and the same rows
// (on the CPU the same numbers; on the device, whose sums add up in an order that varies from run
// to run, the rows within the float precision over the few steps a row lies apart).
TEST_F(StopAndResume, ARunStoppedAndRunAgainWritesTheRowsOfOneWithoutStops)
{
#if defined(__SANITIZE_THREAD__)
    // dozens of runs started on the emulated device, minutes long when every fiber switch is
    // announced to the thread sanitizer; the device solvers' own tests run under it
    GTEST_SKIP() << "the stop-and-run sequences do not run under the thread sanitizer";
#endif
    const Strings film = {"setmesh film 0 0 0 200nm 50nm 3nm", "cellsize film 5nm 5nm 3nm", "setangle 54.7356 45",
                          "setparam film damping 0.5", "setstage Hxyz", "editstagevalue 0 -19576 3422 0", "dataprecision 17",
                          "setdata time", "adddata iter", "adddata <M> film", "adddata commbuf"};
    // the method, its equation, the stage's stop and its save condition
    struct Method {
        std::string name, equation, stop, save;
    };
    const Method methods[] = {{"RK23", "LLG", "time 60ps", "iter 1"},  {"RKDP54", "LLG", "time 60ps", "iter 1"},
                              {"RKF45", "LLG", "time 60ps", "iter 1"}, {"ABM", "LLG", "time 60ps", "iter 1"},
                              {"SDesc", "LLGStatic", "iter 30", "iter 1"}, {"RK23", "LLG", "time 60ps", "time 1ps"},
                              {"RKDP54", "LLG", "time 60ps", "iter 2"}};
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const Method& method : methods) {
            SCOPED_TRACE(method.name + ", rows at " + method.save + (gpu ? ", device" : ", CPU"));
            auto start = [&](const std::string& file) {
                make_simulation();
                lines({std::string("cuda ") + (gpu ? "1" : "0")});
                lines(film);
                lines({"clearcommbuffer", "setode " + method.equation + " " + method.name, "editstagestop 0 " + method.stop,
                       "editdatasave 0 " + method.save, "savedatafile " + file});
            };
            start("whole.txt");
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            const Strings whole = without_last_column(rows_of("whole.txt"));
            ASSERT_GE(whole.size(), 10u);

            // stops after every row, then stops typed after a few iterations of each run
            for (int typed = 0; typed < 2; typed++) {
                SCOPED_TRACE(typed ? "stops typed during the runs" : "a buffered stop after every row");
                start("stopped.txt");
                if (!typed) lines({"buffercommand stop"});
                int runs = 0;
                while (!schedule_ended(method.stop) && runs < 400) {
                    const int from = sim->SMesh.GetIteration();
                    ASSERT_EQ(code_of("run"), 0);
                    if (typed) {
                        // stopped after 1 to 4 iterations (or at the end of the schedule); the
                        // iteration count is read while the run goes on, as the display reads it
                        while (running() && sim->SMesh.GetIteration() < from + 1 + runs % 4)
                            std::this_thread::sleep_for(std::chrono::microseconds(50));
                        ASSERT_EQ(code_of("stop"), 0);
                    }
                    wait_for_end();
                    if (HasFatalFailure()) return;
                    runs++;
                }
                const Strings stopped = without_last_column(rows_of("stopped.txt"));
                std::printf("%s, rows at %s, %s, %s: %d runs, %zu rows (%zu without stops)\n", method.name.c_str(),
                            method.save.c_str(), gpu ? "device" : "CPU", typed ? "stops typed" : "stop after every row", runs, stopped.size(),
                            whole.size());
                for (size_t i = 1; i < stopped.size(); i++)
                    EXPECT_LT(time_of(stopped[i - 1]), time_of(stopped[i])) << "row " << i << ": " << stopped[i];
                if (!gpu) {
                    EXPECT_EQ(stopped, whole);
                    continue;
                }
                // the device: the same number of rows, each near the row of the run without stops
                ASSERT_EQ(stopped.size(), whole.size());
                for (size_t i = 0; i < whole.size(); i++) {
                    const std::vector<double> a = numbers_of(stopped[i]), b = numbers_of(whole[i]);
                    ASSERT_EQ(a.size(), b.size()) << stopped[i];
                    EXPECT_NEAR(a[0], b[0], 1e-3 * b[0] + 1e-18) << "row " << i;
                    for (size_t c = 2; c < 5 && c < a.size(); c++)
                        EXPECT_NEAR(a[c], b[c], 1e-3 * Ms_permalloy) << "row " << i << ", column " << c;
                }
            }
        }
    }
}

// A first trial of 100 fs on a random film of 0.5 nm cells, held for its judgement when the run is
// stopped after its first iteration, is rejected at the stop: the energy then read is that of the
// film as it stands (as a new program that loads it computes it), not the rejected trial's, before
// and after "computefields", and the solver rests as after a completed step.
TEST_F(StopAndResume, TheEnergyAfterAStopThatRejectsTheHeldStepIsThatOfTheStateThatStands)
{
    for (const std::string method : {"RK23", "RKDP54"}) {
        for (int gpu = 0; gpu < 2; gpu++) {
            SCOPED_TRACE(method + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh m 0 0 0 16nm 16nm 0.5nm", "cellsize m 0.5nm", "random m 7",
                   "setode LLG " + method, "setdt 100fs", "editstagestop 0 time 1e-9", "setdata iter", "adddata mxh", "adddata commbuf",
                   "editdatasave 0 iter 1", "buffercommand stop"});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            ASSERT_LT(sim->SMesh.GetTime(), 50e-15) << "a trial of 100 fs stood";
            EXPECT_TRUE(sim->SMesh.IsTimeStepComplete());
            const double at_stop = sim->SMesh.GetTotalEnergyDensity();
            // (the torque as a read finds it, without asking for it at the next step; the rows ask
            // for it at every step)
            const double mxh_at_stop = sim->SMesh.odeSolver.mxh;
            ASSERT_EQ(code_of("computefields"), 0);
            const double computed = sim->SMesh.GetTotalEnergyDensity();
            ASSERT_EQ(code_of("savesim " + (dir / "stood").string()), 0);
            // the step taken again measures the torque of the state that stood afresh
            run(gpu, 1);
            if (HasFatalFailure()) return;
            EXPECT_GT(mxh_at_stop, 0.0);
            EXPECT_NEAR(mxh_at_stop, sim->SMesh.odeSolver.mxh, 1e-6 * sim->SMesh.odeSolver.mxh) << "the torque read at the stop";

            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "loadsim " + (dir / "stood").string(),
                   std::string("cuda ") + (gpu ? "1" : "0"), "computefields"});
            const double fresh = sim->SMesh.GetTotalEnergyDensity();
            std::printf("%s, %s: energy at the stop %.9g, after computefields %.9g, a new program's %.9g J/m3\n",
                        method.c_str(), gpu ? "device" : "CPU", at_stop, computed, fresh);
            EXPECT_NEAR(at_stop, fresh, 1e-6 * std::fabs(fresh));
            EXPECT_NEAR(computed, fresh, 1e-6 * std::fabs(fresh));
        }
    }
}

// A run that stops itself (the end of its schedule, a data file it cannot write) while a command
// holds the mutex leaves the stop no chance to judge its last step: the step stays held, as one
// step taken alone leaves it here (a first trial of 100 fs, far too large, on a random film). A
// line that changes the set-up then judges it first, as every stop does: the trial is rejected and
// the film stands at its start, instead of letting the change start the method afresh from the
// trial.
TEST_F(StopAndResume, AChangeAfterARunThatStoppedItselfJudgesTheStepItLeftHeld)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        const std::string other = gpu ? "cuda 0" : "cuda 1";
        for (const std::string change : {"setode LLG RK23", "addmodule m aniuni", other.c_str()}) {
            SCOPED_TRACE(change + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh m 0 0 0 16nm 16nm 0.5nm", "cellsize m 0.5nm", "random m 7",
                   "setode LLG RK23", "setdt 100fs"});
            run(gpu, 1);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(sim->SMesh.odeSolver.StepAwaitsJudgement());
            ASSERT_NEAR(sim->SMesh.GetTime(), 100e-15, 1e-20);
            ASSERT_EQ(code_of(change), 0);
            EXPECT_LT(sim->SMesh.GetTime(), 50e-15) << "the trial stood";
            EXPECT_FALSE(sim->SMesh.odeSolver.StepAwaitsJudgement());
            EXPECT_TRUE(sim->SMesh.IsTimeStepComplete());
        }
    }
}

} // namespace stop_resume_gpu_test
