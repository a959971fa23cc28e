// Joule heating with a temperature-dependent conductivity on the (emulated) device against the
// same run on the CPU: a bar between two electrodes at a fixed potential, cooled through its -x
// face only, so that it heats unevenly; the conductivity of every cell follows its temperature at
// each completed step, and with it the resistance. The device is switched on before the set-up or
// after it.

#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/Heat.h"
#include "transport/SHeat.h"
#include "transport/STransport.h"

using namespace gpu_simulation_test;

namespace heated_transport_gpu_test {

constexpr double L = 40e-9, W = 10e-9, SIGMA = 7e6, RHO = 8740.0, C = 430.0;

// R and <T> after each step of a run
struct Trace {
    std::vector<double> R, T;
};

class HeatedTransportGpu : public GpuSimulation {
protected:
    Heat& heat() { return *dynamic_cast<Heat*>(mesh("permalloy").GetModule(MOD_HEAT)); }
    STransport& st() { return *dynamic_cast<STransport*>(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT)); }

    void lines(const std::vector<std::string>& commands)
    {
        for (const std::string& line : commands) ASSERT_EQ(code_of(line), 0) << line;
    }

    // the bar of 40 x 10 x 10 nm (5 nm cells, electric and thermal), 0.7 V between the default
    // electrodes; the conductivity falls by 0.4 % per kelvin above 300 K
    void set_up()
    {
        lines({"meshrect 40e-9 10e-9 10e-9", "cellsize 5e-9", "ecellsize 5e-9", "tcellsize 5e-9", "setparam permalloy elC 7e6",
               "addmodule permalloy transport", "addmodule permalloy heat", "addmodule supermesh stransport", "addmodule supermesh sheat",
               "setdefaultelectrodes", "setpotential 0.7", "tsolverconfig 1e-7 4000", "setparamtempequation permalloy elC 1/(1+0.004*(T-300))",
               "setode LLG RK4", "setdt 2e-14", "setheatdt 1e-14", "temperature 300"});
        for (const std::string side : {"x", "y", "-y", "z", "-z"}) ASSERT_TRUE(heat().SetInsulatingSides(side, true)) << side;
        heat().SetAmbientTemperature(300.0);
        heat().SetAlphaBoundary(1e10);
    }

    Trace run(bool gpu, int steps)
    {
        Trace trace;
        EXPECT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            EXPECT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
            trace.R.push_back(st().GetResistance());
            trace.T.push_back(mesh("permalloy").GetAverageTemperature(Rect()));
        }
        return trace;
    }
};

TEST_F(HeatedTransportGpu, ResistanceAndTemperatureFollowTheCpuWhicheverComesFirst)
{
    const int steps = 6;
    set_up();
    const Trace cpu = run(false, steps);
    // the bar heats (unevenly: the -x face is cooled) and its resistance rises with it
    ASSERT_EQ(cpu.T.size(), static_cast<std::size_t>(steps));
    const double R0 = L / (SIGMA * W * W);
    EXPECT_GT(cpu.T.back() - 300.0, 20.0);
    EXPECT_GT(cpu.R.back(), R0 * (1.0 + 0.004 * 0.5 * (cpu.T.back() - 300.0)));
    const VEC_VC<double>& Tcpu = mesh("permalloy").Temp;
    EXPECT_GT(Tcpu[Tcpu.linear_size() - 1] - Tcpu[0], 1.0);

    struct Order {
        const char* what;
        bool device_first;
    };
    for (const Order order : {Order{"set-up first", false}, Order{"device first", true}}) {
        make_simulation();
        if (order.device_first) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
            set_up();
        }
        else {
            set_up();
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        const Trace gpu = run(true, steps);
        ASSERT_EQ(gpu.R.size(), cpu.R.size()) << order.what;
        for (int s = 0; s < steps; s++) {
            // single precision: the temperature to its float spacing, the resistance far better
            // than the 0.4 % per kelvin it changes by
            EXPECT_NEAR(gpu.R[s], cpu.R[s], 2e-6 * cpu.R[s]) << order.what << " step " << s;
            EXPECT_NEAR(gpu.T[s], cpu.T[s], 1e-4 + 1e-5 * (cpu.T[s] - 300.0)) << order.what << " step " << s;
        }
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
}

// A time-stepped run with one solve per step at a tolerance no float iteration reaches: a bar of
// 20 nm heated by its current and cooled through the faces at its electrodes, its conductivity
// following its temperature at every step. Once the heating has settled, a step's solve starts
// from a solution at the float floor, or a few float steps from it: the solves of 20 such steps
// take fewer than 20 iterations a step on average. The resistance reached is the CPU's.
TEST_F(HeatedTransportGpu, SolvesFromASolutionAtTheFloatFloorEndAtOnce)
{
    lines({"meshrect 20e-9 10e-9 10e-9", "cellsize 5e-9", "ecellsize 5e-9", "tcellsize 5e-9", "delmodule permalloy demag",
           "setparam permalloy elC 7e6", "addmodule permalloy transport", "addmodule permalloy heat", "addmodule supermesh stransport",
           "addmodule supermesh sheat", "setdefaultelectrodes", "setpotential 0.02", "tsolverconfig 1e-12 100000",
           "setparamtempequation permalloy elC 1/(1+0.004*(T-300))", "setode LLG RK4", "setdt 1e-12", "setheatdt 2e-13", "temperature 300"});
    for (const std::string side : {"y", "-y", "z", "-z"}) ASSERT_TRUE(heat().SetInsulatingSides(side, true)) << side;
    heat().SetAmbientTemperature(300.0);
    heat().SetAlphaBoundary(1e10);
    constexpr int settling = 40, counted = 20;
    double R[2] = {0.0, 0.0};
    for (const bool gpu : {false, true}) {
        mesh("permalloy").SetBaseTemperature(300.0, true);
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        long long iterations = 0;
        for (int s = 0; s < settling + counted; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
            if (gpu && s >= settling) {
                // every step solves
                EXPECT_GE(st().charge_iterations, 1) << "step " << s;
                iterations += st().charge_iterations;
            }
        }
        R[gpu] = st().GetResistance();
        if (gpu) {
            EXPECT_LT(static_cast<double>(iterations) / counted, 20.0) << iterations << " over " << counted << " steps";
            ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        }
    }
    // heated by some 10 K: the resistance risen by some 4 %, the device's the CPU's
    const double length = 20e-9;
    EXPECT_GT(R[0], 1.03 * length / (SIGMA * W * W));
    EXPECT_NEAR(R[1], R[0], 1e-5 * R[0]);
}

// Two conductors of 100 x 10 x 10 nm in contact, side by side across the current or in series
// along it, insulated, between the default electrodes at 10 mV, heated for 200 steps of 1 ps on
// the CPU and on the device: every cell's Joule heat is counted once, so each conductor warms at
// J^2 / (sigma rho C), J the current density that flows in it, as one conductor alone does.
TEST_F(HeatedTransportGpu, ConductorsInContactHeatAsTheCurrentThatFlows)
{
    struct Layout {
        const char* name;
        const char* second;
        // the length the 10 mV fall over
        double length;
    };
    const Layout layouts[] = {{"side by side", "addconductor b 0 10nm 0 100nm 20nm 10nm", 100e-9},
                              {"in series", "addconductor b 100nm 0 0 200nm 10nm 10nm", 200e-9}};
    auto value = [this](const std::string& line) {
        const std::vector<std::string> returned = script("*" + line);
        EXPECT_FALSE(returned.empty()) << line;
        return returned.empty() ? 0.0 : std::stod(returned[0]);
    };
    for (const Layout& layout : layouts)
        for (const bool gpu : {false, true}) {
            SCOPED_TRACE(std::string(layout.name) + (gpu ? ", device" : ", CPU"));
            make_simulation();
            lines({gpu ? "cuda 1" : "cuda 0", "addconductor a 0 0 0 100nm 10nm 10nm", layout.second, "delmesh permalloy"});
            for (const std::string m : {"a", "b"}) {
                lines({"ecellsize " + m + " 10nm 5nm 5nm", "tcellsize " + m + " 5nm", "setparam " + m + " elC 7e6", "addmodule " + m + " transport",
                       "addmodule " + m + " heat"});
                for (const std::string side : {"x", "-x", "y", "-y", "z", "-z"}) lines({"insulatingside " + m + " " + side + " 1"});
            }
            lines({"addmodule supermesh stransport", "addmodule supermesh sheat", "temperature 300", "setdefaultelectrodes", "setpotential 0.01",
                   "setheatdt 2e-13", "setode LLG RK4", "setdt 1e-12", "editstagestop 0 iter 200"});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            const double t = value("showdata time");
            EXPECT_NEAR(t, 200e-12, 1e-15);
            for (const std::string m : {"a", "b"}) {
                const double J = value("showdata <Jc> " + m), rise = J * J / (SIGMA * RHO * C) * t;
                EXPECT_NEAR(std::fabs(J), SIGMA * 0.01 / layout.length, 1e-3 * std::fabs(J)) << m;
                EXPECT_NEAR(value("showdata <T> " + m) - 300.0, rise, 1e-2 * rise) << m;
            }
        }
}

}  // namespace heated_transport_gpu_test
