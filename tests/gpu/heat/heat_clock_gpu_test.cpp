// The heat equation of a run follows the simulation's clock, on the CPU and on the (emulated)
// device: a film heated uniformly by the current of its transport solve rises at the rate of a
// run at a small fixed step whatever the method and its rejected steps, the same with the runs
// stopped after every iteration or every few, and reading the fields at rest heats nothing.

#include <cstdio>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace heat_clock_gpu_test {

class HeatClock : public GpuSimulation {
protected:
    // A permalloy film with the transport and heat modules between the default electrodes, at
    // 300 K, under a field that turns it (the conductivity follows the magnetisation), run by
    // the method until the stage's stop.
    void heated_film(bool gpu, const std::string& method, const std::string& stop)
    {
        make_simulation();
        lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh film 0 0 0 200nm 50nm 3nm", "cellsize film 5nm 5nm 3nm",
               "addmodule film transport", "addmodule film heat", "setdefaultelectrodes", "temperature 300", "setheatdt 5e-14",
               "curietemperature 870", "setpotential 0.05", "setstage Hxyz", "editstagevalue 0 -19576 3422 0",
               "editstagestop 0 " + stop, "setode LLG " + method, "dataprecision 15"});
    }
    double mean_temperature()
    {
        const Strings shown = script("*showdata <T> film");
        if (shown.size() != 1) {
            ADD_FAILURE() << "no temperature read";
            return 0.0;
        }
        return std::stod(shown[0]);
    }
    // (T - 300 K) / t at the end of the run (K/s)
    double rise_rate() { return (mean_temperature() - 300.0) / sim->SMesh.GetTime(); }
    bool stage_ended(double end) { return end - sim->SMesh.GetStageTime() < 0.01 * sim->SMesh.GetTimeStep(); }
};

// Uniform Joule heating of 30 ps: the rise rate of every adaptive method within 1e-3 of that of
// RK4 at 50 fs (a drift of the heat clock from the simulation's, or a rejected trial's heat left
// standing, gave 1-4 % here), on each processor.
TEST_F(HeatClock, UniformJouleHeatingRisesAtTheRateOfTheTimeThatElapsed)
{
    const std::string stop = "time 30ps";
    for (int gpu = 0; gpu < 2; gpu++) {
        const char* processor = gpu ? "device" : "CPU";
        heated_film(gpu, "RK4", stop);
        lines({"setdt 50fs"});
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
        if (HasFatalFailure()) return;
        const double reference = rise_rate();
        ASSERT_GT(reference, 5e10) << processor;
        std::printf("%s RK4 at 50 fs: %.5f K/ns\n", processor, reference * 1e-9);
        for (const std::string method : {"RKF45", "RKCK45", "RK23", "RKDP54", "ABM"}) {
            SCOPED_TRACE(method + ", " + processor);
            heated_film(gpu, method, stop);
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            const double rate = rise_rate();
            std::printf("%s %s: %.5f K/ns\n", processor, method.c_str(), rate * 1e-9);
            EXPECT_NEAR(rate, reference, 1e-3 * reference);
        }
    }
}

// The same heating for 6 ps with a buffered stop after every iteration, and after every 1 to 4
// (the save condition moved on after each run): the rise rate within 1e-3 of the run's without
// stops (a run start took the step about to be taken for the one that had elapsed, 0.7-2.2 %
// too much heat), on each processor.
TEST_F(HeatClock, StoppedRunsHeatAsOneWithoutStops)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the stop-and-run sequences do not run under the thread sanitizer";
#endif
    const std::string stop = "time 6ps";
    for (int gpu = 0; gpu < 2; gpu++) {
        const char* processor = gpu ? "device" : "CPU";
        for (const std::string method : {"RKF45", "RK23", "RKDP54"}) {
            SCOPED_TRACE(method + ", " + processor);
            heated_film(gpu, method, stop);
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            const double whole = rise_rate();
            std::printf("%s %s: %.5f K/ns without stops", processor, method.c_str(), whole * 1e-9);
            for (int every = 0; every < 2; every++) {
                SCOPED_TRACE(every ? "stopped every 1 to 4 iterations" : "stopped after every iteration");
                heated_film(gpu, method, stop);
                lines({"setdata time", "adddata commbuf", "editdatasave 0 iter 1", "savedatafile rows.txt", "clearcommbuffer",
                       "buffercommand stop"});
                int runs = 0;
                while (!stage_ended(6e-12) && runs < 400) {
                    if (every) lines({"editdatasave 0 iter " + std::to_string(1 + runs % 4)});
                    ASSERT_EQ(code_of("run"), 0);
                    wait_for_end();
                    if (HasFatalFailure()) return;
                    runs++;
                }
                ASSERT_GT(runs, 5);
                const double stopped = rise_rate();
                std::printf(", %.5f stopped %s (%d runs)", stopped * 1e-9, every ? "every 1-4" : "every iteration", runs);
                EXPECT_NEAR(stopped, whole, 1e-3 * whole);
            }
            std::printf("\n");
        }
    }
}

// Reading the fields, energies and torques at rest advances no temperature: the mean temperature
// and the time after three "computefields" and a module torque read (the Zeeman torque, which
// computes the fields once when the module keeps none) are those the run left, after a run of
// RK23 (whose last step is judged at the stop) and of RKF45.
TEST_F(HeatClock, ReadingAtRestHeatsNothing)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const std::string method : {"RK23", "RKF45"}) {
            SCOPED_TRACE(method + (gpu ? ", device" : ", CPU"));
            heated_film(gpu, method, "iter 20");
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            const double time = sim->SMesh.GetTime(), at_stop = mean_temperature();
            ASSERT_GT(at_stop, 300.01);
            std::vector<double> read;
            for (int i = 0; i < 3; i++) {
                ASSERT_EQ(code_of("computefields"), 0);
                read.push_back(mean_temperature());
            }
            ASSERT_EQ(script("*showdata t_zee film").size(), 3u);
            read.push_back(mean_temperature());
            std::printf("%s, %s: <T> %.9f K at the stop, then", method.c_str(), gpu ? "device" : "CPU", at_stop);
            for (double T : read) std::printf(" %.9f", T);
            std::printf("\n");
            // (on the device the mean is a float sum whose order varies from read to read: within
            // its rounding, far below the 0.07 K a step of heating adds here)
            for (double T : read) {
                if (gpu) EXPECT_NEAR(T, at_stop, 1e-6 * at_stop);
                else EXPECT_DOUBLE_EQ(T, at_stop);
            }
            EXPECT_EQ(sim->SMesh.GetTime(), time);
        }
    }
}

} // namespace heat_clock_gpu_test
