#pragma once

// Ids and fixed tables of the time integration: the equations of motion, the evaluation methods
// with their step-control defaults, and the configuration messages the solver objects receive.

#include <cstdint>

#include "core/ConfigChange.h"

// Equations of motion (console names in the table below).
enum ODETYPE_ {
    ODE_LLG = 0,
    ODE_LLGSTT = 1,
    ODE_LLB = 2,
    ODE_LLBSTT = 3,
    ODE_SLLG = 4,
    ODE_SLLGSTT = 5,
    ODE_SLLB = 6,
    ODE_SLLBSTT = 7,
    ODE_LLG_SA = 8,
    ODE_SLLG_SA = 9,
    ODE_LLB_SA = 10,
    ODE_SLLB_SA = 11,
    ODE_LLGSTATIC = 12,
    ODE_COUNT = 13
};

// Evaluation methods.
enum EVAL_ {
    EVAL_EULER = 0,
    EVAL_TEULER = 1,
    EVAL_RK4 = 2,
    EVAL_ABM = 3,
    EVAL_RKF45 = 4,
    EVAL_RK23 = 5,
    EVAL_SD = 6,
    EVAL_AHEUN = 7,
    EVAL_RKCK45 = 8,
    EVAL_RKDP54 = 9,
    EVAL_RKF56 = 10,
    EVAL_COUNT = 11
};

// The right-hand side an equation id evaluates (several ids share one).
enum class ODERightHandSide : uint8_t { LLG, LLGStatic, LLGSTT, LLB, LLBSTT, SLLG, SLLGSTT, SLLB, SLLBSTT };

struct ODEEquationInfo {
    const char* name;
    ODERightHandSide rhs;
    // the magnetisation length is fixed: evolving cells are renormalised to Ms
    bool is_LLG_type;
    // the spin accumulation is solved for
    bool is_SA_type;
    // stochastic field array (H_stoch) and stochastic torque array (Torque_stoch) in use
    bool uses_H_stoch;
    bool uses_Torque_stoch;
};

inline constexpr ODEEquationInfo ode_equation_table[ODE_COUNT] = {
    {"LLG", ODERightHandSide::LLG, true, false, false, false},
    {"LLG-STT", ODERightHandSide::LLGSTT, true, false, false, false},
    {"LLB", ODERightHandSide::LLB, false, false, false, false},
    {"LLB-STT", ODERightHandSide::LLBSTT, false, false, false, false},
    {"sLLG", ODERightHandSide::SLLG, true, false, true, false},
    {"sLLG-STT", ODERightHandSide::SLLGSTT, true, false, true, false},
    {"sLLB", ODERightHandSide::SLLB, false, false, true, true},
    {"sLLB-STT", ODERightHandSide::SLLBSTT, false, false, true, true},
    {"LLG-SA", ODERightHandSide::LLG, true, true, false, false},
    {"sLLG-SA", ODERightHandSide::SLLG, true, true, true, false},
    {"LLB-SA", ODERightHandSide::LLB, false, true, false, false},
    {"sLLB-SA", ODERightHandSide::SLLB, false, true, true, true},
    {"LLGStatic", ODERightHandSide::LLGStatic, true, false, false, false},
};

// An id outside the table integrates plain LLG.
inline constexpr const ODEEquationInfo& ode_equation_info(int setODE)
{
    return (setODE >= 0 && setODE < ODE_COUNT) ? ode_equation_table[setODE] : ode_equation_table[ODE_LLG];
}

struct EvalMethodInfo {
    const char* name;
    // evaluation sub-steps of an accepted step (start-up and rejections aside)
    int substeps;
    int order;
    double dT;
    // the step bounds and the error settings are set with the method (else left as they were)
    bool sets_bounds;
    double dT_min, dT_max;
    bool sets_error_control;
    double err_high_fail, dT_increase;
    // stage arrays sEval0 .. sEval(n-1) the method keeps
    int work_arrays;
};

inline constexpr EvalMethodInfo eval_method_table[EVAL_COUNT] = {
    {"Euler", 1, 1, 3e-15, false, 0, 0, false, 0, 0, 0},
    {"TEuler", 2, 2, 5e-14, false, 0, 0, false, 0, 0, 0},
    {"RK4", 4, 4, 5e-13, false, 0, 0, false, 0, 0, 3},
    {"ABM", 2, 2, 1e-13, true, 1e-15, 1e-12, true, 1e-4, 2, 2},
    {"RKF45", 6, 4, 5e-13, true, 1e-15, 3e-12, true, 1e-4, 2, 5},
    {"RK23", 3, 3, 1e-13, true, 1e-15, 2e-12, true, 1e-4, 2, 3},
    {"SDesc", 1, 1, 1e-13, true, 1e-13, 1e-11, false, 0, 0, 1},
    {"AHeun", 2, 2, 5e-14, true, 1e-15, 1e-12, true, 1e-4, 2, 0},
    {"RKCK45", 6, 4, 5e-13, true, 1e-15, 3e-12, true, 1e-4, 2, 5},
    {"RKDP54", 6, 5, 5e-13, true, 1e-15, 3e-12, true, 1e-4, 2, 6},
    {"RKF56", 8, 6, 5e-13, true, 1e-15, 3e-12, true, 1e-4, 2, 7},
};

inline constexpr bool is_valid_eval_method(int method) { return method >= 0 && method < EVAL_COUNT; }

// Stage arrays kept allocated for a method. RK4 also keeps sEval3 and sEval4, so that switching
// between RK4 and a five-array method does not reallocate them.
inline constexpr int kept_work_arrays(int method)
{
    if (!is_valid_eval_method(method)) return 0;
    if (method == EVAL_RK4) return 5;
    return eval_method_table[method].work_arrays;
}

// Physical constants of the equations of motion.
namespace ode_constants {
inline constexpr double GAMMA = 221276.1569;
inline constexpr double MU0 = 1.256637061435916e-06;
// the Bohr magneton, J/T
inline constexpr double MUB = 9.27400968e-24;
// magnitudes below this (1e-12 in single precision, widened) count as zero
inline constexpr double NONZERO = 9.999999960041972e-13;
// twice the Boltzmann constant, mu0 gamma, twice kB gamma
inline constexpr double TWO_KB = 2.7612976e-23;
inline constexpr double MU0_GAMMA = 0.2780638195726487;
inline constexpr double TWO_KB_GAMMA = 6.110093209851934e-18;
// spin-transfer velocity u = STT_FACTOR P J / ((1 + beta^2) Ms), in m/s
inline constexpr double STT_FACTOR = 5.795094e-05;
// 3 kB / muB, the exchange factor of the antiferromagnetic LLB coupling
inline constexpr double THREE_KB_OVER_MUB = 4.46618727273099;
}  // namespace ode_constants
