#pragma once

// The time integration state shared by every magnetic mesh, and the micromagnetic solver that
// drives it.
//
// ODESharedState holds the one clock, time step, evaluation method and step control of the
// process: the micromagnetic solver owns it and the atomistic solver refers to the same object,
// so both advance together. ODECommon is the micromagnetic solver (saved as "odeSolver"): the
// selected equation of motion, the list of equation objects (one per ferromagnetic or
// antiferromagnetic mesh) and the driver that runs one evaluation sub-step per call.
//
// One time step, as the super-mesh runs it:
//
//     (RK23, RKDP54: the step held for its judgement is judged first)
//     odeSolver.MovingMeshAlgorithm(move_all_meshes);
//     do {
//         every mesh prepares a new iteration; every mesh recomputes Heff (and Heff2) at
//         odeSolver.GetSubStepTime(); the super-mesh modules add their fields;
//         error = odeSolver.Iterate();          // one sub-step on every equation object
//     } while (!odeSolver.available && !error);
//
// Setters run on the command thread while no step runs; the state carries no lock of its own.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "core/ErrorRecord.h"
#include "core/vector_lut.h"
#include "meshes/EvaluationStamp.h"
#include "solvers/ODEDefs.h"
#include "solvers/ODEStep.h"
#include "state/ProgramState.h"

class DifferentialEquation;
class ODECommonCUDA;

// The values both solvers share.
class ODESharedState {
public:
    int iteration = 0, stageiteration = 0;
    double time = 0.0, stagetime = 0.0;
    // time step (s), and the one of the last evaluation step (divisor of dM/dt)
    double dT = 0.0, dT_last = 0.0;

    int evalMethod = 0;
    int eval_method_order = 5;
    // next sub-step of the current step
    int evalStep = 0;
    // the last call completed a time step
    bool available = true;
    // ABM, RK23, RKDP54 and SDesc have their start-up data
    bool primed = false;
    // ABM: which evaluation array holds the previous step's evaluation
    bool alternator = false;
    // A held step rejected by a judgement made outside a step (a stop, a set-up between two
    // iterations): the solver rests as after a completed step (available), with the start of the
    // rejected step standing. The next step takes it again as a run that had not stopped does,
    // its first evaluation not that of a completed step (retake_after_rest); the state standing
    // is one the run tested already (rest_state_tested, until the magnetisation is written).
    bool retake_after_rest = false, rest_state_tested = false;
    // RK23, RKDP54: a judgement rejected the step and put back the torque of the state it
    // started from; the evaluation that takes the step again measures nothing, so that the next
    // judgement measures the torque of the state it judges, when asked for
    bool start_mxh_put_back = false;

    // a step of the equations of motion was taken since the reset, and no Monte Carlo step since:
    // the saved magnetisation of the equations is the start of the last step, so that dM/dt
    // reads the step's rate (before it, the difference would be of a set-up change over dT)
    bool dmdt_measured = false;

    // RK23, RKDP54: at the advance of each step the equations keep the start of the step before
    // it (start_before_kept), which ended where the step starts, of length dT_before (0: that
    // start was no start of a measured step, so no rate). A step rejected or taken back puts its
    // start back; while that state stands (at the iteration it was put back), dm/dt per cell is
    // read over the step before, as the rows of that state read it, not as (M - sM1) / dT_last,
    // which is 0 once M is sM1 again.
    bool start_before_kept = false;
    double dT_before = 0.0;
    int rate_put_back_iteration = -1;
    bool RateOverStepBefore() const { return start_before_kept && rate_put_back_iteration == iteration; }

    // monitors: largest value over the equations at the last measuring sub-step
    double mxh = 1.0, dmdt = 1.0;
    bool calculate_mxh = true, calculate_dmdt = true;
    // the value held is the 1 put where a method, a stage or the clock begins (so that a stop on
    // it waits for a step), not one measured for the state that stands (by a step, at rest, or
    // read from a file)
    bool mxh_unmeasured = true, dmdt_unmeasured = true;
    // The monitors of the state as a measurement at rest last found them (ODECommon::
    // MeasureMonitorsAtRest): the torque and the rate of the equation of motion at the state
    // (-1: not measured; rest_mxh -1: no measurement at rest since the last step, a reset, a new
    // stage or a method set). The motion at a state depends on everything a set-up may change
    // (the magnetisation, a field, a parameter, the temperature, a potential, the equation), and
    // all of it enters these two: while a measurement of the state as it stands agrees with them
    // bit for bit, the monitors held (and the verdict of a stop judged on them) stand. The rate is
    // that of an advance of rest_rate_dT (the step length when it was first measured: a step
    // length set since changes no motion). Saved with the state, so that a loaded file judges as
    // the program that saved it.
    double rest_mxh = -1.0, rest_rate = -1.0, rest_rate_dT = 0.0;
    // The state was loaded from a file that holds no monitors measured at rest (one of an older
    // build): its first measurement at rest judges it against the monitors saved with it.
    bool rest_saved_only = false;
    void forget_rest_monitors()
    {
        rest_mxh = rest_rate = -1.0;
        rest_rate_dT = 0.0;
        rest_saved_only = false;
    }
    // largest local truncation error over the equations of the last step
    double lte = 0.0;

    // step control
    double err_high_fail = 1e-4, err_high = 0.0, err_low = 0.0;
    double dT_increase = 2.0, dT_min = 1e-15, dT_max = 3e-12;
    // A step cut short to end at the stage's stop time: the length the step had before the cut,
    // taken again once the cut step is done (0: no step cut).
    double dT_uncut = 0.0;

    // stochastic field step and evaluation speed-up step (both follow dT while linked)
    double dTstoch = 0.0, time_stoch = 0.0;
    bool link_dTstoch = true;
    // the stochastic fields are renewed at this step, for the elapsed time stoch_draw_dT
    bool stoch_draw_due = false;
    double stoch_draw_dT = 0.0;
    double dTspeedup = 0.0, time_speedup = 0.0;
    bool link_dTspeedup = true;
    int use_evaluation_speedup = 0;
    // the unlinked speed-up's last updates, latest last (a ring of the most recent): the
    // evaluation's stamp, its sub-step time and time_speedup before it. An update that a later
    // evaluation takes back (EvaluationStamp::taken_back_by) is forgotten, with its move of
    // time_speedup.
    struct SpeedupUpdate {
        EvaluationStamp stamp;
        double t = 0.0, time_before = 0.0;
    };
    static constexpr int SPEEDUP_UPDATES_KEPT = 16;
    std::array<SpeedupUpdate, SPEEDUP_UPDATES_KEPT> speedup_updates{};
    int speedup_update_count = 0;

    bool moving_mesh = false, moving_mesh_antisymmetric = true;
    double moving_mesh_threshold = 0.25, moving_mesh_dwshift = 0.0;

    int sd_fallback_count = 0;

    // Stiffness-aware step control, in use while the current stage stops on a torque or rate
    // condition (mxh, dmdt and their iteration-bounded forms): those stops need the stiffest
    // modes to decay, which they do not at a step on the border of the method's stability
    // region, where the error control alone leaves it. The run loop sets stiffness_control; the
    // driver then estimates the dominant eigenvalue at every step from two evaluations of the
    // step at one node (StabilityRegion.h) and caps the step at dT_stiff (0: no cap yet).
    //
    // The cap is the smallest over the equations (meshes) of a cap made from each equation's
    // estimates since the stage began: the largest modulus, and the mean of the direction
    // cosines. The stiffest modes, those of exchange on the finest cells,
    // are a property of the mesh: once the mode an estimate was found on has decayed, later
    // estimates see smoother motion, but lifting the cap would let the step grow past the border
    // and the mode return. The direction needs the mean: a single estimate scatters by about
    // its own size around the small real part of a lightly damped mode, and the region of a
    // method of order 1, 2, 5 or 6 leaves the imaginary axis at once, so that one estimate that
    // happens to lie on the axis would give a useless cap. Every stage, reset, method change and
    // configuration change starts afresh.
    bool stiffness_control = false;
    double dT_stiff = 0.0;
    // the equations' estimates belong to this generation; a start afresh begins the next one
    int stiff_generation = 0;
    // the stage arrays hold the last accepted step, taken with stiff_dT_step (the estimate of the
    // methods that make it at the next step's first sub-step)
    bool stiff_step_ready = false;
    double stiff_dT_step = 0.0;
    // A run begins: the stage arrays of the last run's last step serve no estimate. Between runs
    // anything that moves the magnetisation may have been set (a field, a stage's value, a
    // potential or current, a stress): the evaluation at the first sub-step would differ from the
    // step's own stages by that change rather than by the stiff modes, and the estimate, the
    // largest of its stage, would hold the step at its floor. The cap the stage has found stays.
    void BeginRun() { stiff_step_ready = false; }

    // the GPU twin of this state while the GPU is in use (owned by the micromagnetic solver,
    // made and freed by ODECommon::SetGPUState)
    ODECommonCUDA* odeCUDA = nullptr;

    enum class StepVerdict { Accepted, Rejected, Failed };

    // Selects the evaluation method with its step settings; refuses (13) an id outside the methods.
    ErrorRecord SetEvaluationMethod(int method);

    // Judges the step just finished from lte: accept (possibly growing dT), reject (time back by
    // dT, smaller dT, available false), or fail: an error that is not a finite number at the
    // smallest step (or with a fixed step) cannot be mended by a smaller step.
    StepVerdict AdaptiveTimeStep();

    // Lowers dT to dT_stiff while the stiffness control is on and has a cap, not below dT_min;
    // nothing otherwise.
    void apply_stiffness_cap();
    // forgets the cap and the stage data of the estimate
    void clear_stiffness();

    // time at which the current sub-step evaluates the right-hand side
    double GetSubStepTime() const;

    void SetdT(double value);
    void SetdTstoch(double value);
    void SetLink_dTstoch(bool link);
    void SetdTspeedup(double value);
    void SetLink_dTspeedup(bool link);
    // refuses (13) values that are not finite or not 0 < dT_min <= dT_max, err_high_fail > 0 and
    // dT_increase >= 1, saying which; nothing changes then
    ErrorRecord SetAdaptiveTimeStepCtrl(double err_high_fail_, double dT_increase_, double dT_min_, double dT_max_);
    // the methods whose step the error control sets: dT lies within [dT_min, dT_max]
    bool step_has_error_control() const;

    // the stochastic step and the speed-up step in use
    double GetStochTimeStep() const { return link_dTstoch ? dT : dTstoch; }
    double GetSpeedupTimeStep() const { return link_dTspeedup ? dT : dTspeedup; }

    // Whether the demagnetising fields are evaluated in full and stored at the current evaluation:
    // always without the speed-up; while linked, at the first sub-step of each step. Unlinked: an
    // update taken back by this evaluation is forgotten first (time_speedup back to what it was
    // before it); then due when the sub-step time lies dTspeedup or more from time_speedup (before
    // or after it: the nodes of some methods go back within a step), or at the time of an update
    // of another evaluation (another state at that time), and again for the same evaluation (each
    // module asks); time_speedup then moves to the sub-step time.
    bool IsSpeedupUpdateDue();
    // the current evaluation's place in the run: the step's start time and the sub-step
    EvaluationStamp GetEvaluationStamp() const { return {time, evalStep}; }

    // Decides once per step, for every stochastic mesh, whether the thermal fields are renewed:
    // at every step while linked (elapsed time dT), else once time has reached time_stoch +
    // dTstoch (elapsed time time - time_stoch); time_stoch then moves to time.
    void stochastic_due_test();

    // reading a monitor asks for it to be computed at the next step
    double Get_mxh();
    double Get_dmdt();

    void Reset();
    void BeginStage();

    // The judgement of a held step at rest rejected it: the solver rests as after a completed step
    // (what is read is of the state put back), and the next step takes the rejected one again.
    void RestAfterRejection();
    // A time step begins: after a rejection at rest, its first evaluation is that of a step taken
    // again (available false, as a run that had not stopped evaluates it).
    void BeginStepAfterRest()
    {
        if (retake_after_rest) available = false;
        retake_after_rest = rest_state_tested = false;
    }

protected:
    // the step cut for the stage's stop time is done: the next one has the length before the cut
    void resume_uncut_step();
    // RK23, RKDP54: a judgement alone (JudgeStep) has evaluated the first sub-step of the current
    // step and accepted the step before it; the sub-step's advance is still to run. It belongs to
    // the start-up data of the method: held only while primed, and dropped with them (unprime).
    bool fsal_evaluated = false;
    // The method's start-up data are dropped (its next step starts it afresh), and with them the
    // evaluation a judgement alone held: nothing goes on from it any more.
    void unprime()
    {
        primed = false;
        fsal_evaluated = false;
    }
    // The method starts afresh from the state as it stands (a method set, a reset, a new stage, a
    // load): besides its start-up data, what a judgement made at rest left for the step after it
    // goes too: a rejected step is not taken again by a method that did not take it (the first
    // evaluation is that of a step begun from a state that stands), and the torque it put back is
    // measured again.
    void restart_method()
    {
        evalStep = 0;
        alternator = false;
        unprime();
        retake_after_rest = start_mxh_put_back = false;
        forget_start_before();
    }
    // the start of the step before kept by the equations describes the state no longer
    void forget_start_before()
    {
        start_before_kept = false;
        rate_put_back_iteration = -1;
    }
    // the step control the loaded or given values allow: valid and finite
    static bool step_control_valid(double err_high_fail_, double dT_increase_, double dT_min_, double dT_max_);
    // what makes the values unusable (empty when they are usable)
    static std::string step_control_refusal(double err_high_fail_, double dT_increase_, double dT_min_, double dT_max_);
    // the twin's copies of the values just changed
    void refresh_device_values();
};

// What the driver asks of a list of equation objects: run one sub-step on each, gather their
// monitors and errors, restore the start of the step. The atomistic solver implements it for its
// list; the micromagnetic solver serves its own list first and then that one.
class ODECommon_Base {
public:
    // steepest-descent sums of a list over its cells: |dM|^2, |dG|^2, dM.dG (each term times 1e-12),
    // and the largest turn rate of a cell (1/s: a step of length dT turns it by dT times that)
    struct SDSums {
        double dM_dM = 0.0, dG_dG = 0.0, dM_dG = 0.0;
        double turn_rate = 0.0;
    };

    virtual ~ODECommon_Base() = default;

    virtual void RunSubStep(const ODEStep& step) = 0;
    // raise the shared mxh, dmdt, lte to the largest value held by the equations
    virtual void Update_mxh_Max() = 0;
    virtual void Update_dmdt_Max() = 0;
    virtual void Update_lte_Max() = 0;
    // M = sM1 on every equation (undo the judged step)
    virtual void Restore() = 0;
    // every non-empty cell of every equation's magnetisation is a finite number; error_judged: the
    // step's error, measured on the first sublattice, was a finite number (which no cell that is
    // not a number passes), so only a second sublattice is looked at
    virtual bool MagnetizationFinite(bool /*error_judged*/) { return true; }
    // The GPU form of that test without its read: the twins' finiteness kernels raise the device
    // flag at not_finite (a device address) over the list's state, which the driver zeroed and
    // reads with the step's other scalars. False when the list had nothing to test.
    virtual bool MarkNotFiniteCUDA(int* /*not_finite*/, bool /*error_judged*/) { return false; }
    virtual void RestoreCUDA() {}
    // the GPU form of RunSubStep, over the equations' twins (stochastic_any: some equation of
    // either list draws thermal fields); the list's twins draw thermal fields; every equation of
    // the list has its twin
    virtual void RunSubStepCUDA(const ODEStep& /*step*/, bool /*stochastic_any*/) {}
    virtual bool draws_on_gpu() const { return false; }
    virtual bool gpu_ready() const { return true; }
    // steepest descent: zero the list's sums before its RunSD_BB sub-step, and read them after it;
    // false when the list holds no equation
    virtual void ZeroSDSums() {}
    virtual bool GetSDSums(SDSums&) const { return false; }
    // the list's equation draws thermal fields (the driver then makes its due test at every step)
    virtual bool uses_thermal_field() const { return false; }
    // moving mesh over the meshes of the list's equations: clear every trigger; set the trigger
    // of the mesh of that id (-1: the first mesh), false when the list has no such mesh; the id
    // of the mesh whose trigger is set (-1: none); the first non-zero shift a mesh asks for
    virtual void ClearMoveMeshTriggers() {}
    virtual bool SetMoveMeshTriggerOn(int /*meshId*/) { return false; }
    virtual int GetMoveMeshTriggerId() const { return -1; }
    virtual double CheckMoveMesh() { return 0.0; }
};

class ODECommon : public ODESharedState,
                  public ODECommon_Base,
                  public ProgramState<ODECommon,
                                      std::tuple<int, int, double, double, double, double, int, int, double, double, double,
                                                 bool, double, double, bool, double, double, double, double, double, double,
                                                 int, int, bool, bool, double, double, double, double, double>,
                                      std::tuple<>> {
public:
    // selected equation (ODETYPE_ id, kept as given) and what it integrates
    int setODE = ODE_LLG;
    ODERightHandSide equation = ODERightHandSide::LLG;
    bool is_LLG_type = true;
    // the micromagnetic equation solves for the spin accumulation (the atomistic solver keeps its own)
    bool is_SA_type = false;

    // every micromagnetic equation object, in creation order, with ids (0, minor)
    vector_lut<DifferentialEquation*> equations;

    // steepest-descent sums over all cells of all equations (each term times 1e-12), and the
    // largest turn rate of a cell among them (either sublattice)
    double sd_dM_dM = 0.0, sd_dM2_dM2 = 0.0, sd_dG_dG = 0.0, sd_dG2_dG2 = 0.0, sd_dM_dG = 0.0, sd_dM2_dG2 = 0.0;
    double sd_turn_rate = 0.0;
    void raise_sd_turn_rate(double rate) { sd_turn_rate = std::max(sd_turn_rate, rate); }

    // The largest turn, dT times the turn rate, that a steepest-descent step may give a cell (the
    // Cayley step then turns it by 2 atan(SD_TURN_LIMIT / 2), about 28 degrees). The descent
    // direction describes the energy only near the state it was computed at; far from a minimum
    // (a random state) the Barzilai-Borwein quotients read curvature of either sign, and their
    // steps, orders of magnitude too long, turn the cells at random and never relax them. Near a
    // minimum the torques are small and the bound leaves the quotients as they are.
    static constexpr double SD_TURN_LIMIT = 0.5;
    // A relaxation whose largest turn rate (its largest torque) has found no new lowest value, by
    // SD_PROGRESS_FACTOR, for SD_STALL_ITERATIONS iterations, and for as many as it took to reach
    // that value, makes no progress: the solver says so once (take_notice).
    static constexpr double SD_PROGRESS_FACTOR = 0.99;
    static constexpr int SD_STALL_ITERATIONS = 1000;

    // A notice of the solver for the console (empty: none), taken once.
    std::string take_notice() { return std::exchange(notice, std::string()); }
    // a notice of another part of the run (kept when one waits already)
    void post_notice(std::string text)
    {
        if (notice.empty()) notice = std::move(text);
    }

    // the atomistic solver, served after this one at every sub-step; none until it exists
    ODECommon_Base* atom_odeSolver_ptr = nullptr;

    // Registers the saved members and starts with LLG integrated by RKF45.
    ODECommon();
    ODECommon(const ODECommon&) = delete;
    ODECommon& operator=(const ODECommon&) = delete;
    // equation objects still registered are detached (they no longer reach this solver)
    ~ODECommon() override;

    void set_pointers(ODECommon_Base* atom_solver) { atom_odeSolver_ptr = atom_solver; }

    // Reselects the equation from the loaded setODE (loaded step values kept); a loaded method id
    // outside the methods becomes RKF45 and unusable loaded step control the method's defaults.
    void after_load() override;

    // Selects the equation (any id outside the equations integrates LLG) and, when asked, the method.
    ErrorRecord SetODE(int equation_id, int method, bool apply_method = true);

    ErrorRecord UpdateConfiguration(int message);
    ErrorRecord SetGPUState(bool on);

    // One evaluation sub-step of the selected method on every equation object. The record carries
    // an error when a step failed beyond repair (its magnetisation is restored); the run stops then.
    // A step fails so when its error is not a finite number at the smallest step, or when it
    // leaves a magnetisation, a torque (mxh) or a rate (dmdt) that is not a finite number.
    ErrorRecord Iterate();
    // The GPU form of Iterate, with the same contract and step bookkeeping on the host: every
    // equation's twin runs the sub-step on the device, the monitors and the error are reduced there
    // and read back when the step needs them, a rejected step restores M on the device, and the
    // device clock is refreshed from the host's at the end of every call. Code 8 when the solver
    // or an equation has no twin (nothing runs then).
    ErrorRecord IterateCUDA();

    // RK23 and RKDP54 judge a step at the first sub-step of the next one, after the step was
    // counted and made available: until then a rejection may still undo it. True while the step
    // just completed waits for that judgement.
    bool StepAwaitsJudgement() const;
    // That judgement alone, the first part of the next step's first sub-step (the fields computed
    // at the judged state): an accepted step leaves the evaluation held (first_substep_evaluated),
    // and the next Iterate goes on from it with the rest of the sub-step; a rejected one is
    // undone as Iterate undoes it (available false: the step is taken again). The schedule of
    // the method is the same as with Iterate alone. Nothing without a step waiting. The record as
    // Iterate's (IterateCUDA's for the GPU form).
    ErrorRecord JudgeStep();
    ErrorRecord JudgeStepCUDA();
    // the next call goes on from the evaluation a judgement alone made (no fields to compute)
    bool first_substep_evaluated() const { return fsal_evaluated && primed && evalStep == 0; }
    // The held evaluation is not gone on from (the run stopped after the judgement): the next
    // step evaluates afresh and, its state accepted already, judges nothing.
    void drop_held_evaluation();
    // The magnetisation was set outside a step (a set-up command, a loaded file, a copy between
    // meshes), between two iterations of a run or after one: the methods that go on from earlier
    // evaluations (RK23, RKDP54, ABM, steepest descent) start afresh from the new state. A step
    // still held for judgement must have been judged before the write
    // (SuperMesh::set_magnetisation_outside_step): judged against the new state, a rejection
    // would put back the state from before the step and lose the change, and once the method
    // starts afresh nothing judges it any more.
    void MagnetisationSetOutsideStep();
    // A step held for its judgement that cannot be judged (no fields to judge it with) is taken
    // back as a rejected step is: the magnetisation and the clock of its start, on the device
    // when gpu, and the step taken again. Nothing without a step held.
    void TakeBackHeldStep(bool gpu);

    // The length of the next step. A step held for its judgement keeps the length it was taken
    // with: it is judged, and undone when rejected, at that length, and the length set here
    // replaces the one the judgement chooses for the step after it (as when the judgement had
    // come first).
    void SetdT(double value);

    // The step of a method with error control into [dT_min, dT_max] (the control then keeps it
    // there; equal bounds give a fixed step of that length). A step held for its judgement is
    // judged at the length it was taken with, whatever the next step's; the judgement bounds the
    // length it chooses.
    ErrorRecord SetAdaptiveTimeStepCtrl(double err_high_fail_, double dT_increase_, double dT_min_, double dT_max_);
    void PutStepInBounds();
    // The next step ends by the stage time stop (s; none when not above 0): a step that would go
    // past it, or end short of it by less than a hundredth of its length, is made to end on it,
    // its length remembered and taken again after it (for an adaptive method, once the step is
    // accepted). A step within a millionth of its length of the stop keeps its length (a fixed
    // step that lands on the stop by rounding).
    // Called between steps; nothing while a step is held for its judgement, nor for steepest
    // descent, whose step is no time.
    void EndStepByStageTime(double stop);

    // Moving mesh: the trigger is held by at most one magnetic mesh.
    void SetMoveMeshTrigger(bool status, int meshId = -1);
    int GetMoveMeshTrigger() const;
    // Applies the first shift (above 1e-12 in magnitude) that a triggering mesh asks for:
    // move_all_meshes moves every mesh of the super-mesh, magnetic or not. True when it shifted.
    // The state it looks at must stand: a step held for its judgement is judged first.
    bool MovingMeshAlgorithm(const std::function<void(double)>& move_all_meshes);

    // ODECommon_Base, over `equations`
    void RunSubStep(const ODEStep& step) override;
    void Update_mxh_Max() override;
    void Update_dmdt_Max() override;
    void Update_lte_Max() override;
    void Restore() override;
    bool MagnetizationFinite(bool error_judged) override;
    // M = sM1 on every equation's twin
    void RestoreCUDA() override;

    // The monitors of the state that stands at rest (a run's stop, a run's start, a row), measured
    // from the fields the meshes hold (computed for that state by the caller) on the equations'
    // twins when gpu: the torque from M and Heff, and the rate of the equation of motion at the
    // state (the advance along it measured, no cell written), kept as rest_mxh and rest_rate.
    // When they agree bit for bit with the ones kept at the last measurement at rest, nothing the
    // motion depends on changed since: the monitors held stand. Otherwise the state is another
    // one, or moves otherwise, and the monitors are those measured: mxh the torque, dmdt the rate
    // at the state (steepest descent, whose descent is no motion in time: the placeholder, which
    // its next step measures). At the first measurement after a step, dmdt is the rate over that
    // step (of the length it had), as the step's own measurement, and the torque held by steepest
    // descent is that of its step; where no step led to the state and only the placeholder is held,
    // both are the state's.
    // Steepest descent, whose step length is no time, has its torque alone measured. The next
    // step measures both monitors again. False when nothing could be measured (a step under way,
    // a device missing).
    // With adopt the state is known to be the one the kept measurement was made for, measured on
    // another processor (the GPU switched, nothing else): the processor's own measurement becomes
    // the kept one, with its rounding, and the monitors held stand.
    bool MeasureMonitorsAtRest(bool gpu, bool adopt = false);
    // The last measurement at rest found what the one kept before it found, bit for bit
    bool rest_unchanged = false;
    // The torque held, or, where the state no longer has the torque measured at rest last
    // (rest_mxh: the magnetisation or a field changed since), the torque of the state as it
    // stands, measured from the fields the meshes hold as MeasureMonitorsAtRest measures it; the
    // monitors held are left as they are (a read). The torque held where nothing was measured at
    // rest since the last step, or nothing can be measured.
    double TorqueAsItStands(bool gpu);

    // equation objects enter and leave the list here (their constructors and destructors)
    int register_equation(DifferentialEquation* equation_object);
    void unregister_equation(DifferentialEquation* equation_object, int minor_id);

private:
    // the driver runs the current call on the equations' twins (IterateCUDA)
    bool gpu_step = false;
    // The monitors measured on the device and not read yet: the step's scalars are read with one
    // copy when the step completes (or its error is judged), not at the sub-step that measured them.
    bool gpu_mxh_due = false, gpu_dmdt_due = false;
    // the finiteness kernels have marked the device's flag for the state as it is now (and for
    // a step whose error was judged, when judged_finite_marked)
    bool gpu_finite_marked = false, gpu_finite_marked_judged = false;
    // some twin had a state to test when the flag was last marked
    bool gpu_finite_tested = false;
    // judge_only: JudgeStep's part of the call
    ErrorRecord iterate(const char* context, bool judge_only = false);
    ErrorRecord iterate_cuda(const char* context, bool judge_only);
    // one sub-step on both lists
    void apply(const ODEStep& step);
    // one sub-step on the twins: device monitors zeroed before the measuring passes and their
    // averages turned into monitors after them, thermal fields drawn when due
    void apply_cuda(const ODEStep& step);
    // the largest error of the step: the equations' (CPU) or the device value
    void gather_lte();
    // the clock (time, stage time, dT, dT_last) to the device in one copy, when it changed
    void upload_dT();
    // The finiteness kernels of the equation twins raise the device's flag over the state as it
    // is (the first sub-lattice left out when the error estimate judged the step, as on the CPU);
    // false when no twin had anything to test.
    bool mark_gpu_finite(bool error_judged);
    // the step's scalars read (one copy at most): the monitors measured and not read yet
    void collect_gpu_monitors();
    void mxh_block();
    void dmdt_block();
    void step_end();
    // the step just taken undone, to be taken again: the state and clock of its start, and the
    // data the methods hold for the next step (a rejection outside the error test)
    void undo_step();
    // RK23, RKDP54, at the advance of a step: each equation keeps the start of the step before
    // (the saved magnetisation as it stands, before the advance saves the step's start over it)
    void keep_start_before();
    // error end of an adaptive step; record filled when the step failed. An accepted ABM step
    // flips the alternator, unless it is the start-up step (flips_alternator false).
    void error_end(ErrorRecord& error, bool flips_alternator = true);
    // the step caps of the equations that estimated the stiffness at the last sub-step
    void Update_stiffness();
    // the first-same-as-last check at sub-step 0; false when the judged step was rejected
    bool fsal_check(ErrorRecord& error);
    void restore_all();
    // undoes the step just completed and stops the run on the error, with the reason
    void fail_step(ErrorRecord& error, const char* reason);
    // A completed step that left a magnetisation, a torque or a rate that is not a finite number:
    // with error control and a step above the smallest, the trial was too large for the stages
    // to stay in range (in single precision on the device sooner than in double) and is rejected
    // as a step whose error is not a number, then taken again smaller; else the run fails (a
    // smaller step cannot mend it, and going on would spread it over the whole state).
    void check_step_finite(ErrorRecord& error, bool error_judged);
    // undoes the step just completed and takes it again at the smallest factor of the step
    // control, as a step whose error is not a number (the method's start-up data made afresh)
    void reject_step_not_finite();
    // the monitors a rejected trial measured describe no state that stands: they are measured
    // again at the next step (not read, nor judged, from the trial)
    void forget_trial_monitors();
    // RK23, RKDP54: the torque held when the judgement of a step began, that of the state the
    // judged step started from (measured at its own judgement), put back when the step is rejected
    double mxh_of_step_start = 1.0;
    // RK23, RKDP54: the rate (dmdt) held when the current step began its advance, that of the
    // state it starts from (measured over the step that ended there), put back when the step is
    // rejected or taken back unjudged: the trial's rate describes no state that stands
    double dmdt_of_step_start = 1.0;
    // the length of the step the last step_end counted (the step control may have set dT for the
    // next step since)
    double dT_counted = 0.0;
    // dT was set (SetdT) while the step counted last was held for its judgement: the length set
    // replaces the one the judgement chooses
    bool dT_set_while_held = false;
    // no step in memory led to the state that stands: it was put back at the start of the last
    // step (undone, rejected, failed, stopped on a device fault) or loaded; a read at rest takes
    // the rate held rather than one over the magnetisation saved at a step's start
    bool start_restored = false;
    void run_rk(const ODEStep& first, int substeps);
    // The clock, step and monitors at the start of a call on the device, put back when the
    // device faulted during it.
    struct DeviceCallStart {
        int iteration = 0, stageiteration = 0;
        double time = 0.0, stagetime = 0.0, dT = 0.0, dT_last = 0.0, dT_uncut = 0.0;
        double mxh = 0.0, dmdt = 0.0, lte = 0.0;
        // the call began with a step held for its judgement, of this length
        bool held = false;
        double held_dT = 0.0, held_dmdt = 0.0;
    };
    DeviceCallStart device_call_start() const;
    // A device fault recorded (gpu/GpuFault.h): the step is not accepted (the clock, step and
    // monitors go back to start; the method starts afresh) and error becomes code 8 naming the
    // kernel, copy or plan and the runtime's error. A step held for its judgement at the start
    // is taken back unjudged with it: the clock goes back to that step's start, as a rejection
    // or TakeBackHeldStep leaves it (the iteration it counted stays counted). True when it did.
    bool stop_on_device_fault(ErrorRecord& error, const DeviceCallStart& start);
    void iterate_sd();
    // the Barzilai-Borwein step length from the sums of the last RunSD_BB, bounded by the turn it makes
    void sd_step_length();
    // watches the largest turn rate of the relaxation for progress (after sd_step_length)
    void watch_sd_progress(double turn_rate);
    // the lowest largest turn rate of the relaxation since its start step, the stage iterations of
    // the start step and of that value, and whether the relaxation was told to make no progress
    double sd_lowest_turn_rate = 0.0;
    int sd_start_iteration = 0, sd_lowest_iteration = 0;
    bool sd_stall_told = false;
    std::string notice;
};
