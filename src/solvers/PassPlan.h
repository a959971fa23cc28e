#pragma once

// The plan of one evaluation pass over the cells, as the step engine makes it from a sub-step
// (step_engine::plan_substep, StepEngine.h): plain data, handed by value to the host cell loops
// and to the GPU pass kernel alike.

namespace step_engine {

// the stage arrays a plan can name (sEval0 ... sEval6)
inline constexpr int PASS_STAGE_ARRAYS = 7;

enum class Measure : unsigned char { None, Maximum, Average };
// The error of a pass, measured on sublattice A of every evolving cell, relative to |M| after
// the pass. The propagated value of the step is P = sM1 + c_m (M - sM1) + dT (a_cur f + sum a k)
// (a pass that measures an error has c_s + c_m = 1; a pass that judges the step before it,
// without updating, names that step's P with c_s = 1 and its rows). The error is |M_new - C|,
// with M_new = P, renormalised when error_renormalised, and C:
//   Comparison: C = P - dT (e_cur f + sum e k), the term_e of the plan being the differences
//               b - b* of the two solutions' rows (no difference of two states is formed);
//   Difference: the error is dT |e_cur f + sum e k| itself;
//   Predictor:  C = M, the predicted value the pass corrects.
enum class ErrorKind : unsigned char { None, Comparison, Difference, Predictor };
// The stiffness estimate of a sub-step (the driver's stiffness control): the rate f evaluated
// here at the current M against a reference rate k_ref at a point Y_ref that approximates the
// solution at the same node of the step. Stages: Y_ref = sM1 + stiff_dT (sum of stiff_a k), the
// input of a stored stage k_ref = sEval[stiff_k], read before this pass overwrites sM1 or a stage
// array. Predictor: Y_ref = sM1 and k_ref = sEval[stiff_k], or (M - sM1) / dT when stiff_k is -1
// (the rate the predictor advanced with).
enum class StiffKind : unsigned char { None, Stages, Predictor };

struct PassPlan {
    bool save = false;
    bool renorm_skip = false;
    bool renorm_evolving = false;
    bool evaluate = false;
    int store_to = -1;
    bool update = false;
    // the update is measured alone (dmdt against M as it stands) and no cell is written: the
    // rate at the state, which leaves M and the saved magnetisation as they are
    bool rate_only = false;
    double c_s = 0.0, c_m = 0.0, a_cur = 0.0, e_cur = 0.0;
    int nterms = 0;
    int term_array[8] = {};
    double term_a[8] = {};
    double term_e[8] = {};
    ErrorKind error = ErrorKind::None;
    // the value the error judges is renormalised (the pass's renormalisation, or that of the
    // step a judging pass measures)
    bool error_renormalised = false;
    Measure mxh = Measure::None, dmdt = Measure::None;
    // Euler divides dmdt by the length before the update
    bool dmdt_old_length = false;
    // renew the stochastic fields before the pass
    bool thermal_first = false;
    double dT = 0.0;

    StiffKind stiff = StiffKind::None;
    int stiff_k = -1;
    int stiff_nterms = 0;
    int stiff_array[8] = {};
    double stiff_a[8] = {};
    double stiff_dT = 0.0;
    // only the part of the differences across M counts (equations that keep |M| fixed): the
    // renormalised solution and an unrenormalised stage differ along M by the length error
    bool stiff_transverse = false;

    void add_term(int array, double a, double e)
    {
        if (a == 0.0 && e == 0.0) return;
        term_array[nterms] = array;
        term_a[nterms] = a;
        term_e[nterms] = e;
        nterms++;
    }
};

} // namespace step_engine
