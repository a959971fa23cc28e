// The solver state: defaults, method and equation tables, step control, resets, the speed-up rule,
// the sub-step schedule and nodes, moving mesh, the equation list, arrays and the saved form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/RKTableau.h"
#include "solvers/solver_test_mesh.h"
#include "state/ProgramState.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TEST(ODEState, StartsWithLLGAndRKF45)
{
    ODECommon ode;
    EXPECT_EQ(ode.setODE, ODE_LLG);
    EXPECT_EQ(ode.evalMethod, EVAL_RKF45);
    EXPECT_EQ(ode.dT, 5e-13);
    EXPECT_EQ(ode.dT_last, 5e-13);
    EXPECT_EQ(ode.dTspeedup, 5e-13);
    EXPECT_EQ(ode.dTstoch, 0.0);
    EXPECT_EQ(ode.GetStochTimeStep(), 5e-13);
    EXPECT_EQ(ode.eval_method_order, 4);
    EXPECT_EQ(ode.err_high_fail, 1e-4);
    EXPECT_EQ(ode.dT_min, 1e-15);
    EXPECT_EQ(ode.dT_max, 3e-12);
    EXPECT_EQ(ode.dT_increase, 2.0);
    EXPECT_TRUE(ode.link_dTstoch && ode.link_dTspeedup && ode.moving_mesh_antisymmetric && ode.is_LLG_type);
    EXPECT_EQ(ode.use_evaluation_speedup, 0);
    EXPECT_EQ(ode.moving_mesh_threshold, 0.25);
}

TEST(ODEState, MethodSettingsFollowTheTable)
{
    struct Row {
        int method;
        double dT, dT_min, dT_max, err_high_fail;
        int order;
    };
    // each switched to from RKF45 with its bounds set to 1e-14, 1e-11 and err_high_fail 1e-3:
    // the fixed-step methods keep them, SDesc sets only its bounds
    const Row rows[] = {
        {EVAL_EULER, 3e-15, 1e-14, 1e-11, 1e-3, 1}, {EVAL_TEULER, 5e-14, 1e-14, 1e-11, 1e-3, 2},
        {EVAL_RK4, 5e-13, 1e-14, 1e-11, 1e-3, 4},   {EVAL_ABM, 1e-13, 1e-15, 1e-12, 1e-4, 2},
        {EVAL_RK23, 1e-13, 1e-15, 2e-12, 1e-4, 3},  {EVAL_SD, 1e-13, 1e-13, 1e-11, 1e-3, 1},
        {EVAL_AHEUN, 5e-14, 1e-15, 1e-12, 1e-4, 2}, {EVAL_RKCK45, 5e-13, 1e-15, 3e-12, 1e-4, 4},
        {EVAL_RKDP54, 5e-13, 1e-15, 3e-12, 1e-4, 5}, {EVAL_RKF56, 5e-13, 1e-15, 3e-12, 1e-4, 6},
    };
    for (const Row& r : rows) {
        ODECommon ode;
        ASSERT_FALSE(ode.SetAdaptiveTimeStepCtrl(1e-3, 2.0, 1e-14, 1e-11));
        ode.primed = true;
        ode.evalStep = 3;
        ode.mxh = 0.5;
        ASSERT_FALSE(ode.SetEvaluationMethod(r.method)) << r.method;
        EXPECT_EQ(ode.dT, r.dT) << r.method;
        EXPECT_EQ(ode.dT_last, r.dT) << r.method;
        EXPECT_EQ(ode.dT_min, r.dT_min) << r.method;
        EXPECT_EQ(ode.dT_max, r.dT_max) << r.method;
        EXPECT_EQ(ode.err_high_fail, r.err_high_fail) << r.method;
        EXPECT_EQ(ode.eval_method_order, r.order) << r.method;
        EXPECT_FALSE(ode.primed);
        EXPECT_EQ(ode.evalStep, 0);
        EXPECT_EQ(ode.mxh, 1.0);
    }
}

TEST(ODEState, MethodIdsOutsideTheMethodsAreRefused)
{
    ODECommon ode;
    ode.SetEvaluationMethod(EVAL_RK23);
    for (int bad : {-1, 11, 1000}) {
        EXPECT_EQ(ode.SetEvaluationMethod(bad).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(ode.SetODE(ODE_LLB, bad).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(ode.evalMethod, EVAL_RK23);
        EXPECT_EQ(ode.setODE, ODE_LLG);
        EXPECT_EQ(ode.dT, 1e-13);
    }
}

TEST(ODEState, EquationTable)
{
    struct Row {
        int id;
        ODERightHandSide rhs;
        bool llg, sa;
    };
    const Row rows[] = {{ODE_LLG_SA, ODERightHandSide::LLG, true, true},   {ODE_LLB_SA, ODERightHandSide::LLB, false, true},
                        {ODE_SLLB, ODERightHandSide::SLLB, false, false}, {ODE_LLGSTATIC, ODERightHandSide::LLGStatic, true, false},
                        {ODE_LLBSTT, ODERightHandSide::LLBSTT, false, false}, {57, ODERightHandSide::LLG, true, false}};
    for (const Row& r : rows) {
        ODECommon ode;
        ASSERT_FALSE(ode.SetODE(r.id, EVAL_RK4));
        EXPECT_EQ(ode.setODE, r.id);
        EXPECT_EQ(ode.equation, r.rhs) << r.id;
        EXPECT_EQ(ode.is_LLG_type, r.llg) << r.id;
        EXPECT_EQ(ode.is_SA_type, r.sa) << r.id;
        EXPECT_EQ(ode.evalMethod, EVAL_RK4);
    }
}

TEST(ODEState, StepControlIsRefusedUnlessUsable)
{
    struct Row {
        double ehf, inc, tmin, tmax;
    };
    const Row bad[] = {{1e-4, 2, 2e-12, 1e-12}, {1e-4, 2, 0, 1e-12}, {1e-4, 2, -1e-15, 1e-12}, {0, 2, 1e-15, 1e-12},
                       {1e-4, 0.5, 1e-15, 1e-12}, {NaN, 2, 1e-15, 1e-12}, {1e-4, 2, 1e-15, Inf}, {1e-4, NaN, 1e-15, 1e-12}};
    for (const Row& r : bad) {
        ODECommon ode;
        EXPECT_EQ(ode.SetAdaptiveTimeStepCtrl(r.ehf, r.inc, r.tmin, r.tmax).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(ode.err_high_fail, 1e-4);
        EXPECT_EQ(ode.dT_min, 1e-15);
        EXPECT_EQ(ode.dT_max, 3e-12);
        EXPECT_EQ(ode.dT_increase, 2.0);
    }
    ODECommon ode;
    EXPECT_FALSE(ode.SetAdaptiveTimeStepCtrl(1e-5, 1.0, 1e-13, 1e-13));
    EXPECT_EQ(ode.dT_min, 1e-13);
    EXPECT_EQ(ode.dT_increase, 1.0);
}

// A refusal of the step control says what is wrong with the values, after the operation's name.
TEST(ODEState, StepControlRefusalSaysWhatIsWrong)
{
    struct Row {
        double ehf, inc, tmin, tmax;
        const char* reason;
    } rows[] = {
        {1e-4, 2, 2e-12, 1e-12, "the least time step dT_min (2e-12 s) exceeds the greatest dT_max (1e-12 s)"},
        {1e-4, 2, 0, 1e-12, "the least time step dT_min (0 s) must be above 0"},
        {0, 2, 1e-15, 1e-12, "the error limit err_fail (0) must be above 0"},
        {1e-4, 0.5, 1e-15, 1e-12, "the step increase dT_incr (0.5) must be at least 1"},
        {1e-4, 2, 1e-15, Inf, "every value of the step control must be a finite number"},
    };
    for (const Row& r : rows) {
        ODECommon ode;
        const ErrorRecord refused = ode.SetAdaptiveTimeStepCtrl(r.ehf, r.inc, r.tmin, r.tmax);
        EXPECT_EQ(refused.error_code, ERRCODE_INCORRECTVALUE) << r.reason;
        EXPECT_EQ(refused.context_texts, (std::vector<std::string>{"ODECommon::SetAdaptiveTimeStepCtrl", r.reason}));
    }
}

TEST(ODEState, AdaptiveTimeStep)
{
    using V = ODESharedState::StepVerdict;
    auto judge = [](double lte_factor, double dT, V expected, double factor, double dT_min = 1e-15, double dT_max = 3e-12) {
        ODECommon ode;
        ode.SetAdaptiveTimeStepCtrl(1e-4, 2.0, dT_min, dT_max);
        ode.dT = dT;
        ode.time = ode.stagetime = 1e-9;
        ode.lte = lte_factor * ode.err_high_fail;
        EXPECT_EQ(ode.AdaptiveTimeStep(), expected) << lte_factor;
        EXPECT_NEAR(ode.dT / dT, factor, 1e-5) << lte_factor;
        if (expected == V::Rejected) {
            EXPECT_FALSE(ode.available);
            EXPECT_NEAR(ode.time, 1e-9 - dT, 1e-24);
            EXPECT_NEAR(ode.stagetime, 1e-9 - dT, 1e-24);
        }
        else EXPECT_EQ(ode.time, 1e-9);
    };
    judge(100, 1e-12, V::Rejected, 0.38073);  // (0.8 / 100)^(1/5)
    judge(1e-3, 1e-13, V::Accepted, 2.0);     // (800)^(1/5) > dT_increase
    judge(0, 1e-13, V::Accepted, 1.0);
    judge(1e12, 1e-13, V::Rejected, 0.01);                        // the smallest factor
    judge(100, 1e-15, V::Accepted, 1.0);                          // at dT_min: accepted whatever the error
    judge(1e-3, 1e-15, V::Accepted, 2.0);                         // at dT_min: grows again after a good step
    judge(100, 1e-13, V::Accepted, 1.0, 1e-13, 1e-13);            // fixed step
    judge(1e-3, 2.9e-12, V::Accepted, 3e-12 / 2.9e-12);           // limited by dT_max
    judge(100, 1.1e-15, V::Rejected, 1e-15 / 1.1e-15);            // limited by dT_min
    // an error that is not a number rejects with the smallest factor, and fails where the step
    // cannot shrink
    judge(NaN, 1e-12, V::Rejected, 0.01);
    judge(Inf, 1e-12, V::Rejected, 0.01);
    judge(NaN, 1e-15, V::Failed, 1.0);
    judge(NaN, 1e-13, V::Failed, 1.0, 1e-13, 1e-13);
}

// The step of a method with error control lies within its bounds once they are set, and equal
// bounds give a fixed step of their length (a step set outside them too); the fixed-step methods
// keep their own step.
TEST(ODEState, StepControlKeepsTheStepWithinItsBounds)
{
    struct Case {
        int method;
        double dT, dT_min, dT_max, after;
    } cases[] = {
        {EVAL_RKDP54, 5e-13, 1e-14, 1e-14, 1e-14}, {EVAL_RKF45, 5e-13, 1e-15, 1e-13, 1e-13},
        {EVAL_AHEUN, 5e-14, 2e-15, 2e-15, 2e-15},  {EVAL_ABM, 1e-13, 1e-13, 1e-12, 1e-13},
        {EVAL_RK23, 1e-16, 1e-15, 1e-12, 1e-15},   {EVAL_RK4, 5e-13, 1e-14, 1e-14, 5e-13},
    };
    for (const Case& c : cases) {
        ODECommon ode;
        ASSERT_FALSE(ode.SetEvaluationMethod(c.method));
        ode.SetdT(c.dT);
        ASSERT_FALSE(ode.SetAdaptiveTimeStepCtrl(1e-4, 2.0, c.dT_min, c.dT_max));
        EXPECT_EQ(ode.dT, c.after) << c.method;
        EXPECT_EQ(ode.dTspeedup, c.after) << c.method;
    }
    // a step set outside equal bounds after them goes back to their length after its step
    using V = ODESharedState::StepVerdict;
    for (double lte : {0.0, 1e-3, 100.0}) {
        ODECommon ode;
        ASSERT_FALSE(ode.SetAdaptiveTimeStepCtrl(1e-4, 2.0, 1e-14, 1e-14));
        ode.SetdT(5e-13);
        ode.lte = lte * ode.err_high_fail;
        EXPECT_EQ(ode.AdaptiveTimeStep(), V::Accepted);
        EXPECT_EQ(ode.dT, 1e-14) << lte;
        ode.PutStepInBounds();
        EXPECT_EQ(ode.dT, 1e-14) << lte;
    }
}

// A step that would end past the stage's stop time, or just short of it, ends there; once it is
// done the step takes again the length it had (not one the control grows from the short step).
TEST(ODEState, AStepCutForAStopTimeResumesItsLength)
{
    using V = ODESharedState::StepVerdict;
    struct Case {
        int method;
        double dT, stagetime, stop, cut;
    } cases[] = {
        {EVAL_RKF45, 1e-13, 0.95e-12, 1e-12, 0.05e-12},
        {EVAL_RKDP54, 3e-12, 0.0, 1e-12, 1e-12},
        {EVAL_RKF45, 1e-13, 0.9e-12 * (1.0 + 1e-14), 1e-12, 1e-13},  // lands on the stop by rounding: no cut
        {EVAL_RK23, 1e-13, 0.8995e-12, 1e-12, 1.005e-13},            // would end just short: ends on it
        {EVAL_RK23, 1e-13, 0.898e-12, 1e-12, 1e-13},                 // short by more than a hundredth
        {EVAL_RKF45, 1e-13, 1.1e-12, 1e-12, 1e-13},                  // past the stop
        {EVAL_RKF45, 1e-13, 0.95e-12, 0.0, 1e-13},                   // no stop time
        {EVAL_SD, 1e-13, 0.95e-12, 1e-12, 1e-13},                    // no time to cut
    };
    for (const Case& c : cases) {
        ODECommon ode;
        ASSERT_FALSE(ode.SetEvaluationMethod(c.method));
        ode.SetdT(c.dT);
        ode.stagetime = ode.time = c.stagetime;
        ode.EndStepByStageTime(c.stop);
        EXPECT_NEAR(ode.dT, c.cut, 1e-27) << c.method << " " << c.stagetime;
        // cut again before the same step: the same cut
        ode.EndStepByStageTime(c.stop);
        EXPECT_NEAR(ode.dT, c.cut, 1e-27) << c.method << " " << c.stagetime;
    }
    // the cut step accepted with an error that keeps its length: the length before the cut;
    // rejected: the control's smaller step, which ends before the stop
    for (double lte : {0.8, 1e-3, 100.0}) {
        ODECommon ode;
        ode.SetdT(1e-13);
        ode.stagetime = 0.96e-12;
        ode.EndStepByStageTime(1e-12);
        ASSERT_NEAR(ode.dT, 0.04e-12, 1e-27);
        ode.stagetime = ode.time = 1e-12;
        ode.lte = lte * ode.err_high_fail;
        const V verdict = ode.AdaptiveTimeStep();
        if (lte < 1.0) {
            EXPECT_EQ(verdict, V::Accepted);
            EXPECT_EQ(ode.dT, 1e-13) << lte;
        }
        else {
            EXPECT_EQ(verdict, V::Rejected);
            EXPECT_LT(ode.dT, 0.04e-12);
            const double retaken = ode.dT;
            ode.available = true;
            ode.EndStepByStageTime(1e-12);
            EXPECT_EQ(ode.dT, retaken);
        }
    }
    // a step set, a method chosen or a stage without the stop forget the cut
    for (int which = 0; which < 3; which++) {
        ODECommon ode;
        ode.SetdT(1e-13);
        ode.stagetime = 0.96e-12;
        ode.EndStepByStageTime(1e-12);
        if (which == 0) ode.SetdT(2e-14);
        if (which == 1) ode.SetEvaluationMethod(EVAL_RK23);
        if (which == 2) ode.EndStepByStageTime(0.0);
        const double expected[] = {2e-14, 1e-13, 1e-13};
        EXPECT_EQ(ode.dT, expected[which]) << which;
        EXPECT_EQ(ode.dT_uncut, 0.0) << which;
    }
}

// The stiffness cap lowers the step the error test chose, never below dT_min, and only while the
// control is on; the verdict is the error test's.
TEST(ODEState, StiffnessCapLowersTheStepWithinItsBounds)
{
    using V = ODESharedState::StepVerdict;
    struct Case {
        bool control;
        double cap, lte_factor, dT;
        V verdict;
        double dT_after;
    } cases[] = {
        {true, 4e-13, 1e-3, 1e-12, V::Accepted, 4e-13},   // grown to 2e-12, capped
        {true, 4e-12, 1e-3, 1e-12, V::Accepted, 2e-12},   // a cap above the chosen step: no change
        {true, 4e-13, 1e-3, 2e-12, V::Accepted, 4e-13},   // (dT_max 3e-12 first)
        {true, 1e-16, 1e-3, 1e-12, V::Accepted, 1e-15},   // never below dT_min
        {true, 1e-13, 100, 1e-12, V::Rejected, 1e-13},    // a rejected step is rejected, and capped
        {true, 0.0, 1e-3, 1e-12, V::Accepted, 2e-12},     // no estimate yet: no cap
        {false, 4e-13, 1e-3, 1e-12, V::Accepted, 2e-12},  // control off
    };
    for (const Case& c : cases) {
        ODECommon ode;
        ode.SetAdaptiveTimeStepCtrl(1e-4, 2.0, 1e-15, 3e-12);
        ode.stiffness_control = c.control;
        ode.dT_stiff = c.cap;
        ode.dT = c.dT;
        ode.time = ode.stagetime = 1e-9;
        ode.lte = c.lte_factor * ode.err_high_fail;
        EXPECT_EQ(ode.AdaptiveTimeStep(), c.verdict) << c.cap << " " << c.lte_factor;
        EXPECT_NEAR(ode.dT, c.dT_after, 1e-6 * c.dT_after) << c.cap << " " << c.lte_factor;
    }
    // a fixed step stays fixed
    ODECommon fixed;
    fixed.SetAdaptiveTimeStepCtrl(1e-4, 2.0, 1e-13, 1e-13);
    fixed.stiffness_control = true;
    fixed.dT_stiff = 1e-14;
    fixed.dT = 1e-13;
    fixed.lte = 1e-6;
    EXPECT_EQ(fixed.AdaptiveTimeStep(), V::Accepted);
    EXPECT_EQ(fixed.dT, 1e-13);
    // a stage, a reset and a method change forget the estimates
    for (int which = 0; which < 3; which++) {
        ODECommon ode;
        ode.dT_stiff = 1e-13;
        ode.stiff_step_ready = true;
        const int generation = ode.stiff_generation;
        if (which == 0) ode.BeginStage();
        if (which == 1) ode.Reset();
        if (which == 2) ode.SetEvaluationMethod(EVAL_RKDP54);
        EXPECT_EQ(ode.dT_stiff, 0.0);
        EXPECT_NE(ode.stiff_generation, generation);
        EXPECT_FALSE(ode.stiff_step_ready);
    }
}

TEST(ODEState, ResetsClearWhatTheyOwn)
{
    ODECommon ode;
    auto dirty = [&]() {
        ode.time = ode.stagetime = 1e-9;
        ode.iteration = ode.stageiteration = 7;
        ode.time_stoch = ode.time_speedup = ode.moving_mesh_dwshift = 1e-10;
        ode.mxh = ode.dmdt = 0.3;
        ode.available = false;
        ode.evalStep = 2;
        ode.alternator = ode.primed = true;
        ode.calculate_mxh = ode.calculate_dmdt = false;
        ode.dT = 2e-13;
    };
    dirty();
    ode.Reset();
    EXPECT_EQ(ode.time + ode.stagetime + ode.time_stoch + ode.time_speedup + ode.moving_mesh_dwshift, 0.0);
    EXPECT_EQ(ode.iteration + ode.stageiteration, 0);
    EXPECT_TRUE(ode.available && ode.calculate_mxh && ode.calculate_dmdt && !ode.primed && !ode.alternator);
    EXPECT_EQ(ode.mxh, 1.0);
    EXPECT_EQ(ode.dT, 2e-13);

    dirty();
    ode.BeginStage();
    EXPECT_EQ(ode.time, 1e-9);
    EXPECT_EQ(ode.stagetime, 0.0);
    EXPECT_EQ(ode.iteration, 7);
    EXPECT_EQ(ode.stageiteration, 0);
    EXPECT_EQ(ode.time_stoch, 1e-10);
    EXPECT_TRUE(ode.available && !ode.primed && ode.evalStep == 0);

    dirty();
    ode.UpdateConfiguration(CONFIGCHANGE_MESHSHAPE);
    EXPECT_TRUE(!ode.primed && !ode.alternator && ode.evalStep == 0);
    EXPECT_FALSE(ode.available);
    EXPECT_EQ(ode.mxh, 0.3);
}

TEST(ODEState, StochasticAndSpeedupSteps)
{
    ODECommon ode;
    ode.time = 1e-9;
    ode.SetdT(2e-13);
    EXPECT_EQ(ode.dTstoch, 0.0);
    EXPECT_EQ(ode.GetStochTimeStep(), 2e-13);
    EXPECT_EQ(ode.dTspeedup, 2e-13);
    ode.SetdTstoch(1e-12);
    EXPECT_FALSE(ode.link_dTstoch);
    EXPECT_EQ(ode.time_stoch, 1e-9);
    EXPECT_EQ(ode.GetStochTimeStep(), 1e-12);

    // speed-up: every update while off; while linked, at the first sub-step of a step
    EXPECT_TRUE(ode.IsSpeedupUpdateDue());
    ode.use_evaluation_speedup = 2;
    ode.available = false;
    EXPECT_FALSE(ode.IsSpeedupUpdateDue());
    ode.available = true;
    EXPECT_TRUE(ode.IsSpeedupUpdateDue());
    // unlinked: due one dTspeedup after the unlinking time
    ode.SetLink_dTspeedup(false);
    ode.dTspeedup = 1e-12;
    EXPECT_EQ(ode.time_speedup, 1e-9);
    ode.time = 1e-9 + 0.5e-12;
    EXPECT_FALSE(ode.IsSpeedupUpdateDue());
    ode.time = 1e-9 + 1e-12;
    EXPECT_TRUE(ode.IsSpeedupUpdateDue());
    EXPECT_EQ(ode.time_speedup, 1e-9 + 1e-12);
}

TEST(ODEState, SubStepNodesAndCounts)
{
    // driven without equations: the clock, the sub-step count and the nodes
    for (int method = 0; method < EVAL_COUNT; method++) {
        if (method == EVAL_SD) continue;
        ODECommon ode;
        ode.SetEvaluationMethod(method);
        ode.primed = method == EVAL_ABM;
        const double dT = ode.dT;
        int calls = 0;
        do {
            const double expected = substep_node(method, ode.evalStep);
            EXPECT_DOUBLE_EQ(ode.GetSubStepTime(), ode.time + dT * expected);
            ASSERT_FALSE(ode.Iterate());
            calls++;
        } while (!ode.available && calls < 20);
        EXPECT_EQ(calls, eval_method_table[method].substeps) << method;
        EXPECT_EQ(ode.iteration, 1);
        EXPECT_DOUBLE_EQ(ode.time, dT);
    }
    // the third RKF45 sub-step evaluates at time + dT/3
    ODECommon ode;
    ode.Iterate();
    ode.Iterate();
    EXPECT_DOUBLE_EQ(ode.GetSubStepTime(), ode.dT / 3);
}

TEST(ODEState, MonitorsAreComputedOnlyWhileRead)
{
    ODECommon ode;
    TestMesh mesh(SZ3(2, 1, 1), DBL3(5e-9), DBL3(8e5, 0, 0));
    mesh.Heff_.set(DBL3(0, 0, 1e5));
    DifferentialEquationFM eq(ode, mesh);
    ASSERT_TRUE(advance_time(ode));
    const double mxh = ode.mxh, dmdt = ode.dmdt;
    EXPECT_NEAR(mxh, 1e5 / 8e5, 1e-9);
    EXPECT_GT(dmdt, 0.0);
    EXPECT_FALSE(ode.calculate_mxh || ode.calculate_dmdt);
    // not read: the next steps keep the old values
    mesh.Heff_.set(DBL3(0, 0, 2e5));
    ASSERT_TRUE(advance_time(ode));
    EXPECT_EQ(ode.mxh, mxh);
    // reading asks for it at the next step
    EXPECT_EQ(ode.Get_mxh(), mxh);
    ASSERT_TRUE(advance_time(ode));
    EXPECT_NEAR(ode.mxh, 2e5 / 8e5, 1e-6);
    EXPECT_EQ(ode.dmdt, dmdt);
}

TEST(ODEState, MovingMesh)
{
    ODECommon ode;
    TestMesh a(SZ3(2, 1, 1), DBL3(5e-9), DBL3(8e5, 0, 0)), b(SZ3(2, 1, 1), DBL3(5e-9), DBL3(8e5, 0, 0));
    a.id = 3;
    b.id = 5;
    DifferentialEquationFM ea(ode, a), eb(ode, b);

    ode.SetMoveMeshTrigger(true, 5);
    EXPECT_TRUE(ode.moving_mesh && b.trigger && !a.trigger);
    EXPECT_EQ(ode.GetMoveMeshTrigger(), 5);
    ode.SetMoveMeshTrigger(true, 9);
    EXPECT_FALSE(ode.moving_mesh || a.trigger || b.trigger);
    EXPECT_EQ(ode.GetMoveMeshTrigger(), -1);
    ode.SetMoveMeshTrigger(true);
    EXPECT_TRUE(a.trigger);

    double moved = 0.0;
    int moves = 0;
    auto move_all = [&](double s) {
        moved += s;
        moves++;
    };
    a.shift = 9.999999960041972e-13;
    ode.MovingMeshAlgorithm(move_all);
    EXPECT_EQ(moves, 0);
    a.shift = -1e-12;
    ode.MovingMeshAlgorithm(move_all);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(moved, -1e-12);
    EXPECT_EQ(ode.moving_mesh_dwshift, 1e-12);

    // a configuration message reads the triggers; the triggering mesh leaving clears the flag
    ode.UpdateConfiguration(CONFIGCHANGE_MESHSHAPE);
    EXPECT_TRUE(ode.moving_mesh);
}

TEST(ODEState, EquationIdsAreReused)
{
    ODECommon ode;
    TestMesh m(SZ3(1, 1, 1), DBL3(5e-9), DBL3(8e5, 0, 0));
    auto* first = new DifferentialEquationFM(ode, m);
    DifferentialEquationFM second(ode, m);
    EXPECT_EQ(first->equation_id.y, 0);
    EXPECT_EQ(second.equation_id.y, 1);
    delete first;
    EXPECT_EQ(ode.equations.size(), 1);
    EXPECT_EQ(second.equation_id.y, 1);
    DifferentialEquationFM third(ode, m);
    EXPECT_EQ(third.equation_id.y, 0);
    EXPECT_EQ(ode.equations[1], &third);
}

TEST(ODEState, ArraysFollowMethodAndEquation)
{
    ODECommon ode;
    TestMesh m(SZ3(4, 2, 1), DBL3(5e-9), DBL3(8e5, 0, 0), true);
    DifferentialEquationAFM eq(ode, m);
    ASSERT_FALSE(eq.error_on_create);
    auto count = [&](const VEC<DBL3>* arrays) {
        int c = 0;
        for (int j = 0; j < ODE_STAGE_ARRAYS; j++) c += arrays[j].linear_size() == 8;
        return c;
    };
    auto select = [&](int equation, int method) {
        ode.SetODE(equation, method);
        ASSERT_FALSE(eq.UpdateConfiguration(CONFIGCHANGE_EQUATION));
    };
    EXPECT_EQ(count(eq.sEval), 5);
    EXPECT_EQ(count(eq.sEval_2), 5);
    select(ODE_LLG, EVAL_RKF56);
    EXPECT_EQ(count(eq.sEval), 7);
    select(ODE_LLG, EVAL_RK4);  // RK4 keeps sEval3 and sEval4
    EXPECT_EQ(count(eq.sEval), 5);
    EXPECT_EQ(count(eq.sEval_2), 5);
    EXPECT_EQ(eq.sEval[5].linear_size(), 0u);
    select(ODE_LLG, EVAL_EULER);
    EXPECT_EQ(count(eq.sEval) + count(eq.sEval_2), 0);
    select(ODE_SLLB, EVAL_ABM);
    EXPECT_EQ(count(eq.sEval), 2);
    EXPECT_EQ(eq.H_stoch.linear_size() * eq.H_stoch_2.linear_size() * eq.Torque_stoch.linear_size() *
                  eq.Torque_stoch_2.linear_size(),
              8u * 8u * 8u * 8u);
    select(ODE_LLB, EVAL_ABM);
    EXPECT_EQ(eq.H_stoch.linear_size() + eq.H_stoch_2.linear_size() + eq.Torque_stoch.linear_size() +
                  eq.Torque_stoch_2.linear_size(),
              0u);
    EXPECT_EQ(eq.sM1.linear_size(), 8u);
    EXPECT_EQ(eq.sM1_2.linear_size(), 8u);
    // sM1 starts as M: no rate before the first step
    for (int idx = 0; idx < 8; idx++) {
        EXPECT_EQ(eq.dMdt(idx).norm(), 0.0);
        EXPECT_EQ(eq.dMdt2(idx).norm(), 0.0);
    }
}

TEST(ODEState, StochasticGridTilesTheMesh)
{
    ODECommon ode;
    TestMesh m(SZ3(20, 4, 1), DBL3(5e-9, 5e-9, 3e-9), DBL3(8e5, 0, 0));  // 100 nm x 20 nm x 3 nm
    m.link_stochastic = false;
    m.h_s = DBL3(30e-9, 50e-9, 1e-9);
    ode.SetODE(ODE_SLLG, EVAL_RK4);
    DifferentialEquationFM eq(ode, m);
    ASSERT_FALSE(eq.error_on_create);
    EXPECT_EQ(m.n_s, SZ3(3, 1, 3));
    EXPECT_NEAR(m.h_s.x, 100e-9 / 3, 1e-20);
    EXPECT_NEAR(m.h_s.y, 20e-9, 1e-20);
    EXPECT_NEAR(m.h_s.z, 1e-9, 1e-20);
    EXPECT_EQ(eq.H_stoch.size(), SZ3(3, 1, 3));
    m.link_stochastic = true;
    eq.UpdateConfiguration(CONFIGCHANGE_MESHRECT);
    EXPECT_EQ(m.n_s, SZ3(20, 4, 1));
    EXPECT_EQ(m.h_s, m.M_.h);
}

std::string saved(const ODECommon& ode)
{
    std::ostringstream os(std::ios::binary);
    ode.save_state(os);
    os << state_text::END_TYPE << "\n";
    return os.str();
}

TEST(ODEState, SavedMembers)
{
    ODECommon ode;
    EXPECT_EQ(ode.schema_mismatch("ODECommon"), "");

    ode.SetODE(ODE_LLGSTATIC, EVAL_RKDP54);
    ASSERT_FALSE(ode.SetAdaptiveTimeStepCtrl(3e-5, 1.5, 2e-15, 1e-12));
    ode.dT = 7.25e-13;
    ode.time = 1.5e-9;
    ode.iteration = 42;
    ode.moving_mesh_dwshift = -3e-9;
    const std::string file = saved(ode);

    ODECommon loaded;
    std::istringstream is(file, std::ios::binary);
    ASSERT_TRUE(loaded.load_state(is));
    EXPECT_EQ(loaded.setODE, ODE_LLGSTATIC);
    EXPECT_EQ(loaded.equation, ODERightHandSide::LLGStatic);
    EXPECT_EQ(loaded.evalMethod, EVAL_RKDP54);
    // the loaded step is kept although the equation is selected again
    EXPECT_EQ(loaded.dT, 7.25e-13);
    EXPECT_EQ(loaded.err_high_fail, 3e-5);
    EXPECT_EQ(loaded.dT_max, 1e-12);
    EXPECT_EQ(loaded.iteration, 42);
    EXPECT_EQ(loaded.moving_mesh_dwshift, -3e-9);
    EXPECT_EQ(saved(loaded), file);
}

TEST(ODEState, LoadedValuesTheRunCannotUseAreReplaced)
{
    ODECommon ode;
    ode.evalMethod = 17;
    ode.dT_min = 1e-11;  // above dT_max
    ode.dT = -1.0;
    const std::string file = saved(ode);
    ODECommon loaded;
    std::istringstream is(file, std::ios::binary);
    ASSERT_TRUE(loaded.load_state(is));
    EXPECT_EQ(loaded.evalMethod, EVAL_RKF45);
    EXPECT_EQ(loaded.eval_method_order, 4);
    EXPECT_EQ(loaded.dT_min, 1e-15);
    EXPECT_EQ(loaded.dT_max, 3e-12);
    EXPECT_EQ(loaded.dT, 5e-13);
}

}  // namespace
