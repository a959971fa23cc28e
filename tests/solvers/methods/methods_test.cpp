// The evaluation methods against physics: a constant rate, Larmor precession, the damped
// macrospin (global order of every method), cell kinds, the second sublattice, failed steps and
// thread independence.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "solvers/solver_constants.h"
#include "methods_test_support.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/solver_test_mesh.h"

namespace {


const int all_methods[] = {EVAL_EULER, EVAL_TEULER,  EVAL_RK4,    EVAL_ABM,   EVAL_RKF45,
                           EVAL_RK23,  EVAL_AHEUN,   EVAL_RKCK45, EVAL_RKDP54, EVAL_RKF56};

// A cell equation whose rate the test chooses: the same k everywhere, or a function of M.
struct ConstantRate {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;
    DBL3 k;
    void rates(int, DBL3 (&f)[1]) const { f[0] = k; }
    void lengths(int, double (&Ms)[1]) const { Ms[0] = Ms0; }
};

// rate of cell i: c M[i - 1] (the left neighbour), 0 at the first cell
struct LeftNeighbourRate {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = true;
    const DBL3* M;
    double c;
    void rates(int idx, DBL3 (&f)[1]) const { f[0] = idx > 0 ? M[idx - 1] * c : DBL3(); }
    void lengths(int, double (&Ms)[1]) const { Ms[0] = Ms0; }
};

template <class Cell>
struct FunctorEquation : DifferentialEquationFM {
    Cell cell;
    FunctorEquation(ODECommon& ode, ODEMeshView& mesh, Cell c) : DifferentialEquationFM(ode, mesh), cell(c) {}
    void RunSubStep(const ODEStep& step) override { run_with(step, cell); }
};

TEST(Methods, ConstantRateGivesTheExactStepAndNoError)
{
    const DBL3 k(3e14, -1e14, 2e14);
    for (int method : all_methods) {
        ODECommon ode;
        // a free-length equation: no renormalisation
        ode.SetODE(ODE_LLB, method);
        TestMesh mesh(SZ3(3, 2, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
        FunctorEquation<ConstantRate> eq(ode, mesh, ConstantRate{k});
        for (int step = 0; step < 3; step++) {
            std::vector<DBL3> start(mesh.M_.get_vector());
            const double t0 = ode.time;
            ode.lte = 1.0;
            ASSERT_TRUE(advance_time(ode));
            // the step taken (first-same-as-last methods may change dT at its first sub-step)
            const double dT = ode.time - t0;
            for (int idx = 0; idx < 6; idx++) {
                const DBL3 expected = start[idx] + k * dT;
                EXPECT_NEAR((mesh.M_[idx] - expected).norm(), 0.0, 1e-14 * Ms0) << method;
            }
            // adaptive methods find no error (first-same-as-last ones judge the previous step)
            if (method == EVAL_AHEUN || ((method == EVAL_ABM || rk_tableau(method)) && method != EVAL_RK4 && step > 0)) {
                EXPECT_LT(ode.lte, 1e-15) << method;
            }
        }
    }
}

// A rate along M under an equation that renormalises: every solution of a step is M + dT k, which
// the renormalisation takes back to M. The error is that of the renormalised value against the
// comparison, dT |k| / Ms, for the methods that compare two solutions or correct a prediction;
// RKF56's error is the difference of its stages, 0 here.
TEST(Methods, RenormalisedStepIsJudgedAfterItsRenormalisation)
{
    const DBL3 k(2e14, 0, 0);
    const double dT = 1e-14;
    for (int method : {EVAL_AHEUN, EVAL_ABM, EVAL_RK23, EVAL_RKF45, EVAL_RKCK45, EVAL_RKDP54, EVAL_RKF56}) {
        ODECommon ode;
        ode.SetODE(ODE_LLG, method);
        ode.SetdT(dT);
        ASSERT_FALSE(ode.SetAdaptiveTimeStepCtrl(1e-4, 2, dT, dT).error_code);
        TestMesh mesh(SZ3(2, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
        FunctorEquation<ConstantRate> eq(ode, mesh, ConstantRate{k});
        for (int step = 0; step < 3; step++) {
            ode.lte = -1.0;
            ASSERT_TRUE(advance_time(ode));
            EXPECT_NEAR((mesh.M_[0] - DBL3(Ms0, 0, 0)).norm(), 0.0, 1e-9 * Ms0) << method;
            // ABM starts up without an error; the first-same-as-last methods judge a step at the next
            if (step == 0 && (method == EVAL_ABM || method == EVAL_RK23 || method == EVAL_RKDP54)) continue;
            const double expected = method == EVAL_RKF56 ? 0.0 : dT * k.norm() / Ms0;
            EXPECT_NEAR(ode.lte, expected, 1e-9 * dT * k.norm() / Ms0) << method << " step " << step;
        }
    }
}

// rate of the linear test equation w' = lambda w, with w = Mx + i My and lambda = a + i b:
// dM/dt = a M + b (z x M) in the xy plane
struct LinearRate {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;
    const DBL3* M;
    double a, b;
    void rates(int idx, DBL3 (&f)[1]) const { f[0] = M[idx] * a + DBL3(-M[idx].y, M[idx].x, 0.0) * b; }
    void lengths(int, double (&Ms)[1]) const { Ms[0] = Ms0; }
};

// On w' = lambda w one step multiplies w by the method's stability function R(z), z = lambda dT,
// which the tableau fixes: for RK4 the Taylor polynomial of degree 4; for the Fehlberg 4(5) pair
// with nodes 0, 2/9, 1/3, 3/4, 1, 5/6 the propagated fourth-order solution has
// R4 = T4(z) + z^5/96 and the fifth-order comparison R5 = T5(z) + z^6/960, so the recorded error
// is |R5 - R4| / |R4| = |z^6/960 - z^5/480| / |R4|. The z are those of weakly damped precession
// (damping 0.02, as the stiffest exchange mode of permalloy) and of pure damping; on the weakly
// damped ray R4 grows beyond |z| = 1.64, though the exact factor exp(z) is below 1 there.
TEST(Methods, LinearEquationFollowsTheStabilityFunction)
{
    using C = std::complex<double>;
    auto taylor = [](C z, int n) {
        C sum = 1.0, term = 1.0;
        for (int k = 1; k <= n; k++) sum += (term *= z / double(k));
        return sum;
    };
    const double dT = 1e-12;
    const C weak = C(-0.02, 1.0) / std::abs(C(-0.02, 1.0));
    for (C z : {weak * 0.5, weak * 1.5, weak * 1.72, weak * 2.5, C(-1.0, 0.0), C(-2.9, 0.0)}) {
        for (int method : {EVAL_RK4, EVAL_RKF45}) {
            ODECommon ode;
            ode.SetODE(ODE_LLB, method);
            ode.SetdT(dT);
            // a fixed step: the step is taken whatever its error
            if (method != EVAL_RK4) {
                ASSERT_FALSE(ode.SetAdaptiveTimeStepCtrl(1e-4, 2, dT, dT).error_code);
            }
            TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
            FunctorEquation<LinearRate> eq(ode, mesh, LinearRate{mesh.M_.data(), z.real() / dT, z.imag() / dT});
            ode.lte = 1.0;
            ASSERT_TRUE(advance_time(ode));
            const C R4 = method == EVAL_RK4 ? taylor(z, 4) : taylor(z, 4) + std::pow(z, 5) / 96.0;
            const C step(mesh.M_[0].x / Ms0, mesh.M_[0].y / Ms0);
            EXPECT_NEAR(std::abs(step - R4), 0.0, 1e-13) << method << " z " << z;
            EXPECT_NEAR(mesh.M_[0].z, 0.0, 1e-13 * Ms0);
            if (method == EVAL_RKF45) {
                const double error = std::abs(std::pow(z, 6) / 960.0 - std::pow(z, 5) / 480.0) / std::abs(R4);
                EXPECT_NEAR(ode.lte, error, 1e-12 + 1e-9 * error) << "z " << z;
            }
        }
    }
    // the weakly damped ray: RKF45 amplifies at |z| = 1.72, RK4 does not, the exact motion decays
    const C z = weak * 1.72;
    EXPECT_GT(std::abs(taylor(z, 4) + std::pow(z, 5) / 96.0), 1.0);
    EXPECT_LT(std::abs(taylor(z, 4)), 1.0);
    EXPECT_LT(std::abs(std::exp(z)), 1.0);
}

TEST(Methods, LarmorPrecession)
{
    // alpha = 0, H = 1e5 A/m along z, M along x: M turns towards +y at gamma H
    ODECommon ode;
    ode.SetEvaluationMethod(EVAL_RK4);
    ode.SetdT(1e-13);
    TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
    set_param(mesh.params_.alpha, 0.0);
    mesh.Heff_.set(DBL3(0, 0, 1e5));
    DifferentialEquationFM eq(ode, mesh);

    double angle = 0.0, last = 0.0;
    for (int step = 0; step < 10000; step++) {
        ASSERT_TRUE(advance_time(ode));
        const double a = std::atan2(mesh.M_[0].y, mesh.M_[0].x);
        double d = a - last;
        if (d < -M_PI) d += 2 * M_PI;
        if (d > M_PI) d -= 2 * M_PI;
        if (step == 0) {
            EXPECT_GT(d, 0.0);
        }
        angle += d;
        last = a;
    }
    EXPECT_NEAR(ode.time, 1e-9, 1e-21);
    EXPECT_NEAR(angle, 22.12761569, 1e-9);
    EXPECT_NEAR(mesh.M_[0].z, 0.0, 1e-9 * Ms0);
}

// the damped macrospin: tan(theta/2) = tan(theta0/2) exp(-alpha gamma H t / (1 + alpha^2)),
// phi = phi0 + gamma H t / (1 + alpha^2)
DBL3 macrospin(double theta0, double alpha, double H, double t)
{
    const double w = GAMMA * H / (1 + alpha * alpha);
    const double theta = 2 * std::atan(std::tan(theta0 / 2) * std::exp(-alpha * w * t));
    const double phi = w * t;
    return DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * Ms0;
}

double macrospin_error(int method, double dT, int steps, bool two_sublattices = false)
{
    const double theta0 = 1.2, alpha = 0.1, H = 1e5;
    ODECommon ode;
    ode.SetEvaluationMethod(method);
    ode.SetdT(dT);
    ode.SetAdaptiveTimeStepCtrl(1e-4, 2, dT, dT);
    TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), macrospin(theta0, alpha, H, 0), two_sublattices);
    set_param(mesh.params_.alpha, alpha);
    mesh.Heff_.set(DBL3(0, 0, H));
    double err = 0.0;
    if (two_sublattices) {
        set_param(mesh.params_.alpha_AFM, DBL2(alpha, alpha));
        mesh.M2_.set(macrospin(theta0, alpha, H, 0));
        mesh.Heff2_.set(DBL3(0, 0, H));
        DifferentialEquationAFM eq(ode, mesh);
        for (int s = 0; s < steps; s++) advance_time(ode);
        const DBL3 exact = macrospin(theta0, alpha, H, ode.time);
        // both sublattices follow the same rows
        EXPECT_EQ(mesh.M_[0].x, mesh.M2_[0].x);
        EXPECT_EQ(mesh.M_[0].z, mesh.M2_[0].z);
        err = (mesh.M_[0] - exact).norm() / Ms0;
    }
    else {
        DifferentialEquationFM eq(ode, mesh);
        for (int s = 0; s < steps; s++) advance_time(ode);
        EXPECT_NEAR(ode.time, dT * steps, 1e-6 * dT);
        EXPECT_NEAR(mesh.M_[0].norm(), Ms0, 1e-12 * Ms0) << method;
        err = (mesh.M_[0] - macrospin(theta0, alpha, H, ode.time)).norm() / Ms0;
    }
    return err;
}

TEST(Methods, GlobalOrderOnTheDampedMacrospin)
{
    struct Row {
        int method;
        double order;
        double dT;
    };
    const Row rows[] = {{EVAL_EULER, 1, 4e-13},  {EVAL_TEULER, 2, 2e-12}, {EVAL_AHEUN, 2, 2e-12},  {EVAL_ABM, 2, 2e-12},
                        {EVAL_RK23, 3, 4e-12},   {EVAL_RK4, 4, 4e-12},    {EVAL_RKF45, 4, 4e-12},  {EVAL_RKCK45, 4, 4e-12},
                        {EVAL_RKDP54, 5, 4e-12}, {EVAL_RKF56, 5, 4e-12}};
    const double T = 0.4e-9;
    for (const Row& r : rows) {
        const int n = static_cast<int>(std::lround(T / r.dT));
        const double e1 = macrospin_error(r.method, r.dT, n), e2 = macrospin_error(r.method, r.dT / 2, 2 * n);
        const double order = std::log2(e1 / e2);
        EXPECT_NEAR(order, r.order, 0.3) << eval_method_table[r.method].name << " " << e1 << " " << e2;
    }
}

TEST(Methods, SecondSublatticeAdvancesWithTheSameRows)
{
    for (int method : {EVAL_TEULER, EVAL_RKF45, EVAL_RKDP54, EVAL_ABM}) {
        const double e = macrospin_error(method, 2e-12, 100, true);
        EXPECT_LT(e, 1e-2) << method;
    }
}

TEST(Methods, SecondSublatticeRaisesNoMonitor)
{
    for (int method : {EVAL_EULER, EVAL_RK4, EVAL_RKF45, EVAL_RK23}) {
        ODECommon ode;
        ode.SetEvaluationMethod(method);
        TestMesh mesh(SZ3(2, 1, 1), DBL3(5e-9), DBL3(0, 0, Ms0), true);
        mesh.M2_.set(DBL3(Ms0, 0, 0));
        mesh.Heff2_.set(DBL3(0, 0, 1e6));  // the field acts on the second sublattice only
        DifferentialEquationAFM eq(ode, mesh);
        for (int s = 0; s < 3; s++) ASSERT_TRUE(advance_time(ode));
        EXPECT_EQ(ode.mxh, 0.0) << method;
        EXPECT_EQ(ode.dmdt, 0.0) << method;
        EXPECT_EQ(ode.lte, 0.0) << method;
        EXPECT_GT(std::fabs(mesh.M2_[0].y), 1e3);
        // Heff = 0 on sublattice A: dM/dt = 0 there
        EXPECT_EQ(mesh.M_[0], DBL3(0, 0, Ms0));
    }
}

TEST(Methods, CellKinds)
{
    for (int method : all_methods) {
        ODECommon ode;
        ode.SetEvaluationMethod(method);
        // cells: 0 evolving, 1 empty, 2 skip (short, along y), 3 non-empty with M = 0
        TestMesh mesh(SZ3(4, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
        mesh.Heff_.set(DBL3(0, 0, 1e5));
        mesh.set_empty(1);
        mesh.M_[1] = DBL3(1, 2, 3);
        mesh.set_skip(2);
        mesh.M_[2] = DBL3(0, 0.5 * Ms0, 0);
        mesh.M_[3] = DBL3();
        DifferentialEquationFM eq(ode, mesh);
        for (int s = 0; s < 4; s++) ASSERT_TRUE(advance_time(ode));
        EXPECT_EQ(mesh.M_[1], DBL3(1, 2, 3)) << method;
        EXPECT_EQ(mesh.M_[2].x, 0.0);
        EXPECT_EQ(mesh.M_[2].z, 0.0);
        EXPECT_NEAR(mesh.M_[2].y, Ms0, 1e-9) << method;
        EXPECT_EQ(mesh.M_[3].norm(), 0.0) << method;
        // the cell without direction neither spreads nor is measured
        EXPECT_TRUE(std::isfinite(ode.mxh) && std::isfinite(ode.dmdt) && std::isfinite(ode.lte));
        EXPECT_NEAR(mesh.M_[0].norm(), Ms0, 1e-12 * Ms0);
    }
}

TEST(Methods, DynamicsOffReportsNoTorque)
{
    ODECommon ode;
    TestMesh mesh(SZ3(2, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
    mesh.Heff_.set(DBL3(0, 0, 1e5));
    set_param(mesh.params_.grel, 0.0);
    DifferentialEquationFM eq(ode, mesh);
    ASSERT_TRUE(advance_time(ode));
    EXPECT_EQ(ode.mxh, 0.0);
    EXPECT_EQ(ode.dmdt, 0.0);
    EXPECT_EQ(mesh.M_[0], DBL3(Ms0, 0, 0));
}

TEST(Methods, ABMStartsWithTwoTrapezoidalSubstepsJudgedAsItsLaterSteps)
{
    // a start-up step small enough: accepted, the alternator left for the first predictor
    {
        ODECommon ode;
        ode.SetEvaluationMethod(EVAL_ABM);
        TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
        mesh.Heff_.set(DBL3(0, 0, 1e5));
        DifferentialEquationFM eq(ode, mesh);
        const double dT = ode.dT;
        ASSERT_FALSE(ode.Iterate());
        EXPECT_FALSE(ode.available);
        ASSERT_FALSE(ode.Iterate());
        EXPECT_TRUE(ode.available && ode.primed && !ode.alternator);
        EXPECT_EQ(ode.iteration, 1);
        EXPECT_EQ(ode.time, dT);
        // its error is small: the step grows as after any accepted step
        EXPECT_GT(ode.dT, dT);
        // then predictor and corrector, the alternator flipping on acceptance
        ASSERT_TRUE(advance_time(ode));
        EXPECT_EQ(ode.iteration, 2);
        EXPECT_TRUE(ode.alternator);
    }
    // A start-up step far too large (2 ps at a precession of 0.65 rad/ps) is rejected and taken
    // again smaller; the damped macrospin then follows its exact solution. With a fixed step it
    // is accepted whatever its error, as every adaptive step is.
    const double theta0 = 1.2, alpha = 0.1, H = 3e6;
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed step" : "adaptive");
        ODECommon ode;
        ode.SetEvaluationMethod(EVAL_ABM);
        ode.SetdT(2e-12);
        if (fixed) ode.SetAdaptiveTimeStepCtrl(1e-4, 2, 2e-12, 2e-12);
        const DBL3 M0 = macrospin(theta0, alpha, H, 0);
        TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), M0);
        set_param(mesh.params_.alpha, alpha);
        mesh.Heff_.set(DBL3(0, 0, H));
        DifferentialEquationFM eq(ode, mesh);
        ASSERT_FALSE(ode.Iterate());
        ASSERT_FALSE(ode.Iterate());
        EXPECT_EQ(ode.iteration, 1);
        if (fixed) {
            EXPECT_TRUE(ode.available && ode.primed);
            EXPECT_EQ(ode.time, 2e-12);
            EXPECT_EQ(ode.dT, 2e-12);
            continue;
        }
        EXPECT_FALSE(ode.available || ode.primed);
        EXPECT_EQ(ode.time, 0.0);
        EXPECT_LT(ode.dT, 2e-12);
        EXPECT_EQ(mesh.M_[0], M0);
        while (ode.time < 20e-12) ASSERT_TRUE(advance_time(ode));
        EXPECT_LT((mesh.M_[0] - macrospin(theta0, alpha, H, ode.time)).norm(), 1e-3 * Ms0) << ode.iteration << " steps";
    }
}

TEST(Methods, FirstSameAsLastJudgesAtTheNextStep)
{
    for (int method : {EVAL_RK23, EVAL_RKDP54}) {
        ODECommon ode;
        ode.SetEvaluationMethod(method);
        ode.SetdT(2e-12);
        TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
        set_param(mesh.params_.alpha, 0.5);
        mesh.Heff_.set(DBL3(0, 0, 3e6));  // far too large a step for this field
        DifferentialEquationFM eq(ode, mesh);
        ASSERT_TRUE(advance_time(ode));  // not judged
        EXPECT_EQ(ode.time, 2e-12);
        EXPECT_EQ(ode.iteration, 1);
        ASSERT_FALSE(ode.Iterate());  // judges the first step: rejected
        EXPECT_EQ(ode.time, 0.0);
        EXPECT_EQ(ode.iteration, 1);
        EXPECT_FALSE(ode.available || ode.primed);
        EXPECT_EQ(ode.evalStep, 0);
        EXPECT_LT(ode.dT, 2e-12);
        EXPECT_EQ(mesh.M_[0], DBL3(Ms0, 0, 0));
    }
}

// A step length set while the step of RK23 or RKDP54 waits for its judgement (a "setdt" typed
// between two iterations of a run) is the next step's: the held step is judged, and undone when
// rejected, at the length it was taken with, exactly as a run in which nothing was set judges it;
// the step after it has the length set (put within the bounds when asked, as a run puts it).
// The damped macrospin then stays on its exact solution at the solver's time.
TEST(Methods, ALengthSetWhileAStepWaitsForItsJudgementIsTheNextStepsLength)
{
    const double theta0 = 1.2, alpha = 0.1, H = 3e6;
    struct Row {
        int method;
        // the held step (2 ps is far too large at a precession of 0.66 rad/ps: rejected)
        double held, set;
        bool put_in_bounds;
        double next;
    } rows[] = {
        {EVAL_RK23, 2e-14, 3e-14, false, 3e-14},   {EVAL_RK23, 2e-12, 3e-14, false, 3e-14},
        {EVAL_RKDP54, 2e-14, 3e-14, false, 3e-14}, {EVAL_RKDP54, 2e-12, 3e-14, false, 3e-14},
        {EVAL_RK23, 2e-12, 1e-11, true, 2e-12},    {EVAL_RKDP54, 2e-14, 1e-11, true, 3e-12},
        {EVAL_RK23, 2e-14, 1e-16, true, 1e-15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(eval_method_table[r.method].name) + ", held " + std::to_string(r.held * 1e15) + " fs, set " +
                     std::to_string(r.set * 1e15) + " fs");
        // the same run twice: in the first the length is set while the step is held
        ODECommon ode[2];
        std::unique_ptr<TestMesh> mesh[2];
        std::unique_ptr<DifferentialEquationFM> eq[2];
        for (int k = 0; k < 2; k++) {
            ode[k].SetEvaluationMethod(r.method);
            ode[k].SetdT(r.held);
            mesh[k] = std::make_unique<TestMesh>(SZ3(1, 1, 1), DBL3(5e-9), macrospin(theta0, alpha, H, 0));
            set_param(mesh[k]->params_.alpha, alpha);
            mesh[k]->Heff_.set(DBL3(0, 0, H));
            eq[k] = std::make_unique<DifferentialEquationFM>(ode[k], *mesh[k]);
            ASSERT_TRUE(advance_time(ode[k]));
            ASSERT_TRUE(ode[k].StepAwaitsJudgement());
        }
        ode[0].SetdT(r.set);
        if (r.put_in_bounds) ode[0].PutStepInBounds();
        for (int k = 0; k < 2; k++) ASSERT_FALSE(ode[k].JudgeStep());
        EXPECT_EQ(ode[0].available, ode[1].available);
        EXPECT_EQ(ode[0].time, ode[1].time);
        EXPECT_EQ(ode[0].stagetime, ode[1].stagetime);
        EXPECT_EQ(mesh[0]->M_[0], mesh[1]->M_[0]);
        EXPECT_GE(ode[0].time, 0.0);
        EXPECT_EQ(ode[0].dT, r.next);
        // the step after the judgement has the length set
        const double start = ode[0].time;
        ASSERT_TRUE(advance_time(ode[0]));
        EXPECT_NEAR(ode[0].time, start + r.next, 1e-6 * r.next);
        while (ode[0].time < 20e-12) ASSERT_TRUE(advance_time(ode[0]));
        EXPECT_LT((mesh[0]->M_[0] - macrospin(theta0, alpha, H, ode[0].time)).norm(), 1e-3 * Ms0) << ode[0].iteration << " steps";
    }
}

TEST(Methods, StepThatIsNotANumberIsRejectedThenFails)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int method : {EVAL_RKF45, EVAL_AHEUN, EVAL_RKF56}) {
        ODECommon ode;
        ode.SetODE(ODE_LLB, method);
        TestMesh mesh(SZ3(2, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
        mesh.set_skip(1);
        mesh.M_[1] = DBL3(0, 0.5 * Ms0, 0);
        FunctorEquation<ConstantRate> eq(ode, mesh, ConstantRate{DBL3(nan, 0, 0)});
        const double dT = ode.dT;
        // each rejection takes the smallest factor, down to dT_min, where the run stops
        int rejections = 0, calls = 0;
        ErrorRecord error;
        do {
            calls++;
            error = ode.Iterate();
            if (ode.evalStep == 0 && !ode.available) {
                rejections++;
                EXPECT_NEAR(ode.dT, std::max(dT * std::pow(0.01, rejections), ode.dT_min), 1e-30);
            }
        } while (!error && calls < 100);
        EXPECT_EQ(error.error_code, ERRCODE_FAILED) << method;
        EXPECT_EQ(ode.dT, ode.dT_min);
        EXPECT_TRUE(ode.available);
        EXPECT_EQ(ode.time, 0.0);
        EXPECT_EQ(mesh.M_[0], DBL3(Ms0, 0, 0));
        // restored to the value saved at the start, before the skip cell's renormalisation
        EXPECT_EQ(mesh.M_[1], DBL3(0, 0.5 * Ms0, 0));
    }
}

// A field that is not a number in one cell of one of two meshes (first or second in the list):
// the first step makes that cell's magnetisation not a number. Every method, the fixed-step ones
// too, stops the run with an error instead of going on; the step is undone, and the torque a
// relaxation would stop on shows the bad cell instead of reading as converged.
TEST(Methods, FieldThatIsNotANumberStopsEveryMethod)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> methods(std::begin(all_methods), std::end(all_methods));
    methods.push_back(EVAL_SD);
    for (int method : methods) {
        for (int bad_mesh : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", bad mesh " << bad_mesh);
            ODECommon ode;
            ASSERT_FALSE(ode.SetODE(ODE_LLG, method).error_code);
            TestMesh a(SZ3(4, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0)), b(SZ3(4, 1, 1), DBL3(5e-9), DBL3(0, Ms0, 0));
            for (TestMesh* m : {&a, &b}) {
                set_param(m->params_.alpha, 0.1);
                m->Heff_.set(DBL3(1e4, 2e4, 3e4));
            }
            (bad_mesh ? b : a).Heff_[2] = DBL3(0, nan, 0);
            DifferentialEquationFM ea(ode, a), eb(ode, b);
            ErrorRecord error;
            int calls = 0;
            do {
                // read as a stage stopping on the torque reads it
                if (ode.available) ode.Get_mxh();
                error = ode.Iterate();
            } while (!error && ++calls < 100);
            EXPECT_EQ(error.error_code, ERRCODE_FAILED);
            EXPECT_EQ(ode.time, 0.0);
            EXPECT_TRUE(ode.available);
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(a.M_[i], DBL3(Ms0, 0, 0)) << i;
                EXPECT_EQ(b.M_[i], DBL3(0, Ms0, 0)) << i;
            }
            // steepest descent and the start-up step of ABM measure nothing at the first step
            if (method != EVAL_SD && method != EVAL_ABM) {
                EXPECT_TRUE(std::isnan(ode.mxh));
            }
        }
    }
}

// A magnetisation set to something that is not a number between steps (as a loaded state may
// hold) is measured by steepest descent, and the step fails.
TEST(Methods, SteepestDescentMeasuresACellThatIsNotANumber)
{
    ODECommon ode;
    ASSERT_FALSE(ode.SetODE(ODE_LLG, EVAL_SD).error_code);
    TestMesh mesh(SZ3(4, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
    mesh.Heff_.set(DBL3(1e4, 2e4, 3e4));
    DifferentialEquationFM eq(ode, mesh);
    for (int s = 0; s < 3; s++) ASSERT_TRUE(advance_time(ode));
    const double t = ode.time;
    mesh.M_[1] = DBL3(std::numeric_limits<double>::quiet_NaN(), 0, 0);
    ode.Get_mxh();
    const ErrorRecord error = ode.Iterate();
    EXPECT_EQ(error.error_code, ERRCODE_FAILED);
    EXPECT_TRUE(std::isnan(ode.mxh));
    EXPECT_EQ(ode.time, t);
}

TEST(Methods, NeighbourReadingEquationsSeeTheStartOfTheSubstep)
{
    ODECommon ode;
    ode.SetODE(ODE_LLB, EVAL_EULER);
    const int n = 4000;
    TestMesh mesh(SZ3(n, 1, 1), DBL3(1e-9), DBL3(Ms0, 0, 0));
    for (int i = 0; i < n; i++) mesh.M_[i] = DBL3(Ms0 * (1 + i % 7), 0, 0);
    const std::vector<DBL3> start(mesh.M_.get_vector());
    const double c = 1e12;
    FunctorEquation<LeftNeighbourRate> eq(ode, mesh, LeftNeighbourRate{mesh.M_.data(), c});
    ASSERT_TRUE(advance_time(ode));
    for (int i = 1; i < n; i++) ASSERT_DOUBLE_EQ(mesh.M_[i].x, start[i].x + ode.dT * c * start[i - 1].x) << i;
}

// Every method gives the same bits on one thread and on four (cells enough for four): the
// extremes that steer the step do not depend on how the cells are shared out. Steepest descent
// steers by sums, which depend on the team size, but gives the same bits in every run with one
// team. Skip and empty cells at odd and even places break the runs of evolving cells.
TEST(Methods, AdaptiveRunIsIndependentOfTheThreadCount)
{
    constexpr int n = 32 * 32 * 8;
    auto run = [](int method, int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        ODECommon ode;
        TestMesh mesh(SZ3(32, 32, 8), DBL3(2e-9), DBL3(Ms0, 0, 0));
        for (int i = 0; i < n; i++) {
            const double a = 0.37 * i, b = 0.11 * i;
            mesh.M_[i] = DBL3(std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a)) * Ms0;
            mesh.Heff_[i] = DBL3(1e4 * std::cos(0.3 * i), 2e4 * std::sin(0.7 * i), 3e5);
        }
        for (int i : {3, 4, 2049, 5000}) mesh.set_skip(i);
        for (int i : {7, 10, 4097}) mesh.set_empty(i);
        (void)ode.SetODE(ODE_LLG, method);
        DifferentialEquationFM eq(ode, mesh);
        for (int s = 0; s < 30; s++) {
            ode.Get_mxh();
            ode.Get_dmdt();
            advance_time(ode);
        }
        omp_set_num_threads(saved);
        return std::make_tuple(mesh.M_.get_vector(), ode.dT, ode.mxh, ode.dmdt);
    };
    std::vector<int> methods(std::begin(all_methods), std::end(all_methods));
    methods.push_back(EVAL_SD);
    for (int method : methods) {
        SCOPED_TRACE(method);
        const auto one = run(method, method == EVAL_SD ? 4 : 1), four = run(method, 4);
        EXPECT_EQ(std::get<1>(one), std::get<1>(four));
        // the monitors that are averages (Euler, TEuler, AHeun) combine the threads' partial
        // averages: equal to rounding
        EXPECT_NEAR(std::get<2>(one), std::get<2>(four), 1e-13 * std::get<2>(one));
        EXPECT_NEAR(std::get<3>(one), std::get<3>(four), 1e-13 * std::get<3>(one));
        const auto& a = std::get<0>(one);
        const auto& b = std::get<0>(four);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(a[i].x, b[i].x) << i;
            ASSERT_EQ(a[i].y, b[i].y) << i;
            ASSERT_EQ(a[i].z, b[i].z) << i;
        }
    }
}

TEST(Methods, RenormalizeMagnetization)
{
    ODECommon ode;
    TestMesh mesh(SZ3(3, 1, 1), DBL3(5e-9), DBL3(2e5, 0, 0), true);
    mesh.M_[2] = DBL3();
    set_param(mesh.params_.Ms_AFM, DBL2(0, 8e5));
    DifferentialEquationAFM eq(ode, mesh);
    eq.UpdateConfiguration(CONFIGCHANGE_MAGNETISATION);
    // a zero length leaves its sublattice; a cell without direction stays
    EXPECT_EQ(mesh.M_[0], DBL3(2e5, 0, 0));
    EXPECT_EQ(mesh.M2_[0], DBL3(-8e5, 0, 0));
    EXPECT_EQ(mesh.M_[2].norm(), 0.0);

    TestMesh fm(SZ3(2, 1, 1), DBL3(5e-9), DBL3(0, 3e5, 4e5));
    fm.M_[1] = DBL3();
    DifferentialEquationFM e(ode, fm);
    e.RenormalizeMagnetization();
    EXPECT_NEAR((fm.M_[0] - DBL3(0, 4.8e5, 6.4e5)).norm(), 0.0, 1e-9);
    EXPECT_EQ(fm.M_[1].norm(), 0.0);
}

}  // namespace
