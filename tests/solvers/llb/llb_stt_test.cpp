// The Landau-Lifshitz-Bloch and spin-transfer equations of motion against physics: the branches
// and parameter windows around Tc, the analytic longitudinal relaxation below Tc and the decay
// above it, the antiferromagnetic coupling, cells without direction, the advection of a helix by
// a current, and the forms without a current.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "solvers/solver_constants.h"
#include "platform/Tick.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/solver_test_mesh.h"

namespace {

constexpr double Tc = 500.0;

// a linear temperature dependence c(T) = 1 - s T (table in kelvin up to 2 Tc)
template <class P>
void linear_dependence(P& p, double s)
{
    p.set_t_scaling_array({0.0, 2 * Tc}, {1.0, 1.0 - s * 2 * Tc});
}

// the ferromagnetic LLB right-hand side written out, with the branch and the parameters given
DBL3 fm_llb_reference(const DBL3& M, const DBL3& H, double Ms, double alpha, double alpha0, double grel, double chi, double T,
                      bool upper)
{
    const double l = M.norm(), m = l / Ms0;
    const DBL3 mh = M / l;
    double ap;
    DBL3 Hl;
    if (upper) {
        ap = alpha;
        Hl = M * (-(1.0 + 0.6 / (T - Tc) * m * m * Tc) / (chi * MU0 * Ms0));
    }
    else {
        ap = 2 * (alpha0 - alpha);
        Hl = M * ((1.0 - l * l / (Ms * Ms)) / (2 * chi * MU0 * Ms0));
    }
    const double d = alpha * alpha + m * m;
    return (M ^ H) * (-grel * GAMMA * m * m / d) - (mh ^ (M ^ H)) * (grel * GAMMA * m * alpha / d) +
           mh * (grel * GAMMA * ap * Ms0 * (mh * (H + Hl)));
}

struct FMLLBMesh : TestMesh {
    FMLLBMesh(double T) : TestMesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(3e5, 1e5, 2e5))
    {
        params_.T_Curie = Tc;
        params_.base_temperature = T;
        set_param(params_.Ms, Ms0);
        set_param(params_.alpha, 0.1);
        set_param(params_.grel, 1.3);
        set_param(params_.susrel, 2e-3);
        linear_dependence(params_.Ms, 1.0 / (2 * Tc));
        linear_dependence(params_.alpha, 4e-4);
        linear_dependence(params_.grel, 1e-4);
        linear_dependence(params_.susrel, -1e-3);
        // the mesh keeps the current values at its base temperature
        params_.Ms.current_value = params_.Ms.get(T);
        params_.alpha.current_value = params_.alpha.get(T);
        params_.grel.current_value = params_.grel.get(T);
        params_.susrel.current_value = params_.susrel.get(T);
        Heff_[0] = DBL3(1e4, -3e4, 5e4);
    }
};

TEST(LLB, BranchesAndParameterWindowsAroundTc)
{
    struct Case {
        double T;
        bool upper;
        // temperature the parameters are taken at
        double T_params;
    };
    const Case cases[] = {
        {Tc, false, Tc - 0.5},          {Tc - 0.25, false, Tc - 0.5}, {Tc + 0.25, true, Tc + 0.5},
        {Tc + 0.5, true, Tc + 0.5},     {Tc - 0.5, false, Tc - 0.5},  {300.0, false, 300.0},
        {700.0, true, 700.0},
    };
    for (const Case& c : cases) {
        FMLLBMesh mesh(c.T);
        const MeshParams& p = mesh.params_;
        DBL3 f[1];
        fm_cells::LLBFamily<false, false>(mesh).rates(0, f);
        const DBL3 expected = fm_llb_reference(mesh.M_[0], mesh.Heff_[0], p.Ms.get(c.T_params), p.alpha.get(c.T_params), 0.1,
                                               p.grel.get(c.T_params), p.susrel.get(c.T_params), c.T, c.upper);
        EXPECT_NEAR((f[0] - expected).norm(), 0.0, 1e-12 * expected.norm()) << "T = " << c.T;
        // the spin-transfer form without a current is the plain one
        DBL3 g[1];
        fm_cells::LLBFamily<true, false>(mesh).rates(0, g);
        EXPECT_EQ(g[0], f[0]);
    }
}

TEST(LLB, LengthAtEquilibriumAndUndampedLengthGiveNoLongitudinalMotion)
{
    FMLLBMesh mesh(300.0);
    MeshParams& p = mesh.params_;
    DBL3 f[1];
    // |M| = Ms(T) along H: no longitudinal field, no torque
    mesh.M_[0] = DBL3(0, 0, p.Ms.current_value);
    mesh.Heff_[0] = DBL3(0, 0, 1e5);
    p.alpha.current_value = 0.1;  // alpha_par = 2 (alpha0 - alpha) = 0 as well
    fm_cells::LLBFamily<false, false>(mesh).rates(0, f);
    EXPECT_EQ(f[0].norm(), 0.0);
    // alpha = alpha0: alpha_par = 0, so a length away from Ms(T) does not relax either
    mesh.M_[0] = DBL3(0, 0, 0.3 * Ms0);
    fm_cells::LLBFamily<false, false>(mesh).rates(0, f);
    EXPECT_EQ(f[0].norm(), 0.0);
}

TEST(LLB, TemperatureGridSetsTheBranchPerCell)
{
    TestMesh mesh(SZ3(2, 1, 1), DBL3(5e-9), DBL3(0, 0, 4e5));
    mesh.params_.T_Curie = Tc;
    mesh.params_.base_temperature = 100.0;
    VEC<double> Temp;
    Temp.assign(DBL3(5e-9), mesh.rect, 0.0);
    Temp[0] = 300.0;
    Temp[1] = 700.0;
    mesh.pTemp = &Temp;
    DBL3 f[1];
    fm_cells::LLBFamily<false, false> cell(mesh);
    // below Tc with alpha = alpha0 nothing moves along M; above Tc the length decays
    cell.rates(0, f);
    EXPECT_EQ(f[0].norm(), 0.0);
    cell.rates(1, f);
    EXPECT_LT(f[0].z, 0.0);
}

// Below Tc with H = 0 the reduced length x = |M|^2 / Ms(T)^2 follows the logistic law
// x(t) = 1 / (1 + (1/x0 - 1) exp(-2 k t)), k = gamma grel alpha_par / (2 chi mu0).
TEST(LLB, LongitudinalRelaxationBelowTcFollowsTheAnalyticLaw)
{
    ODECommon ode;
    ode.SetODE(ODE_LLB, EVAL_RK4);
    ode.SetdT(2e-14);
    TestMesh mesh(SZ3(2, 2, 1), DBL3(5e-9), DBL3(0.3, 0.4, 0.5 * std::sqrt(0.75)) * 6e5);
    MeshParams& p = mesh.params_;
    p.T_Curie = 870.0;
    p.base_temperature = 300.0;
    set_param(p.Ms, Ms0);
    p.Ms.current_value = 6e5;
    set_param(p.alpha, 0.1);
    // a damping dependence lowering alpha at 300 K: alpha_par = 2 (0.1 - 0.06)
    p.alpha.current_value = 0.06;
    set_param(p.susrel, 1.0);
    set_param(p.grel, 1.0);
    DifferentialEquationFM eq(ode, mesh);
    const double k = GAMMA * 0.08 / (2 * 1.0 * MU0);
    const double Ms = 6e5;
    const double x0 = mesh.M_[0].norm() * mesh.M_[0].norm() / (Ms * Ms);
    for (int check = 1; check <= 4; check++) {
        while (ode.time < check * 1.0 / k - 1e-20) ASSERT_TRUE(advance_time(ode));
        const double x_expected = 1.0 / (1.0 + (1.0 / x0 - 1.0) * std::exp(-2 * k * ode.time));
        for (int idx = 0; idx < 4; idx++) {
            const double x = mesh.M_[idx].norm() * mesh.M_[idx].norm() / (Ms * Ms);
            EXPECT_NEAR(x, x_expected, 1e-9) << "t = " << ode.time;
        }
    }
}

// Above Tc the length decays towards 0, for a small length at the rate gamma grel alpha / (chi mu0).
TEST(LLB, LengthDecaysAboveTc)
{
    ODECommon ode;
    ode.SetODE(ODE_LLB, EVAL_RK4);
    ode.SetdT(1e-13);
    TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(0, 0, 0.2 * Ms0));
    MeshParams& p = mesh.params_;
    p.T_Curie = 500.0;
    p.base_temperature = 600.0;
    set_param(p.Ms, Ms0);
    set_param(p.alpha, 0.05);
    set_param(p.susrel, 1.0);
    DifferentialEquationFM eq(ode, mesh);
    const double rate = GAMMA * 0.05 / (1.0 * MU0);
    double previous = mesh.M_[0].norm();
    for (int i = 0; i < 40; i++) {
        for (int s = 0; s < 125; s++) ASSERT_TRUE(advance_time(ode));
        EXPECT_LT(mesh.M_[0].norm(), previous);
        previous = mesh.M_[0].norm();
    }
    const double l1 = mesh.M_[0].norm();
    for (int s = 0; s < 100; s++) ASSERT_TRUE(advance_time(ode));
    const double l2 = mesh.M_[0].norm();
    // the decay rate approaches the linear one as the length goes to 0
    const double measured = std::log(l1 / l2) / (100 * ode.dT);
    EXPECT_NEAR(measured / rate, 1.0, 1e-4);
    EXPECT_LT(l2, 0.01 * Ms0);
}

TEST(LLB, CellsWithoutADirectionOrOutsideTheFormsStayFinite)
{
    // |M| = 0 in every LLB form, a damping above its 0 K value (alpha_par < 0) in sLLB, and the
    // spin-transfer term above Tc with a current Ms of 0
    for (double T : {300.0, 600.0}) {
        TestMesh mesh(SZ3(3, 1, 1), DBL3(5e-9), DBL3(0, 0, 4e5));
        MeshParams& p = mesh.params_;
        p.T_Curie = 500.0;
        p.base_temperature = T;
        p.alpha.current_value = 0.5;  // alpha0 = 0.02
        // above Tc a mean-field Ms(T) is 0
        if (T > 500.0) p.Ms.current_value = 0.0;
        mesh.M_[1] = DBL3();
        mesh.M_[2] = DBL3(1e5, 0, 0);
        for (int idx = 0; idx < 3; idx++) mesh.Heff_[idx] = DBL3(1e4, 2e4, 0);
        VEC<DBL3> E, Hs, Ts;
        VEC<double> elC;
        E.assign(mesh.M_.h, mesh.rect, DBL3(1e5, 0, 0));
        elC.assign(mesh.M_.h, mesh.rect, 1e6);
        Hs.assign(mesh.M_.h, mesh.rect, DBL3(1e5, -2e5, 3e5));
        Ts.assign(mesh.M_.h, mesh.rect, DBL3(1e9, 1e9, 1e9));
        mesh.pE = &E;
        mesh.pelC = &elC;
        const cell_inputs::StochasticCells stoch(Hs, Ts, mesh.M_);
        for (int idx = 0; idx < 3; idx++) {
            DBL3 f[1];
            fm_cells::LLBFamily<true, true>(mesh, stoch).rates(idx, f);
            EXPECT_TRUE(std::isfinite(f[0].x) && std::isfinite(f[0].y) && std::isfinite(f[0].z)) << T << " " << idx;
        }
        // the cell without magnetisation moves only by the thermal torque
        DBL3 f[1];
        fm_cells::LLBFamily<false, false>(mesh).rates(1, f);
        EXPECT_EQ(f[0].norm(), 0.0);
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Two sublattices

// the two-sublattice LLB written out (H the same on both sublattices here)
void afm_llb_reference(const DBL3 (&M)[2], const DBL3 (&H)[2], const DBL2& Ms, const DBL2& alpha, const DBL2& alpha0,
                       const DBL2& grel, const DBL2& chi, const DBL2& me, bool upper, const DBL2& tau, double mu, DBL3 (&f)[2])
{
    const double Ms0_[2] = {Ms0, Ms0};
    const double a[2] = {alpha.x, alpha.y}, a0[2] = {alpha0.x, alpha0.y}, g[2] = {grel.x, grel.y}, c[2] = {chi.x, chi.y},
                 e[2] = {me.x, me.y};
    (void)Ms;
    const double m[2] = {M[0].norm() / Ms0, M[1].norm() / Ms0};
    const DBL3 mh[2] = {M[0] / M[0].norm(), M[1] / M[1].norm()};
    const double D = mh[0] * mh[1];
    const double kappa_[2] = {tau.x * 4.46618727273099 * Tc / mu, tau.y * 4.46618727273099 * Tc / mu};
    for (int i = 0; i < 2; i++) {
        const int j = 1 - i;
        const double kappa = kappa_[i];
        double ap, X;
        DBL3 Hl;
        if (upper) {
            ap = a[i];
            X = (c[j] / c[i] - e[j] / e[i] * D) * kappa + 1 / c[i];
            Hl = M[i] * (-X / (MU0 * Ms0_[i]));
        }
        else {
            ap = 2 * (a0[i] - a[i]);
            const double qi = 1 - (m[i] / e[i]) * (m[i] / e[i]), qj = 1 - (m[j] / e[j]) * (m[j] / e[j]);
            X = (c[j] / c[i] * qi - e[j] / e[i] * D * qj) * kappa + qi / c[i];
            Hl = M[i] * (X / (2 * MU0 * Ms0_[i]));
        }
        const double d = a[i] * a[i] + m[i] * m[i];
        f[i] = ((M[i] ^ H[i]) * (m[i] * m[i]) + (mh[i] ^ (M[i] ^ H[i])) * (m[i] * a[i])) * (-GAMMA * g[i] / d) +
               mh[i] * (GAMMA * g[i] * ap * Ms0_[i] * ((H[i] + Hl) * mh[i]));
    }
}

struct AFMLLBMesh : TestMesh {
    explicit AFMLLBMesh(double T) : TestMesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(3e5, 1e5, 2e5), true)
    {
        MeshParams& p = params_;
        p.T_Curie = Tc;
        p.base_temperature = T;
        set_param(p.Ms_AFM, DBL2(Ms0, Ms0));
        set_param(p.alpha_AFM, DBL2(0.1, 0.08));
        set_param(p.grel_AFM, DBL2(1.0, 1.2));
        set_param(p.susrel_AFM, DBL2(2e-3, 3e-3));
        set_param(p.tau_ij, DBL2(0.3, 0.4));
        set_param(p.atomic_moment_AFM, DBL2(2.0, 2.0));
        M2_[0] = DBL3(-2e5, -1.5e5, -1e5);
        Heff_[0] = DBL3(1e4, -3e4, 5e4);
        Heff2_[0] = DBL3(-2e4, 1e4, 3e4);
    }
};

TEST(AFMLLB, AtTcTheDeterministicFormTakesTheUpperBranchAndTheStochasticTheLower)
{
    AFMLLBMesh mesh(Tc);
    MeshParams& p = mesh.params_;
    // Ms_AFM with a temperature dependence: the lower branch reads it at Tc - 0.5 K
    p.Ms_AFM.set_t_scaling_array({0.0, 2 * Tc}, {1.0, 0.0}, {1.0, 0.0});
    p.Ms_AFM.current_value = p.Ms_AFM.get(Tc);
    const DBL3 M[2] = {mesh.M_[0], mesh.M2_[0]}, H[2] = {mesh.Heff_[0], mesh.Heff2_[0]};
    VEC<DBL3> zeros;
    zeros.assign(mesh.M_.h, mesh.rect, DBL3());
    const afm_cells::StochasticPair stoch = {cell_inputs::StochasticCells(zeros, zeros, mesh.M_),
                                             cell_inputs::StochasticCells(zeros, zeros, mesh.M_)};
    const afm_cells::StochasticPair none = {};

    DBL3 f[2], expected[2];
    // upper: me_i from the current values of Ms_AFM (at Tc, 1/2 of Ms0 with this dependence)
    afm_cells::LLBFamily<false, false>(mesh, none).rates(0, f);
    afm_llb_reference(M, H, DBL2(), p.alpha_AFM.get(Tc + 0.5), p.alpha_AFM.value_at_0K, p.grel_AFM.get(Tc + 0.5),
                      p.susrel_AFM.get(Tc + 0.5), p.Ms_AFM.current_value / Ms0, true, DBL2(0.3, 0.4), 2.0, expected);
    for (int i = 0; i < 2; i++) EXPECT_NEAR((f[i] - expected[i]).norm(), 0.0, 1e-12 * expected[i].norm());
    // the thermal-field arrays are zero: the stochastic form is the lower branch at Tc - 0.5 K
    afm_cells::LLBFamily<false, true>(mesh, stoch).rates(0, f);
    const DBL2 Ms_w = p.Ms_AFM.get(Tc - 0.5);
    afm_llb_reference(M, H, Ms_w, p.alpha_AFM.get(Tc - 0.5), p.alpha_AFM.value_at_0K, p.grel_AFM.get(Tc - 0.5),
                      p.susrel_AFM.get(Tc - 0.5), Ms_w / Ms0, false, DBL2(0.3, 0.4), 2.0, expected);
    for (int i = 0; i < 2; i++) EXPECT_NEAR((f[i] - expected[i]).norm(), 0.0, 1e-12 * expected[i].norm());
}

TEST(AFMLLB, ZeroEquilibriumMagnetisationAboveTcTakesTheRatioJustBelowTc)
{
    // a mean-field like dependence: Ms_AFM(T) = 0 from Tc on, with different slopes per sublattice
    AFMLLBMesh mesh(Tc + 20);
    MeshParams& p = mesh.params_;
    p.Ms_AFM.set_t_scaling_array({0.0, Tc / 2, Tc, 2 * Tc}, {1.0, 0.5, 0.0, 0.0}, {1.0, 0.3, 0.0, 0.0});
    p.Ms_AFM.current_value = p.Ms_AFM.get(Tc + 20);
    ASSERT_EQ(p.Ms_AFM.current_value.x, 0.0);
    const afm_cells::StochasticPair none = {};
    DBL3 f[2], expected[2];
    afm_cells::LLBFamily<false, false>(mesh, none).rates(0, f);
    const DBL3 M[2] = {mesh.M_[0], mesh.M2_[0]}, H[2] = {mesh.Heff_[0], mesh.Heff2_[0]};
    afm_llb_reference(M, H, DBL2(), p.alpha_AFM.current_value, p.alpha_AFM.value_at_0K, p.grel_AFM.current_value,
                      p.susrel_AFM.current_value, p.Ms_AFM.get(Tc - 0.5) / Ms0, true, DBL2(0.3, 0.4), 2.0, expected);
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(std::isfinite(f[i].norm()));
        EXPECT_NEAR((f[i] - expected[i]).norm(), 0.0, 1e-12 * expected[i].norm());
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spin transfer

// A mesh along x with a uniform current density J along x (E and conductivity on the same cells).
struct CurrentMesh : TestMesh {
    VEC<DBL3> E;
    VEC<double> elC;
    CurrentMesh(const SZ3& n, double J, bool afm = false) : TestMesh(n, DBL3(5e-9), DBL3(0, 0, Ms0), afm)
    {
        E.assign(M_.h, rect, DBL3(J / 1e6, 0, 0));
        elC.assign(M_.h, rect, 1e6);
        pE = &E;
        pelC = &elC;
    }
};

// With alpha = beta and no field the spin-transfer term is pure advection v = (u . grad) M: a
// periodic helix about z along the current turns rigidly at u sin(kh) / h (central differences).
TEST(SpinTransfer, HelixAlongTheCurrentTurnsAtTheAdvectionSpeed)
{
    const int N = 16;
    const double h = 5e-9, J = 1e12, P = 0.4, beta = 0.05;
    CurrentMesh mesh(SZ3(N, 1, 1), J);
    mesh.M_.set_pbc(1, 0, 0);
    const double k = 2 * M_PI / (N * h);
    for (int i = 0; i < N; i++) mesh.M_[i] = DBL3(std::cos(k * (i + 0.5) * h), std::sin(k * (i + 0.5) * h), 0) * Ms0;
    MeshParams& p = mesh.params_;
    set_param(p.Ms, Ms0);
    set_param(p.alpha, beta);
    set_param(p.beta, beta);
    set_param(p.P, P);
    const std::vector<DBL3> start(mesh.M_.get_vector());

    ODECommon ode;
    ode.SetODE(ODE_LLGSTT, EVAL_RK4);
    ode.SetdT(1e-12);
    DifferentialEquationFM eq(ode, mesh);
    for (int s = 0; s < 500; s++) ASSERT_TRUE(advance_time(ode));

    const double u = 5.795094e-05 * P * J / ((1 + beta * beta) * Ms0);
    const double omega = u * std::sin(k * h) / h;
    ASSERT_GT(omega * ode.time, 0.5);
    for (int i = 0; i < N; i++) {
        const DBL3 a = start[i] / Ms0, b = mesh.M_[i] / Ms0;
        const double angle = std::atan2((a ^ b).z, a * b);
        EXPECT_NEAR(angle, omega * ode.time, 1e-6) << i;
        EXPECT_NEAR(b.z, 0.0, 1e-12);
    }
}

TEST(SpinTransfer, UniformMagnetisationGetsNoTerm)
{
    CurrentMesh mesh(SZ3(4, 3, 2), 1e12);
    for (int idx = 0; idx < 24; idx++) {
        mesh.M_[idx] = DBL3(3e5, 4e5, 5e5);
        mesh.Heff_[idx] = DBL3(1e4, 0, -2e4);
    }
    DBL3 f[1], g[1];
    for (int idx = 0; idx < 24; idx++) {
        fm_cells::LLGFamily<true, false>(mesh).rates(idx, f);
        fm_cells::LLG(mesh).rates(idx, g);
        EXPECT_EQ(f[0], g[0]);
        fm_cells::LLBFamily<true, false>(mesh).rates(idx, f);
        fm_cells::LLBFamily<false, false>(mesh).rates(idx, g);
        EXPECT_EQ(f[0], g[0]);
    }
}

// a non-uniform state in a non-uniform field, with a current (or without: E empty)
void set_texture(TestMesh& mesh)
{
    const int n = static_cast<int>(mesh.M_.linear_size());
    for (int idx = 0; idx < n; idx++) {
        const double a = 0.37 * idx, b = 0.11 * idx;
        mesh.M_[idx] = DBL3(std::cos(a) * std::sin(b + 0.3), std::sin(a) * std::sin(b + 0.3), std::cos(b + 0.3)) * Ms0;
        mesh.Heff_[idx] = DBL3(1e4 * std::sin(0.2 * idx), 2e4, -1e4 * std::cos(0.3 * idx));
        if (mesh.pM2) {
            mesh.M2_[idx] = -mesh.M_[idx];
            mesh.Heff2_[idx] = DBL3(-2e4, 1e4 * std::cos(0.1 * idx), 3e4);
        }
    }
    mesh.params_.T_Curie = 700.0;
    mesh.params_.base_temperature = 300.0;
}

std::vector<DBL3> run_steps(int equation, bool afm, bool with_E, int threads)
{
    platform::fix_tick_ms(4242);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    CurrentMesh mesh(SZ3(32, 32, 1), 1e12, afm);
    if (!with_E) mesh.E.clear();
    set_texture(mesh);
    mesh.params_.base_temperature = 300.0;
    std::vector<DBL3> result;
    {
        ODECommon ode;
        ode.SetODE(equation, EVAL_RK4);
        ode.SetdT(1e-13);
        std::unique_ptr<DifferentialEquation> eq;
        if (afm) eq = std::make_unique<DifferentialEquationAFM>(ode, mesh);
        else eq = std::make_unique<DifferentialEquationFM>(ode, mesh);
        for (int s = 0; s < 5; s++) advance_time(ode);
        result = mesh.M_.get_vector();
        if (afm) result.insert(result.end(), mesh.M2_.get_vector().begin(), mesh.M2_.get_vector().end());
    }
    omp_set_num_threads(saved);
    platform::release_tick_ms();
    return result;
}

TEST(SpinTransfer, WithoutCurrentEveryFormIsThePlainEquationBitForBit)
{
    const int pairs[][2] = {{ODE_LLGSTT, ODE_LLG}, {ODE_LLBSTT, ODE_LLB}, {ODE_SLLGSTT, ODE_SLLG}, {ODE_SLLBSTT, ODE_SLLB}};
    for (bool afm : {false, true})
        for (const auto& pr : pairs) {
            const std::vector<DBL3> a = run_steps(pr[0], afm, false, 4), b = run_steps(pr[1], afm, false, 4);
            EXPECT_TRUE(a == b) << pr[0] << " afm " << afm;
        }
}

TEST(SpinTransfer, ResultsDoNotDependOnTheThreadCount)
{
    for (bool afm : {false, true})
        for (int equation : {ODE_LLGSTT, ODE_LLBSTT}) {
            const std::vector<DBL3> one = run_steps(equation, afm, true, 1), four = run_steps(equation, afm, true, 4);
            const std::vector<DBL3> plain = run_steps(equation == ODE_LLGSTT ? ODE_LLG : ODE_LLB, afm, true, 4);
            EXPECT_TRUE(one == four) << equation << " afm " << afm;
            // and the current does act
            EXPECT_FALSE(one == plain) << equation << " afm " << afm;
        }
}

}  // namespace
