// The stochastic equations and their thermal fields: amplitudes and independence of the drawn
// fields (6 sigma), the stochastic clock with and without the link to the time step, shared
// stochastic cells, seeds, several meshes, two sublattices, and the Langevin law of an ensemble
// of macrospins.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "solvers/solver_constants.h"
#include "platform/Tick.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/solver_test_mesh.h"

namespace {

constexpr double KB = 1.3806488e-23;
constexpr double h = 5e-9;
constexpr double V = h * h * h;

double field_amplitude(double T, double Ms0, double dT, double grel0)
{
    return std::sqrt(2 * KB * T / (Ms0 * dT * MU0 * GAMMA * grel0 * V));
}
double torque_amplitude(double T, double Ms0, double dT, double grel0)
{
    return std::sqrt(Ms0 * grel0 * 2 * KB * GAMMA * T / (dT * MU0 * V));
}

// sample statistics of a set of vectors against zero mean, variance A^2 per component, and no
// correlation between components, between neighbouring cells, or with a second set
void expect_white(const VEC<DBL3>& v, double A, const VEC<DBL3>* other = nullptr, double A_other = 0.0)
{
    const int n = static_cast<int>(v.linear_size());
    ASSERT_GT(n, 1000);
    const double s = std::sqrt(static_cast<double>(n));
    // each statistic within 6 of its standard deviations. The seeds are fixed, but the draws of a
    // seed change with the thread count, so each thread count is a fresh sample: a statistic lies
    // beyond 6 of its deviations with a chance of 2.0e-9 (the variances, chi-square on n degrees
    // of freedom, with 4.4e-9 at n = 4096), and a test's at most 33 statistics with less than
    // 1.5e-7. A bound of 3 failed a few seeds in a hundred.
    constexpr double Z = 6.0;
    double mean[3] = {}, var[3] = {}, xy = 0, yz = 0, zx = 0, ngbr = 0, cross = 0;
    for (int i = 0; i < n; i++) {
        const DBL3 a = v[i] / A;
        const double c[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; k++) {
            mean[k] += c[k];
            var[k] += c[k] * c[k];
        }
        xy += a.x * a.y;
        yz += a.y * a.z;
        zx += a.z * a.x;
        if (i + 1 < n) ngbr += a * (v[i + 1] / A) / 3.0;
        if (other) cross += a * ((*other)[i] / A_other) / 3.0;
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(mean[k] / n, 0.0, Z / s) << k;
        // the variance of a squared standard deviate is 2
        EXPECT_NEAR(var[k] / n, 1.0, Z * std::sqrt(2.0) / s) << k;
    }
    EXPECT_NEAR(xy / n, 0.0, Z / s);
    EXPECT_NEAR(yz / n, 0.0, Z / s);
    EXPECT_NEAR(zx / n, 0.0, Z / s);
    EXPECT_NEAR(ngbr / n, 0.0, Z / s / std::sqrt(3.0));
    if (other) {
        EXPECT_NEAR(cross / n, 0.0, Z / s / std::sqrt(3.0));
    }
}

struct ThermalMesh : TestMesh {
    explicit ThermalMesh(double T, bool afm = false, SZ3 n = SZ3(16, 16, 16))
        : TestMesh(n, DBL3(h), DBL3(0, 0, 8e5), afm)
    {
        params_.base_temperature = T;
        params_.T_Curie = 870.0;
    }
};

// one equation object with the stochastic equation and the method given, seeded with `seed`
struct SolverRun {
    ODECommon ode;
    std::unique_ptr<DifferentialEquation> eq;
    SolverRun(TestMesh& mesh, int equation, int method, uint32_t seed, double dT, bool afm = false)
    {
        platform::fix_tick_ms(seed);
        ode.SetODE(equation, method);
        ode.SetdT(dT);
        if (afm) eq = std::make_unique<DifferentialEquationAFM>(ode, mesh);
        else eq = std::make_unique<DifferentialEquationFM>(ode, mesh);
        platform::release_tick_ms();
    }
};

TEST(ThermalFields, AmplitudesFollowTheZeroKelvinValuesAndTheDrawsAreWhite)
{
    const double T = 300.0, dT = 2e-13;
    // 16384 cells: the variance bound is then 6.6 %, and the current values (8e5, 1) instead of
    // those at 0 K (6e5, 1.5) would give variances 12.5 % off
    ThermalMesh mesh(T, false, SZ3(32, 32, 16));
    // the amplitudes use the values at 0 K, not the current ones
    mesh.params_.Ms.value_at_0K = 6e5;
    mesh.params_.grel.value_at_0K = 1.5;
    SolverRun run(mesh, ODE_SLLB, EVAL_EULER, 1234, dT);
    ASSERT_TRUE(advance_time(run.ode));
    expect_white(run.eq->H_stoch, field_amplitude(T, 6e5, dT, 1.5), &run.eq->Torque_stoch, torque_amplitude(T, 6e5, dT, 1.5));
    expect_white(run.eq->Torque_stoch, torque_amplitude(T, 6e5, dT, 1.5));
}

TEST(ThermalFields, ZeroTemperatureDrawsZeroFieldsAndSLLGIsLLG)
{
    auto final_state = [](int equation) {
        ThermalMesh mesh(0.0, false, SZ3(8, 8, 1));
        for (int idx = 0; idx < 64; idx++) {
            mesh.M_[idx] = DBL3(std::sin(0.3 * idx), std::cos(0.3 * idx), 0.5) * 6e5;
            mesh.Heff_[idx] = DBL3(1e4, -2e4, 3e4 * std::sin(0.1 * idx));
        }
        SolverRun run(mesh, equation, EVAL_RK4, 99, 1e-13);
        for (int s = 0; s < 5; s++) advance_time(run.ode);
        if (equation == ODE_SLLG) {
            for (int idx = 0; idx < 64; idx++) EXPECT_EQ(run.eq->H_stoch[idx].norm(), 0.0);
        }
        return mesh.M_.get_vector();
    };
    EXPECT_TRUE(final_state(ODE_SLLG) == final_state(ODE_LLG));
}

TEST(ThermalFields, ZeroGyromagneticRatioDrawsNothingButAdvancesTheClock)
{
    ThermalMesh mesh(300.0, false, SZ3(4, 4, 4));
    set_param(mesh.params_.grel, 0.0);
    SolverRun run(mesh, ODE_SLLG, EVAL_EULER, 5, 1e-13);
    for (int s = 0; s < 3; s++) {
        const double t = run.ode.time;
        ASSERT_TRUE(advance_time(run.ode));
        EXPECT_EQ(run.ode.time_stoch, t);
    }
    for (int idx = 0; idx < 64; idx++) EXPECT_EQ(run.eq->H_stoch[idx].norm(), 0.0);
}

TEST(ThermalFields, UnlinkedFieldIsHeldForDTstochAndScaledByTheTimeItWasHeld)
{
    const double T = 300.0, dT = 1e-13;
    ThermalMesh mesh(T);
    SolverRun run(mesh, ODE_SLLG, EVAL_TEULER, 77, dT);
    run.ode.SetdTstoch(2.5e-13);
    // draws at the step starts 3 dT and 6 dT (the first reaching time_stoch + dTstoch)
    const bool drawn[] = {false, false, false, true, false, false, true, false};
    std::vector<DBL3> previous(run.eq->H_stoch.get_vector());
    for (bool expected : drawn) {
        const double t = run.ode.time;
        ASSERT_TRUE(advance_time(run.ode));
        const bool changed = run.eq->H_stoch.get_vector() != previous;
        EXPECT_EQ(changed, expected) << t;
        if (expected) {
            EXPECT_EQ(run.ode.time_stoch, t);
            // the elapsed time since the previous draw, 3 dT, sets the amplitude (not dTstoch)
            expect_white(run.eq->H_stoch, field_amplitude(T, 8e5, 3 * dT, 1.0));
        }
        previous = run.eq->H_stoch.get_vector();
    }

    // an unlinked interval of 0: the first step has had no time to hold a field; the next draws
    // for the time step
    ThermalMesh mesh0(T);
    SolverRun run0(mesh0, ODE_SLLG, EVAL_EULER, 78, dT);
    run0.ode.SetdTstoch(0.0);
    ASSERT_TRUE(advance_time(run0.ode));
    EXPECT_EQ(run0.eq->H_stoch[0].norm(), 0.0);
    ASSERT_TRUE(advance_time(run0.ode));
    expect_white(run0.eq->H_stoch, field_amplitude(T, 8e5, dT, 1.0));
}

TEST(ThermalFields, TwoMeshesBothRedrawAtEveryDueStep)
{
    ThermalMesh a(300.0, false, SZ3(4, 4, 4)), b(300.0, false, SZ3(4, 4, 4));
    ODECommon ode;
    ode.SetODE(ODE_SLLG, EVAL_EULER);
    ode.SetdT(1e-13);
    platform::fix_tick_ms(10);
    DifferentialEquationFM ea(ode, a);
    platform::fix_tick_ms(11);
    DifferentialEquationFM eb(ode, b);
    platform::release_tick_ms();
    ode.SetdTstoch(2e-13);
    int draws = 0;
    for (int s = 0; s < 8; s++) {
        const std::vector<DBL3> pa(ea.H_stoch.get_vector()), pb(eb.H_stoch.get_vector());
        ASSERT_TRUE(advance_time(ode));
        const bool ca = ea.H_stoch.get_vector() != pa, cb = eb.H_stoch.get_vector() != pb;
        EXPECT_EQ(ca, cb) << s;
        draws += ca;
    }
    EXPECT_GE(draws, 3);
    // meshes built in different milliseconds draw different fields
    EXPECT_FALSE(ea.H_stoch.get_vector() == eb.H_stoch.get_vector());
}

TEST(ThermalFields, SameSeedAndThreadCountRepeatTheFields)
{
    auto fields = [](uint32_t seed) {
        ThermalMesh mesh(300.0, false, SZ3(32, 32, 2));
        SolverRun run(mesh, ODE_SLLB, EVAL_RK4, seed, 1e-13);
        for (int s = 0; s < 2; s++) advance_time(run.ode);
        std::vector<DBL3> v(run.eq->H_stoch.get_vector());
        v.insert(v.end(), run.eq->Torque_stoch.get_vector().begin(), run.eq->Torque_stoch.get_vector().end());
        return v;
    };
    EXPECT_TRUE(fields(31) == fields(31));
    EXPECT_FALSE(fields(31) == fields(32));
}

TEST(ThermalFields, StochasticCellTwiceTheMagneticCellIsSharedByPairs)
{
    ThermalMesh mesh(300.0, false, SZ3(8, 2, 1));
    mesh.link_stochastic = false;
    mesh.h_s = DBL3(2 * h, h, h);
    for (int idx = 0; idx < 16; idx++) mesh.Heff_[idx] = DBL3(1e4, 0, 0);
    SolverRun run(mesh, ODE_SLLG, EVAL_EULER, 3, 1e-13);
    ASSERT_EQ(run.eq->H_stoch.size(), SZ3(4, 2, 1));
    // one draw, then the rates of the uniform state tell which cells share a vector
    run.ode.dT = 1e-13;
    run.ode.stochastic_due_test();
    run.eq->GenerateThermalFields();
    const fm_cells::LLGFamily<false, true> cell(mesh, cell_inputs::StochasticCells(run.eq->H_stoch, run.eq->Torque_stoch, mesh.M_));
    DBL3 f[16][1];
    for (int idx = 0; idx < 16; idx++) cell.rates(idx, f[idx]);
    for (int idx = 0; idx < 16; idx += 2) {
        EXPECT_EQ(f[idx][0], f[idx + 1][0]) << idx;
        if (idx + 2 < 16) {
            EXPECT_NE(f[idx + 1][0], f[idx + 2][0]) << idx;
        }
    }
}

TEST(ThermalFields, SublatticesGetIndependentFieldsWithTheirOwnAmplitudes)
{
    const double T = 300.0, dT = 2e-13;
    ThermalMesh mesh(T, true);
    set_param(mesh.params_.Ms_AFM, DBL2(8e5, 4e5));
    set_param(mesh.params_.grel_AFM, DBL2(1.0, 2.0));
    SolverRun run(mesh, ODE_SLLB, EVAL_EULER, 555, dT, true);
    ASSERT_TRUE(advance_time(run.ode));
    auto& eq = static_cast<DifferentialEquationAFM&>(*run.eq);
    expect_white(eq.H_stoch, field_amplitude(T, 8e5, dT, 1.0), &eq.H_stoch_2, field_amplitude(T, 4e5, dT, 2.0));
    expect_white(eq.H_stoch_2, field_amplitude(T, 4e5, dT, 2.0), &eq.Torque_stoch_2, torque_amplitude(T, 4e5, dT, 2.0));
    expect_white(eq.Torque_stoch, torque_amplitude(T, 8e5, dT, 1.0), &eq.Torque_stoch_2, torque_amplitude(T, 4e5, dT, 2.0));
}

TEST(ThermalFields, SublatticeWithZeroGyromagneticRatioHasNoFieldAndOppositeRatiosDisableBoth)
{
    struct Case {
        DBL2 grel;
        bool field_A, field_B;
    };
    for (const Case& c : {Case{DBL2(1.0, 0.0), true, false}, Case{DBL2(0.0, 1.0), false, true}, Case{DBL2(1.0, -1.0), false, false}}) {
        ThermalMesh mesh(300.0, true, SZ3(4, 4, 4));
        set_param(mesh.params_.grel_AFM, c.grel);
        for (int idx = 0; idx < 64; idx++) {
            mesh.Heff_[idx] = DBL3(1e4, 0, 0);
            mesh.Heff2_[idx] = DBL3(0, 1e4, 0);
        }
        SolverRun run(mesh, ODE_SLLG, EVAL_RK4, 8, 1e-13, true);
        for (int s = 0; s < 3; s++) ASSERT_TRUE(advance_time(run.ode));
        auto& eq = static_cast<DifferentialEquationAFM&>(*run.eq);
        EXPECT_EQ(eq.H_stoch[0].norm() != 0.0, c.field_A) << c.grel.x << " " << c.grel.y;
        EXPECT_EQ(eq.H_stoch_2[0].norm() != 0.0, c.field_B) << c.grel.x << " " << c.grel.y;
        for (int idx = 0; idx < 64; idx++) {
            ASSERT_TRUE(std::isfinite(mesh.M_[idx].norm()) && std::isfinite(mesh.M2_[idx].norm()));
            ASSERT_TRUE(std::isfinite(eq.H_stoch[idx].norm()) && std::isfinite(eq.H_stoch_2[idx].norm()));
        }
    }
}

// Uncoupled macrospins in a field H at temperature T reach the Langevin law
// <m . h> = coth(xi) - 1 / xi, xi = mu0 Ms V H / (kB T) = 2 for these values (0.5373).
// 2^13 cells on one thread: every cell's deviates come from one generator at a lag of 3 2^13
// states from draw to draw, where the raw states of the generator are strongly related.
TEST(ThermalFields, MacrospinEnsembleFollowsTheLangevinLaw)
{
    const double T = 300.0, Ms = 8e5, H = 65921.0;
    const double xi = MU0 * Ms * V * H / (KB * T);
    const double langevin = 1.0 / std::tanh(xi) - 1.0 / xi;
    ASSERT_NEAR(langevin, 0.5373, 1e-4);

    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    ThermalMesh mesh(T, false, SZ3(32, 32, 8));
    set_param(mesh.params_.Ms, Ms);
    set_param(mesh.params_.alpha, 1.0);
    const int n = static_cast<int>(mesh.M_.linear_size());
    for (int idx = 0; idx < n; idx++) mesh.Heff_[idx] = DBL3(0, 0, H);
    SolverRun run(mesh, ODE_SLLG, EVAL_TEULER, 2024, 4e-13);
    // relaxation time about 1e-10 s: equilibrate over 1.2e-10 s, then sample every 2e-11 s over
    // 2e-9 s (statistical error about 7e-4)
    for (int s = 0; s < 300; s++) ASSERT_TRUE(advance_time(run.ode));
    double sum = 0.0;
    int samples = 0;
    for (int block = 0; block < 100; block++) {
        for (int s = 0; s < 50; s++) ASSERT_TRUE(advance_time(run.ode));
        for (int idx = 0; idx < n; idx++) sum += mesh.M_[idx].z / Ms;
        samples += n;
    }
    omp_set_num_threads(threads);
    EXPECT_NEAR(sum / samples, langevin, 0.005);
}

}  // namespace
