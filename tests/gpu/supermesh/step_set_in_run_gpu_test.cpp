// A time step typed during a run (here replayed from the command buffer after every iteration, so
// that it comes between two iterations of every run, on the CPU and on the emulated device):
// - the step held by RK23 and RKDP54 for its judgement at the next step is judged, and undone
//   when rejected, at the length it was taken with, so that the clock never goes back past the
//   state the rows recorded;
// - the length typed is put within the bounds of the step control as at a run's start, for every
//   method the error control sets (RK23, RKDP54, RKF45, ABM); a fixed-step method (RK4) keeps it.
// Every row (one per accepted step) is later than the one before by at most the greatest step,
// and the run ends at the time of its last row; an atomistic mesh, on the same clock, too.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "simulation/commands_run/saved_rows_support.h"

using namespace gpu_simulation_test;
using namespace savedrows;

namespace step_set_in_run_gpu_test {

class StepSetInRun : public GpuSimulation {};

TEST_F(StepSetInRun, TheStepTypedDuringARunKeepsTheClockOnTheStateAndWithinTheBounds)
{
    // the greatest step of the step control set below
    const double dT_max = 2e-14;
    struct Method {
        std::string name, typed_text;
        double typed;
        // the step control sets the step: the length typed is put within its bounds
        bool bounded;
        // an atomistic mesh beside the film, which the same clock and step drive
        bool atomistic;
        // the rows of the 40 iterations at least (the step control rejects a few trials of the
        // film, more of the atomistic mesh at the greatest step)
        size_t rows;
    };
    const Method methods[] = {{"RK23", "1e-12", 1e-12, true, false, 30}, {"RKDP54", "1e-12", 1e-12, true, false, 30},
                              {"RKF45", "1e-12", 1e-12, true, false, 30}, {"ABM", "1e-12", 1e-12, true, false, 30},
                              {"RK4", "1e-13", 1e-13, false, false, 30}, {"RK23", "1e-12", 1e-12, true, true, 15}};
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const Method& method : methods) {
            SCOPED_TRACE(method.name + (method.atomistic ? " with an atomistic mesh" : "") + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh film 0 0 0 40nm 20nm 5nm", "cellsize film 5nm",
                   "setangle 54.7356 45", "setparam film damping 0.1", "setstage Hxyz", "editstagevalue 0 -19576 3422 0",
                   "editstagestop 0 iter 40", "dataprecision 17", "setdata time", "adddata iter", "adddata commbuf",
                   "editdatasave 0 iter 1", "savedatafile rows.txt", "setode LLG " + method.name});
            if (method.atomistic) lines({"addameshcubic am 50nm 0 0 74nm 4nm 4nm", "cellsize am 1nm", "setatomode LLG " + method.name});
            lines({"astepctrl 1e-4 2 1e-15 2e-14", "clearcommbuffer", "buffercommand setdt " + method.typed_text});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;

            const Strings rows = rows_of("rows.txt");
            EXPECT_GE(rows.size(), method.rows) << "steps that did not stand";
            EXPECT_NEAR(sim->SMesh.GetTime(), rows.empty() ? 0.0 : time_of(rows.back()), 1e-6 * dT_max);
            double smallest = HUGE_VAL, largest = 0.0;
            for (size_t i = 1; i < rows.size(); i++) {
                const double step = time_of(rows[i]) - time_of(rows[i - 1]);
                smallest = std::min(smallest, step);
                largest = std::max(largest, step);
                // (the first step is the method's own, before anything was typed)
                if (!method.bounded && i > 1) {
                    EXPECT_NEAR(step, method.typed, 1e-6 * method.typed) << "row " << i;
                }
            }
            if (rows.size() < 2) continue;
            EXPECT_GT(smallest, 0.0) << "a row earlier than the one before";
            if (method.bounded) {
                EXPECT_LE(largest, dT_max * (1 + 1e-9)) << "a step beyond the greatest";
            }
        }
    }
}

} // namespace step_set_in_run_gpu_test
