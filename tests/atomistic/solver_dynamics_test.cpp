// The atomistic equation of motion under every evaluation method: precession and damping of a
// macrospin against the analytic solution, the order of each method, the moment lengths, the
// monitors, and the cells the steps must not touch.

#include <cmath>
#include <cstring>

#include "atom_solver_support.h"

using namespace atomtest;

namespace {

struct MethodCase {
    int method;
    const char* name;
    double order;
    // fixed steps of the coarse run over the same time (the fine run halves the step)
    int steps;
};

const MethodCase all_methods[] = {
    {EVAL_EULER, "Euler", 1, 400},   {EVAL_TEULER, "TEuler", 2, 100}, {EVAL_AHEUN, "AHeun", 2, 100},
    {EVAL_ABM, "ABM", 2, 100},       {EVAL_RK23, "RK23", 3, 50},      {EVAL_RK4, "RK4", 4, 25},
    {EVAL_RKF45, "RKF45", 4, 25},    {EVAL_RKCK45, "RKCK45", 4, 25},  {EVAL_RKDP54, "RKDP54", 5, 16},
    {EVAL_RKF56, "RKF56", 5, 12},
};

// The damped macrospin in a field H along z, LLG in explicit form:
// dtheta/dt = -alpha g H sin(theta), dphi/dt = g H, g = gamma / (1 + alpha^2).
DBL3 macrospin(double theta0, double alpha, double H, double t)
{
    const double g = GAMMA / (1 + alpha * alpha);
    const double theta = 2 * std::atan(std::tan(theta0 / 2) * std::exp(-alpha * g * H * t));
    const double phi = g * H * t;
    return DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
}

}  // namespace

// Without damping a moment turns about the field at gamma H (2.212761569e10 rad/s at 1e5 A/m)
// and keeps its length; mxh is |M x H| / (|M|^2 c), c = muB / h^3.
TEST_F(AtomSolverTest, LarmorPrecessionKeepsTheLengthUnderEveryMethod)
{
    const double H = 1e5, mu = 2.0, h = 0.3e-9, t_end = 2e-11;
    for (const MethodCase& c : all_methods) {
        SCOPED_TRACE(c.name);
        equations.clear();
        meshes.clear();
        add_mesh(SZ3(2, 1, 1), h, DBL3(1, 0, 0), DBL3(0, 0, H), mu, 0.0);
        select(ODE_LLG, c.method);
        ode.Reset();
        const double mxh_expected = H / (mu * MUB / (h * h * h));
        // (the start step of ABM measures nothing)
        ASSERT_TRUE(step());
        ode.Get_mxh();
        ASSERT_TRUE(step());
        EXPECT_NEAR(ode.mxh / mxh_expected, 1.0, 1e-3);

        while (ode.time < t_end) {
            ASSERT_TRUE(step());
            for (int i = 0; i < 2; i++) ASSERT_NEAR(meshes[0]->M1[i].norm(), mu, 1e-12 * mu);
        }
        const DBL3 m = meshes[0]->M1[0] / mu;
        const double phi = std::atan2(m.y, m.x), expected = std::remainder(2.212761569e10 * ode.time, 2 * M_PI);
        EXPECT_NEAR(std::remainder(phi - expected, 2 * M_PI), 0.0, c.method == EVAL_EULER ? 2e-2 : 1e-4);
        EXPECT_NEAR(m.z, 0.0, 1e-6);
    }
}

// The global error at a fixed time falls as dT^order.
TEST_F(AtomSolverTest, GlobalOrderOnTheDampedMacrospin)
{
    const double H = 1e6, alpha = 0.5, theta0 = 1.0, t_end = 2e-11;
    const DBL3 exact = macrospin(theta0, alpha, H, t_end);
    for (const MethodCase& c : all_methods) {
        SCOPED_TRACE(c.name);
        double err[2];
        for (int r = 0; r < 2; r++) {
            equations.clear();
            meshes.clear();
            add_mesh(SZ3(1, 1, 1), 0.3e-9, DBL3(std::sin(theta0), 0, std::cos(theta0)), DBL3(0, 0, H), 2.0, alpha);
            select(ODE_LLG, c.method);
            ode.Reset();
            fix_step(t_end / (c.steps << r));
            run_to(t_end);
            err[r] = (meshes[0]->M1[0] / 2.0 - exact).norm();
        }
        EXPECT_NEAR(std::log2(err[0] / err[1]), c.order, 0.3) << err[0] << " " << err[1];
    }
}

// Empty cells are never written; skipped cells keep their moment, also through a rejected
// step of a first-same-as-last method after their moment was set between steps.
TEST_F(AtomSolverTest, EmptyAndSkippedCellsKeepTheirMoments)
{
    for (const MethodCase& c : all_methods) {
        SCOPED_TRACE(c.name);
        equations.clear();
        meshes.clear();
        add_mesh(SZ3(3, 1, 1), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 1e6, 1e6), 2.0, 0.1);
        Atom_Mesh_Cubic& m = *meshes[0];
        m.M1.ngbrFlags[0] &= ~NGBR_NOTEMPTY;
        m.M1[0] = DBL3(7, 8, 9);
        m.M1.ngbrFlags[1] |= NGBR_SKIPCELL;
        select(ODE_LLG, c.method);
        for (int k = 0; k < 5; k++) ASSERT_TRUE(step());
        // the skipped cell is turned from outside (as dipole coupling does), then a step is
        // forced to fail its error test where the method has one
        m.M1[1] = DBL3(0, 0, 2);
        ASSERT_EQ(ode.SetAdaptiveTimeStepCtrl(1e-12, 2.0, 1e-15, 3e-12).error_code, 0);
        ode.dT = 3e-12;
        for (int k = 0; k < 3; k++) ASSERT_TRUE(step());
        EXPECT_EQ(m.M1[0], DBL3(7, 8, 9));
        EXPECT_NEAR((m.M1[1] - DBL3(0, 0, 2)).norm(), 0.0, 1e-14);
        EXPECT_GT((m.M1[2] - DBL3(2, 0, 0)).norm(), 1e-3);
    }
}

// A zero moment, or a zero local mu_s, has no direction: the cell is neither moved nor
// renormalised, and nothing that is not a number reaches the monitors or the other cells.
TEST_F(AtomSolverTest, ZeroLengthsStayFinite)
{
    const int methods[] = {EVAL_EULER, EVAL_RK4, EVAL_RKF45, EVAL_RK23, EVAL_SD};
    for (int method : methods) {
        SCOPED_TRACE(method);
        equations.clear();
        meshes.clear();
        add_mesh(SZ3(2, 1, 1), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 1e5, 1e5), 2.0, 0.1);
        meshes[0]->M1[0] = DBL3();
        Atom_DifferentialEquationCubic& zero_mu = add_mesh(SZ3(2, 1, 1), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 1e5, 1e5), 2.0, 0.1);
        meshes[1]->mu_s.set_value(0.0);
        select(method == EVAL_SD ? ODE_LLGSTATIC : ODE_LLG, method);
        for (int k = 0; k < 4; k++) {
            ode.Get_mxh();
            ode.Get_dmdt();
            ASSERT_TRUE(step());
        }
        EXPECT_EQ(meshes[0]->M1[0], DBL3());
        EXPECT_NEAR(meshes[0]->M1[1].norm(), 2.0, 1e-12);
        EXPECT_EQ(meshes[1]->M1[0], DBL3(2, 0, 0));
        EXPECT_TRUE(std::isfinite(ode.mxh) && std::isfinite(ode.dmdt));
        EXPECT_TRUE(std::isfinite(zero_mu.get_lte()));
    }
}

// The rates: the spin-transfer forms are the plain ones, a moment along its field does not move,
// LLGStatic is the damping term of LLG at alpha = 1.
TEST_F(AtomSolverTest, EquationForms)
{
    Atom_DifferentialEquationCubic& eq = add_mesh(SZ3(2, 1, 1), 0.3e-9, DBL3(1, 2, 3), DBL3(3e5, -1e5, 2e5), 2.0, 1.0);
    meshes[0]->M1[1] = DBL3(0.6, 0.8, 0) * 2.0;
    meshes[0]->Heff1[1] = DBL3(0.6, 0.8, 0) * 5e5;
    EXPECT_EQ(eq.LLGSTT(0), eq.LLG(0));
    EXPECT_EQ(eq.LLG(1), DBL3());
    EXPECT_EQ(eq.LLGStatic(1), DBL3());
    // LLG at alpha 1: -(gamma / 2) (M x H + (1 / mu) M x (M x H))
    const DBL3 M = meshes[0]->M1[0], H = meshes[0]->Heff1[0];
    const DBL3 precession = (M ^ H) * (-GAMMA / 2);
    EXPECT_NEAR((eq.LLGStatic(0) - (eq.LLG(0) - precession)).norm(), 0.0, 1e-9 * eq.LLG(0).norm());
}

// A rejected step of an adaptive method puts the moments back to the start of the step.
TEST_F(AtomSolverTest, RejectedStepRestoresTheMoments)
{
    const int methods[] = {EVAL_AHEUN, EVAL_ABM, EVAL_RK23, EVAL_RKF45, EVAL_RKDP54};
    for (int method : methods) {
        SCOPED_TRACE(method);
        equations.clear();
        meshes.clear();
        Atom_DifferentialEquationCubic& eq = add_mesh(SZ3(2, 1, 1), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 1e6, 1e6), 2.0, 0.1);
        select(ODE_LLG, method);
        for (int k = 0; k < 3; k++) ASSERT_TRUE(step());
        ASSERT_EQ(ode.SetAdaptiveTimeStepCtrl(1e-9, 2.0, 1e-15, 3e-12).error_code, 0);
        ode.dT = 3e-12;
        const double t0 = ode.time;
        // the step is repeated with smaller dT until accepted; its result starts where the step started
        ASSERT_TRUE(step());
        EXPECT_LT(ode.dT, 3e-12);
        EXPECT_LT(ode.time - t0, 3e-12);
        // |M1 - M1_saved| is the motion over the accepted step alone
        EXPECT_LT((meshes[0]->M1[0] - eq.M1_saved[0]).norm(), 2.0 * GAMMA * 1.5e6 * 3e-12);
        EXPECT_NEAR(meshes[0]->M1[0].norm(), 2.0, 1e-12);
    }
}

// A field that is not a number in one cell: every method stops with an error at the first step
// (the fixed-step ones as well), the moments are put back and the torque shows the bad cell.
TEST_F(AtomSolverTest, FieldThatIsNotANumberStopsTheRun)
{
    std::vector<int> methods;
    for (const MethodCase& c : all_methods) methods.push_back(c.method);
    methods.push_back(EVAL_SD);
    for (int method : methods) {
        SCOPED_TRACE(method);
        equations.clear();
        meshes.clear();
        add_mesh(SZ3(3, 1, 1), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 1e5, 1e5), 2.0, 0.1);
        meshes[0]->Heff1[1] = DBL3(std::nan(""), 0, 0);
        select(ODE_LLG, method);
        ErrorRecord error;
        for (int calls = 0; calls < 100 && !error; calls++) {
            if (ode.available) ode.Get_mxh();
            error = ode.Iterate();
        }
        EXPECT_EQ(error.error_code, ERRCODE_FAILED);
        EXPECT_EQ(ode.time, 0.0);
        for (int i = 0; i < 3; i++) EXPECT_EQ(meshes[0]->M1[i], DBL3(2, 0, 0)) << i;
        if (method != EVAL_SD && method != EVAL_ABM) {
            EXPECT_TRUE(std::isnan(ode.mxh));
        }
    }
}
