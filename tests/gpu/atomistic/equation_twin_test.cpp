// The atomistic equation on the device: precession and damping of a macrospin under every method
// against the analytic solution and the CPU solver, the moment lengths, the thermal field's
// statistics and draw times, steepest descent, and the driver's refusal without twins.

#include "atom_gpu_support.h"

#include "atomistic/Atom_DifferentialEquationCubicCUDA.h"

namespace atom_gpu_test {
namespace {

class AtomEquationTwin : public AtomGpuTest {
protected:
    // the moments of a mesh as the device holds them
    const VEC_VC<DBL3>& moments(Atom_Mesh_Cubic& m)
    {
        ErrorRecord read;
        const VEC_VC<DBL3>& M1 = m.Get_M1(read);
        EXPECT_FALSE(read) << read.info();
        return M1;
    }
};

struct MethodCase {
    int method;
    const char* name;
    double order;
    // fixed steps of the coarse run (the fine run halves the step)
    int steps;
};

// (the high orders with steps coarse enough that the fine run's error stays well above the
// rounding of a float moment)
const MethodCase atom_gpu_methods[] = {
    {EVAL_EULER, "Euler", 1, 160},   {EVAL_TEULER, "TEuler", 2, 50},  {EVAL_AHEUN, "AHeun", 2, 50},
    {EVAL_ABM, "ABM", 2, 50},        {EVAL_RK23, "RK23", 3, 25},      {EVAL_RK4, "RK4", 4, 10},
    {EVAL_RKF45, "RKF45", 4, 8},     {EVAL_RKCK45, "RKCK45", 4, 6},   {EVAL_RKDP54, "RKDP54", 5, 5},
    {EVAL_RKF56, "RKF56", 5, 5},
};

// the damped macrospin in a field H along z: tan(theta/2) falls as exp(-alpha g H t), phi = g H t,
// g = gamma / (1 + alpha^2)
DBL3 damped_macrospin(double theta0, double alpha, double H, double t)
{
    const double g = GAMMA / (1 + alpha * alpha);
    const double theta = 2 * std::atan(std::tan(theta0 / 2) * std::exp(-alpha * g * H * t));
    const double phi = g * H * t;
    return DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
}

// Without damping a moment along x turns about a field of 1e5 A/m along z at 2.212761569e10
// rad/s, its length kept after every step.
TEST_F(AtomEquationTwin, LarmorPrecession)
{
    const double H = 1e5, mu = 2.0, t_end = 2e-11;
    Atom_Mesh_Cubic& m = add_mesh(SZ3(2, 1, 1), 0.3 * nm, DBL3(1, 0, 0), DBL3(0, 0, H), mu, 0.0);
    select(ODE_LLG, EVAL_RK4);
    fix_step(t_end / 200);
    ASSERT_FALSE(gpu_on());
    ASSERT_NE(equation(m).pmeshODECUDA, nullptr);
    while (ode.time < t_end * (1 - 1e-12)) {
        ASSERT_TRUE(step());
        for (int i = 0; i < 2; i++) ASSERT_NEAR(moments(m)[i].norm() / mu, 1.0, 1e-6);
    }
    const DBL3 u = moments(m)[0] / mu;
    const double expected = std::remainder(2.212761569e10 * ode.time, 2 * M_PI);
    EXPECT_NEAR(std::remainder(std::atan2(u.y, u.x) - expected, 2 * M_PI), 0.0, 1e-4);
    EXPECT_NEAR(u.z, 0.0, 1e-6);
}

// Every method on the damped macrospin: the device's error at a fixed time falls with the order
// the CPU solver's does, its trajectory is the CPU solver's within 1e-4, and every completed step
// leaves the moment at mu_s.
TEST_F(AtomEquationTwin, EveryMethodFollowsTheCpuSolverWithItsOrder)
{
    const double H = 1e6, alpha = 0.5, theta0 = 1.0, t_end = 2e-11, mu = 2.0;
    const DBL3 exact = damped_macrospin(theta0, alpha, H, t_end);
    const DBL3 m0(std::sin(theta0), 0, std::cos(theta0));
    for (const MethodCase& c : atom_gpu_methods) {
        SCOPED_TRACE(c.name);
        double err[2], err_cpu[2];
        for (int r = 0; r < 2; r++) {
            gpu_off();
            meshes.clear();
            Atom_Mesh_Cubic& cpu = add_mesh(SZ3(1, 1, 1), 0.3 * nm, m0, DBL3(0, 0, H), mu, alpha);
            select(ODE_LLG, c.method);
            ode.Reset();
            fix_step(t_end / (c.steps << r));
            // the CPU run first, then the same on the device from the same start
            run_to(t_end);
            const DBL3 on_cpu = cpu.M1[0] / mu;
            err_cpu[r] = (on_cpu - exact).norm();
            for (std::size_t i = 0; i < cpu.M1.linear_size(); i++) cpu.M1[i] = m0 * mu;
            ASSERT_FALSE(cpu.meshODE->UpdateConfiguration(CONFIGCHANGE_MESHRECT));
            ode.Reset();
            fix_step(t_end / (c.steps << r));
            ASSERT_FALSE(gpu_on());
            while (ode.time < t_end * (1 - 1e-12)) {
                if (ode.time + ode.dT > t_end) ode.dT = t_end - ode.time;
                ASSERT_TRUE(step());
                ASSERT_NEAR(moments(cpu)[0].norm() / mu, 1.0, 1e-6);
            }
            const DBL3 on_gpu = moments(cpu)[0] / mu;
            for (double d : {on_gpu.x - on_cpu.x, on_gpu.y - on_cpu.y, on_gpu.z - on_cpu.z}) EXPECT_LT(std::fabs(d), 1e-4);
            err[r] = (on_gpu - exact).norm();
        }
        // the device shows the order the CPU solver shows at these steps (the coarse steps of the
        // high orders lie before the asymptotic range, where the ratio comes out above the order)
        const double order = std::log2(err[0] / err[1]);
        EXPECT_NEAR(order, std::log2(err_cpu[0] / err_cpu[1]), 0.3) << err[0] << " " << err[1];
        EXPECT_GT(order, c.order - 0.3);
    }
}

// The thermal field of the stochastic equation: each component has mean 0 and the variance
// 2 kB T / (grel0 mu0 muB gamma mu_s dT); linked to dT it is drawn again at every step, else when
// the CPU's due test finds it due (and then only).
TEST_F(AtomEquationTwin, ThermalFieldStatisticsAndDrawTimes)
{
    const double T = 300.0, mu = 2.0, dT = 1e-15;
    Atom_Mesh_Cubic& m = add_mesh(SZ3(128, 128, 4), 0.3 * nm, DBL3(0, 0, 1), DBL3(), mu, 0.1);
    m.SetBaseTemperature(T);
    select(ODE_SLLG, EVAL_EULER);
    fix_step(dT);
    ASSERT_FALSE(gpu_on());
    Atom_DifferentialEquationCubic& eq = equation(m);
    ASSERT_NE(eq.pmeshODECUDA, nullptr);
    ASSERT_TRUE(eq.pmeshODECUDA->stochastic());
    ASSERT_TRUE(step());
    eq.copy_gpu_state_to_cpu();
    const VEC<DBL3>& Hth = eq.H_Thermal;
    ASSERT_EQ(Hth.linear_size(), m.M1.linear_size());
    const double variance = 2 * KB * T / (m.grel.value_at_0K * 2.5787665543745086e-24 * mu * dT);
    const double N = static_cast<double>(Hth.linear_size());
    for (int comp = 0; comp < 3; comp++) {
        double s = 0, s2 = 0;
        for (std::size_t i = 0; i < Hth.linear_size(); i++) {
            const double v = comp == 0 ? Hth[i].x : comp == 1 ? Hth[i].y : Hth[i].z;
            s += v;
            s2 += v * v;
        }
        const double mean = s / N, var = s2 / N - mean * mean;
        // The draws are seeded from the clock. The mean is normal with standard error
        // sqrt(variance / N): beyond 6 of them with a chance of 2.0e-9 per component. N var /
        // variance is chi-square on N - 1 = 65,535 degrees of freedom (relative spread sqrt(2 / N)
        // = 0.0055): it leaves +-3.2 % with a chance of 7.3e-9. Over the three components a
        // false alarm has a chance of 2.8e-8 per run; a wrong mu_s, grel, step or factor of 2 is
        // far outside.
        EXPECT_LT(std::fabs(mean), 6 * std::sqrt(variance / N)) << comp;
        EXPECT_NEAR(var / variance, 1.0, 0.032) << comp;
    }

    // the draw times, on a small mesh
    gpu_off();
    meshes.clear();
    Atom_Mesh_Cubic& s = add_mesh(SZ3(4, 4, 1), 0.3 * nm, DBL3(0, 0, 1), DBL3(), mu, 0.1);
    s.SetBaseTemperature(T);
    select(ODE_SLLG, EVAL_EULER);
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "not linked");
        gpu_off();
        ode.Reset();
        fix_step(dT);
        ode.link_dTstoch = linked;
        ode.dTstoch = 2.5 * dT;
        ASSERT_FALSE(gpu_on());
        Atom_DifferentialEquationCubic& e = equation(s);
        e.copy_gpu_state_to_cpu();
        DBL3 last = e.H_Thermal[3];
        int draws = 0;
        for (int k = 0; k < 8; k++) {
            ASSERT_TRUE(step());
            e.copy_gpu_state_to_cpu();
            const DBL3 now = e.H_Thermal[3];
            const bool changed = now != last;
            EXPECT_EQ(changed, ode.stoch_draw_due) << k;
            draws += changed;
            last = now;
        }
        EXPECT_EQ(draws, linked ? 8 : 2);
    }
}

// Steepest descent on moments in a uniform field: the device reaches the CPU's energy.
TEST_F(AtomEquationTwin, SteepestDescentReachesTheCpuEnergy)
{
    const DBL3 H(2e5, -1e5, 3e5);
    auto energy = [&](const VEC_VC<DBL3>& M) {
        double e = 0;
        for (std::size_t i = 0; i < M.linear_size(); i++) e -= 1.16540642720034e-29 * (M[i] * H);
        return e;
    };
    double result[2];
    for (int gpu = 0; gpu < 2; gpu++) {
        gpu_off();
        meshes.clear();
        Atom_Mesh_Cubic& m = add_mesh(SZ3(4, 2, 2), 0.3 * nm, DBL3(-1, 0.2, 0.1), H, 2.0, 0.1);
        for (std::size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i] = DBL3(-1, 0.3 * std::cos(i), 0.2 * std::sin(i)).normalized() * 2.0;
        select(ODE_LLG, EVAL_SD);
        ode.Reset();
        if (gpu) {
            ASSERT_FALSE(gpu_on());
        }
        for (int k = 0; k < 300; k++) ASSERT_TRUE(step());
        result[gpu] = energy(moments(m));
    }
    const double minimum = -1.16540642720034e-29 * 2.0 * H.norm() * 16;
    EXPECT_NEAR(result[0] / minimum, 1.0, 1e-5);
    EXPECT_NEAR(result[1] / result[0], 1.0, 1e-5);
}

// Two meshes under fields a decade apart share the monitors: mxh is the larger mesh's, as on the
// CPU; a first step far too long is rejected and both meshes restored before the accepted one.
TEST_F(AtomEquationTwin, MeshesShareTheMonitorsAndARejectedStepRestoresThemAll)
{
    const DBL3 m0 = DBL3(1, 0.2, 0.4).normalized();
    double mxh[2], dT_taken[2];
    DBL3 end[2][2];
    for (int gpu = 0; gpu < 2; gpu++) {
        gpu_off();
        meshes.clear();
        add_mesh(SZ3(2, 2, 1), 0.3 * nm, m0, DBL3(0, 0, 1e5), 2.0, 0.3);
        add_mesh(SZ3(3, 1, 1), 0.3 * nm, m0, DBL3(0, 0, 1e6), 2.0, 0.3);
        select(ODE_LLG, EVAL_RKF45);
        ode.Reset();
        ASSERT_EQ(ode.SetAdaptiveTimeStepCtrl(1e-5, 1.5, 1e-16, 1e-11).error_code, 0);
        ode.dT = 1e-11;
        if (gpu) {
            ASSERT_FALSE(gpu_on());
        }
        ode.Get_mxh();
        ASSERT_TRUE(step());
        mxh[gpu] = ode.mxh;
        dT_taken[gpu] = ode.time;
        for (int k = 0; k < 2; k++) end[gpu][k] = moments(*meshes[k])[0] / 2.0;
    }
    // the torque of the mesh in the larger field: |m x H| / c
    const double c = MUB / std::pow(0.3 * nm, 3);
    EXPECT_NEAR(mxh[0], (m0 ^ DBL3(0, 0, 1e6)).norm() / (2.0 * c), 1e-9 * mxh[0]);
    EXPECT_NEAR(mxh[1] / mxh[0], 1.0, 1e-5);
    // the first length was rejected on both, and the same shorter step taken
    EXPECT_LT(dT_taken[0], 1e-11);
    EXPECT_NEAR(dT_taken[1] / dT_taken[0], 1.0, 1e-3);
    for (int k = 0; k < 2; k++) EXPECT_LT((end[1][k] - end[0][k]).norm(), 1e-4) << k;
}

// The driver refuses to step on the device while an atomistic equation has no twin.
TEST_F(AtomEquationTwin, TheDriverRefusesWithoutATwin)
{
    Atom_Mesh_Cubic& m = add_mesh(SZ3(2, 2, 1), 0.3 * nm, DBL3(1, 0, 0), DBL3(0, 0, 1e5));
    ASSERT_FALSE(ode.SetGPUState(true));
    ASSERT_FALSE(atom->SetGPUState(true));
    EXPECT_EQ(ode.IterateCUDA().error_code, ERRCODE_GPU_CRIT);
    const DBL3 before = m.M1[0];
    ASSERT_FALSE(m.SetGPUState(true));
    EXPECT_FALSE(ode.IterateCUDA());
    EXPECT_NE(moments(m)[0], before);
}

} // namespace
} // namespace atom_gpu_test
