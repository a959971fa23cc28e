// Steps of the adaptive methods that stay right on the (emulated) device as on the CPU:
// - a first trial far outside the stability region of its method, whose single-precision stages
//   leave the float range where the CPU's double ones stay finite, is rejected and taken again
//   smaller, as the CPU rejects it for its error; the run goes on to its stop time; with the
//   demagnetising speed-up the field the CPU stored at that trial leaves its store, and the device
//   stays on the CPU's trajectory;
// - RK23 and RKDP54 judge a step at the first sub-step of the next one: a magnetisation set after
//   a run ended by "stop" (or between two iterations) has the held step judged first, at the
//   state it reached, and is not judged against it, so that the next run goes on from the state
//   the user set: later in time when the step stood, from the step's start when it was a trial
//   too large;
// - ABM's start-up step is judged as the steps after it: from a first step far too large the run
//   follows the trajectory of a fine fixed-step RK4.

#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trajectory_support.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace held_step_gpu_test {

class StepsThatStayRight : public GpuSimulation {
protected:
    // the direction of every non-empty cell of a mesh, read back from the device when it is there
    std::vector<DBL3> directions(const std::string& name)
    {
        std::vector<DBL3> d;
        auto add = [&](const VEC_VC<DBL3>& M) {
            for (std::size_t i = 0; i < M.linear_size(); i++)
                if (M[i].norm() > 0) d.push_back(M[i] / M[i].norm());
        };
        MeshBase* base = sim->SMesh[name];
        if (auto* micro = dynamic_cast<Mesh*>(base)) {
            EXPECT_FALSE(micro->copy_twin_arrays_to_cpu());
            add(micro->M);
        }
        else if (auto* atoms = dynamic_cast<Atom_Mesh_Cubic*>(base)) {
            EXPECT_FALSE(atoms->copy_twin_arrays_to_cpu());
            add(atoms->M1);
        }
        return d;
    }

    // the average direction of the moments of a mesh (each cell's magnetisation over its own
    // length)
    DBL3 average_direction(const std::string& name)
    {
        const std::vector<DBL3> d = directions(name);
        DBL3 sum;
        for (const DBL3& u : d) sum += u;
        return d.empty() ? DBL3() : sum / d.size();
    }

    // The cells' directions of a fine fixed-step RK4 run on the CPU (steps of at most dt_max),
    // with the stage's data rows off: from the set-up built by the lines to time t_set, where the
    // lines of then are applied, and on to time t.
    std::vector<DBL3> rk4_reference(const Strings& build, const std::string& name, double t, double dt_max,
                                    double t_set = 0.0, const Strings& then = {})
    {
        make_simulation();
        lines({"cuda 0"});
        lines(build);
        lines({"setode LLG RK4", "editdatasave 0 none"});
        int iterations = 0;
        auto run_to = [&](double t_end) {
            const double span = t_end - sim->SMesh.GetTime();
            if (!(span > 0.0)) return;
            const int n = static_cast<int>(std::ceil(span / dt_max));
            char dt[40];
            std::snprintf(dt, sizeof dt, "%.17g", span / n);
            iterations += n;
            lines({std::string("setdt ") + dt, "editstagestop 0 iter " + std::to_string(iterations)});
            EXPECT_EQ(code_of("run"), 0);
            wait_for_end();
            EXPECT_NEAR(sim->SMesh.GetTime(), t_end, 1e-6 * t_end);
        };
        run_to(t_set);
        lines(then);
        run_to(t);
        return directions(name);
    }
};

// the largest difference of two sets of cell directions, and that of their averages
struct Apart {
    double cell = 0.0, average = 0.0;
};

Apart apart(const std::vector<DBL3>& a, const std::vector<DBL3>& b)
{
    Apart r;
    DBL3 sa, sb;
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++) {
        r.cell = std::max(r.cell, (a[i] - b[i]).norm());
        sa += a[i];
        sb += b[i];
    }
    if (!a.empty()) r.average = (sa - sb).norm() / a.size();
    return r;
}

struct FirstStepCase {
    const char* what;
    Strings build;
    // the stop time of the stage (s)
    double stop;
    // the first step set after the method (empty: the method's own)
    std::string first_step;
};

// a row of the data file: time and <M>
struct Row {
    double t;
    DBL3 M;
};

std::vector<Row> read_rows(const std::filesystem::path& file)
{
    std::vector<Row> rows;
    std::ifstream is(file);
    for (std::string line; std::getline(is, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::istringstream fields(line);
        Row r;
        fields >> r.t >> r.M.x >> r.M.y >> r.M.z;
        rows.push_back(r);
    }
    return rows;
}

// the value of the rows at time t, quadratic through the three rows nearest it
DBL3 at_time(const std::vector<Row>& rows, double t) { return quadratic_at(rows, t, &Row::M); }

// From the default first step (500 fs for the methods of order 4 and 5) on a half-turned
// atomistic mesh of 0.5 nm cells, and from 100 fs on a random film of 0.5 nm cells, the first
// trials are far outside the stability region: rejected on the CPU for their error, and on the
// device for stages that are not finite numbers. The device's run reaches the stop time, in about
// the CPU's steps, and its <M> lies on the CPU's trajectory (read at the device's last time: the
// steps of the two are judged in double and in single precision, and end apart).
TEST_F(StepsThatStayRight, AFirstTrialFarOutsideTheStabilityRegionIsRejectedOnTheDeviceAsOnTheCpu)
{
    const FirstStepCase cases[] = {
        {"half-turned atomistic mesh, default first step",
         {"setameshcubic m 0 0 0 4nm 4nm 2nm", "delmodule m Zeeman", "setparam m damping 0.5", "cellsize m 0.5nm",
          "setangle 78 11", "setrect 90 90 0 0 0 2nm 4nm 2nm", "editstagestop 0 time 0.05ps"},
         50e-15, ""},
        {"random film of 0.5 nm cells, first step 100 fs",
         {"setmesh m 0 0 0 16nm 16nm 0.5nm", "cellsize m 0.5nm", "random m 7", "editstagestop 0 time 0.1ps"},
         100e-15, "setdt 100fs"},
    };
    for (const FirstStepCase& c : cases) {
        for (const std::string method : {"RKF45", "RKCK45", "RKDP54"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + method);
            std::vector<Row> rows[2];
            int iterations[2] = {};
            // the length of the cells' magnetisation (all alike), which <M> reaches when they align
            double Ms = 0.0;
            for (int gpu = 0; gpu < 2; gpu++) {
                make_simulation();
                lines({std::string("cuda ") + (gpu ? "1" : "0")});
                lines(c.build);
                lines({"setode LLG " + method, "setdata time", "adddata <M> m", "dataprecision 17", "editdatasave 0 iter 1",
                       std::string("savedatafile ") + (gpu ? "gpu.txt" : "cpu.txt")});
                if (!c.first_step.empty()) lines({c.first_step});
                ASSERT_EQ(code_of("run"), 0);
                wait_for_end();
                if (HasFatalFailure()) return;
                ASSERT_FALSE(sim->LastRunFailed()) << (gpu ? "device" : "CPU");
                iterations[gpu] = sim->SMesh.GetIteration();
                rows[gpu] = read_rows(dir / (gpu ? "gpu.txt" : "cpu.txt"));
                ASSERT_GE(rows[gpu].size(), 3u);
                if (gpu) Ms = rows[1].back().M.norm() / average_direction("m").norm();
            }
            const Row& last = rows[1].back();
            // (a time stop ends at the step nearest the stop time, on the CPU and the device alike)
            EXPECT_GT(last.t, 0.99 * c.stop);
            EXPECT_LE(iterations[1], 3 * iterations[0]);
            const double apart = (last.M - at_time(rows[0], last.t)).norm() / Ms;
            EXPECT_LT(apart, 1e-4) << iterations[0] << " steps to " << rows[0].back().t << " s on the CPU, " << iterations[1]
                                   << " to " << last.t << " s on the device";
            std::printf("%s, %s: CPU %d steps to %.6g fs, device %d steps to %.6g fs, |<M> - <M>cpu| / Ms = %.3g\n", c.what,
                        method.c_str(), iterations[0], rows[0].back().t * 1e15, iterations[1], last.t * 1e15, apart);
        }
    }
}

// With the demagnetising speed-up, the first trial from 100 fs on a random film of 0.5 nm cells
// is rejected on the CPU at the evaluation that judges it, which is due and stores its field, and
// on the device before it (its stages are not finite numbers). The CPU's trial field leaves the
// store, which the device's never held: at levels 1 to 3 the device's <M> lies on the CPU's
// trajectory within 2e-7 Ms, as without the speed-up (with the CPU keeping the field, RKDP54's lay
// 2e-6 to 5e-5 apart).
TEST_F(StepsThatStayRight, WithTheDemagSpeedupARejectedFirstTrialLeavesTheDeviceOnTheCpuTrajectory)
{
    for (const std::string method : {"RK23", "RKDP54"}) {
        for (int level = 1; level <= 3; level++) {
            SCOPED_TRACE(method + ", level " + std::to_string(level));
            std::vector<Row> rows[2];
            double Ms = 0.0;
            for (int gpu = 0; gpu < 2; gpu++) {
                make_simulation();
                lines({std::string("cuda ") + (gpu ? "1" : "0")});
                lines({"setmesh m 0 0 0 8nm 8nm 0.5nm", "cellsize m 0.5nm", "random m 1", "evalspeedup " + std::to_string(level),
                       "editstagestop 0 time 0.1ps", "setode LLG " + method, "setdt 100fs", "setdata time", "adddata <M> m",
                       "dataprecision 17", "editdatasave 0 iter 1", std::string("savedatafile ") + (gpu ? "gpu.txt" : "cpu.txt")});
                ASSERT_EQ(code_of("run"), 0);
                wait_for_end();
                if (HasFatalFailure()) return;
                ASSERT_FALSE(sim->LastRunFailed()) << (gpu ? "device" : "CPU");
                rows[gpu] = read_rows(dir / (gpu ? "gpu.txt" : "cpu.txt"));
                ASSERT_GE(rows[gpu].size(), 3u);
                if (gpu) Ms = rows[1].back().M.norm() / average_direction("m").norm();
            }
            const Row& last = rows[1].back();
            EXPECT_LT((last.M - at_time(rows[0], last.t)).norm() / Ms, 2e-7);
        }
    }
}

// The speed-up on its own step on the device: updates and stored fields only of evaluations that
// stand, and a field evaluated afresh at the time of a stored one of another state. At the
// smallest step every evaluation is a full one, and the device's <M> follows its run without
// the speed-up within the rounding of its float sums; at 5 fs the run goes on to its end near
// it. (With the fields of rejected trials kept, RKDP54 stopped on a state that was not a number
// and AHeun lay 3e-4 Ms apart at the smallest step.)
TEST_F(StepsThatStayRight, TheSpeedupOnItsOwnStepFollowsTheDeviceRunWithoutIt)
{
    for (const std::string method : {"RKDP54", "AHeun"}) {
        SCOPED_TRACE(method);
        const char* steps[] = {nullptr, "1e-18", "5fs"};
        std::vector<Row> rows[3];
        double Ms = 0.0;
        for (int k = 0; k < 3; k++) {
            make_simulation();
            lines({"cuda 1", "setmesh m 0 0 0 8nm 8nm 0.5nm", "cellsize m 0.5nm", "random m 1", std::string("evalspeedup ") + (k ? "2" : "0"),
                   "editstagestop 0 time 0.1ps", "setode LLG " + method, "setdt 100fs", "setdata time", "adddata <M> m",
                   "dataprecision 17", "editdatasave 0 iter 1", "savedatafile rows.txt"});
            if (k) lines({std::string("setdtspeedup ") + steps[k]});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            ASSERT_FALSE(sim->LastRunFailed()) << (k ? steps[k] : "without");
            rows[k] = read_rows(dir / "rows.txt");
            ASSERT_GE(rows[k].size(), 3u);
            if (!k) Ms = rows[0].back().M.norm() / average_direction("m").norm();
        }
        ASSERT_EQ(rows[1].size(), rows[0].size());
        for (std::size_t r = 0; r < rows[0].size(); r++) EXPECT_LT((rows[1][r].M - rows[0][r].M).norm() / Ms, 1e-6) << r;
        const Row& last = rows[0].back();
        EXPECT_LT((at_time(rows[2], last.t) - last.M).norm() / Ms, 1e-5);
    }
}

// A run of RK23 or RKDP54 ended by "stop" has its last step judged then, not held for the next
// step's first sub-step. A magnetisation set after it (inverted, or loaded from a file) is not
// judged against that step: the next run goes on from the state set, later in time, on the CPU
// and on the device.
TEST_F(StepsThatStayRight, AMagnetisationSetAfterAStoppedRunHoldsThroughTheNextRun)
{
    for (const std::string method : {"RK23", "RKDP54"}) {
        for (const std::string change : {"invertmag film", "loadovf2mag film loaded.ovf"}) {
            for (int gpu = 0; gpu < 2; gpu++) {
                SCOPED_TRACE(method + ", " + change + (gpu ? ", device" : ", CPU"));
                make_simulation();
                lines({std::string("cuda ") + (gpu ? "1" : "0")});
                lines({"setmesh film 0 0 0 100nm 50nm 3nm", "cellsize film 5nm 5nm 3nm", "delmodule film demag",
                       "setparam film damping 0.5", "setangle 120 200", "saveovf2mag film loaded.ovf",
                       "setangle 54.7356 45", "setstage Hxyz", "editstagevalue 0 -19576 3422 0", "setode LLG " + method,
                       "editstagestop 0 time 1e-6", "editdatasave 0 none"});
                // runs stopped from outside, each longer, until steps were taken and the last one
                // waits (the count is read between runs)
                for (int attempt = 1; attempt < 40 && sim->SMesh.GetIteration() < 5; attempt++) {
                    ASSERT_EQ(code_of("run"), 0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
                    ASSERT_EQ(code_of("stop"), 0);
                    wait_for_end();
                    if (HasFatalFailure()) return;
                }
                ASSERT_GE(sim->SMesh.GetIteration(), 5);
                ASSERT_FALSE(sim->SMesh.odeSolver.StepAwaitsJudgement());
                const double before = sim->SMesh.GetTime();
                const int iteration = sim->SMesh.GetIteration();

                lines({change});
                const DBL3 set = average_direction("film");
                // one more iteration
                lines({"editstagestop 0 iter " + std::to_string(iteration + 1), "run"});
                wait_for_end();
                if (HasFatalFailure()) return;
                ASSERT_FALSE(sim->LastRunFailed());
                EXPECT_GT(sim->SMesh.GetTime(), before);
                // the state set, moved one step (a few fs): not the state before the change
                const DBL3 after = average_direction("film");
                EXPECT_GT((after * set) / (set * set), 0.999) << "set " << set << ", after the step " << after;
            }
        }
    }
}

// The first trial of 100 fs on a random film of 0.5 nm cells, held for its judgement when a run
// is stopped after it, is far too large (on the device, RKDP54's stages leave the float range
// and the step is taken again at 1 fs at once). A set-up of one corner cell made then has the
// held step judged first: a trial too large is rejected, the film goes back to its start (time
// 0), and the cell set there stands; the next run goes on in small steps, along the trajectory of
// a fine RK4 run with the same set-up at the same time. A set-up typed between two iterations of
// a run meets the same held step.
TEST_F(StepsThatStayRight, AHeldTrialIsJudgedBeforeAMagnetisationSetUp)
{
    const Strings film = {"setmesh film 0 0 0 16nm 16nm 0.5nm", "cellsize film 0.5nm", "random film 7"};
    const std::string corner = "setrect film 90 0 0 0 0 0.5nm 0.5nm 0.5nm";
    for (const std::string method : {"RK23", "RKDP54"}) {
        for (int gpu = 0; gpu < 2; gpu++) {
            SCOPED_TRACE(method + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0")});
            lines(film);
            lines({"setode LLG " + method, "setdt 100fs", "editdatasave 0 none"});
            // one time step, held for its judgement as after a run stopped at its first iteration
            run(gpu, 1);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(sim->SMesh.odeSolver.StepAwaitsJudgement());
            const double held = sim->SMesh.GetTime();
            if (!(gpu && method == "RKDP54")) {
                ASSERT_NEAR(held, 100e-15, 1e-20);
            }

            lines({corner});
            EXPECT_FALSE(sim->SMesh.odeSolver.StepAwaitsJudgement());
            // the trial of 100 fs taken back, a small step kept
            const double t_set = sim->SMesh.GetTime();
            EXPECT_EQ(t_set, held > 50e-15 ? 0.0 : held);
            // the corner cell as set (its direction along +x)
            EXPECT_NEAR(directions("film")[0].x, 1.0, 1e-6);

            // one more iteration, judged by the run
            lines({"editstagestop 0 iter 2", "run"});
            wait_for_end();
            if (HasFatalFailure()) return;
            ASSERT_FALSE(sim->LastRunFailed());
            const double t = sim->SMesh.GetTime();
            EXPECT_GT(t, 0.0);
            EXPECT_LT(t, 50e-15);
            const std::vector<DBL3> stepped = directions("film");

            const Apart off = apart(stepped, rk4_reference(film, "film", t, 0.1e-15, t_set, {corner}));
            if (HasFatalFailure()) return;
            EXPECT_LT(off.cell, 1e-2);
            std::printf("%s, %s: step held to %.4g fs, set-up at %.4g fs, next run to %.4g fs, largest cell %.3g and "
                        "average %.3g from RK4\n",
                        method.c_str(), gpu ? "device" : "CPU", held * 1e15, t_set * 1e15, t * 1e15, off.cell, off.average);
        }
    }
}

// ABM's start-up step is judged as the steps after it. From a first step far too large (100 fs on
// a random film of 0.5 nm cells, the default first step on a half-turned atomistic mesh) it is
// rejected and taken again smaller; the run ends on the trajectory of a fine RK4 run, on the CPU
// and on the device. A start-up step small enough is accepted: a film of 5 nm cells stays as
// close to its reference as its later steps let it.
TEST_F(StepsThatStayRight, ABMStartUpStepIsJudged)
{
    struct Case {
        const char* what;
        Strings build;
        std::string first_step;
        double stop;
        // the largest step of the reference, and the bounds of the average and cell differences
        double dt_ref, average, cell;
    };
    const Case cases[] = {
        {"random film of 0.5 nm cells, first step 100 fs",
         {"setmesh m 0 0 0 16nm 16nm 0.5nm", "cellsize m 0.5nm", "random m 7"}, "setdt 100fs", 100e-15, 0.5e-15, 1e-3, 0.1},
        {"half-turned atomistic mesh, default first step",
         {"setameshcubic m 0 0 0 4nm 4nm 2nm", "delmodule m Zeeman", "setparam m damping 0.5", "cellsize m 0.5nm",
          "setangle 78 11", "setrect 90 90 0 0 0 2nm 4nm 2nm"},
         "", 50e-15, 0.5e-15, 1e-3, 0.1},
        {"film of 5 nm cells, first step 100 fs",
         {"setmesh m 0 0 0 40nm 20nm 5nm", "cellsize m 5nm", "random m 7"}, "setdt 100fs", 300e-15, 1e-15, 1e-6, 1e-4},
    };
    for (const Case& c : cases) {
        for (int gpu = 0; gpu < 2; gpu++) {
            SCOPED_TRACE(std::string(c.what) + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({std::string("cuda ") + (gpu ? "1" : "0")});
            lines(c.build);
            char stop[40];
            std::snprintf(stop, sizeof stop, "%.17g", c.stop);
            lines({"setode LLG ABM", std::string("editstagestop 0 time ") + stop, "editdatasave 0 none"});
            if (!c.first_step.empty()) lines({c.first_step});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            ASSERT_FALSE(sim->LastRunFailed());
            const double t = sim->SMesh.GetTime();
            const int iterations = sim->SMesh.GetIteration();
            const std::vector<DBL3> stepped = directions("m");

            const Apart off = apart(stepped, rk4_reference(c.build, "m", t, c.dt_ref));
            if (HasFatalFailure()) return;
            // (single precision on the device)
            EXPECT_LT(off.average, gpu ? std::max(c.average, 1e-5) : c.average);
            EXPECT_LT(off.cell, gpu ? std::max(c.cell, 1e-4) : c.cell);
            std::printf("%s, %s: %d steps to %.4g fs, |<m> - <m>rk4| = %.3g, largest cell %.3g\n", c.what,
                        gpu ? "device" : "CPU", iterations, t * 1e15, off.average, off.cell);
        }
    }
}

// "stop" ends a run with its last step judged. The first trial of 100 fs on the random film of
// 0.5 nm cells, held for its judgement when the run is stopped at its first iteration, is far too
// large: judged at the stop it is rejected, and the film stands at its start. What the user does
// before the next run (a method set again, a module added, the GPU switched, each of which starts
// the method afresh) then lets no trial stand unjudged: after the change and one more iteration
// the film is on the trajectory of a fine RK4 run with the same change at the same time.
TEST_F(StepsThatStayRight, AStopJudgesTheLastStepSoThatNoChangeLetsATrialStand)
{
    const Strings film = {"setmesh film 0 0 0 16nm 16nm 0.5nm", "cellsize film 0.5nm", "random film 7"};
    struct Change {
        std::string line;
        // the physics the change adds (the reference applies it at the same time)
        Strings reference;
    };
    for (const std::string method : {"RK23", "RKDP54"}) {
        const Change changes[] = {{"setode LLG " + method, {}}, {"addmodule film aniuni", {"addmodule film aniuni"}}};
        for (const Change& change : changes) {
            for (int gpu = 0; gpu < 2; gpu++) {
                SCOPED_TRACE(method + ", " + change.line + (gpu ? ", device" : ", CPU"));
                make_simulation();
                lines({std::string("cuda ") + (gpu ? "1" : "0")});
                lines(film);
                // the row of iteration 0 replays a buffered stop after the first iteration: the run
                // stops with the first trial held (on the device RKDP54's stages of 100 fs leave the
                // float range, and the step is taken again at once inside the iteration)
                lines({"setode LLG " + method, "setdt 100fs", "editstagestop 0 time 1e-9", "setdata iter", "adddata commbuf",
                       "editdatasave 0 iter 1", "buffercommand stop"});
                ASSERT_EQ(code_of("run"), 0);
                wait_for_end();
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (sim->is_thread_running(THREADSLOT_COMMANDBUFFER) && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (HasFatalFailure()) return;
                EXPECT_FALSE(sim->SMesh.odeSolver.StepAwaitsJudgement());
                const double t_stop = sim->SMesh.GetTime();
                ASSERT_LT(t_stop, 50e-15) << "a trial of 100 fs stood";

                lines({"clearcommbuffer", "editdatasave 0 none", change.line});
                lines({"editstagestop 0 iter " + std::to_string(sim->SMesh.GetIteration() + 1), "run"});
                wait_for_end();
                if (HasFatalFailure()) return;
                ASSERT_FALSE(sim->LastRunFailed());
                const double t = sim->SMesh.GetTime();
                EXPECT_LT(t, 50e-15);
                const std::vector<DBL3> stepped = directions("film");
                const Apart off = apart(stepped, rk4_reference(film, "film", t, 0.1e-15, t_stop, change.reference));
                if (HasFatalFailure()) return;
                EXPECT_LT(off.cell, 1e-2);
                std::printf("%s, %s, %s: stopped at %.4g fs, next run to %.4g fs, largest cell %.3g from RK4\n",
                            method.c_str(), change.line.c_str(), gpu ? "device" : "CPU", t_stop * 1e15, t * 1e15, off.cell);
            }
        }
    }
}

// A stop that puts back the held step of RK23 or RKDP54 on the device (a judgement rejecting the
// trial, the trial taken back unjudged, a trial taken again and rejected in turn) leaves the dm/dt
// and m x dm/dt averages of a ferromagnet and of both sublattices of an antiferromagnet beside it
// to read as at the state that stands, over the step that ended there (they read 0).
TEST_F(StepsThatStayRight, RateAveragesReadAfterAStopThatPutsBackTheHeldStepOnTheDeviceAreThoseOfTheStateThatStands)
{
    enum class Stop { Rejected, TakenBack, RejectedTwice };
    auto averages = [&] {
        MeshBase* fm = sim->SMesh["film"];
        MeshBase* afm = sim->SMesh["afm"];
        return std::vector<DBL3>{fm->Average_dmdt(Rect()),  fm->Average_mxdmdt(Rect()),  afm->Average_dmdt(Rect()),
                                 afm->Average_mxdmdt(Rect()), afm->Average_dmdt2(Rect()), afm->Average_mxdmdt2(Rect())};
    };
    for (const std::string method : {"RK23", "RKDP54"}) {
        for (const Stop stop : {Stop::Rejected, Stop::TakenBack, Stop::RejectedTwice}) {
            SCOPED_TRACE(method + (stop == Stop::Rejected ? ", rejected" : stop == Stop::TakenBack ? ", taken back" : ", rejected twice"));
            make_simulation();
            lines({"setmesh film 0 0 0 8nm 8nm 0.5nm", "cellsize film 0.5nm", "random film 7"});
            add_mesh("afm", MESHTYPE_ANTIFERROMAGNETIC, Rect(DBL3(10 * nm, 0, 0), DBL3(14 * nm, 4 * nm, 0.5 * nm)), DBL3(0.5 * nm));
            without_demag("film");
            lines({"random afm 3", "cuda 1", "setode LLG " + method, "setdt 1fs"});
            if (HasFatalFailure()) return;
            ODECommon& ode = sim->SMesh.odeSolver;
            const double normal_tolerance = ode.err_high_fail;
            ode.dT_min = 1e-20;
            ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            std::vector<DBL3> start, held;
            double start_time = 0.0;
            for (int i = 0; i < 10; i++) {
                start = held;
                start_time = sim->SMesh.GetTime();
                sim->SMesh.AdvanceTimeCUDA();
                ASSERT_FALSE(sim->SMesh.GetStepError());
                held = averages();
            }
            ASSERT_TRUE(ode.StepAwaitsJudgement());
            auto put_back = [&](bool judged) {
                if (judged) {
                    ode.err_high_fail = 1e-30;
                    EXPECT_FALSE(sim->SMesh.JudgeHeldStep(true));
                    ode.err_high_fail = normal_tolerance;
                }
                else ode.TakeBackHeldStep(true);
                ASSERT_NEAR(sim->SMesh.GetTime(), start_time, 1e-9 * start_time);
            };
            put_back(stop != Stop::TakenBack);
            if (stop == Stop::RejectedTwice) {
                sim->SMesh.AdvanceTimeCUDA();
                ASSERT_FALSE(sim->SMesh.GetStepError());
                ASSERT_TRUE(ode.StepAwaitsJudgement());
                put_back(true);
            }
            const std::vector<DBL3> read = averages();
            for (std::size_t k = 0; k < read.size(); k++) {
                SCOPED_TRACE(k);
                ASSERT_GT(start[k].norm(), 0.0);
                ASSERT_GT((held[k] - start[k]).norm(), 1e-4 * start[k].norm());
                EXPECT_LT((read[k] - start[k]).norm(), 1e-5 * start[k].norm());
            }
        }
    }
}

} // namespace held_step_gpu_test
