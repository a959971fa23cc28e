// The run loop and run control: starting, stopping and resetting a run, one iteration of the
// loop, the one-off field computation, and the recovery from critical errors.

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "atomistic/Atom_Mesh.h"
#include "gpu/GpuFault.h"
#include "modules/ZeemanBase.h"
#include "platform/GpuQuery.h"
#include "platform/Tick.h"
#include "simulation/Simulation.h"
#include "solvers/ODEDefs.h"
#include "solvers/StabilityRegion.h"
#include "transport/SHeat.h"
#include "ui/StateAccess.h"

namespace {

// the local date and time of a message, ended by a new line
std::string time_line() { return Simulation::DateTimeText(std::time(nullptr)) + "\n"; }

// wall time between two data-box lines of a running simulation, and before the first
constexpr uint32_t PROGRESS_LINE_MS = 10000;

bool stage_stops_on_torque(int stop)
{
    return stop == STAGESTOP_MXH || stop == STAGESTOP_DMDT || stop == STAGESTOP_MXH_ITER || stop == STAGESTOP_DMDT_ITER;
}

} // namespace

namespace run_stability {

// the stiffest exchange mode of a mesh that a step must resolve, and the largest stable step for it
struct MeshLimit {
    double rate = 0.0;
    double step = 0.0;
};

bool has_exchange(const MeshBase& mesh)
{
    for (int id : {MOD_EXCHANGE, MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE})
        if (mesh.IsModuleSet(id)) return true;
    return false;
}

void cells_of(const MeshBase& mesh, double (&h)[3], int (&n)[3])
{
    h[0] = mesh.h.x, h[1] = mesh.h.y, h[2] = mesh.h.z;
    n[0] = (int)mesh.n.x, n[1] = (int)mesh.n.y, n[2] = (int)mesh.n.z;
}

// The mesh's limit for the method under its equation (the parameters' values at the base
// temperature, spatial variation aside); a rate of 0 when the mesh sets none: no exchange, no
// moving magnetisation, or not a magnetic mesh the solvers evolve.
MeshLimit mesh_limit(const MeshBase& mesh, int method, int equation)
{
    MeshLimit limit;
    if (!has_exchange(mesh)) return limit;
    const bool damping_only = equation == ODE_LLGSTATIC;
    double h[3];
    int n[3];
    cells_of(mesh, h, n);
    // the stiffest of the sub-lattices limits the step
    auto take = [&](double rate, double alpha) {
        if (!(rate > 0.0)) return;
        const double step = stability::precession_step_cap(method, rate, alpha, damping_only);
        if (limit.rate == 0.0 || step < limit.step) limit = {rate, step};
    };
    const int type = mesh.GetMeshType();
    if (type == MESHTYPE_FERROMAGNETIC) {
        if (const MeshParams* p = dynamic_cast<const MeshParams*>(&mesh))
            take(stability::exchange_mode_rate(p->grel.current_value, p->A.current_value, p->Ms.current_value, h, n),
                 p->alpha.current_value);
    }
    else if (type == MESHTYPE_ANTIFERROMAGNETIC) {
        if (const MeshParams* p = dynamic_cast<const MeshParams*>(&mesh)) {
            take(stability::exchange_mode_rate(p->grel_AFM.current_value.x, p->A_AFM.current_value.x, p->Ms_AFM.current_value.x, h, n),
                 p->alpha_AFM.current_value.x);
            take(stability::exchange_mode_rate(p->grel_AFM.current_value.y, p->A_AFM.current_value.y, p->Ms_AFM.current_value.y, h, n),
                 p->alpha_AFM.current_value.y);
        }
    }
    else if (type == MESHTYPE_ATOMCUBIC) {
        if (const Atom_MeshParams* p = dynamic_cast<const Atom_MeshParams*>(&mesh))
            take(stability::atomistic_exchange_mode_rate(p->grel.current_value, p->J.current_value, p->mu_s.current_value, n),
                 p->alpha.current_value);
    }
    return limit;
}

// a time for a message, to two significant digits
std::string seconds_text(double t)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2g s", t);
    return text;
}

// The next step of a stage with a time stop ends on the stop when it would go past it (or end just short).
void end_step_by_stop_time(const StageConfig& stage, SuperMesh& SMesh)
{
    SMesh.odeSolver.EndStepByStageTime(stage.stop_condition() == STAGESTOP_TIME ? stage.get_stopvalue<double>() : 0.0);
}

} // namespace run_stability

namespace run_floor {

// A relaxation held at the floor ends after as many iterations without a new low of |mxh| (by
// 1 %) as the stage step took to reach its low, and at least this many: a fall that took long
// is given as long again to go on.
constexpr int STALL_ITERATIONS = 100;
// a low within this factor of the floor estimate counts as at the floor
constexpr double NEAR_FLOOR = 100.0;

// The largest field a magnetic mesh sums into Heff, relative to its magnetisation length, from
// its parameters at the base temperature (spatial variation aside), as the stability limit is
// estimated: the exchange field of the stiffest mode, the anisotropy field, the demagnetising
// field (of the order of Ms) and the applied field. 0 for a mesh the micromagnetic solver does
// not evolve.
double largest_field_ratio(MeshBase& mesh, bool supermesh_demag)
{
    const int type = mesh.GetMeshType();
    if (type != MESHTYPE_FERROMAGNETIC && type != MESHTYPE_ANTIFERROMAGNETIC) return 0.0;
    const MeshParams* p = dynamic_cast<const MeshParams*>(&mesh);
    if (!p) return 0.0;
    double h[3];
    int n[3];
    run_stability::cells_of(mesh, h, n);
    bool anisotropy = false;
    for (int id : {MOD_ANIUNI, MOD_ANICUBI, MOD_ANIBI, MOD_ANITENS})
        if (mesh.IsModuleSet(id)) anisotropy = true;
    const bool demag = supermesh_demag || mesh.IsModuleSet(MOD_DEMAG) || mesh.IsModuleSet(MOD_DEMAG_N);
    double applied = 0.0;
    if (ZeemanBase* zeeman = dynamic_cast<ZeemanBase*>(mesh.GetModule(MOD_ZEEMAN))) applied = zeeman->GetField().norm();

    auto ratio = [&](double Ms, double A, double K) {
        if (!(Ms > 0.0)) return 0.0;
        // the rate of the stiffest exchange mode at gamma = 1 is its field
        double H = 0.0;
        if (run_stability::has_exchange(mesh)) H = stability::exchange_mode_rate(1.0, A, Ms, h, n) / ode_constants::GAMMA;
        if (anisotropy) H = std::max(H, 2.0 * K / (ode_constants::MU0 * Ms));
        if (demag) H = std::max(H, Ms);
        H = std::max(H, applied);
        return std::isfinite(H) ? H / Ms : 0.0;
    };
    if (type == MESHTYPE_FERROMAGNETIC)
        return ratio(p->Ms.current_value, p->A.current_value,
                     std::abs(p->K1.current_value) + std::abs(p->K2.current_value) + std::abs(p->K3.current_value));
    const DBL2 Ms = p->Ms_AFM.current_value, A = p->A_AFM.current_value;
    const DBL2 K1 = p->K1_AFM.current_value, K2 = p->K2_AFM.current_value, K3 = p->K3_AFM.current_value;
    return std::max(ratio(Ms.x, A.x, std::abs(K1.x) + std::abs(K2.x) + std::abs(K3.x)),
                    ratio(Ms.y, A.y, std::abs(K1.y) + std::abs(K2.y) + std::abs(K3.y)));
}

// The smallest |mxh| = |M x Heff| / |M|^2 a device computation resolves: the rounding of single
// precision of the largest field summed, relative to Ms, over the meshes (0 without one).
double torque_floor(SuperMesh& smesh)
{
    const bool supermesh_demag = smesh.IsSuperMeshModuleSet(MOD_SDEMAG);
    double ratio = 0.0;
    for (int i = 0; i < smesh.size(); i++) ratio = std::max(ratio, largest_field_ratio(*smesh.pMesh[i], supermesh_demag));
    return FLT_EPSILON * ratio;
}

// a value to two significant digits
std::string two_digits(double v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2g", v);
    return text;
}

} // namespace run_floor

//////////////////////////////////////////////////////////////////////////////////////////////////
// Display

std::vector<PhysQ> Simulation::displayed_quantities() { return FetchDisplayedQuantities(); }

void Simulation::refresh_display(bool full)
{
    // The data-box values first: reading a monitor (mxh, dmdt) there also asks the solver to
    // measure it again at its next step, so that the value shown (and printed after the run)
    // is at most iterUpdate iterations old rather than the one of the run's first step.
    UpdateDataBoxValues();
    if (full) TD->RefreshMeshDisplayIfFree(displayed_quantities());
    else TD->UpdateMeshDisplayIfFree(displayed_quantities());
}

// The data-box entries with their values, as showdata prints them, on one line: "Label : value"
// (a mesh's entries headed by "<mesh> "), separated by two blanks.
std::string Simulation::DataBoxLineText()
{
    std::string line;
    for (int i = 0; i < dataBoxList.size(); i++) {
        const DatumConfig& datum = dataBoxList[i];
        if (!outputQuantityTable.is_id_set(LUTId(datum.datumId, 0))) continue;
        const DatumSpecifier& quantity = outputQuantityTable.get_by_major_id(datum.datumId);
        if (quantity.label.empty()) continue;
        if (!line.empty()) line += "  ";
        if (!quantity.meshless && !datum.meshName.empty()) line += "<" + datum.meshName + "> ";
        line += quantity.label + GetDataValueString(datum);
    }
    return line;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Run control

ErrorRecord Simulation::RefuseSetUpBeforeComputing()
{
    // The heat solver's step against the stable step of each heat mesh: its initialisation
    // checks that and computes nothing, where that of the transport solver (before it in the
    // super-mesh's order) solves for the potential.
    Modules* heat = SMesh.FindSuperMeshModule(MOD_SHEAT);
    SHeat* sheat = heat ? dynamic_cast<SHeat*>(heat) : nullptr;
    if (!sheat) return ErrorRecord();
    ErrorRecord refusal = sheat->Initialize();
    // the reason alone, without the solver's own name
    if (refusal) std::erase(refusal.context_texts, std::string("SHeat"));
    return refusal;
}

ErrorRecord Simulation::initialize_modules(bool showErrors)
{
    TD->PrintNotice("Initializing modules...");
    // a set-up the initialisation would refuse is refused before any module has computed
    // anything: the refused line leaves the state as it was
    if (ErrorRecord refused = RefuseSetUpBeforeComputing()) {
        TD->PrintError("Failed to initialize simulation.");
        if (showErrors) errorReporter.show_error(refused, true);
        return refused;
    }
    const ErrorRecord initialized = cudaEnabled ? SMesh.InitializeAllModules_CUDA() : SMesh.InitializeAllModules();
    // after a device fault nothing of the initialisation on the GPU stands, whatever its record says
    ErrorRecord error = LeaveGPUAfterFaultIn("the initialisation of the modules");
    if (!error) error += initialized;
    if (error) {
        TD->PrintError("Failed to initialize simulation.");
        if (showErrors) errorReporter.show_error(error, true);
    }
    return error;
}

ErrorRecord Simulation::RunSimulation(bool showErrors)
{
    std::lock_guard<std::mutex> control(runControlMutex);

    // a run that has ended is stopped first, as its queued stop would: this one then starts
    if (IsSimulationRunning() && runHalted.load()) stop_run_held();
    if (IsSimulationRunning()) {
        TD->PrintNotice("Simulation already running.");
        return ErrorRecord();
    }

    // rows an earlier run left unwritten go to their own file before this run takes its file
    settle_pending_rows();
    // a data file another run writes keeps this one from starting
    if (ErrorRecord held = hold_data_file()) {
        if (showErrors) errorReporter.show_error(held, true);
        return held;
    }
    // a run that does not start holds its data file no longer
    auto refused = [this](const ErrorRecord& error) {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        dataFileLock.release();
        return error;
    };

    // a row-buffer size memory cannot hold is reported, and the run does not start
    if (ErrorRecord buffers = PrepareDataBuffers()) {
        if (showErrors) errorReporter.show_error(buffers, true);
        return refused(buffers);
    }

    ErrorRecord error = initialize_modules(showErrors);
    if (error) return refused(error);
    if (error.has_warning()) errorReporter.show_error(error, true);

    // a schedule that has not begun starts with its first value and a new data file
    RepairStageStep();
    // a schedule that has ended is not run on: no step, no row, nothing of the state changed
    const bool ended = schedule_ended_before_run();
    // (the monitors it measured met a device fault: nothing runs on that device)
    if (ErrorRecord fault = LeaveGPUAfterFaultIn("the measurement of the monitors at the start of the run")) {
        if (showErrors) errorReporter.show_error(fault, true);
        return refused(fault);
    }
    if (ended) {
        TD->PrintNotice("The schedule had already ended: the stop condition of its last stage held when the run started, "
                        "so the run took no step. Use reset to start the schedule again.");
        return refused(ErrorRecord());
    }
    if (ErrorRecord file = file_stage_without_values()) {
        if (showErrors) errorReporter.show_error(file, true);
        return refused(file);
    }
    if (!schedule_begun()) {
        // a first value that cannot be applied keeps the run from starting
        if (ErrorRecord value = ApplyStageValue()) {
            if (showErrors) errorReporter.show_error(value, true);
            return refused(value);
        }
        appendToDataFile = false;
    }

    print_run_notices();
    // the step of an adaptive method set outside its bounds (setdt) starts within them
    SMesh.odeSolver.PutStepInBounds();
    // (no stiffness estimate across the pause between two runs)
    SMesh.odeSolver.BeginRun();
    warn_unstable_time_step(true);
    gpuRelaxWatch = GpuRelaxWatch();
    gpuFloorNoticeStage = -1;
    // The run's first test is of the iteration it starts at (or, for a step still to be judged,
    // of the state its judgement accepts). The test before it is the last run's when nothing set
    // the iteration count since that run stopped (a step that run rejected and took again counted
    // an iteration no test saw, and the row of a multiple that fell on it is still due); else the
    // iteration before this one.
    if (!iterRowMark.valid || SMesh.GetIteration() != iterationAtStop)
        iterRowMark = IterRowMark{SMesh.GetIteration() > 0, SMesh.GetIteration() - 1};

    runHalted.store(false);
    runFailed.store(false);
    // (set before the run thread exists, which alone reads and writes it from then on)
    progressLineTick = tick_ms();
    int slot = 0;
    try {
        slot = infinite_loop_launch(&Simulation::Simulate, &Simulation::SetupRunThread, THREADSLOT_RUNLOOP);
    }
    catch (const std::system_error&) {
        slot = 0;
    }
    if (!slot) {
        TD->PrintError("Failed to initialize simulation.");
        ErrorRecord failed("Simulation::RunSimulation");
        failed.set_error(ERRCODE_FAILED);
        if (showErrors) errorReporter.show_error(failed, true);
        return refused(failed);
    }

    TD->PrintNotice("Initialized. Simulation running. Started at: " + time_line());
    runStartTick = tick_ms();
    return ErrorRecord();
}

void Simulation::StopSimulation()
{
    // The stop queued at the end of the schedule (or by a failed iteration) acts on the meshes as
    // a command does: it takes the command mutex, then the run control, in the order every
    // command takes them, so that a command sent meanwhile (an isrunning polled without a pause)
    // runs wholly before it or after it, and every stop judges a held step, measures the
    // monitors and leaves a faulted device. Other callers are commands, which hold the command
    // mutex (or the destructor, when nothing else runs).
    std::unique_lock<std::mutex> command(commandMutex, std::defer_lock);
    std::optional<StateLockMark> stateHeld;
    const bool queued = on_job_slot(THREADSLOT_STOPATEND);
    if (queued) {
        if (stopAtEndHook) stopAtEndHook();
        // (a new run's loop lets it have the mutex first, as it does a command)
        commandsWaiting.fetch_add(1);
        command.lock();
        commandsWaiting.fetch_sub(1);
        stateHeld.emplace();
    }
    // A second caller (the queued stop and a "stop" command at once) waits here for the first,
    // finds the run stopped and returns: the rows are written once.
    std::lock_guard<std::mutex> control(runControlMutex);
    // (a command stopped the run the queued stop was for, and a run started since goes on)
    if (queued && IsSimulationRunning() && !runHalted.load()) return;
    stop_run_held();
}

void Simulation::stop_run_held()
{
    if (!IsSimulationRunning()) {
        // a run that stopped itself left nothing due; these find their work done
        judge_step_held_at_stop();
        measure_monitors_at_stop();
        return;
    }

    stop_thread(THREADSLOT_RUNLOOP);
    runStopTick = tick_ms();
    judge_step_held_at_stop();
    monitorsAtStopDue = true;
    measure_monitors_at_stop();
    iterationAtStop = SMesh.GetIteration();

    // waits for the writer of slot THREADSLOT_DATAWRITER, then writes what is still buffered
    FlushDataBuffers();
    // rows the data file would not take are kept for the next write, but this run did not
    // save them: it failed. The file is free for other runs from here.
    {
        std::lock_guard<std::mutex> lock(dataFileMutex);
        if (!dataPendingText.empty() && saveDataFlag && !savedataFile.empty()) runFailed.store(true);
        // (so did a run whose data file was taken from it)
        if (!dataFileForsaken.empty()) runFailed.store(true);
        dataFileForsaken.clear();
        dataFileLock.release();
    }

    TD->PrintNotice("Simulation stopped. " + time_line());
    if (runStoppedHook) runStoppedHook();

    refresh_display(false);
    leave_gpu_faulted_in_run();
}

void Simulation::leave_gpu_faulted_in_run()
{
    // A fault the device met in the run's last launches (after its last step: the rows, the tests
    // of the stage's end) is acted on as the run ends, not at the next command.
    if (!cudaEnabled || !gpu_fault()) return;
    StateLockMark stateHeld;
    if (ErrorRecord left = LeaveGPUAfterFaultIn("the end of the run")) {
        errorReporter.show_error(left, true);
        runFailed.store(true);
    }
}

bool Simulation::IsRunUnderWay()
{
    // (a stop holds the run control from the loop's end to its notice)
    std::lock_guard<std::mutex> control(runControlMutex);
    // A run that has ended (its loop halted, its stop queued) is stopped here, as its queued stop
    // would: the answer 0 comes with the state that stop leaves.
    if (IsSimulationRunning() && runHalted.load()) stop_run_held();
    return IsSimulationRunning();
}

void Simulation::judge_step_held_at_stop()
{
    if (!step_awaits_judgement()) return;
    StateLockMark stateHeld;
    // A run ends with every step it took judged: the step of RK23 or RKDP54 that waits for the
    // judgement at the next step's first sub-step is judged now, as that step would judge it, so
    // that nothing done before the next run (a set-up, a new module or method, the GPU switched)
    // lets a trial too large stand. Accepted, the stage's end is tested on it as the run tests a
    // judged step (its data row is the next run's first); rejected, its state and clock are put
    // back, with the fields and energies of that state for what is read, and the next run takes
    // it again smaller, saving no second row of the state put back (the run tested it).
    const double time_held = SMesh.GetTime();
    ErrorRecord failed = SMesh.JudgeHeldStep(true);
    // (a fault of the fields computed at the state put back)
    if (!failed) failed = LeaveGPUAfterFaultIn("the judgement of the last step at the stop");
    if (failed) {
        errorReporter.show_error(failed, true);
        LeaveFaultedGPU();
        runFailed.store(true);
        return;
    }
    if (SMesh.GetTime() == time_held && !end_stalled_gpu_relaxation()) CheckStageEnd();
}

void Simulation::measure_monitors_at_stop()
{
    // a held step still to be judged (a command holds the meshes): measured after its judgement
    if (!monitorsAtStopDue || step_awaits_judgement()) return;
    StateLockMark stateHeld;
    monitorsAtStopDue = false;
    // (a device fault on the way keeps the values held; the stop then leaves the device)
    measure_monitors_at_rest(false);
}

void Simulation::ResetSimulation()
{
    StopSimulation();
    stage_step = INT2(0, 0);
    SMesh.ResetODE();
    iterationAtStop = -1;
    refresh_display(false);
}

ErrorRecord Simulation::ComputeFields(bool showErrors)
{
    if (IsSimulationRunning()) {
        // the modules were initialised when the run started
        StopSimulation();
    }
    else if (ErrorRecord error = initialize_modules(showErrors)) {
        return error;
    }

    TD->PrintNotice("Initialized. Updating fields.");
    // the fields of the state as it stands: nothing that advances with time moves (the heat
    // equation is not integrated)
    SMesh.ComputeFieldsAtRest();
    refresh_display(false);
    // a fault of the fields or of the display that read them: the display shows the CPU's state
    if (ErrorRecord fault = LeaveGPUAfterFaultIn("computefields")) {
        refresh_display(false);
        return fault;
    }
    TD->PrintNotice("Fields updated.");
    return ErrorRecord();
}

void Simulation::warn_unstable_time_step(bool newRun)
{
    if (newRun) stabilityWarningGiven.clear();
    const StageConfig& stage = simStages[std::min(std::max(stage_step.x, 0), simStages.last())];
    if (stage.stage_type() == STAGE_MONTECARLO) return;

    int equation = ODE_LLG, method = EVAL_RKF45, atomEquation = ODE_LLG;
    SMesh.GetODEAndEvaluation(equation, method);
    SMesh.GetAtomODE(atomEquation);
    // An adaptive method keeps its step inside the region by its error control, down to the
    // smallest step, which it takes whatever its error (equal bounds: a fixed step of that
    // length); steepest descent has its own rule.
    const bool fixed = stability::is_fixed_step(method);
    if (!fixed && !SMesh.odeSolver.step_has_error_control()) return;
    const double dT = fixed ? SMesh.GetTimeStep() : SMesh.GetStepSizeLimits().y;

    // the mesh with the shortest stable step
    const MeshBase* stiffest = nullptr;
    run_stability::MeshLimit limit;
    for (int i = 0; i < SMesh.size(); i++) {
        const MeshBase* mesh = SMesh.pMesh[i];
        const run_stability::MeshLimit own =
            run_stability::mesh_limit(*mesh, method, mesh->is_atomistic() ? atomEquation : equation);
        if (own.rate > 0.0 && (!stiffest || own.step < limit.step)) {
            stiffest = mesh;
            limit = own;
        }
    }
    if (!stiffest || dT <= limit.step) return;

    const std::string name = eval_method_table[method].name;
    std::string warning = "the time step " + ValueToText(dT) + " s is beyond the stability limit of " + name +
                          " for the exchange of mesh " + stiffest->GetMeshName();
    if (!fixed) {
        const DBL3 limits = SMesh.GetStepSizeLimits();
        warning = "the " + std::string(limits.y == limits.z ? "fixed time step " : "smallest time step ") + ValueToText(dT) +
                  " s of the step control (astepctrl) is beyond the stability limit of " + name + " for the exchange of mesh " +
                  stiffest->GetMeshName();
        // (without a stable step the error control alone holds the motion)
        if (!(limit.step > 0.0)) return;
        warning += " (about " + run_stability::seconds_text(limit.step) +
                   "): the error control cannot take the step below it, and the magnetisation will not follow its equation of motion. Set a smaller dT_min (astepctrl).";
    }
    else if (limit.step > 0.0)
        warning += " (about " + run_stability::seconds_text(limit.step) +
                   "): the magnetisation will not follow its equation of motion. Set a time step below it (setdt) or an adaptive method (setode).";
    else
        warning += " (no step is stable for it without damping): the magnetisation will not follow its equation of motion. Set an adaptive method (setode) or another fixed one.";
    if (warning == stabilityWarningGiven) return;
    stabilityWarningGiven = warning;
    TD->PrintWarning(warning);
}

bool Simulation::end_stalled_gpu_relaxation()
{
    if (!cudaEnabled || stage_step.x < 0 || stage_step.x >= simStages.size()) return false;
    const StageConfig& stage = simStages[stage_step.x];
    const int stop = stage.stop_condition();
    if (stop != STAGESTOP_MXH && stop != STAGESTOP_MXH_ITER) return false;
    const double target = stop == STAGESTOP_MXH ? stage.get_stopvalue<double>() : stage.get_stopvalue<DBL2>().x;
    GpuRelaxWatch& watch = gpuRelaxWatch;
    const int iteration = SMesh.GetStageIteration();

    // a new stage step (or the same one begun again): its floor, told once per stage when the
    // target lies below it
    if (watch.stage_step != stage_step || iteration < watch.lowest_iteration) {
        watch = GpuRelaxWatch();
        watch.stage_step = stage_step;
        watch.floor = run_floor::torque_floor(SMesh);
        watch.below_floor = target < watch.floor;
        watch.lowest = HUGE_VAL;
        watch.lowest_iteration = iteration;
        if (watch.below_floor && gpuFloorNoticeStage != stage_step.x) {
            gpuFloorNoticeStage = stage_step.x;
            const std::string ends = stop == STAGESTOP_MXH ? "the stage ends when mxh no longer falls."
                                                           : "the stage ends at its iteration count.";
            TD->PrintNotice("Stage " + ValueToText(stage_step.x) + " (" + stageTypeTable.get_key_from_id(stage.stage_type()) +
                            "): the target mxh " + ValueToText(target) +
                            " lies below what the GPU can reach in single precision (about " + run_floor::two_digits(watch.floor) +
                            ", from the largest field): " + ends);
        }
    }
    // a target within reach, or an iteration bound that ends the stage anyway, runs as it is
    if (!watch.below_floor || stop != STAGESTOP_MXH) return false;

    const double mxh = SMesh.Get_mxh();
    // the stop condition holds: the stage ends on it
    if (!(mxh > target)) return false;
    if (mxh < 0.99 * watch.lowest) {
        watch.lowest = mxh;
        watch.lowest_iteration = iteration;
        return false;
    }
    const int since = iteration - watch.lowest_iteration;
    const bool near_floor = watch.lowest <= run_floor::NEAR_FLOOR * watch.floor;
    if (since < std::max(run_floor::STALL_ITERATIONS, watch.lowest_iteration) || !near_floor) return false;

    TD->PrintNotice("Stage " + ValueToText(stage_step.x) + " (" + stageTypeTable.get_key_from_id(stage.stage_type()) +
                    "): mxh no longer falls (lowest " + ValueToText(watch.lowest) + ", none lower for " +
                    ValueToText(since) + " iterations), short of the target " + ValueToText(target) +
                    " that lies below what the GPU can reach: the stage step ends here.");
    GoToNextStageStep();
    return true;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The run-loop thread

void Simulation::SetupRunThread()
{
    begin_thread_team();
    // every thread that touches GPU memory selects the device (device 0 is the default)
    if (cudaEnabled && cudaDeviceSelect) platform::gpu_query().select_device(cudaDeviceSelect);
}

void Simulation::Simulate()
{
    if (runHalted.load()) {
        // waiting for the queued stop; queued again should the stop slot have been busy
        single_call_launch(&Simulation::StopSimulation, THREADSLOT_STOPATEND);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }

    // a command waiting for the mutex goes first
    std::unique_lock<std::mutex> command(commandMutex, std::defer_lock);
    if (commandsWaiting.load() == 0) command.try_lock();
    if (!command.owns_lock()) {
        // a command runs or waits: skip the iteration and give the core away rather than spin; a long
        // command (a file being loaded) is waited out in short sleeps
        if (++skippedIterations < 100) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(100));
        return;
    }
    skippedIterations = 0;
    fit_thread_team();
    // the display may refresh objects from this thread's state during the iteration
    StateLockMark stateHeld;
    const long long rowsBefore = dataRowsMade;

    try {
        // A step of RK23 or RKDP54 is judged at the first sub-step of the next one, and a
        // rejection there undoes it: its state is recorded, and the stop condition tested on it,
        // once the judgement has accepted it, inside the time step below (judged).
        // The state a step rejected at rest started from was tested by the run before the step:
        // not again while what it was tested under stands (its row saved, or not asked for), else
        // again as it was then, so that the row the settings of now ask for is not lost.
        if (!step_awaits_judgement()) {
            if (!SMesh.odeSolver.rest_state_tested) TestSaveCondition();
            else if (!save_test_stands()) test_save_condition_again();
        }
        bool stopTested = false;

        const StageConfig& stage = simStages[std::min(stage_step.x, simStages.last())];
        if (stage.stage_type() == STAGE_MONTECARLO) {
            const double acceptance = stage.get_value<double>(stage_step.y);
            if (cudaEnabled) SMesh.Iterate_MonteCarloCUDA(acceptance);
            else SMesh.Iterate_MonteCarlo(acceptance);
            if (SMesh.Get_MonteCarlo_ComputeFields()) {
                if (cudaEnabled) SMesh.ComputeFieldsCUDA();
                else SMesh.ComputeFields();
            }
            // a device fault stops the run at once: the moves after it read and wrote nothing
            if (cudaEnabled)
                if (const std::optional<GpuFault> fault = gpu_fault()) {
                    ErrorRecord stopped("the Monte Carlo step stopped on a GPU fault in " + gpu_fault_text(*fault));
                    stopped.context_texts.push_back("Simulation::Simulate");
                    errorReporter.show_error(stopped.set_error(ERRCODE_GPU_CRIT), true);
                    LeaveFaultedGPU();
                    halt_run(true);
                    return;
                }
        }
        else {
            // stops on the torque or on dM/dt need the stiffest modes to decay: the solver then
            // keeps its step inside the stability region of its method
            SMesh.odeSolver.stiffness_control = stage_stops_on_torque(stage.stop_condition());
            run_stability::end_step_by_stop_time(stage, SMesh);
            // The tests held for the step just accepted; the time step goes on from its
            // judgement unless they ended the run or began a Monte Carlo stage.
            auto judged = [this, &stopTested] {
                stopTested = true;
                if (!end_stalled_gpu_relaxation()) CheckStageEnd();
                if (runHalted.load()) return false;
                const StageConfig& current = simStages[std::min(stage_step.x, simStages.last())];
                if (current.stage_type() == STAGE_MONTECARLO) return false;
                SMesh.odeSolver.stiffness_control = stage_stops_on_torque(current.stop_condition());
                TestSaveCondition();
                run_stability::end_step_by_stop_time(current, SMesh);
                return true;
            };
            if (cudaEnabled) SMesh.AdvanceTimeCUDA(judged);
            else SMesh.AdvanceTime(judged);

            // a time step the solver could not complete (the magnetisation was restored): the
            // run stops rather than repeat it for ever
            if (SMesh.GetStepError()) {
                errorReporter.show_error(SMesh.GetStepError(), true);
                // the step stopped on a device fault (code 8): nothing runs on that device again
                LeaveFaultedGPU();
                halt_run(true);
                return;
            }
            // what the solver has to say about the run (once)
            const std::string notice = SMesh.odeSolver.take_notice();
            if (!notice.empty())
                TD->PrintNotice("Stage " + ValueToText(stage_step.x) + " (" + stageTypeTable.get_key_from_id(stage.stage_type()) + "): " + notice);
        }

        if (iterUpdate && SMesh.GetIteration() % iterUpdate == 0) refresh_display(true);

        // a display without a data-box panel shows how a long run goes: one line every 10 s
        const uint32_t now = tick_ms();
        if (now - progressLineTick >= PROGRESS_LINE_MS) {
            progressLineTick = now;
            const std::string line = DataBoxLineText();
            if (!line.empty()) TD->PrintDataBoxLine(line);
        }

        // (a step still to be judged is tested at its judgement)
        if (!stopTested && !step_awaits_judgement())
            if (!end_stalled_gpu_relaxation()) CheckStageEnd();
    }
    catch (const std::bad_alloc&) {
        // memory ran out inside the iteration: report it and stop (this thread cannot wait for itself)
        errorReporter.show_error(ErrorRecord("Simulation::Simulate").set_error(ERRCODE_OUTOFMEMORY), true);
        halt_run(true);
        return;
    }

    // A data row that holds "commbuf" asks for one replay of the command buffer after this
    // iteration (a buffer read from a file waits for the user's own runcommbuffer).
    const bool replay = dataRowsMade != rowsBefore && !command_buffer.empty() && !commandBufferFromFile.load() &&
                        std::any_of(saveDataList.begin(), saveDataList.end(),
                                    [](const DatumConfig& datum) { return datum.datumId == DATUM_COMMBUFFER; });

    command.unlock();

    if (replay) {
        replay_command_buffer();
        return;
    }

    // a waiting command gets the mutex
    if (is_thread_running(THREADSLOT_COMMAND)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool Simulation::step_awaits_judgement() const
{
    const StageConfig& stage = simStages[std::min(stage_step.x, simStages.last())];
    return stage.stage_type() != STAGE_MONTECARLO && SMesh.odeSolver.StepAwaitsJudgement();
}

void Simulation::replay_command_buffer()
{
    // The buffered lines are commands like any other: they run on their own slot, each taking the
    // command mutex, while this loop runs no iteration. A buffered stop (or reset, or load) ends
    // the loop: the wait ends with the loop's run flag.
    try {
        single_call_launch(&Simulation::RunCommandBuffer, THREADSLOT_COMMANDBUFFER);
    }
    catch (const std::system_error&) {
        errorReporter.show_error(ErrorRecord("Simulation::Simulate").set_error(ERRCODE_FAILED), true);
        return;
    }
    // (a replay already under way, the user's own, is waited for as well)
    while (is_thread_running(THREADSLOT_COMMANDBUFFER) && is_run_flag_set(THREADSLOT_RUNLOOP))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Simulation::halt_run(bool failed)
{
    if (failed) runFailed.store(true);
    // no further iteration does any work; the stop runs on its own slot, since it waits for this
    // thread (a stop already queued or running does the same)
    runHalted.store(true);
    single_call_launch(&Simulation::StopSimulation, THREADSLOT_STOPATEND);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Recovery from critical errors

namespace simulation_run_recovery {

// Keeps a reload on the CPU while it lives: the file may have been saved with the GPU on.
struct LoadOnCpu {
    bool& available;
    const bool was;
    explicit LoadOnCpu(bool& cudaAvailable) : available(cudaAvailable), was(cudaAvailable) { available = false; }
    ~LoadOnCpu() { available = was; }
    LoadOnCpu(const LoadOnCpu&) = delete;
    LoadOnCpu& operator=(const LoadOnCpu&) = delete;
};

} // namespace simulation_run_recovery

void Simulation::RecoverFromCriticalError()
{
    // inside a command's handler: once it has returned (the reload frees the meshes it may hold)
    if (recoveryDeferredOn.load() == std::this_thread::get_id()) {
        recoveryPending = true;
        return;
    }
    // (the stop of a run leaves a faulted device itself)
    const bool faulted = cudaEnabled && gpu_fault();
    StopSimulation();

    // After a device fault the simulation leaves the device first, and the reload stays on the
    // CPU: a file saved with the GPU on would put it straight back onto the device.
    std::optional<simulation_run_recovery::LoadOnCpu> onCpu;
    if (LeaveFaultedGPU() || (faulted && !cudaEnabled)) onCpu.emplace(cudaAvailable);

    // the last file saved or loaded, said with what it replaced: the state could not be put back
    const std::string reloaded = currentSimulationFile;
    if (!LoadSimulation(reloaded)) {
        TD->PrintError("Recovered from critical error. The simulation was reloaded from " + reloaded +
                       ": what was changed since it was last saved or loaded is lost.");
        return;
    }

    ErrorRecord fallback = LoadSimulation(DefaultSimulationFile());
    if (!fallback)
        TD->PrintError("Recovered from critical error. The default simulation was loaded: the simulation before "
                       "(unsaved, or its file would not load) is lost.");
    else TD->PrintError("!!! Could not recover from critical error !!! Program unsafe : " + fallback.info());
}

bool Simulation::LeaveFaultedGPU()
{
    // the fault, named before leaving the device forgets it (a recovery or a switch shows it nowhere else)
    const std::optional<GpuFault> fault = gpu_fault();
    if (!SMesh.LeaveFaultedGPU(cudaDeviceSelect)) return false;
    cudaEnabled = false;
    TD->PrintError("The GPU was switched off after a GPU fault" + (fault ? " in " + gpu_fault_text(*fault) : std::string()) +
                   ", and the device reset: the simulation is on the CPU, with "
                   "the magnetisation, temperatures and other cell data the GPU last handed back (what the device "
                   "computed since cannot be read): the state of time " + ValueToText(SMesh.GetTime()) + " s, iteration " + ValueToText(SMesh.GetIteration()) +
                   ". \"cuda 1\" tries the GPU again.");
    return true;
}

ErrorRecord Simulation::LeaveGPUAfterFaultIn(const std::string& calculation)
{
    const std::optional<GpuFault> fault = cudaEnabled ? gpu_fault() : std::nullopt;
    if (!fault) return ErrorRecord();
    ErrorRecord stopped(calculation + " stopped on a GPU fault in " + gpu_fault_text(*fault) +
                        ": the GPU was switched off, and the simulation is on the CPU");
    stopped.context_texts.push_back("Simulation::LeaveGPUAfterFaultIn");
    LeaveFaultedGPU();
    return stopped.set_error(ERRCODE_GPU_CRIT);
}

void Simulation::LeaveGPUAfterFaultInLine(const std::string& command, ErrorRecord& error)
{
    const std::optional<GpuFault> fault = cudaEnabled ? gpu_fault() : std::nullopt;
    if (!fault) return;
    const std::string named = gpu_fault_text(*fault);
    // a run goes no further on the faulted device: it stops, as one that met the fault itself
    if (IsSimulationRunning()) {
        runFailed.store(true);
        StopSimulation();
    }
    ErrorRecord left = LeaveGPUAfterFaultIn(command);
    if (!left) return;
    // the line's answer (a value, a profile, a success, a listing) came from a device that gave
    // nothing back
    if (ErrorReporter::error_kind(error.error_code) == ERRKIND_SILENT) {
        error.reset_codes();
        error.context_texts.clear();
        error += left;
        return;
    }
    error.warning_code = 0;
    const bool names_fault = std::any_of(error.context_texts.begin(), error.context_texts.end(),
                                         [&](const std::string& text) { return text.find(named) != std::string::npos; });
    if (names_fault) error.context_texts.push_back("the GPU was switched off, and the simulation is on the CPU");
    else error.context_texts.insert(error.context_texts.begin(), left.context_texts.front());
}

void Simulation::DeferRecoveryDuringCommand()
{
    recoveryPending = false;
    recoveryDeferredOn.store(std::this_thread::get_id());
}

void Simulation::RunDeferredRecovery()
{
    recoveryDeferredOn.store(std::thread::id());
    if (!recoveryPending) return;
    recoveryPending = false;
    try {
        RecoverFromCriticalError();
    }
    catch (const std::exception& failure) {
        TD->PrintError(std::string("!!! Could not recover from critical error !!! Program unsafe : ") + failure.what());
    }
}
