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

} // namespace saved_rows_gpu_test
