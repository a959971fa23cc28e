// The data rows of a run on the (emulated) device lie on its trajectory at accepted steps: RK23
// and RKDP54 judge a step at the first sub-step of the next one, and a row (or the stage's stop)
// waits for that judgement; the "time" save condition saves one row at the first iteration at or
// after each multiple of its interval.

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "simulation/commands_run/saved_rows_support.h"

using namespace gpu_simulation_test;
using namespace savedrows;

namespace saved_rows_gpu_test {

class GpuSavedRows : public GpuSimulation {
protected:
    // the rows of a run from the start of the schedule with the save condition, written to the
    // file (the start lines set the magnetisation and, with the method, the first time step)
    Strings run_rows(const Strings& start, const std::string& save, const std::string& file)
    {
        Strings rows;
        lines(start);
        lines({"editdatasave 0 " + save, "savedatafile " + file, "reset", "run"});
        // (a guard against a hang, not a timing assumption)
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the run did not end";
                sim->StopSimulation();
                return rows;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::ifstream is(dir / file);
        for (std::string line; std::getline(is, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) rows.push_back(line);
        return rows;
    }
};

TEST_F(GpuSavedRows, MethodsJudgingAtTheNextStepRecordOnlyAcceptedSteps)
{
#if defined(__SANITIZE_THREAD__)
    // four runs of hundreds of steps, minutes long when every fiber switch of the emulated device
    // is announced to the thread sanitizer; the device solvers' own tests run under it
    GTEST_SKIP() << "the saved-row runs do not run under the thread sanitizer";
#endif
    // a domain wall in a fine film in a field: the steps grow until some are rejected
    lines({"cuda 1", "setmesh film 0 0 0 200nm 50nm 3nm", "cellsize 2nm 2nm 3nm", "delmodule film demag",
           "setparam film damping 0.02", "setstage Hxyz", "editstagevalue 0 -19576A/m 3422A/m 0A/m",
           "editstagestop 0 time 100 ps", "dataprecision 17", "setdata time", "adddata iter", "adddata <M>"});
    ASSERT_TRUE(sim->cudaEnabled);
    for (const std::string method : {"RKDP54", "RK23"}) {
        const Strings start = {"setangle 90 0", "dwall x y 20nm 100nm", "setode LLG " + method};
        const Strings every = run_rows(start, "iter 1", "every.txt");
        const int steps = sim->SMesh.GetIteration();
        ASSERT_GE(every.size(), 2u) << method;
        // rejected steps count as iterations: fewer rows than iterations, one per accepted state
        EXPECT_LT(every.size(), (size_t)steps + 1) << method;
        for (size_t i = 1; i < every.size(); i++) {
            EXPECT_LT(time_of(every[i - 1]), time_of(every[i])) << method << ", row " << i;
        }

        // One row at the first iteration at or after each 5 ps up to 100 ps. (Two runs on the
        // device part after some steps, since the order in which its error sums add up varies:
        // the rows are held against the multiples, not against the rows of the run above.)
        const Strings timed = run_rows(start, "time 5 ps", "timed.txt");
        ASSERT_EQ(timed.size(), 21u) << method;
        for (size_t k = 0; k < timed.size(); k++) {
            EXPECT_EQ(std::floor(time_of(timed[k]) / 5e-12 + 1e-4), (double)k) << method << ", row " << k;
        }
    }
}

// A stage with a time stop lasts its stop time whatever the method, on the CPU and on the device:
// the step that would end past the stop is cut to end on it, the next stage starts from there, and
// the steps after it take their length again (a fixed step keeps the one set). The state at each
// stage end is that of RK4 at a small step at the same time; a field sequence keeps its period.
TEST_F(GpuSavedRows, EveryStageWithATimeStopEndsOnItsStopTime)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the schedule runs do not run under the thread sanitizer";
#endif
    const double stops[] = {0.73e-12, 0.505e-12, 0.3e-12};
    const Strings film = {"setmesh film 0 0 0 20nm 10nm 5nm", "cellsize film 5nm", "delmodule film demag",
                          "setparam film damping 0.1", "setstage Hxyz", "editstagevalue 0 -19576 3422 0",
                          "editstagestop 0 time 0.73ps", "addstage Relax", "editstagestop 1 time 0.505ps",
                          "addstage Hxyz", "editstagevalue 2 0 20000 0", "editstagestop 2 time 0.3ps",
                          "editdatasave -1 stage", "dataprecision 17", "setdata time", "adddata stime",
                          "adddata iter", "adddata <M>"};
    // the rows at the stage ends: time, stage time, iteration, <M>
    auto schedule = [&](bool gpu, const std::string& method, const std::string& dT) {
        lines({"cuda " + std::to_string(gpu ? 1 : 0), "setode LLG " + method});
        if (!dT.empty()) lines({"setdt " + dT});
        lines({"setangle 54.7356 45", "savedatafile rows.txt", "reset", "run"});
        wait_for_end();
        std::vector<std::vector<double>> rows;
        for (const std::string& row : rows_of("rows.txt")) {
            std::istringstream is(row);
            std::vector<double> v(6);
            for (double& x : v) is >> x;
            rows.push_back(v);
        }
        return rows;
    };
    struct Method {
        std::string name, dT;
        int steps;  // 0: the method's own count
    } methods[] = {{"RK4", "5e-15", 307}, {"RK4", "3e-14", 52}, {"AHeun", "", 0}, {"ABM", "", 0},
                   {"RK23", "", 0},      {"RKF45", "", 0},     {"RKDP54", "", 0}};
    for (int gpu = 0; gpu < 2; gpu++) {
        lines(film);
        const auto reference = schedule(gpu, "RK4", "1e-15");
        ASSERT_EQ(reference.size(), 3u);
        for (const Method& m : methods) {
            SCOPED_TRACE(m.name + " " + m.dT + (gpu ? ", device" : ", CPU"));
            const auto rows = schedule(gpu, m.name, m.dT);
            ASSERT_EQ(rows.size(), 3u);
            double end = 0.0;
            for (int k = 0; k < 3; k++) {
                end += stops[k];
                EXPECT_NEAR(rows[k][1], stops[k], 1e-9 * stops[k]) << "stage " << k;
                EXPECT_NEAR(rows[k][0], end, 1e-9 * end) << "stage " << k;
                for (int c = 3; c < 6; c++) EXPECT_NEAR(rows[k][c], reference[k][c], 5e-5 * Ms_permalloy) << "stage " << k;
            }
            if (m.steps) {
                EXPECT_EQ(rows[2][2], m.steps);
                EXPECT_EQ(sim->SMesh.GetTimeStep(), std::stod(m.dT));
            }
        }
        // a field sequence of 1 ps steps: a row at every whole picosecond
        for (const std::string method : {"RKF45", "RKDP54"}) {
            SCOPED_TRACE(method + (gpu ? ", device" : ", CPU"));
            lines({"setstage film Hfmr", "editstagevalue 0 0 1e5 0; 1e4 0 0; 4; 2", "editstagestop 0 time 1ps",
                   "editdatasave 0 step", "setdata time"});
            lines({"cuda " + std::to_string(gpu ? 1 : 0), "setode LLG " + method, "setangle 54.7356 45", "savedatafile fmr.txt",
                   "reset", "run"});
            wait_for_end();
            const Strings rows = rows_of("fmr.txt");
            ASSERT_EQ(rows.size(), 9u);
            for (size_t k = 0; k < rows.size(); k++) EXPECT_NEAR(time_of(rows[k]), (k + 1) * 1e-12, 1e-21) << "row " << k;
        }
    }
}

} // namespace saved_rows_gpu_test
