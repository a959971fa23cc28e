// The calls of a GPU time step that make the host wait for the device, counted on the emulated
// device per completed time step: copies from the device, copies to the device, launches and FFT
// executions, and the effective-field evaluations the steps took. Every copy from the device (and
// every copy from pageable host memory) waits until the device's queue is empty, so these counts
// bound how far a GPU run can keep its device busy. The host code that makes the calls is the one
// of the cuda build, so the counts are a device's too.
//
// One line per set-up:
//   film       a permalloy film of 200 x 50 x 1 cells of 5 nm, demag and exchange, LLG RKF45
//   afm        an antiferromagnetic mesh of 16 x 16 x 1 cells with Zeeman, exchange and uniaxial
//              anisotropy, RKF45
//   atomistic  a simple cubic atomistic mesh of 8 x 8 x 4 moments, RKF45
//   heat       a 16 x 4 x 2 bar heated by a current, 20 heat steps per time step (RK4)
//   spin       a permalloy / metal bilayer, LLG-SA with charge and spin transport at 1 V (RK4)
// Each is switched to the GPU, takes a few steps to settle, then 20 steps that are counted.
// Nothing is timed: the figures are counts. Without the emulated device nothing is counted.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gpu/cuda_api.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace {

constexpr int SETTLE_STEPS = 3, COUNTED_STEPS = 20;

struct SetUp {
    const char* name;
    std::vector<std::string> commands;
};

// The set-ups as a user types them (every line without an error).
std::vector<SetUp> set_ups()
{
    return {
        {"film", {"meshrect 1e-6 250e-9 5e-9", "cellsize 5e-9", "delmodule permalloy Zeeman", "setangle 80 10", "setode LLG RKF45"}},
        {"afm",
         {"addafmesh afm 0 0 0 80e-9 80e-9 5e-9", "delmesh permalloy", "cellsize afm 5e-9", "delmodule afm demag",
          "setfield 1e5 45 30", "setangle 60 20", "setode LLG RKF45"}},
        {"atomistic",
         {"addameshcubic atoms 0 0 0 2.4e-9 2.4e-9 1.2e-9", "delmesh permalloy", "cellsize atoms 0.3e-9", "delmodule atoms demag",
          "setfield 5e4 30 20", "setangle 60 20", "setode LLG RKF45"}},
        {"heat",
         {"meshrect 80e-9 20e-9 10e-9", "cellsize 5e-9", "tcellsize 5e-9", "delmodule permalloy demag", "addmodule permalloy transport",
          "addmodule permalloy heat", "setdefaultelectrodes", "setpotential 0.01", "setode LLG RK4", "setdt 1e-13", "setheatdt 5e-15"}},
        {"spin",
         {"meshrect 20e-9 10e-9 5e-9", "cellsize 2.5e-9", "addconductor metal 20e-9 0 0 60e-9 10e-9 5e-9", "cellsize metal 2.5e-9",
          "setparam permalloy elC 5e6", "setparam metal elC 7e6", "delmodule permalloy exchange", "delmodule permalloy demag",
          "addmodule permalloy transport", "addmodule metal transport", "addmodule supermesh stransport", "setdefaultelectrodes",
          "setpotential 1", "setode LLG-SA RK4", "setdt 1e-14", "tsolverconfig 1e-6 1000", "ssolverconfig 1e-6 1000"}},
    };
}

// the command's error text, empty when it gave none
std::string error_of(Simulation& sim, const std::string& line)
{
    const std::vector<std::string> returned = sim.ExecuteScriptCommand("*" + line);
    if (!returned.empty() && returned[0].rfind("ERROR", 0) == 0) return returned[0];
    return "";
}

// One time step as SuperMesh::AdvanceTimeCUDA takes it, counting its effective-field evaluations.
bool step(SuperMesh& sm, unsigned long long& evaluations)
{
    sm.odeSolver.MovingMeshAlgorithm([&](double x_shift) { sm.MoveAllMeshes(x_shift); });
    ErrorRecord error;
    do {
        sm.ComputeFieldsCUDA();
        evaluations++;
        error = sm.odeSolver.IterateCUDA();
    } while (!sm.odeSolver.available && !error.error_code);
    if (error.error_code) std::fprintf(stderr, "  the step failed: %s\n", error.info().c_str());
    return !error.error_code;
}

#if !defined(TAVIK_GPU_CUDA)
void count(const SetUp& s)
{
    std::ofstream sink("/dev/null");
    Simulation sim;
    sim.SetDisplay(std::make_unique<TerminalDisplay>(sink, false));
    sim.log_errors = false;
    for (const std::string& line : s.commands)
        if (const std::string e = error_of(sim, line); !e.empty()) {
            std::printf("%s: not counted (\"%s\": %s)\n", s.name, line.c_str(), e.c_str());
            return;
        }
    if (const std::string e = error_of(sim, "cuda 1"); !e.empty() || !sim.cudaEnabled) {
        std::printf("%s: not counted (the GPU could not be had: %s)\n", s.name, e.c_str());
        return;
    }
    SuperMesh& sm = sim.SMesh;
    if (ErrorRecord e = sm.InitializeAllModules_CUDA()) {
        std::printf("%s: not counted (%s)\n", s.name, e.info().c_str());
        return;
    }
    unsigned long long evaluations = 0;
    for (int i = 0; i < SETTLE_STEPS; i++)
        if (!step(sm, evaluations)) return;
    const int start = sm.GetIteration();
    evaluations = 0;
    cuda_host::reset_call_counts();
    for (int i = 0; i < COUNTED_STEPS; i++)
        if (!step(sm, evaluations)) return;
    const cuda_host::CallCounts c = cuda_host::call_counts();
    const double steps = sm.GetIteration() - start;
    if (steps <= 0) {
        std::printf("%s: not counted (no step completed)\n", s.name);
        return;
    }
    std::printf("%s: %.1f from the device, %.1f to the device, %.1f launches, %.1f transforms per completed step, %.1f evaluations "
                "per completed step\n",
                s.name, c.from_device / steps, c.to_device / steps, c.launches / steps, c.transforms / steps, evaluations / steps);
    (void)error_of(sim, "cuda 0");
}
#else
// a device counts nothing for the program: the counts are the emulated device's
void count(const SetUp& s) { std::printf("%s: not counted (the counts are made on the emulated device)\n", s.name); }
#endif

} // namespace

int main()
{
    // the emulated device is the one these counts are made on
    setenv("TAVIK_GPU_EMULATION", "1", 1);
    setenv("TAVIK_FFTW_PLANNER", "estimate", 0);
    for (const SetUp& s : set_ups()) {
        count(s);
        std::fflush(stdout);
    }
    return 0;
}
