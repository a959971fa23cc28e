#pragma once

// One evaluation sub-step as the driver hands it to every equation object: which method, which
// sub-step of it, what the cells do, and whether the monitors are wanted.

#include <cstdint>

#include "solvers/ODEDefs.h"

enum class ODEStepKind : uint8_t {
    // Euler's single sub-step
    Euler,
    // trapezoidal Euler, its adaptive form, and the start-up of ABM (sub-steps 0 and 1)
    TEuler0,
    TEuler1,
    AHeun0,
    AHeun1,
    ABMStart0,
    ABMStart1,
    // Adams-Bashforth predictor and Adams-Moulton corrector
    ABMPredictor,
    ABMCorrector,
    // a Runge-Kutta stage: sub-step `substep` of the method's tableau (the last one propagates)
    RKStage,
    // first sub-step of a first-same-as-last method: the evaluation at the accepted point, which
    // measures the previous step's error and becomes k_0; then, after the driver's decision, the
    // advance of row 0
    RKFsalEvaluate,
    RKFsalAdvance,
    // steepest descent: the first iteration of a run of the method (descent vector, step by
    // dT_min), the Barzilai-Borwein sums of a later one, and its step by the chosen dT
    SDStart,
    SDBB,
    SDAdvance,
    // no step: the monitors of the state at rest, the torque from the fields held and dM/dt over
    // the last step (M against the magnetisation the step started from) or at the state
    // (ODEStep::rate_at_state); no cell is written
    Monitors,
};

inline constexpr bool is_sd_step(ODEStepKind kind)
{
    return kind == ODEStepKind::SDStart || kind == ODEStepKind::SDBB || kind == ODEStepKind::SDAdvance;
}

struct ODEStep {
    ODEStepKind kind = ODEStepKind::Euler;
    int method = 0;
    int substep = 0;
    // the equation leaves its mxh (first sub-step) or dmdt (last sub-step) value
    bool with_mxh = false;
    bool with_dmdt = false;
    // Monitors: dmdt is the rate of the equation of motion at the state: the advance of the cells
    // by dT along it from the state is measured, and no cell is written
    bool rate_at_state = false;
};

// The first sub-step of the methods that run the stochastic equations (Euler, TEuler, AHeun,
// RK4): the thermal fields are renewed before it when due.
inline constexpr bool draws_thermal_fields(const ODEStep& step)
{
    switch (step.kind) {
    case ODEStepKind::Euler:
    case ODEStepKind::TEuler0:
    case ODEStepKind::AHeun0: return true;
    case ODEStepKind::RKStage: return step.method == EVAL_RK4 && step.substep == 0;
    default: return false;
    }
}
