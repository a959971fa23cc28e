#include "solvers/StepEngine.h"

namespace step_engine {

namespace {

// sub-step s of a Runge-Kutta tableau
PassPlan rk_stage(const RKTableau& t, int s, const ODEStep& step, bool is_LLG_type, bool stochastic)
{
    PassPlan p;
    // RK4 reports the average torque of stochastic equations, every other RK the largest
    const Measure form = (t.method == EVAL_RK4 && stochastic) ? Measure::Average : Measure::Maximum;
    if (s < 0 || s >= t.substeps) return p;
    p.evaluate = true;
    p.update = true;
    p.c_s = 1.0;
    p.store_to = s < t.stored ? s : -1;
    if (s == 0) {
        p.save = true;
        p.thermal_first = draws_thermal_fields(step);
        if (step.with_mxh) p.mxh = form;
    }
    if (s < t.substeps - 1) {
        p.a_cur = t.a[s][s];
        for (int j = 0; j < s; j++) p.add_term(j, t.a[s][j], 0.0);
        return p;
    }
    // the last sub-step: propagated solution and, unless measured at the next step, the error
    p.renorm_skip = true;
    p.renorm_evolving = is_LLG_type;
    p.a_cur = t.b[s];
    const bool error_here = !t.fsal && t.error != RKErrorForm::None;
    // the comparison solution enters through the differences of the rows, b - e
    const bool comparison = t.error == RKErrorForm::Comparison;
    auto error_coefficient = [&](int j) { return error_here ? (comparison ? t.b[j] - t.e[j] : t.e[j]) : 0.0; };
    if (error_here) {
        p.e_cur = error_coefficient(s);
        p.error = comparison ? ErrorKind::Comparison : ErrorKind::Difference;
        p.error_renormalised = is_LLG_type;
    }
    for (int j = 0; j < s; j++) p.add_term(j, t.b[j], error_coefficient(j));
    if (step.with_dmdt) p.dmdt = form;
    return p;
}

// The stage of a step that the stiffness estimate compares with the solution at the step's end:
// the last stored stage of the largest node (1 for every pair here but RK23, whose stages end at
// 3/4). Two approximations of the solution at one time differ by little of the smooth motion,
// so their difference is mostly that of the stiff modes, which the estimate is after.
int stiffness_reference_stage(const RKTableau& t)
{
    int best = 1;
    for (int j = 2; j < t.stored; j++)
        if (t.c[j] >= t.c[best]) best = j;
    return best;
}

void plan_stages_estimate(PassPlan& p, const RKTableau& t, double dT_step)
{
    const int r = stiffness_reference_stage(t);
    p.stiff = StiffKind::Stages;
    p.stiff_k = r;
    p.stiff_dT = dT_step;
    p.stiff_nterms = 0;
    for (int j = 0; j < r; j++) {
        if (t.a[r - 1][j] == 0.0) continue;
        p.stiff_array[p.stiff_nterms] = j;
        p.stiff_a[p.stiff_nterms] = t.a[r - 1][j];
        p.stiff_nterms++;
    }
}

// The stiffness estimate a sub-step makes while the stiffness control is on: the evaluation at
// the end of a step against the step's last stage at the same node. The first-same-as-last pairs
// make it at the evaluation that judges the step; RKF45, RKCK45 and RKF56 at the first sub-step
// of the next step, from the stage arrays of the accepted step; AHeun and ABM at their corrector,
// which evaluates at the predicted end of the step, against the rate at its start.
void plan_stiffness(PassPlan& p, const ODEStep& step, const ODESharedState& ode, bool is_LLG_type)
{
    if (!ode.stiffness_control) return;
    switch (step.kind) {
    case ODEStepKind::RKStage: {
        const RKTableau* t = rk_tableau(step.method);
        if (!t || t->fsal || t->error == RKErrorForm::None || step.substep != 0 || !ode.stiff_step_ready) return;
        plan_stages_estimate(p, *t, ode.stiff_dT_step);
        break;
    }
    case ODEStepKind::RKFsalEvaluate: {
        const RKTableau* t = rk_tableau(step.method);
        if (!t || !t->fsal || !ode.primed) return;
        plan_stages_estimate(p, *t, ode.dT);
        break;
    }
    case ODEStepKind::AHeun1:
        p.stiff = StiffKind::Predictor;
        p.stiff_k = -1;
        break;
    case ODEStepKind::ABMCorrector:
        p.stiff = StiffKind::Predictor;
        p.stiff_k = ode.alternator ? 1 : 0;
        break;
    default: return;
    }
    p.stiff_transverse = is_LLG_type;
}

}  // namespace

PassPlan plan_substep(const ODEStep& step, const ODESharedState& ode, bool is_LLG_type, bool stochastic)
{
    PassPlan p;
    p.dT = ode.dT;
    const Measure avg_mxh = step.with_mxh ? Measure::Average : Measure::None;
    const Measure avg_dmdt = step.with_dmdt ? Measure::Average : Measure::None;

    // the predictor of TEuler, AHeun and the ABM start-up: M + dT f
    auto predictor = [&](PassPlan& q) {
        q.save = true;
        q.evaluate = true;
        q.update = true;
        q.c_m = 1.0;
        q.a_cur = 1.0;
    };
    // the trapezoidal corrector: ½ (sM1 + M + dT f)
    auto corrector = [&](PassPlan& q) {
        q.renorm_skip = true;
        q.renorm_evolving = is_LLG_type;
        q.evaluate = true;
        q.update = true;
        q.c_s = 0.5;
        q.c_m = 0.5;
        q.a_cur = 0.5;
    };

    switch (step.kind) {
    case ODEStepKind::Euler:
        predictor(p);
        p.renorm_skip = true;
        p.renorm_evolving = is_LLG_type;
        p.thermal_first = true;
        p.mxh = avg_mxh;
        p.dmdt = avg_dmdt;
        p.dmdt_old_length = true;
        break;
    case ODEStepKind::TEuler0:
    case ODEStepKind::AHeun0:
        predictor(p);
        p.thermal_first = true;
        p.mxh = avg_mxh;
        break;
    case ODEStepKind::TEuler1:
        corrector(p);
        p.dmdt = avg_dmdt;
        break;
    case ODEStepKind::AHeun1:
        corrector(p);
        p.dmdt = avg_dmdt;
        p.error = ErrorKind::Predictor;
        p.error_renormalised = is_LLG_type;
        break;
    case ODEStepKind::ABMStart0:
        predictor(p);
        // the previous evaluation of the first predictor (alternator false)
        p.store_to = 1;
        break;
    case ODEStepKind::ABMStart1:
        // the start-up step is judged as AHeun's: the corrected value against the predictor
        corrector(p);
        p.error = ErrorKind::Predictor;
        p.error_renormalised = is_LLG_type;
        break;
    case ODEStepKind::ABMPredictor: {
        const int fresh = ode.alternator ? 1 : 0, previous = ode.alternator ? 0 : 1;
        p.save = true;
        p.evaluate = true;
        p.update = true;
        p.c_m = 1.0;
        p.a_cur = 1.5;
        p.add_term(previous, -0.5, 0.0);
        p.store_to = fresh;
        if (step.with_mxh) p.mxh = Measure::Maximum;
        break;
    }
    case ODEStepKind::ABMCorrector: {
        const int fresh = ode.alternator ? 1 : 0;
        p.renorm_skip = true;
        p.renorm_evolving = is_LLG_type;
        p.evaluate = true;
        p.update = true;
        p.c_s = 1.0;
        p.a_cur = 0.5;
        p.add_term(fresh, 0.5, 0.0);
        p.error = ErrorKind::Predictor;
        p.error_renormalised = is_LLG_type;
        if (step.with_dmdt) p.dmdt = Measure::Maximum;
        break;
    }
    case ODEStepKind::RKStage: {
        if (const RKTableau* t = rk_tableau(step.method)) {
            p = rk_stage(*t, step.substep, step, is_LLG_type, stochastic);
            p.dT = ode.dT;
        }
        break;
    }
    case ODEStepKind::RKFsalEvaluate: {
        const RKTableau* t = rk_tableau(step.method);
        if (!t || !t->fsal) break;
        // the error of the step that ended here, against C = sM1 + dT (e . k), with k_0 .. from
        // the stage arrays and the new evaluation last: the step's P = sM1 + dT (b . k) and the
        // differences b - e of its rows (the new evaluation has no b); M is not changed
        p.evaluate = true;
        p.store_to = 0;
        p.c_s = 1.0;
        p.e_cur = -t->e[t->stored];
        for (int j = 0; j < t->stored; j++) p.add_term(j, t->b[j], t->b[j] - t->e[j]);
        p.error = ErrorKind::Comparison;
        p.error_renormalised = is_LLG_type;
        if (step.with_mxh) p.mxh = Measure::Maximum;
        break;
    }
    case ODEStepKind::RKFsalAdvance: {
        const RKTableau* t = rk_tableau(step.method);
        if (!t || !t->fsal) break;
        p.save = true;
        p.update = true;
        p.c_s = 1.0;
        p.add_term(0, t->a[0][0], 0.0);
        break;
    }
    case ODEStepKind::Monitors: {
        // in the form the method's steps measure them: averaged for Euler, TEuler, AHeun and the
        // stochastic RK4, the largest cell value otherwise; dM/dt over the length of the last step
        const bool averaged = step.method == EVAL_EULER || step.method == EVAL_TEULER || step.method == EVAL_AHEUN ||
                              (step.method == EVAL_RK4 && stochastic);
        const Measure form = averaged ? Measure::Average : Measure::Maximum;
        if (step.with_mxh) p.mxh = form;
        if (step.with_dmdt) p.dmdt = form;
        p.dT = ode.dT_last;
        if (step.rate_at_state) {
            // M advanced by dT along the rate at M, measured against M: the difference is dT
            // times that rate (nothing written: M and the magnetisation saved at the last step's
            // start stay as they are)
            p.evaluate = p.update = p.rate_only = true;
            p.c_m = 1.0;
            p.a_cur = 1.0;
            p.dmdt_old_length = true;
        }
        break;
    }
    // steepest descent has passes of its own (run_sd)
    case ODEStepKind::SDStart:
    case ODEStepKind::SDBB:
    case ODEStepKind::SDAdvance: break;
    }
    plan_stiffness(p, step, ode, is_LLG_type);
    return p;
}

}  // namespace step_engine
