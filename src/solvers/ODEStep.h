#pragma once

// One evaluation sub-step as the driver hands it to every equation object: which method, which
// sub-step of it, what the cells do, and whether the monitors are wanted.

#include <cstdint>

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
};

struct ODEStep {
    ODEStepKind kind = ODEStepKind::Euler;
    int method = 0;
    int substep = 0;
    // the equation leaves its mxh (first sub-step) or dmdt (last sub-step) value
    bool with_mxh = false;
    bool with_dmdt = false;
};
