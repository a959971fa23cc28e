// A device fault while the simulation computes on the (emulated) GPU: the step it happens in, or
// the next one, stops with code 8 naming the kernel or the copy, before the step counts; the
// simulation then leaves the faulted device with the state the GPU last handed back and its clock (no
// value of the faulted device reaches it), and can go back to the GPU.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_fault_kernels.h"
#include "gpu/supermesh/gpu_simulation_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace device_fault_test {

class GpuDeviceFault : public GpuSimulation {
protected:
    // the default film with a different direction in every cell, under a field, on the GPU
    void on_gpu()
    {
        mesh("permalloy").M = pattern_of(mesh("permalloy"), 0.3);
        ASSERT_EQ(code_of("setfield 1e5 0 0"), 0);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    }

    std::vector<DBL3> cpu_magnetisation()
    {
        const VEC_VC<DBL3>& M = mesh("permalloy").M;
        std::vector<DBL3> all;
        for (std::size_t i = 0; i < M.linear_size(); i++) all.push_back(M[i]);
        return all;
    }
    void expect_same(const std::vector<DBL3>& a, const std::vector<DBL3>& b, const std::string& when)
    {
        ASSERT_EQ(a.size(), b.size()) << when;
        for (std::size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(a[i].x, b[i].x) << when << ": cell " << i;
            EXPECT_EQ(a[i].y, b[i].y) << when << ": cell " << i;
            EXPECT_EQ(a[i].z, b[i].z) << when << ": cell " << i;
        }
    }

    // back on the GPU, steps that go on from the clock where the fault left it
    void steps_go_on_on_the_gpu(const std::string& when)
    {
        const double time = sim->SMesh.GetTime();
        ASSERT_EQ(script("*cuda 1"), Strings({"1"})) << when;
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA()) << when;
        for (int s = 0; s < 5; s++) {
            sim->SMesh.AdvanceTimeCUDA();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << when << ": step " << s << ": " << sim->SMesh.GetStepError().info();
        }
        EXPECT_GT(sim->SMesh.GetTime(), time) << when;
        ASSERT_EQ(script("*cuda 0"), Strings({"0"})) << when;
        // the magnetisation the GPU computed came back, each moment of length Ms
        const VEC_VC<DBL3>& M = mesh("permalloy").M;
        for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_NEAR(M[i].norm(), Ms_permalloy, 1e-3 * Ms_permalloy) << when << ": cell " << i;
    }

    // waits for the run and its stop to end (a guard against a hang, not a timing assumption)
    bool wait_idle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(GpuDeviceFault, AKernelFaultStopsTheNextStepBeforeItCountsAndTheGpuCanBeHadAgain)
{
    on_gpu();
    for (int s = 0; s < 3; s++) {
        sim->SMesh.AdvanceTimeCUDA();
        ASSERT_FALSE(sim->SMesh.GetStepError()) << s;
    }
    // what the CPU holds is what the GPU took at the switch
    const std::vector<DBL3> handed = cpu_magnetisation();
    const double time = sim->SMesh.GetTime();
    const int iteration = sim->SMesh.GetIteration();

    ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
    const std::optional<GpuFault> fault = gpu_fault();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->where, "trapping_kernel");

    // every launch and copy of the step fails on the faulted device: its monitors and its error
    // estimate would read 0 and the step be accepted with them
    sim->SMesh.AdvanceTimeCUDA();
    const ErrorRecord& stopped = sim->SMesh.GetStepError();
    EXPECT_EQ(stopped.error_code, ERRCODE_GPU_CRIT);
    EXPECT_EQ(stopped.info().rfind("the time step stopped on a GPU fault in trapping_kernel: unspecified launch failure", 0), 0u)
        << stopped.info();
    EXPECT_EQ(sim->SMesh.GetTime(), time);
    EXPECT_EQ(sim->SMesh.GetIteration(), iteration);
    // and so does every step after it, until the device is left
    sim->SMesh.AdvanceTimeCUDA();
    EXPECT_EQ(sim->SMesh.GetStepError().error_code, ERRCODE_GPU_CRIT);
    EXPECT_EQ(sim->SMesh.GetIteration(), iteration);

    // the way off a faulted device: the device is reset, nothing is read back from it (the CPU
    // arrays keep what the GPU last handed them), and the fault is forgotten
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    expect_all_on_cpu("after the fault");
    EXPECT_FALSE(gpu_fault());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    expect_same(cpu_magnetisation(), handed, "after the fault");
    EXPECT_NE(out.str().find("The GPU was switched off after a GPU fault"), std::string::npos) << out.str();
    // without a fault there is nothing to leave
    EXPECT_FALSE(sim->LeaveFaultedGPU());

    steps_go_on_on_the_gpu("after the reset");
}

// Each copy of a time step in turn fails (a fault of that copy alone): the step either stops with
// code 8 naming the copy, the clock where it was, or, when the failure fell past the step's
// copies, is accepted as usual. Never is a step accepted with a value a copy did not read.
TEST_F(GpuDeviceFault, EveryCopyOfAStepThatFailsStopsIt)
{
    SKIP_ON_DEVICE();
    on_gpu();
    // a held step of 0.1 ps: no step is rejected (a rejected try counts an iteration)
    ASSERT_EQ(code_of("setdt 1e-13"), 0);
    ASSERT_EQ(code_of("astepctrl 0.01 1.0 1e-13 1e-13"), 0);
    sim->SMesh.AdvanceTimeCUDA();
    ASSERT_FALSE(sim->SMesh.GetStepError());
    // the runtime calls of one step bound its copies
    const unsigned long long before = emu_runtime_calls();
    sim->SMesh.AdvanceTimeCUDA();
    ASSERT_FALSE(sim->SMesh.GetStepError());
    const unsigned long long calls = emu_runtime_calls() - before;
    ASSERT_GT(calls, 0u);

    int stopped = 0;
    for (unsigned long long k = 1; k <= calls; k++) {
        const double time = sim->SMesh.GetTime();
        const int iteration = sim->SMesh.GetIteration();
#if !defined(TAVIK_GPU_CUDA)
        cuda_host::fail_copy(k);
#endif
        sim->SMesh.AdvanceTimeCUDA();
#if !defined(TAVIK_GPU_CUDA)
        cuda_host::fail_copy(0);
#endif
        const ErrorRecord step = sim->SMesh.GetStepError();
        if (const std::optional<GpuFault> fault = gpu_fault()) {
            stopped++;
            EXPECT_EQ(fault->code, static_cast<int>(cudaErrorIllegalAddress)) << k;
            EXPECT_EQ(fault->where.rfind("copy ", 0), 0u) << k << ": " << gpu_fault_text(*fault);
            EXPECT_EQ(step.error_code, ERRCODE_GPU_CRIT) << k;
            EXPECT_NE(step.info().find(gpu_fault_text(*fault)), std::string::npos) << k << ": " << step.info();
            EXPECT_EQ(sim->SMesh.GetTime(), time) << k;
            EXPECT_EQ(sim->SMesh.GetIteration(), iteration) << k;
            ASSERT_TRUE(sim->LeaveFaultedGPU()) << k;
            ASSERT_EQ(script("*cuda 1"), Strings({"1"})) << k;
            ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA()) << k;
        }
        else if (step) {
            // the finiteness check of the step reads its verdict with a copy of its own and takes
            // an unreadable one for "not finite": that step fails, and is not accepted either
            EXPECT_NE(step.info().find("magnetisation not a finite number"), std::string::npos) << k << ": " << step.info();
            // (the clock goes back by the step, to its rounding)
            EXPECT_NEAR(sim->SMesh.GetTime(), time, 1e-6 * 1e-13) << k;
        }
        else {
            EXPECT_GT(sim->SMesh.GetTime(), time) << k;
            EXPECT_EQ(sim->SMesh.GetIteration(), iteration + 1) << k;
        }
    }
    EXPECT_GT(stopped, 0);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    const VEC_VC<DBL3>& M = mesh("permalloy").M;
    for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_NEAR(M[i].norm(), Ms_permalloy, 1e-3 * Ms_permalloy) << i;
}

// The fault comes between two iterations of a running simulation: the run stops at the next
// step with code 8 and the kernel named, the GPU is left and the user told, and the program goes
// on (on the CPU, and back on the GPU when asked).
TEST_F(GpuDeviceFault, AFaultDuringARunStopsItAndTheProgramGoesOn)
{
    on_gpu();
    const std::vector<DBL3> handed = cpu_magnetisation();
    ASSERT_EQ(code_of("editstagestop 0 iter 1000000"), 0);
    ASSERT_EQ(code_of("run"), 0);

    // a command holds the command mutex between two iterations: so does the fault here
    auto iteration_now = [&] {
        std::lock_guard<std::mutex> between(sim->commandMutex);
        return sim->SMesh.GetIteration();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (iteration_now() < 5 && sim->IsSimulationRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(sim->IsSimulationRunning());
    int iteration = 0;
    {
        std::lock_guard<std::mutex> between(sim->commandMutex);
        iteration = sim->SMesh.GetIteration();
        ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
    }
    ASSERT_TRUE(wait_idle());

    const std::string shown = out.str();
    EXPECT_NE(shown.find("ERROR : " + ErrorReporter::error_message(ERRCODE_GPU_CRIT) +
                         " Info : the time step stopped on a GPU fault in trapping_kernel: unspecified launch failure"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("The GPU was switched off after a GPU fault"), std::string::npos) << shown;
    // nothing was handed back during the run: the state and clock of the switch
    EXPECT_GT(iteration, 0);
    EXPECT_EQ(sim->SMesh.GetTime(), 0.0);
    EXPECT_EQ(sim->SMesh.GetIteration(), 0);
    EXPECT_NE(shown.find("the state of time 0 s, iteration 0"), std::string::npos) << shown;
    expect_all_on_cpu("after the run stopped");
    EXPECT_FALSE(gpu_fault());
    expect_same(cpu_magnetisation(), handed, "after the run stopped");

    // on the CPU the simulation steps as ever
    sim->SMesh.AdvanceTime();
    EXPECT_FALSE(sim->SMesh.GetStepError()) << sim->SMesh.GetStepError().info();
    EXPECT_GT(sim->SMesh.GetTime(), 0.0);
    steps_go_on_on_the_gpu("after the run stopped");
}

// A critical error while a fault is recorded: the recovery leaves the faulted device before it
// reloads, and reloads on the CPU a file that was saved with the GPU on.
TEST_F(GpuDeviceFault, TheRecoveryLeavesTheFaultedDeviceAndReloadsOnTheCpu)
{
    on_gpu();
    const std::vector<DBL3> saved = cpu_magnetisation();
    ASSERT_EQ(code_of("savesim " + (dir / "on_gpu").string()), 0);
    for (int s = 0; s < 3; s++) sim->SMesh.AdvanceTimeCUDA();
    ASSERT_FALSE(sim->SMesh.GetStepError());
    ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);

    sim->RecoverFromCriticalError();
    expect_all_on_cpu("after the recovery");
    EXPECT_FALSE(gpu_fault());
    EXPECT_TRUE(sim->cudaAvailable);
    EXPECT_EQ(sim->SMesh.GetIteration(), 0);
    const std::vector<DBL3> reloaded = cpu_magnetisation();
    ASSERT_EQ(reloaded.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); i++) EXPECT_LT((reloaded[i] - saved[i]).norm(), 1e-6 * Ms_permalloy) << i;
    steps_go_on_on_the_gpu("after the recovery");
}

// A save while the GPU holds the data of a faulted device is refused (the data cannot come back,
// and the file would hold the magnetisation of the last transfer beside the present clock); once
// the device is left, the CPU's data saves.
TEST_F(GpuDeviceFault, ASaveFromAFaultedDeviceIsRefusedAndWritesNothing)
{
    on_gpu();
    for (int s = 0; s < 2; s++) sim->SMesh.AdvanceTimeCUDA();
    ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
    const std::filesystem::path file = dir / "faulted.tvm";
    EXPECT_EQ(code_of("savesim " + file.string()), ERRCODE_FILE_SAVE);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(code_of("savesim " + file.string()), 0);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A fault met outside a run, while the modules are initialised on the GPU or while computefields
// evaluates the fields there: the command fails with code 8, the simulation leaves the device
// (cuda reads 0) with the magnetisation it had, the user is told, and what stood refused on a
// faulted device works again (a save, a run on the CPU, the GPU once more).
TEST_F(GpuDeviceFault, AFaultOutsideARunLeavesTheProgramOnTheCpu)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_DEMAG));
    struct Case {
        const char* command;
        // the launch that faults: the first after the switch (the initialisation) or the last of
        // the command (the display of the fields)
        bool first;
    };
    for (const Case c : {Case{"computefields", true}, Case{"computefields", false}, Case{"run", true}}) {
        const std::string name = std::string(c.command) + (c.first ? ", first launch" : ", last launch");
        SCOPED_TRACE(name);
        mesh("permalloy").M = pattern_of(mesh("permalloy"), 0.3);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        const std::vector<DBL3> handed = cpu_magnetisation();
        std::size_t launch = 1;
        if (!c.first) {
            // the launches of one computefields on modules initialised already
            ASSERT_EQ(code_of("computefields"), 0);
            const unsigned long long before = cuda_host::launch_count();
            ASSERT_EQ(code_of("computefields"), 0);
            launch = cuda_host::launch_count() - before;
        }
        cuda_host::fail_launch(launch, cudaErrorLaunchFailure);
        EXPECT_EQ(code_of(c.command), ERRCODE_GPU_CRIT);
        cuda_host::fail_launch(0);
        ASSERT_TRUE(wait_idle());
        const std::string shown = out.str();
        EXPECT_NE(shown.find("The GPU was switched off after a GPU fault"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(ErrorReporter::warning_message(WARNCODE_GPU_FALLBACK)), std::string::npos) << shown;
        EXPECT_EQ(script("*cuda"), Strings({"0"}));
        expect_all_on_cpu(name);
        EXPECT_FALSE(gpu_fault());
        expect_same(cpu_magnetisation(), handed, name);
        EXPECT_EQ(code_of("savesim " + (dir / "after_fault").string()), 0);
        EXPECT_EQ(code_of("computefields"), 0);
        steps_go_on_on_the_gpu(name);
    }
#endif
}

// RK23 and RKDP54 hold a step for its judgement at the next one. A fault at any launch of that
// next step leaves a state and a clock of one state: no fields judged the held trial (or the
// judgement rejected it), so the clock is that of the state the trial started from, as after a
// rejection; a trial the judgement accepted keeps its clock.
TEST_F(GpuDeviceFault, AFaultInTheStepThatJudgesAHeldTrialLeavesTheClockOfTheStateThatStands)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    for (const char* method : {"RK23", "RKDP54"}) {
        SCOPED_TRACE(method);
        // a random film and a first trial of 100 fs, held: RK23 rejects it at its judgement
        auto held_trial = [&](double& start_time, double& held_time, int& held_iteration) {
            make_simulation();
            ASSERT_EQ(code_of("setmesh permalloy 0 0 0 16nm 16nm 0.5nm"), 0);
            ASSERT_EQ(code_of("cellsize permalloy 0.5nm"), 0);
            ASSERT_EQ(code_of("random permalloy"), 0);
            ASSERT_EQ(code_of(std::string("setode LLG ") + method), 0);
            ASSERT_EQ(code_of("setdt 100fs"), 0);
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
            ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            sim->SMesh.AdvanceTimeCUDA();
            ASSERT_FALSE(sim->SMesh.GetStepError());
            ASSERT_TRUE(sim->SMesh.odeSolver.StepAwaitsJudgement());
            held_time = sim->SMesh.GetTime();
            held_iteration = sim->SMesh.GetIteration();
            start_time = held_time - sim->SMesh.odeSolver.dT_last;
        };
        double start_time = 0.0, held_time = 0.0;
        int held_iteration = 0;
        held_trial(start_time, held_time, held_iteration);
        ASSERT_GT(held_time, start_time);
        // the launches of the step that judges the trial, and what the judgement made of it
        const unsigned long long before = cuda_host::launch_count();
        sim->SMesh.AdvanceTimeCUDA();
        ASSERT_FALSE(sim->SMesh.GetStepError());
        const unsigned long long launches = cuda_host::launch_count() - before;
        ASSERT_GT(launches, 0u);

        int taken_back = 0, kept = 0;
        for (unsigned long long k = 1; k <= launches; k++) {
            held_trial(start_time, held_time, held_iteration);
            cuda_host::fail_launch(k, cudaErrorLaunchFailure);
            sim->SMesh.AdvanceTimeCUDA();
            cuda_host::fail_launch(0);
            ASSERT_TRUE(gpu_fault()) << k;
            EXPECT_EQ(sim->SMesh.GetStepError().error_code, ERRCODE_GPU_CRIT) << k;
            const double time = sim->SMesh.GetTime();
            // the clock of the trial's start (taken back unjudged, or rejected) or, accepted,
            // of the trial itself; never past a state that was not accepted
            if (time == start_time) taken_back++;
            else {
                EXPECT_EQ(time, held_time) << k;
                EXPECT_FALSE(sim->SMesh.odeSolver.StepAwaitsJudgement()) << k;
                kept++;
            }
            EXPECT_EQ(sim->SMesh.GetIteration(), held_iteration) << k;
            // off the device: the state the CPU holds, that of the switch, with its clock
            ASSERT_TRUE(sim->LeaveFaultedGPU()) << k;
            EXPECT_EQ(sim->SMesh.GetTime(), 0.0) << k;
            EXPECT_EQ(sim->SMesh.GetIteration(), 0) << k;
        }
        // (the faults before the judgement take the trial back)
        EXPECT_GT(taken_back, 0);
        if (std::string(method) == "RK23") {
            EXPECT_EQ(kept, 0) << "RK23 rejects the trial";
        }
    }
#endif
}

// The moving mesh tests for a shift before each step (a uniform strip always asks for one in
// the antisymmetric mode). A fault at each of the first launches of a step (the test, the move
// of the meshes, the step's first sub-step) counts no shift: dwshift stays that of the step's
// start, whose clock the step stopped on (it counted a cell for a shift never made).
TEST_F(GpuDeviceFault, AFaultInTheShiftTestCountsNoShift)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    auto strip = [&] {
        make_simulation();
        lines({"setmesh permalloy 0 0 0 100nm 10nm 5nm", "cellsize permalloy 5nm", "movingmesh permalloy", "setode LLG RK4",
               "setdt 1fs"});
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    };
    // (after a step whose test shifted: the reductions of the test hold its averages)
    for (unsigned long long k = 0; k <= 8; k++) {
        strip();
        sim->SMesh.AdvanceTimeCUDA();
        ASSERT_FALSE(sim->SMesh.GetStepError());
        const double shifted = sim->SMesh.Get_dwshift();
        ASSERT_NEAR(std::fabs(shifted), 5e-9, 1e-15);
        if (!k) continue;
        cuda_host::fail_launch(k, cudaErrorLaunchFailure);
        sim->SMesh.AdvanceTimeCUDA();
        cuda_host::fail_launch(0);
        ASSERT_TRUE(gpu_fault()) << k;
        EXPECT_EQ(sim->SMesh.GetStepError().error_code, ERRCODE_GPU_CRIT) << k;
        EXPECT_EQ(sim->SMesh.Get_dwshift(), shifted) << k;
        EXPECT_EQ(sim->SMesh.GetIteration(), 1) << k;
        // off the device: the unshifted state of the switch, with its clock and shift
        ASSERT_TRUE(sim->LeaveFaultedGPU()) << k;
        EXPECT_EQ(sim->SMesh.Get_dwshift(), 0.0) << k;
        EXPECT_EQ(sim->SMesh.GetIteration(), 0) << k;
    }
#endif
}

// A fault at any launch of a step after the last hand-back of the meshes' arrays (a read two
// steps before): once off the device, the magnetisation, the temperature, the moving-mesh shift
// and the clock are all those of the state handed back, and the console names its time (the
// clock was that of the faulted step's start beside the magnetisation handed back); the heat
// equation goes on from that temperature at its own time. Heated films with RK23 and RKDP54,
// and a moving strip that shifts at each step.
TEST_F(GpuDeviceFault, AFaultInALaterStepLeavesTheHandedBackStateWithItsClock)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    struct Case {
        const char* name;
        Strings setup;
    };
    const std::vector<Case> cases{
        {"heat, RK23",
         {"setmesh permalloy 0 0 0 10nm 10nm 5nm", "cellsize permalloy 5nm", "random permalloy", "addmodule permalloy heat",
          "temperature 300", "setparam permalloy Q 1e21", "setode LLG RK23", "setdt 1fs", "setheatdt 1fs"}},
        {"heat, RKDP54",
         {"setmesh permalloy 0 0 0 10nm 10nm 5nm", "cellsize permalloy 5nm", "random permalloy", "addmodule permalloy heat",
          "temperature 300", "setparam permalloy Q 1e21", "setode LLG RKDP54", "setdt 1fs", "setheatdt 1fs"}},
        {"moving strip, RK4",
         {"setmesh permalloy 0 0 0 40nm 10nm 5nm", "cellsize permalloy 5nm", "movingmesh permalloy", "setode LLG RK4", "setdt 1fs"}},
    };
    // Q / (density shc) of the heated films (K/s)
    const double heating = 1e21 / (8740.0 * 430.0);
    struct State {
        double time = 0.0, stagetime = 0.0, dwshift = 0.0, T = 0.0;
        int iteration = 0, stageiteration = 0;
        std::vector<DBL3> M;
    };
    auto state_now = [&] {
        State s;
        s.time = sim->SMesh.GetTime();
        s.stagetime = sim->SMesh.GetStageTime();
        s.iteration = sim->SMesh.GetIteration();
        s.stageiteration = sim->SMesh.GetStageIteration();
        s.dwshift = sim->SMesh.Get_dwshift();
        s.T = mesh("permalloy").Temp.average_nonempty();
        s.M = cpu_magnetisation();
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // two steps, the arrays read back (the state handed back), and one more step
        State handed;
        auto start = [&] {
            make_simulation();
            lines(c.setup);
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
            ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            for (int s = 0; s < 2; s++) sim->SMesh.AdvanceTimeCUDA();
            ASSERT_FALSE(sim->SMesh.GetStepError());
            ASSERT_FALSE(mesh("permalloy").copy_twin_arrays_to_cpu());
            handed = state_now();
            sim->SMesh.AdvanceTimeCUDA();
            ASSERT_FALSE(sim->SMesh.GetStepError());
            ASSERT_GT(sim->SMesh.GetTime(), handed.time);
        };
        start();
        ASSERT_GT(handed.time, 0.0);
        const bool heated = std::string(c.name).find("heat") == 0;
        if (heated) ASSERT_GT(handed.T, 300.0);
        else ASSERT_NE(handed.dwshift, 0.0);
        const unsigned long long before = cuda_host::launch_count();
        sim->SMesh.AdvanceTimeCUDA();
        ASSERT_FALSE(sim->SMesh.GetStepError());
        const unsigned long long launches = cuda_host::launch_count() - before;
        ASSERT_GT(launches, 0u);

        for (unsigned long long k = 1; k <= launches; k++) {
            start();
            cuda_host::fail_launch(k, cudaErrorLaunchFailure);
            sim->SMesh.AdvanceTimeCUDA();
            cuda_host::fail_launch(0);
            ASSERT_TRUE(gpu_fault()) << k;
            EXPECT_EQ(sim->SMesh.GetStepError().error_code, ERRCODE_GPU_CRIT) << k;
            ASSERT_TRUE(sim->LeaveFaultedGPU()) << k;
            const State now = state_now();
            EXPECT_EQ(now.time, handed.time) << k;
            EXPECT_EQ(now.stagetime, handed.stagetime) << k;
            EXPECT_EQ(now.iteration, handed.iteration) << k;
            EXPECT_EQ(now.stageiteration, handed.stageiteration) << k;
            EXPECT_EQ(now.dwshift, handed.dwshift) << k;
            EXPECT_EQ(now.T, handed.T) << k;
            expect_same(now.M, handed.M, c.name + std::string(": launch ") + std::to_string(k));
            EXPECT_FALSE(sim->SMesh.odeSolver.StepAwaitsJudgement()) << k;
            if (!heated) continue;
            // the heat equation goes on on the CPU from the temperature handed back, at its time:
            // the uniform source heats the film (no losses) by Q / (density shc) for the time
            // that elapsed, the last step judged (to the float rounding of the device's sums; a
            // femtosecond not integrated would lack 0.27 K)
            for (int s = 0; s < 3; s++) sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.JudgeHeldStep(true)) << k;
            EXPECT_NEAR(mesh("permalloy").Temp.average_nonempty(), 300.0 + heating * sim->SMesh.GetTime(), 0.01) << k;
        }
        EXPECT_NE(out.str().find("the state of time " + ValueToText(handed.time) + " s, iteration " + ValueToText(handed.iteration)),
                  std::string::npos);
        // the run goes on on the CPU from that state
        sim->SMesh.AdvanceTime();
        EXPECT_FALSE(sim->SMesh.GetStepError()) << sim->SMesh.GetStepError().info();
        EXPECT_GT(sim->SMesh.GetTime(), handed.time);
    }
#endif
}

// A run through two stages on the device, faulted in the second: the stage's start handed the
// arrays back, so the simulation stands at the second stage's start (its clock, the temperature
// the first stage reached), not at a clock of the second stage beside the state of the switch.
TEST_F(GpuDeviceFault, AFaultInALaterStageLeavesThatStagesStart)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    auto film = [&] {
        make_simulation();
        lines({"setmesh permalloy 0 0 0 10nm 10nm 5nm", "cellsize permalloy 5nm", "random permalloy", "addmodule permalloy heat",
               "temperature 300", "setparam permalloy Q 1e21", "setode LLG RK4", "setdt 1fs", "setheatdt 1fs", "editstagestop 0 iter 3",
               "addstage Hequation", "editstagestop 1 iter 3"});
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    };
    film();
    const unsigned long long before = cuda_host::launch_count();
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    const unsigned long long launches = cuda_host::launch_count() - before;
    ASSERT_EQ(sim->SMesh.GetIteration(), 6);
    film();
    // (a launch of the second stage's last step)
    cuda_host::fail_launch(launches - 5, cudaErrorLaunchFailure);
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    cuda_host::fail_launch(0);
    EXPECT_FALSE(sim->cudaEnabled);
    EXPECT_EQ(sim->GetStageStep().x, 1);
    EXPECT_EQ(sim->SMesh.GetIteration(), 3);
    EXPECT_EQ(sim->SMesh.GetStageIteration(), 0);
    EXPECT_EQ(sim->SMesh.GetStageTime(), 0.0);
    EXPECT_NEAR(sim->SMesh.GetTime(), 3e-15, 1e-27);
    EXPECT_GT(mesh("permalloy").Temp.average_nonempty(), 300.1);

    // a reset after the run (the clock begins again, the state stays): a fault in the next step
    // leaves the state of the reset, not the clock of the reset beside the second stage's start
    film();
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    ASSERT_EQ(code_of("reset"), 0);
    ASSERT_TRUE(sim->cudaEnabled);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    sim->SMesh.AdvanceTimeCUDA();
    ASSERT_FALSE(sim->SMesh.GetStepError());
    ASSERT_FALSE(mesh("permalloy").copy_twin_arrays_to_cpu());
    const double warmed = mesh("permalloy").Temp.average_nonempty();
    // (the state of the reset is that of the run's end, warmed further by this step)
    film();
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    ASSERT_EQ(code_of("reset"), 0);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    cuda_host::fail_launch(1, cudaErrorLaunchFailure);
    sim->SMesh.AdvanceTimeCUDA();
    cuda_host::fail_launch(0);
    ASSERT_TRUE(sim->LeaveFaultedGPU());
    EXPECT_EQ(sim->GetStageStep().x, 0);
    EXPECT_EQ(sim->SMesh.GetTime(), 0.0);
    EXPECT_EQ(sim->SMesh.GetIteration(), 0);
    const double T = mesh("permalloy").Temp.average_nonempty();
    EXPECT_GT(T, 301.0);
    EXPECT_LT(T, warmed);
#endif
}

// A run on the device that meets a fault in its last launches, after its last step (the row and
// the test of the stage's end), leaves the device as it ends, saying so: the GPU is off and no
// fault stays recorded for the next command to find.
TEST_F(GpuDeviceFault, AFaultInTheLastLaunchesOfARunIsActedOnWhenItEnds)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    auto film = [&] {
        make_simulation();
        lines({"setmesh permalloy 0 0 0 20nm 20nm 5nm", "cellsize permalloy 5nm", "random permalloy", "setode LLG RK4",
               "setdt 1fs", "editstagestop 0 iter 2", "editdatasave 0 iter 1", "savedatafile last.txt", "adddata permalloy <M>"});
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    };
    film();
    const unsigned long long before = cuda_host::launch_count();
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    const unsigned long long launches = cuda_host::launch_count() - before;
    ASSERT_GT(launches, 2u);
    film();
    cuda_host::fail_launch(launches, cudaErrorLaunchFailure);
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    cuda_host::fail_launch(0);
    EXPECT_FALSE(sim->cudaEnabled);
    EXPECT_FALSE(gpu_fault());
    EXPECT_NE(out.str().find("GPU fault"), std::string::npos) << out.str();
#endif
}

// The same with a client that polls isrunning as the run ends (its command holds the command
// mutex while the stop goes on): once it reads 0 the device is left, not at the next command.
TEST_F(GpuDeviceFault, AFaultInTheLastLaunchesIsActedOnWhenTheRunEndsWhileAClientPolls)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    auto film = [&] {
        make_simulation();
        lines({"setmesh permalloy 0 0 0 20nm 20nm 5nm", "cellsize permalloy 5nm", "random permalloy", "setode LLG RK4",
               "setdt 1fs", "editstagestop 0 iter 2", "editdatasave 0 iter 1", "savedatafile last.txt", "adddata permalloy <M>"});
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    };
    // the launches of a run up to its stop at the end
    film();
    const unsigned long long before = cuda_host::launch_count();
    std::atomic<unsigned long long> to_stop{0};
    sim->stopAtEndHook = [&] { to_stop = cuda_host::launch_count() - before; };
    ASSERT_EQ(code_of("run"), 0);
    wait_for_end();
    ASSERT_GT(to_stop.load(), 2u);

    // the last of them fails, and the client's isrunning comes as the stop begins
    film();
    std::thread client;
    std::atomic<bool> launched{false}, answered{false};
    Strings polled;
    sim->stopAtEndHook = [&] {
        if (launched) return;
        client = std::thread([&] {
            polled = sim->ExecuteScriptCommand("*isrunning");
            answered = true;
        });
        launched = true;
        // (a client quicker than this thread may have been answered already)
        while (!answered && sim->commandMutex.try_lock()) {
            sim->commandMutex.unlock();
            std::this_thread::yield();
        }
    };
    cuda_host::fail_launch(to_stop.load(), cudaErrorLaunchFailure);
    ASSERT_EQ(code_of("run"), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!launched && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(launched);
    client.join();
    wait_for_end();
    cuda_host::fail_launch(0);
    sim->stopAtEndHook = nullptr;
    EXPECT_EQ(polled, Strings({"0"}));
    EXPECT_FALSE(sim->cudaEnabled);
    EXPECT_FALSE(gpu_fault());
    EXPECT_NE(out.str().find("GPU fault"), std::string::npos) << out.str();
#endif
}

} // namespace device_fault_test
