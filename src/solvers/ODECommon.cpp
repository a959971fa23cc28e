#include "solvers/ODECommon.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gpu/GpuFault.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/DifferentialEquationCUDA.h"
#include "solvers/ODECommonCUDA.h"
#include "solvers/RKTableau.h"
#include "solvers/StepEngine.h"
#include "solvers/StabilityRegion.h"
#include "text/ValueToText.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// Shared state

bool ODESharedState::step_control_valid(double ehf, double inc, double tmin, double tmax)
{
    return step_control_refusal(ehf, inc, tmin, tmax).empty();
}

std::string ODESharedState::step_control_refusal(double ehf, double inc, double tmin, double tmax)
{
    if (!std::isfinite(ehf) || !std::isfinite(inc) || !std::isfinite(tmin) || !std::isfinite(tmax))
        return "every value of the step control must be a finite number";
    if (!(ehf > 0.0)) return "the error limit err_fail (" + ValueToText(ehf) + ") must be above 0";
    if (!(inc >= 1.0)) return "the step increase dT_incr (" + ValueToText(inc) + ") must be at least 1";
    if (!(tmin > 0.0)) return "the least time step dT_min (" + ValueToText(tmin) + " s) must be above 0";
    if (!(tmin <= tmax))
        return "the least time step dT_min (" + ValueToText(tmin) + " s) exceeds the greatest dT_max (" +
               ValueToText(tmax) + " s)";
    return std::string();
}

ErrorRecord ODESharedState::SetEvaluationMethod(int method)
{
    ErrorRecord error("ODECommon_Base::SetEvaluationMethod");
    if (!is_valid_eval_method(method)) return error.set_error(ERRCODE_INCORRECTVALUE);

    const EvalMethodInfo& m = eval_method_table[method];
    evalMethod = method;
    eval_method_order = m.order;
    dT = m.dT;
    dT_uncut = 0.0;
    if (m.sets_bounds) {
        dT_min = m.dT_min;
        dT_max = m.dT_max;
    }
    if (m.sets_error_control) {
        err_high_fail = m.err_high_fail;
        dT_increase = m.dT_increase;
    }
    dT_last = dT;

    mxh = dmdt = 1.0;
    mxh_unmeasured = dmdt_unmeasured = true;
    forget_rest_monitors();
    available = true;
    restart_method();
    calculate_mxh = calculate_dmdt = true;
    clear_stiffness();
    if (link_dTspeedup) dTspeedup = dT;
    refresh_device_values();
    return error;
}

ODESharedState::StepVerdict ODESharedState::AdaptiveTimeStep()
{
    const bool error_usable = std::isfinite(lte);
    // equal bounds give a fixed step of their length; the smallest step cannot be mended by a
    // smaller one, but it still grows again after a step whose error is small enough
    if (dT_min == dT_max) {
        if (!error_usable) return StepVerdict::Failed;
        dT_uncut = 0.0;
        dT = dT_min;
        return StepVerdict::Accepted;
    }
    if (dT <= dT_min && !(lte <= err_high_fail)) {
        if (!error_usable) return StepVerdict::Failed;
        resume_uncut_step();
        if (dT > dT_max) dT = dT_max;
        apply_stiffness_cap();
        return StepVerdict::Accepted;
    }

    const double exponent = 1.0 / (eval_method_order + 1);
    auto factor = [&]() {
        double f = std::pow(0.8 * err_high_fail / lte, exponent);
        // an error too large (or not a number) to give a factor takes the smallest one
        if (!(f >= 0.01)) f = 0.01;
        return f;
    };

    if (!(lte <= err_high_fail)) {
        time -= dT;
        stagetime -= dT;
        dT *= factor();
        if (dT < dT_min) dT = dT_min;
        // the step taken again is shorter than the cut one: it ends before the stop
        dT_uncut = 0.0;
        apply_stiffness_cap();
        available = false;
        return StepVerdict::Rejected;
    }

    if (lte > 0.0) {
        double f = std::pow(0.8 * err_high_fail / lte, exponent);
        f = std::min(f, dT_increase);
        f = std::max(f, 0.01);
        dT *= f;
    }
    // after a step cut short for a stop time, the length the control had chosen before the cut
    resume_uncut_step();
    if (dT < dT_min) dT = dT_min;
    if (dT > dT_max) dT = dT_max;
    apply_stiffness_cap();
    return StepVerdict::Accepted;
}

void ODESharedState::resume_uncut_step()
{
    if (!(dT_uncut > 0.0)) return;
    dT = dT_uncut;
    dT_uncut = 0.0;
}

bool ODESharedState::step_has_error_control() const
{
    return is_valid_eval_method(evalMethod) && eval_method_table[evalMethod].sets_error_control;
}

void ODESharedState::apply_stiffness_cap()
{
    // the cap only lowers a step; the error test judges a capped step as any other
    if (!stiffness_control || !(dT_stiff > 0.0) || !(dT > dT_stiff)) return;
    dT = std::max(dT_stiff, dT_min);
}

void ODESharedState::clear_stiffness()
{
    dT_stiff = 0.0;
    stiff_generation++;
    stiff_step_ready = false;
    stiff_dT_step = 0.0;
}

double ODESharedState::GetSubStepTime() const { return time + dT * substep_node(evalMethod, evalStep); }

void ODESharedState::SetdT(double value)
{
    dT = value;
    dT_uncut = 0.0;
    if (link_dTspeedup) dTspeedup = value;
    refresh_device_values();
}

void ODESharedState::SetdTstoch(double value)
{
    time_stoch = time;
    dTstoch = value;
    link_dTstoch = false;
}

void ODESharedState::SetLink_dTstoch(bool link)
{
    link_dTstoch = link;
    if (link) dTstoch = dT;
    else time_stoch = time;
}

void ODESharedState::SetdTspeedup(double value)
{
    time_speedup = time;
    speedup_update_count = 0;
    dTspeedup = value;
    link_dTspeedup = false;
}

void ODESharedState::SetLink_dTspeedup(bool link)
{
    link_dTspeedup = link;
    speedup_update_count = 0;
    if (link) dTspeedup = dT;
    else time_speedup = time;
}

ErrorRecord ODESharedState::SetAdaptiveTimeStepCtrl(double err_high_fail_, double dT_increase_, double dT_min_, double dT_max_)
{
    ErrorRecord error("ODECommon::SetAdaptiveTimeStepCtrl");
    if (std::string refusal = step_control_refusal(err_high_fail_, dT_increase_, dT_min_, dT_max_); !refusal.empty()) {
        error.context_texts.push_back(std::move(refusal));
        return error.set_error(ERRCODE_INCORRECTVALUE);
    }
    err_high_fail = err_high_fail_;
    dT_increase = dT_increase_;
    dT_min = dT_min_;
    dT_max = dT_max_;
    return error;
}

bool ODESharedState::IsSpeedupUpdateDue()
{
    if (use_evaluation_speedup == 0) return true;
    if (link_dTspeedup) return available;
    const EvaluationStamp now = GetEvaluationStamp();
    const double t = GetSubStepTime();
    // updates of a trial rejected or taken back are not those of a state that stands
    while (speedup_update_count > 0 && speedup_updates[speedup_update_count - 1].stamp.taken_back_by(now))
        time_speedup = speedup_updates[--speedup_update_count].time_before;
    if (speedup_update_count > 0 && speedup_updates[speedup_update_count - 1].stamp == now) return true;

    bool due = std::fabs(t - time_speedup) >= dTspeedup;
    for (int k = 0; k < speedup_update_count && !due; k++) {
        const SpeedupUpdate& u = speedup_updates[k];
        due = EvaluationStamp::same_time(u.t, t) && u.stamp != now;
    }
    if (!due) return false;
    if (speedup_update_count == SPEEDUP_UPDATES_KEPT) {
        std::move(speedup_updates.begin() + 1, speedup_updates.end(), speedup_updates.begin());
        speedup_update_count--;
    }
    speedup_updates[speedup_update_count++] = {now, t, time_speedup};
    time_speedup = t;
    return true;
}

void ODESharedState::stochastic_due_test()
{
    stoch_draw_due = false;
    if (link_dTstoch) stoch_draw_dT = dT;
    else {
        // a field is held for dTstoch at least, and for some time: one drawn for no elapsed time
        // would be infinite
        if (time < time_stoch + dTstoch || !(time > time_stoch)) return;
        stoch_draw_dT = time - time_stoch;
    }
    time_stoch = time;
    stoch_draw_due = true;
}

double ODESharedState::Get_mxh()
{
    calculate_mxh = true;
    return mxh;
}

double ODESharedState::Get_dmdt()
{
    calculate_dmdt = true;
    return dmdt;
}

void ODESharedState::refresh_device_values()
{
    if (odeCUDA) odeCUDA->UploadODEValues();
}

void ODESharedState::Reset()
{
    resume_uncut_step();
    time = stagetime = 0.0;
    iteration = stageiteration = 0;
    time_stoch = time_speedup = moving_mesh_dwshift = 0.0;
    speedup_update_count = 0;
    mxh = dmdt = 1.0;
    mxh_unmeasured = dmdt_unmeasured = true;
    forget_rest_monitors();
    dmdt_measured = false;
    available = true;
    restart_method();
    calculate_mxh = calculate_dmdt = true;
    rest_state_tested = false;
    clear_stiffness();
    refresh_device_values();
}

void ODESharedState::RestAfterRejection()
{
    available = true;
    retake_after_rest = rest_state_tested = true;
}

void ODESharedState::BeginStage()
{
    stagetime = 0.0;
    stageiteration = 0;
    mxh = dmdt = 1.0;
    mxh_unmeasured = dmdt_unmeasured = true;
    forget_rest_monitors();
    available = true;
    restart_method();
    calculate_mxh = calculate_dmdt = true;
    rest_state_tested = false;
    clear_stiffness();
    refresh_device_values();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Micromagnetic solver

ODECommon::ODECommon()
    : ProgramState(this,
                   {SavedMember<int>(&iteration, "iteration"), SavedMember<int>(&stageiteration, "stageiteration"),
                    SavedMember<double>(&time, "time"), SavedMember<double>(&stagetime, "stagetime"),
                    SavedMember<double>(&mxh, "mxh"), SavedMember<double>(&dmdt, "dmdt"), SavedMember<int>(&setODE, "setODE"),
                    SavedMember<int>(&evalMethod, "evalMethod"), SavedMember<double>(&dT, "dT"),
                    SavedMember<double>(&dTstoch, "dTstoch"), SavedMember<double>(&time_stoch, "time_stoch"),
                    SavedMember<bool>(&link_dTstoch, "link_dTstoch"), SavedMember<double>(&dTspeedup, "dTspeedup"),
                    SavedMember<double>(&time_speedup, "time_speedup"), SavedMember<bool>(&link_dTspeedup, "link_dTspeedup"),
                    SavedMember<double>(&err_high_fail, "err_high_fail"), SavedMember<double>(&err_high, "err_high"),
                    SavedMember<double>(&err_low, "err_low"), SavedMember<double>(&dT_increase, "dT_increase"),
                    SavedMember<double>(&dT_min, "dT_min"), SavedMember<double>(&dT_max, "dT_max"),
                    SavedMember<int>(&eval_method_order, "eval_method_order"),
                    SavedMember<int>(&use_evaluation_speedup, "use_evaluation_speedup"),
                    SavedMember<bool>(&moving_mesh, "moving_mesh"),
                    SavedMember<bool>(&moving_mesh_antisymmetric, "moving_mesh_antisymmetric"),
                    SavedMember<double>(&moving_mesh_threshold, "moving_mesh_threshold"),
                    SavedMember<double>(&moving_mesh_dwshift, "moving_mesh_dwshift"),
                    SavedMember<double>(&rest_mxh, "mxh_at_rest"), SavedMember<double>(&rest_rate, "dmdt_at_rest"),
                    SavedMember<double>(&rest_rate_dT, "dT_at_rest")},
                   {})
{
    SetODE(ODE_LLG, EVAL_RKF45, true);
}

ODECommon::~ODECommon()
{
    // the equations' twins read this solver and its twin's values: they go first
    for (DifferentialEquation* e : equations) {
        e->SetGPUState(false);
        e->detach_from_solver();
    }
    delete odeCUDA;
    odeCUDA = nullptr;
}

void ODECommon::after_load()
{
    if (!is_valid_eval_method(evalMethod)) {
        evalMethod = EVAL_RKF45;
        eval_method_order = eval_method_table[EVAL_RKF45].order;
    }
    // step control the run could not work with takes the defaults of the method (RKF45's for
    // the fixed-step methods, which keep no bounds of their own)
    if (!step_control_valid(err_high_fail, dT_increase, dT_min, dT_max)) {
        const EvalMethodInfo& m = eval_method_table[eval_method_table[evalMethod].sets_bounds ? evalMethod : EVAL_RKF45];
        const EvalMethodInfo& r = eval_method_table[EVAL_RKF45];
        dT_min = m.dT_min;
        dT_max = m.dT_max;
        err_high_fail = m.sets_error_control ? m.err_high_fail : r.err_high_fail;
        dT_increase = m.sets_error_control ? m.dT_increase : r.dT_increase;
    }
    if (!(dT > 0.0) || !std::isfinite(dT)) dT = eval_method_table[evalMethod].dT;
    if (!(eval_method_order >= 1 && eval_method_order <= 6)) eval_method_order = eval_method_table[evalMethod].order;
    // the loaded state rests as after a completed step (no step of it cut for a stop time), its
    // last speed-up update time loaded
    dT_uncut = 0.0;
    available = true;
    speedup_update_count = 0;
    // (the rate it holds is the one saved: no step in memory led to the loaded state)
    start_restored = true;
    // the monitors are the values saved with the state (what its row, if one was written, showed)
    // (and so are the ones measured at rest, when the file holds them: a run judges the loaded
    // state against them as the program that saved it would)
    mxh_unmeasured = dmdt_unmeasured = false;
    // (a file without them: the saved monitors are what the state is judged against)
    rest_saved_only = rest_mxh < 0.0;
    restart_method();
    rest_state_tested = false;
    SetODE(setODE, evalMethod, false);
}

ErrorRecord ODECommon::SetODE(int equation_id, int method, bool apply_method)
{
    ErrorRecord error("ODECommon::SetODE");
    if (apply_method && !is_valid_eval_method(method)) return error.set_error(ERRCODE_INCORRECTVALUE);
    setODE = equation_id;
    const ODEEquationInfo& info = ode_equation_info(equation_id);
    equation = info.rhs;
    is_LLG_type = info.is_LLG_type;
    is_SA_type = info.is_SA_type;
    if (apply_method) error = SetEvaluationMethod(method);
    else refresh_device_values();
    // the twins select their device equation from the uploaded id
    for (DifferentialEquation* e : equations)
        if (e->pEquationCUDA) e->pEquationCUDA->set_ODEFunc_pointers();
    return error;
}

ErrorRecord ODECommon::UpdateConfiguration(int message)
{
    ErrorRecord error("ODECommon_Base");
    moving_mesh = false;
    for (DifferentialEquation* e : equations)
        if (e->pMesh->GetMoveMeshTrigger()) moving_mesh = true;
    evalStep = 0;
    alternator = false;
    unprime();
    clear_stiffness();
    if (odeCUDA) odeCUDA->UpdateConfiguration(message);
    return error;
}

ErrorRecord ODECommon::SetGPUState(bool on)
{
    ErrorRecord error("ODECommon_Base");
    unprime();
    clear_stiffness();
    // (the start of the step before is kept on the processor left)
    forget_start_before();
    if (!on) {
        // the equations' twins point to the solver twin's values: they go first
        for (DifferentialEquation* e : equations) e->SetGPUState(false);
        delete odeCUDA;
        odeCUDA = nullptr;
        return error;
    }
    if (odeCUDA) return error;
    auto* twin = new ODECommonCUDA(*this);
    if (twin->status().error_code) {
        error = twin->status();
        delete twin;
        return error;
    }
    odeCUDA = twin;
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Equation list

int ODECommon::register_equation(DifferentialEquation* equation_object) { return equations.push_back(equation_object, 0); }

void ODECommon::unregister_equation(DifferentialEquation*, int minor_id)
{
    const int index = equations.get_index_from_id(LUTId(0, minor_id));
    if (index >= 0) equations.erase(index);
}

void ODECommon::RunSubStep(const ODEStep& step)
{
    for (DifferentialEquation* e : equations) e->RunSubStep(step);
}

// A monitor or error that is not a number is kept whatever the other equations hold: a torque that
// is not a number must not pass for a converged one, an error that is not a number rejects the step.
void ODECommon::Update_mxh_Max()
{
    for (DifferentialEquation* e : equations)
        if (takes_over_max(e->get_mxh(), mxh)) mxh = e->get_mxh();
}

void ODECommon::Update_dmdt_Max()
{
    for (DifferentialEquation* e : equations)
        if (takes_over_max(e->get_dmdt(), dmdt)) dmdt = e->get_dmdt();
}

void ODECommon::Update_lte_Max()
{
    for (DifferentialEquation* e : equations)
        if (takes_over_max(e->get_lte(), lte)) lte = e->get_lte();
}

void ODECommon::Restore()
{
    for (DifferentialEquation* e : equations) e->RestoreMagnetization();
}

bool ODECommon::MagnetizationFinite(bool error_judged)
{
    if (gpu_step) {
        if (!gpu_finite_marked || gpu_finite_marked_judged != error_judged) mark_gpu_finite(error_judged);
        return !gpu_finite_tested || odeCUDA->StepScalars().not_finite == 0;
    }
    for (DifferentialEquation* e : equations)
        if (!e->magnetisation_finite(error_judged)) return false;
    return true;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moving mesh

void ODECommon::SetMoveMeshTrigger(bool status, int meshId)
{
    for (DifferentialEquation* e : equations) e->pMesh->SetMoveMeshTrigger(false);
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->ClearMoveMeshTriggers();
    moving_mesh = false;
    if (!status) return;
    // the micromagnetic meshes first, then the atomistic ones
    for (DifferentialEquation* e : equations) {
        if (meshId < 0 || e->pMesh->GetMeshId() == meshId) {
            e->pMesh->SetMoveMeshTrigger(true);
            moving_mesh = true;
            return;
        }
    }
    if (atom_odeSolver_ptr && atom_odeSolver_ptr->SetMoveMeshTriggerOn(meshId)) moving_mesh = true;
}

int ODECommon::GetMoveMeshTrigger() const
{
    if (!moving_mesh) return -1;
    for (DifferentialEquation* e : equations)
        if (e->pMesh->GetMoveMeshTrigger()) return e->pMesh->GetMeshId();
    return atom_odeSolver_ptr ? atom_odeSolver_ptr->GetMoveMeshTriggerId() : -1;
}

bool ODECommon::MovingMeshAlgorithm(const std::function<void(double)>& move_all_meshes)
{
    if (!moving_mesh) return false;
    double shift = 0.0;
    for (DifferentialEquation* e : equations) {
        shift = e->pMesh->CheckMoveMesh(moving_mesh_antisymmetric, moving_mesh_threshold);
        if (std::fabs(shift) > ode_constants::NONZERO) break;
    }
    if (std::fabs(shift) <= ode_constants::NONZERO && atom_odeSolver_ptr) shift = atom_odeSolver_ptr->CheckMoveMesh();
    // a test the device faulted in read nothing: no shift is made or counted (the step that
    // follows stops on the fault)
    if (gpu_fault()) return false;
    if (std::fabs(shift) > ode_constants::NONZERO) {
        moving_mesh_dwshift -= shift;
        if (move_all_meshes) move_all_meshes(shift);
        return true;
    }
    return false;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Driver

namespace {
const char* const time_step_error_text = "time step error not a finite number at the smallest time step";
}

void ODECommon::apply(const ODEStep& step)
{
    // one due test per step for every mesh of both lists, before any of them draws
    if (draws_thermal_fields(step) &&
        (ode_equation_info(setODE).uses_H_stoch || (atom_odeSolver_ptr && atom_odeSolver_ptr->uses_thermal_field())))
        stochastic_due_test();
    if (gpu_step) {
        apply_cuda(step);
        if (stiffness_control) Update_stiffness();
        return;
    }
    RunSubStep(step);
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->RunSubStep(step);
    if (stiffness_control) Update_stiffness();
}

void ODECommon::Update_stiffness()
{
    double cap = 0.0;
    for (DifferentialEquation* e : equations) {
        if (e->stiff_generation != stiff_generation) {
            e->stiff_generation = stiff_generation;
            e->stiff_rho = e->stiff_cosine_sum = 0.0;
            e->stiff_estimates = 0;
        }
        if (e->stiff_measured) {
            e->stiff_measured = false;
            const DBL3 m = e->stiff_means;
            double rho = 0.0, cosine = 0.0;
            if (stability::dominant_eigenvalue(stability::StiffnessSums{m.x, m.y, m.z}, rho, cosine)) {
                e->stiff_rho = std::max(e->stiff_rho, rho);
                e->stiff_cosine_sum += cosine;
                e->stiff_estimates++;
            }
        }
        if (!e->stiff_estimates) continue;
        const double c = stability::stiffness_step_cap(evalMethod, e->stiff_rho, e->stiff_cosine_sum / e->stiff_estimates);
        if (c > 0.0 && (cap == 0.0 || c < cap)) cap = c;
    }
    if (cap > 0.0) dT_stiff = cap;
}

void ODECommon::mxh_block()
{
    mxh = 0.0;
    calculate_mxh = false;
    mxh_unmeasured = false;
    if (gpu_step) {
        // read with the step's other scalars when the step completes
        gpu_mxh_due = true;
        return;
    }
    Update_mxh_Max();
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->Update_mxh_Max();
}

void ODECommon::dmdt_block()
{
    dmdt = 0.0;
    calculate_dmdt = false;
    dmdt_unmeasured = false;
    if (gpu_step) {
        gpu_dmdt_due = true;
        return;
    }
    Update_dmdt_Max();
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->Update_dmdt_Max();
}

void ODECommon::step_end()
{
    start_restored = false;
    // (the state is one no measurement at rest has seen)
    forget_rest_monitors();
    dT_counted = dT;
    dT_set_while_held = false;
    dmdt_measured = true;
    time += dT;
    stagetime += dT;
    iteration++;
    stageiteration++;
    // a fixed step cut short for a stop time is done (an adaptive one, once accepted)
    if (!step_has_error_control()) resume_uncut_step();
}

void ODECommon::restore_all()
{
    start_restored = true;
    if (gpu_step) {
        // the flag the finiteness kernels raised was over the state undone here
        gpu_finite_marked = false;
        RestoreCUDA();
        if (atom_odeSolver_ptr) atom_odeSolver_ptr->RestoreCUDA();
        return;
    }
    Restore();
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->Restore();
}

void ODECommon::fail_step(ErrorRecord& error, const char* reason)
{
    // the monitors the failed step measured are kept, as on the CPU (undoing the step leaves them)
    if (gpu_step) collect_gpu_monitors();
    // the step is undone, the clock goes back to its start and the run stops on the error
    restore_all();
    time -= dT_counted;
    stagetime -= dT_counted;
    available = true;
    evalStep = 0;
    unprime();
    start_mxh_put_back = false;
    // the monitors are measured afresh at the next step, whichever a stage reads
    calculate_mxh = calculate_dmdt = true;
    error.set_error(ERRCODE_FAILED);
    error.context_texts.push_back(reason);
}

void ODECommon::forget_trial_monitors()
{
    gpu_mxh_due = gpu_dmdt_due = false;
    calculate_mxh = calculate_dmdt = true;
}

void ODECommon::keep_start_before()
{
    for (DifferentialEquation* e : equations) e->KeepStepStart(gpu_step);
    // the step that ended here, when it was a measured step
    dT_before = dmdt_measured ? dT_counted : 0.0;
    start_before_kept = true;
}

void ODECommon::undo_step()
{
    restore_all();
    time -= dT_counted;
    stagetime -= dT_counted;
    available = false;
    evalStep = 0;
    // the stages of RK23 and RKDP54 held for the next step are of the state undone
    unprime();
    stiff_step_ready = false;
    forget_trial_monitors();
    // the torque held is the one measured at the state put back (where the step began)
    start_mxh_put_back = true;
    // and its rate is that over the step before, which ended there
    rate_put_back_iteration = iteration;
}

void ODECommon::reject_step_not_finite()
{
    undo_step();
    dT = std::max(dT_counted * 0.01, dT_min);
    apply_stiffness_cap();
    if (gpu_step) upload_dT();
}

void ODECommon::check_step_finite(ErrorRecord& error, bool error_judged)
{
    if (gpu_step) {
        // the finiteness kernels first, so that one read brings their flag with the monitors
        if (!gpu_finite_marked || gpu_finite_marked_judged != error_judged) mark_gpu_finite(error_judged);
        collect_gpu_monitors();
    }
    // on the GPU one device flag holds the test of both lists
    const bool state_finite = gpu_step ? MagnetizationFinite(error_judged)
                                       : MagnetizationFinite(error_judged) &&
                                             (!atom_odeSolver_ptr || atom_odeSolver_ptr->MagnetizationFinite(error_judged));
    const char* reason = !state_finite            ? "magnetisation not a finite number"
                         : !std::isfinite(mxh)    ? "torque (mxh) not a finite number"
                         : !std::isfinite(dmdt)   ? "dM/dt not a finite number"
                                                  : nullptr;
    if (!reason) return;
    const bool adaptive = eval_method_table[evalMethod].sets_error_control && dT_min < dT_max;
    if (adaptive && dT_counted > dT_min) reject_step_not_finite();
    else fail_step(error, reason);
}

void ODECommon::error_end(ErrorRecord& error, bool flips_alternator)
{
    step_end();
    dT_last = dT;
    evalStep = 0;
    available = true;
    // the stepped state's flag raised now, so that the error's read brings it too
    if (gpu_step) mark_gpu_finite(true);
    gather_lte();
    const double judged = dT;
    const StepVerdict verdict = AdaptiveTimeStep();
    // the stage arrays of an accepted step serve the stiffness estimate at the next sub-step
    stiff_step_ready = stiffness_control && verdict == StepVerdict::Accepted;
    stiff_dT_step = judged;
    if (verdict == StepVerdict::Rejected) {
        restore_all();
        forget_trial_monitors();
    }
    if (verdict == StepVerdict::Failed) fail_step(error, time_step_error_text);
    if (verdict == StepVerdict::Accepted && flips_alternator && evalMethod == EVAL_ABM) {
        alternator = !alternator;
        if (gpu_step) odeCUDA->UploadAlternator();
    }
    if (gpu_step) upload_dT();
}

bool ODECommon::fsal_check(ErrorRecord& error)
{
    dT_last = dT;
    gather_lte();
    const StepVerdict verdict = AdaptiveTimeStep();
    if (gpu_step) upload_dT();
    if (verdict == StepVerdict::Accepted) return true;
    if (verdict == StepVerdict::Rejected) {
        unprime();
        restore_all();
        forget_trial_monitors();
        // what is read before the step is taken again (at a stop, say) is the torque of the
        // state put back, measured when it was judged, not the trial's (nor, on the device,
        // the 0 of a value never read)
        mxh = mxh_of_step_start;
        dmdt = dmdt_of_step_start;
        start_mxh_put_back = true;
        rate_put_back_iteration = iteration;
    }
    else fail_step(error, time_step_error_text);
    return false;
}

ErrorRecord ODECommon::Iterate() { return iterate("ODECommon::Iterate"); }

bool ODECommon::StepAwaitsJudgement() const
{
    const RKTableau* t = rk_tableau(evalMethod);
    return t && t->fsal && primed && available && evalStep == 0 && !fsal_evaluated;
}

ErrorRecord ODECommon::JudgeStep()
{
    if (!StepAwaitsJudgement()) return ErrorRecord("ODECommon::JudgeStep");
    return iterate("ODECommon::JudgeStep", true);
}

void ODECommon::drop_held_evaluation()
{
    if (!first_substep_evaluated()) return;
    unprime();
}

void ODECommon::MagnetisationSetOutsideStep()
{
    // (between iterations no step is part-way: the stages all ran)
    unprime();
    evalStep = 0;
    stiff_step_ready = false;
    // the state written has not been tested by the run (nor its torque measured), and the saved
    // magnetisation is not the start of a step that led to it (no rate)
    rest_state_tested = start_mxh_put_back = false;
    dmdt_measured = false;
    forget_start_before();
    clear_stiffness();
}

ErrorRecord ODECommon::SetAdaptiveTimeStepCtrl(double err_high_fail_, double dT_increase_, double dT_min_, double dT_max_)
{
    ErrorRecord error = ODESharedState::SetAdaptiveTimeStepCtrl(err_high_fail_, dT_increase_, dT_min_, dT_max_);
    if (!error) PutStepInBounds();
    return error;
}

void ODECommon::SetdT(double value)
{
    dT_set_while_held = StepAwaitsJudgement();
    ODESharedState::SetdT(value);
}

void ODECommon::PutStepInBounds()
{
    // (a step held for its judgement is judged at its own length, dT_counted)
    if (!step_has_error_control()) return;
    const double held = dT;
    dT = std::min(std::max(dT, dT_min), dT_max);
    if (dT_uncut > 0.0) dT_uncut = std::min(std::max(dT_uncut, dT_min), dT_max);
    if (dT == held) return;
    if (link_dTspeedup) dTspeedup = dT;
    refresh_device_values();
}

void ODECommon::EndStepByStageTime(double stop)
{
    if (evalMethod == EVAL_SD || StepAwaitsJudgement() || !available || evalStep != 0) return;
    const double own = dT_uncut > 0.0 ? dT_uncut : dT;
    const double left = stop - stagetime;
    // A step that lands on the stop by rounding keeps its length; one that would end past the
    // stop, or short of it by less than a hundredth of its length (the stage would end there,
    // short of its stop), ends on it.
    const bool cut = stop > 0.0 && left > 0.0 && std::fabs(own - left) > 1e-6 * own && own > 0.99 * left;
    const double next = cut ? left : own;
    dT_uncut = cut ? own : 0.0;
    if (next == dT) return;
    dT = next;
    refresh_device_values();
}

void ODECommon::TakeBackHeldStep(bool gpu)
{
    if (!StepAwaitsJudgement()) return;
    gpu_step = gpu && odeCUDA;
    undo_step();
    // (the torque held is already that of the state put back: no judgement measured the trial's)
    dmdt = dmdt_of_step_start;
    if (gpu_step) upload_dT();
    gpu_step = false;
}

ErrorRecord ODECommon::iterate(const char* context, bool judge_only)
{
    ErrorRecord error(context);
    // A step held for its judgement is judged, and undone when rejected, at the length it was
    // taken with; a length set since (during a run, between two iterations) is the next step's,
    // in place of the one the judgement chooses.
    const bool judging = StepAwaitsJudgement();
    const bool length_set = judging && dT_set_while_held;
    const double next_set = dT;
    if (judging) {
        dT = dT_counted;
        dT_set_while_held = false;
    }
    auto take_length_set = [&] {
        if (!length_set) return;
        dT = next_set;
        dT_uncut = 0.0;
        if (gpu_step) upload_dT();
    };
    // a call that goes on from a held evaluation is the rest of the sub-step that evaluated: its
    // step divisor stays the judged step's
    if (!first_substep_evaluated()) dT_last = dT;
    // the step completed by this call had its error judged (an accepted adaptive step)
    bool judged = false;

    auto step = [&](ODEStepKind kind, int substep, bool with_mxh, bool with_dmdt) {
        ODEStep s;
        s.kind = kind;
        s.method = evalMethod;
        s.substep = substep;
        s.with_mxh = with_mxh;
        s.with_dmdt = with_dmdt;
        apply(s);
        if (with_mxh) mxh_block();
        if (with_dmdt) dmdt_block();
    };

    switch (evalMethod) {
    case EVAL_EULER: {
        const bool reduce = calculate_mxh || calculate_dmdt;
        ODEStep s;
        s.kind = ODEStepKind::Euler;
        s.method = EVAL_EULER;
        s.with_mxh = s.with_dmdt = reduce;
        const bool want_mxh = calculate_mxh, want_dmdt = calculate_dmdt;
        apply(s);
        if (want_mxh) mxh_block();
        if (want_dmdt) dmdt_block();
        // (a step of one evaluation completes at every call)
        available = true;
        step_end();
        break;
    }
    case EVAL_TEULER:
    case EVAL_AHEUN: {
        const bool heun = evalMethod == EVAL_AHEUN;
        if (evalStep == 0) {
            step(heun ? ODEStepKind::AHeun0 : ODEStepKind::TEuler0, 0, calculate_mxh, false);
            evalStep = 1;
            available = false;
        }
        else {
            step(heun ? ODEStepKind::AHeun1 : ODEStepKind::TEuler1, 1, false, calculate_dmdt);
            if (heun) {
                error_end(error);
                judged = true;
            }
            else {
                available = true;
                evalStep = 0;
                step_end();
            }
        }
        break;
    }
    case EVAL_ABM: {
        if (!primed) {
            if (evalStep == 0) {
                step(ODEStepKind::ABMStart0, 0, false, false);
                evalStep = 1;
                available = false;
            }
            else {
                // The start-up step is judged as the steps after it, its corrector against its
                // predictor; rejected, it is taken again smaller. Accepted, the first predictor
                // takes the evaluation the start-up stored as its previous one (alternator false).
                step(ODEStepKind::ABMStart1, 1, false, false);
                error_end(error, false);
                judged = true;
                if (available && !error) {
                    primed = true;
                    alternator = false;
                }
            }
        }
        else if (evalStep == 0) {
            step(ODEStepKind::ABMPredictor, 0, calculate_mxh, false);
            evalStep = 1;
            available = false;
        }
        else {
            step(ODEStepKind::ABMCorrector, 1, false, calculate_dmdt);
            error_end(error);
            judged = true;
        }
        break;
    }
    case EVAL_RK4:
    case EVAL_RKF45:
    case EVAL_RKCK45:
    case EVAL_RKF56: {
        const RKTableau& t = *rk_tableau(evalMethod);
        const int last = t.substeps - 1;
        if (evalStep < 0 || evalStep > last) evalStep = 0;
        const int s = evalStep;
        step(ODEStepKind::RKStage, s, s == 0 && calculate_mxh, s == last && calculate_dmdt);
        if (s == 0) available = false;
        if (s < last) evalStep++;
        else if (t.error == RKErrorForm::None) {
            available = true;
            evalStep = 0;
            step_end();
        }
        else {
            error_end(error);
            judged = true;
        }
        break;
    }
    case EVAL_RK23:
    case EVAL_RKDP54: {
        const RKTableau& t = *rk_tableau(evalMethod);
        const int last = t.substeps - 1;
        if (evalStep < 0 || evalStep > last) evalStep = 0;
        const int s = evalStep;
        if (s == 0) {
            const bool evaluated = first_substep_evaluated();
            fsal_evaluated = false;
            if (!evaluated) {
                // the torque of the judged step's start, for a judgement that rejects the step
                if (gpu_step && gpu_mxh_due) collect_gpu_monitors();
                mxh_of_step_start = mxh;
                const bool measure_mxh = calculate_mxh && !start_mxh_put_back;
                start_mxh_put_back = false;
                step(ODEStepKind::RKFsalEvaluate, 0, measure_mxh, false);
                available = false;
                if (primed) {
                    const bool accepted = fsal_check(error);
                    take_length_set();
                    if (!accepted) break;
                }
                else primed = true;
                if (judge_only) {
                    // accepted: the step's state stands, with the torque measured at it; the
                    // advance waits for the next call
                    fsal_evaluated = true;
                    available = true;
                    if (gpu_step) collect_gpu_monitors();
                    return error;
                }
            }
            // the rate of the state the step starts from, for a judgement that rejects the step
            if (gpu_step && gpu_dmdt_due) collect_gpu_monitors();
            dmdt_of_step_start = dmdt;
            // the start of the step before, unless the step is taken again from the state a
            // rejection put back (its start is that already)
            if (!RateOverStepBefore()) keep_start_before();
            rate_put_back_iteration = -1;
            step(ODEStepKind::RKFsalAdvance, 0, false, false);
            available = false;
            evalStep = 1;
        }
        else if (s < last) {
            step(ODEStepKind::RKStage, s, false, false);
            evalStep++;
        }
        else {
            step(ODEStepKind::RKStage, s, false, calculate_dmdt);
            available = true;
            evalStep = 0;
            step_end();
        }
        break;
    }
    case EVAL_SD: iterate_sd(); break;
    default:
        // nothing reaches here: method ids outside the methods are refused
        break;
    }
    if (!error && available) check_step_finite(error, judged);
    return error;
}

void ODECommon::iterate_sd()
{
    auto sd = [&](ODEStepKind kind, bool with_mxh, bool with_dmdt) {
        ODEStep s;
        s.kind = kind;
        s.method = EVAL_SD;
        s.with_mxh = with_mxh;
        s.with_dmdt = with_dmdt;
        apply(s);
    };
    if (!primed) {
        dT = dT_min;
        if (gpu_step) upload_dT();
        sd(ODEStepKind::SDStart, false, false);
        // (every call completes an iteration)
        available = true;
        step_end();
        sd_fallback_count = 0;
        primed = true;
        evalStep = 0;
        sd_lowest_turn_rate = HUGE_VAL;
        sd_start_iteration = sd_lowest_iteration = stageiteration;
        sd_stall_told = false;
        return;
    }
    sd_dM_dM = sd_dM2_dM2 = sd_dG_dG = sd_dG2_dG2 = sd_dM_dG = sd_dM2_dG2 = 0.0;
    sd_turn_rate = 0.0;
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->ZeroSDSums();
    sd(ODEStepKind::SDBB, false, false);
    sd_step_length();
    if (gpu_step) upload_dT();
    const bool want_mxh = calculate_mxh, want_dmdt = calculate_dmdt;
    sd(ODEStepKind::SDAdvance, want_mxh || want_dmdt, want_dmdt);
    if (want_mxh) mxh_block();
    if (want_dmdt) dmdt_block();
    available = true;
    step_end();
}

void ODECommon::sd_step_length()
{
    // long steps s.s / s.y at odd iterations, short steps s.y / y.y at even ones; the smaller of
    // the candidates of the two sublattices and the atomistic meshes
    const bool odd = iteration % 2 != 0;
    bool failed = false;
    const bool micromagnetic = !equations.empty();
    if (micromagnetic) {
        const double num = odd ? sd_dM_dM : sd_dM_dG, den = odd ? sd_dM_dG : sd_dG_dG;
        const double num2 = odd ? sd_dM2_dM2 : sd_dM2_dG2, den2 = odd ? sd_dM2_dG2 : sd_dG2_dG2;
        if (den == 0.0) failed = true;
        else {
            dT = num / den;
            if (den2 != 0.0 && num2 / den2 < dT) dT = num2 / den2;
        }
    }
    SDSums atom;
    const bool atomistic = atom_odeSolver_ptr && atom_odeSolver_ptr->GetSDSums(atom);
    if (atomistic) {
        const double num = odd ? atom.dM_dM : atom.dM_dG, den = odd ? atom.dM_dG : atom.dG_dG;
        if (den == 0.0 || failed) failed = true;
        else {
            const double t = num / den;
            if (!micromagnetic || t < dT) dT = t;
        }
    }
    // with no magnetic equation at all the step keeps its length
    if (!micromagnetic && !atomistic) return;
    if (failed || !(dT >= 0.0)) {
        sd_fallback_count++;
        dT = sd_fallback_count * dT_min;
        if (dT > dT_max) dT = dT_max;
    }
    else sd_fallback_count = 0;

    // no cell turns by more than SD_TURN_LIMIT (a state at rest anywhere sets no bound); a rate
    // that is not finite measures no turn and sets no bound either: it would stop the relaxation
    // with a step of 0
    const double turn_rate = std::max(micromagnetic ? sd_turn_rate : 0.0, atomistic ? atom.turn_rate : 0.0);
    if (!std::isfinite(turn_rate)) return;
    if (turn_rate > 0.0 && dT * turn_rate > SD_TURN_LIMIT) dT = SD_TURN_LIMIT / turn_rate;
    watch_sd_progress(turn_rate);
}

void ODECommon::watch_sd_progress(double turn_rate)
{
    // the largest turn rate is the largest torque of the state, measured at every iteration
    if (turn_rate < SD_PROGRESS_FACTOR * sd_lowest_turn_rate) {
        sd_lowest_turn_rate = turn_rate;
        sd_lowest_iteration = stageiteration;
        return;
    }
    // (a state at rest has nothing left to relax)
    const int since = stageiteration - sd_lowest_iteration, before = sd_lowest_iteration - sd_start_iteration;
    if (sd_stall_told || sd_lowest_turn_rate == 0.0 || since < std::max(SD_STALL_ITERATIONS, before)) return;
    sd_stall_told = true;
    notice = "steepest descent makes no progress: the largest torque has not fallen below its lowest value for " +
             std::to_string(since) + " iterations. The relaxation goes on; a stop condition on mxh below what it has reached may never hold.";
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Driver on the GPU

void ODECommon::RestoreCUDA()
{
    for (DifferentialEquation* e : equations)
        if (e->pEquationCUDA) e->pEquationCUDA->RestoreMagnetization();
}

void ODECommon::gather_lte()
{
    lte = 0.0;
    if (gpu_step) {
        lte = static_cast<double>(odeCUDA->StepScalars().lte);
        // An error below what a float holds comes back as exactly 0, which the step control
        // reads as no estimate and keeps the step: it is an error of the smallest float, so that
        // the step grows as it does on the CPU, whose error there is not 0, and is accepted
        // under any tolerance.
        if (lte == 0.0) lte = FLT_MIN;
        return;
    }
    Update_lte_Max();
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->Update_lte_Max();
}

void ODECommon::upload_dT() { odeCUDA->SyncClock(); }

bool ODECommon::mark_gpu_finite(bool error_judged)
{
    gpu_finite_marked = true;
    gpu_finite_marked_judged = error_judged;
    gpu_finite_tested = false;
    // the flag zeroed before the first kernel that raises it; the atomistic list tests nothing
    // of a judged step
    const bool atomistic = atom_odeSolver_ptr && !error_judged;
    for (DifferentialEquation* e : equations) {
        if (!e->pEquationCUDA || !e->pEquationCUDA->finiteness_tested(error_judged)) continue;
        if (!gpu_finite_tested) odeCUDA->ZeroNotFinite();
        gpu_finite_tested = true;
        e->pEquationCUDA->MarkNotFinite(odeCUDA->not_finite.dev());
    }
    if (atomistic) {
        if (!gpu_finite_tested) odeCUDA->ZeroNotFinite();
        if (atom_odeSolver_ptr->MarkNotFiniteCUDA(odeCUDA->not_finite.dev().device_address(), error_judged)) gpu_finite_tested = true;
    }
    if (gpu_finite_tested) odeCUDA->StepScalarsChanged();
    return gpu_finite_tested;
}

bool ODECommon::MeasureMonitorsAtRest(bool gpu, bool adopt)
{
    // (the next step measures both, as after a read)
    calculate_mxh = calculate_dmdt = true;
    rest_unchanged = false;
    if (!available || evalStep != 0) return false;
    bool ready = !gpu || odeCUDA;
    for (DifferentialEquation* e : equations)
        if (gpu && !e->pEquationCUDA) ready = false;
    if (gpu && atom_odeSolver_ptr && !atom_odeSolver_ptr->gpu_ready()) ready = false;
    if (!ready) return false;

    const bool sd = evalMethod == EVAL_SD;
    const double held_mxh = mxh, held_dmdt = dmdt, held_rest_mxh = rest_mxh, held_rest_rate = rest_rate;
    const double held_rest_rate_dT = rest_rate_dT;
    const bool held_mxh_unmeasured = mxh_unmeasured, held_dmdt_unmeasured = dmdt_unmeasured;
    const bool saved_only = rest_saved_only;
    // no measurement at rest since the step that led to the state (or since a reset, a stage, a
    // method set): nothing to compare with
    const bool first = held_rest_mxh < 0.0;
    // dM/dt over the step that led to the state, of the length it had (a method set since gives
    // the length of its own first step to dT_last)
    const bool over_step = !sd && first && dmdt_measured && !start_restored && dT_counted > 0.0;
    // (over the length the rate kept was measured over, which a step length set since leaves)
    const double rate_dT = !first && rest_rate_dT > 0.0 ? rest_rate_dT : dT;
    const bool at_state = !sd && rate_dT > 0.0;
    const double dT_last_held = dT_last;
    const bool marked = gpu_finite_marked;
    // the device's scalars as the steps left them (the error, the finiteness flag), which the
    // measuring kernels zero with the monitors
    ODEScalarsCUDA held_scalars{};
    if (gpu) held_scalars = odeCUDA->StepScalars();
    gpu_step = gpu;
    auto measure = [&](bool with_mxh, bool with_dmdt, bool rate_at_state) {
        ODEStep s;
        s.kind = ODEStepKind::Monitors;
        s.method = evalMethod;
        s.with_mxh = with_mxh;
        s.with_dmdt = with_dmdt;
        s.rate_at_state = rate_at_state;
        dT_last = rate_at_state ? rate_dT : dT_counted;
        if (gpu) apply_cuda(s);
        else {
            RunSubStep(s);
            if (atom_odeSolver_ptr) atom_odeSolver_ptr->RunSubStep(s);
        }
        if (with_mxh) mxh_block();
        if (with_dmdt) dmdt_block();
        if (gpu) collect_gpu_monitors();
    };
    measure(true, over_step, false);
    const double torque = mxh, step_rate = dmdt;
    double rate = -1.0;
    if (at_state) {
        measure(false, true, true);
        rate = dmdt;
    }
    gpu_step = false;
    dT_last = dT_last_held;
    if (gpu) upload_dT();
    calculate_mxh = calculate_dmdt = true;
    if (gpu && gpu_fault()) {
        // nothing read from a faulted device describes the state
        mxh = held_mxh;
        dmdt = held_dmdt;
        mxh_unmeasured = held_mxh_unmeasured;
        dmdt_unmeasured = held_dmdt_unmeasured;
        rest_mxh = held_rest_mxh;
        rest_rate = held_rest_rate;
        rest_rate_dT = held_rest_rate_dT;
        gpu_finite_marked = marked;
        return false;
    }
    rest_saved_only = false;

    rest_mxh = torque;
    rest_rate = rate;
    rest_rate_dT = at_state ? rate_dT : 0.0;
    const bool same = !first && (adopt || (torque == held_rest_mxh && rate == held_rest_rate));
    rest_unchanged = same;
    // A file of an older build holds the monitors its steps measured, not the ones measured at
    // rest: the torque of the state as it stands is compared with the torque saved (measured at
    // the state, or at the start of the step that led to it, in another program: agreement to a
    // part in a thousand, not bit for bit). A state changed before it was saved (turned, a field
    // set) is judged as it stands.
    const bool saved_differ = first && saved_only && !sd && !held_mxh_unmeasured &&
                              !(std::fabs(torque - held_mxh) <= 1e-3 * std::max(std::fabs(held_mxh), std::fabs(torque)));
    if (same) {
        // nothing the motion depends on changed since the last measurement: what was held stands
        mxh = held_mxh;
        dmdt = held_dmdt;
        mxh_unmeasured = held_mxh_unmeasured;
        dmdt_unmeasured = held_dmdt_unmeasured;
    }
    else if (first && !saved_differ) {
        // the state a step led to (its monitors, as the step measures them: the rate over it; the
        // torque of steepest descent's own step), or one that no step led to
        if (sd && !held_mxh_unmeasured) mxh = held_mxh;
        if (over_step) dmdt = step_rate;
        else if (at_state && held_dmdt_unmeasured) dmdt = rate;
        else {
            dmdt = held_dmdt;
            dmdt_unmeasured = held_dmdt_unmeasured;
        }
    }
    else {
        // The state, or what moves it, changed since: the monitors are those of the state as it
        // stands. Steepest descent measures no rate at rest: its next step does.
        if (at_state) dmdt = rate;
        else {
            dmdt = 1.0;
            dmdt_unmeasured = true;
        }
    }
    if (gpu) {
        held_scalars.mxh = static_cast<float>(mxh);
        held_scalars.dmdt = static_cast<float>(dmdt);
        set_gpu_value(odeCUDA->scalars.dev(), held_scalars);
        odeCUDA->StepScalarsChanged();
        gpu_finite_marked = marked;
    }
    return true;
}

double ODECommon::TorqueAsItStands(bool gpu)
{
    calculate_mxh = true;
    if (rest_mxh < 0.0 || !available || evalStep != 0) return mxh;
    bool ready = !gpu || odeCUDA;
    for (DifferentialEquation* e : equations)
        if (gpu && !e->pEquationCUDA) ready = false;
    if (gpu && atom_odeSolver_ptr && !atom_odeSolver_ptr->gpu_ready()) ready = false;
    if (!ready) return mxh;

    const double held_mxh = mxh;
    const bool held_mxh_unmeasured = mxh_unmeasured;
    const bool marked = gpu_finite_marked;
    ODEScalarsCUDA held_scalars{};
    if (gpu) held_scalars = odeCUDA->StepScalars();
    ODEStep s;
    s.kind = ODEStepKind::Monitors;
    s.method = evalMethod;
    s.with_mxh = true;
    gpu_step = gpu;
    if (gpu) apply_cuda(s);
    else {
        RunSubStep(s);
        if (atom_odeSolver_ptr) atom_odeSolver_ptr->RunSubStep(s);
    }
    mxh_block();
    if (gpu) collect_gpu_monitors();
    gpu_step = false;
    const double torque = mxh;
    mxh = held_mxh;
    mxh_unmeasured = held_mxh_unmeasured;
    calculate_mxh = true;
    if (gpu) {
        // (the device's scalars as they were: the torque held, the error, the finiteness flag)
        set_gpu_value(odeCUDA->scalars.dev(), held_scalars);
        odeCUDA->StepScalarsChanged();
        gpu_finite_marked = marked;
        if (gpu_fault()) return held_mxh;
    }
    return torque == rest_mxh ? held_mxh : torque;
}

void ODECommon::collect_gpu_monitors()
{
    if (!gpu_mxh_due && !gpu_dmdt_due && !(gpu_finite_marked && gpu_finite_tested)) return;
    const ODEScalarsCUDA& s = odeCUDA->StepScalars();
    if (gpu_mxh_due) mxh = static_cast<double>(s.mxh);
    if (gpu_dmdt_due) dmdt = static_cast<double>(s.dmdt);
    gpu_mxh_due = gpu_dmdt_due = false;
}

void ODECommon::apply_cuda(const ODEStep& step)
{
    ODECommonCUDA& twin = *odeCUDA;
    upload_dT();
    // the kernels of this sub-step change the step's scalars and the state
    twin.StepScalarsChanged();
    gpu_finite_marked = false;
    bool stochastic_any = false;
    for (DifferentialEquation* e : equations)
        if (e->H_stoch.linear_size() != 0) stochastic_any = true;
    if (atom_odeSolver_ptr && atom_odeSolver_ptr->draws_on_gpu()) stochastic_any = true;

    if (is_sd_step(step.kind)) {
        if (step.kind == ODEStepKind::SDBB) twin.Zero_SD_Solver_BB_Values();
        if (step.kind == ODEStepKind::SDAdvance) {
            if (step.with_mxh && step.with_dmdt) twin.Zerovalues();
            else if (step.with_mxh) twin.Zeromxh();
            else if (step.with_dmdt) twin.Zerodmdt();
        }
        for (DifferentialEquation* e : equations) e->pEquationCUDA->RunSubStep(step, stochastic_any);
        // the sums of the one sub-lattice of the ferromagnetic meshes (the second ones stay 0)
        if (step.kind == ODEStepKind::SDBB && !equations.empty()) twin.Get_SD_Solver_BB_Values();
        if (atom_odeSolver_ptr) atom_odeSolver_ptr->RunSubStepCUDA(step, stochastic_any);
        return;
    }

    const step_engine::PassPlan plan = step_engine::plan_substep(step, *this, is_LLG_type, stochastic_any);
    using step_engine::Measure;
    const bool with_mxh = plan.mxh != Measure::None, with_dmdt = plan.dmdt != Measure::None;
    if (with_mxh && with_dmdt) twin.Zerovalues();
    else if (with_mxh) twin.Zeromxh();
    else if (with_dmdt) twin.Zerodmdt();
    else if (plan.error != step_engine::ErrorKind::None) twin.Zerolte();
    for (DifferentialEquation* e : equations) {
        DifferentialEquationCUDA& eq = *e->pEquationCUDA;
        if (plan.thermal_first) eq.GenerateThermalFieldWhenDue();
        eq.RunSubStep(step, stochastic_any);
    }
    if (atom_odeSolver_ptr) atom_odeSolver_ptr->RunSubStepCUDA(step, stochastic_any);
    if (plan.mxh == Measure::Average) twin.mxhav_to_mxh();
    if (plan.dmdt == Measure::Average) twin.dmdtav_to_dmdt();
}

ErrorRecord ODECommon::IterateCUDA() { return iterate_cuda("ODECommon::IterateCUDA", false); }

ErrorRecord ODECommon::JudgeStepCUDA()
{
    if (!StepAwaitsJudgement()) return ErrorRecord("ODECommon::JudgeStepCUDA");
    return iterate_cuda("ODECommon::JudgeStepCUDA", true);
}

ErrorRecord ODECommon::iterate_cuda(const char* context, bool judge_only)
{
    ErrorRecord error(context);
    bool ready = odeCUDA != nullptr;
    for (DifferentialEquation* e : equations)
        if (!e->pEquationCUDA) ready = false;
    if (atom_odeSolver_ptr && !atom_odeSolver_ptr->gpu_ready()) ready = false;
    if (!ready) return error.set_error(ERRCODE_GPU_CRIT);
    const DeviceCallStart start = device_call_start();
    // a device that faulted before (a field computation, a display update, a command) holds no
    // state a step could go on from: every later launch and copy fails on it
    if (stop_on_device_fault(error, start)) return error;
    gpu_step = true;
    error = iterate(context, judge_only);
    gpu_step = false;
    // The clock the field computations of the next call read (time, stage time), with the step
    // and the divisor of the dm/dt averages the mesh twins take from the device (the step this
    // call took, as on the CPU): one copy when any changed, none otherwise. A host setter that
    // changed one since is caught by the comparison at the next sub-step.
    odeCUDA->SyncClock();
    // A fault inside the call: the monitors and the error estimate read 0 from a faulted device
    // and the step would be accepted with them, so the step stops here, before it counts.
    stop_on_device_fault(error, start);
    return error;
}

ODECommon::DeviceCallStart ODECommon::device_call_start() const
{
    DeviceCallStart s;
    s.iteration = iteration;
    s.stageiteration = stageiteration;
    s.time = time;
    s.stagetime = stagetime;
    s.dT = dT;
    s.dT_uncut = dT_uncut;
    s.dT_last = dT_last;
    s.mxh = mxh;
    s.dmdt = dmdt;
    s.lte = lte;
    s.held = StepAwaitsJudgement();
    s.held_dT = dT_counted;
    s.held_dmdt = dmdt_of_step_start;
    return s;
}

bool ODECommon::stop_on_device_fault(ErrorRecord& error, const DeviceCallStart& start)
{
    const std::optional<GpuFault> fault = gpu_fault();
    if (!fault) return false;
    iteration = start.iteration;
    stageiteration = start.stageiteration;
    // (no fields judged the held step: the state that stands is the one it started from)
    time = start.held ? start.time - start.held_dT : start.time;
    stagetime = start.held ? start.stagetime - start.held_dT : start.stagetime;
    dT = start.dT;
    dT_uncut = start.dT_uncut;
    dT_last = start.dT_last;
    mxh = start.mxh;
    dmdt = start.held ? start.held_dmdt : start.dmdt;
    // (no rate over a step leads to the state that stands: a read takes the one held)
    start_restored = true;
    lte = start.lte;
    // the step in progress is dropped: the next one starts from its first sub-step, with the
    // start-up data of the method made afresh and both monitors measured again
    available = true;
    evalStep = 0;
    unprime();
    stiff_step_ready = false;
    start_mxh_put_back = false;
    // (the device holds no start of a step to read a rate over)
    forget_start_before();
    calculate_mxh = calculate_dmdt = true;
    gpu_mxh_due = gpu_dmdt_due = false;
    gpu_finite_marked = false;
    odeCUDA->ForgetClock();
    // the device's error replaces whatever the step judged from the values it could not read
    error.reset_codes();
    error.context_texts = {"the time step stopped on a GPU fault in " + gpu_fault_text(*fault), "ODECommon::IterateCUDA"};
    error.set_error(ERRCODE_GPU_CRIT);
    return true;
}
