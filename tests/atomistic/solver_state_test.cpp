// The atomistic solver's state and the equation object's housekeeping: equation selection,
// loading, memory per method and equation, configuration messages, the thermal field, steepest
// descent, and a ferromagnetic mesh on the same clock.

#include <algorithm>
#include <cmath>

#include "atom_solver_support.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/solver_test_mesh.h"

using namespace atomtest;

TEST_F(AtomSolverTest, EquationSelectionAndLoading)
{
    struct Case {
        int id, stored;
        ODERightHandSide rhs;
        bool sa;
    };
    const Case cases[] = {
        {ODE_LLG, ODE_LLG, ODERightHandSide::LLG, false},         {ODE_LLGSTT, ODE_LLGSTT, ODERightHandSide::LLG, false},
        {ODE_SLLG, ODE_SLLG, ODERightHandSide::SLLG, false},      {ODE_SLLGSTT, ODE_SLLGSTT, ODERightHandSide::SLLG, false},
        {ODE_LLG_SA, ODE_LLG_SA, ODERightHandSide::LLG, true},    {ODE_SLLG_SA, ODE_SLLG_SA, ODERightHandSide::SLLG, true},
        {ODE_LLGSTATIC, ODE_LLGSTATIC, ODERightHandSide::LLGStatic, false},
        {ODE_LLB, ODE_LLG, ODERightHandSide::LLG, false},         {ODE_SLLB_SA, ODE_LLG, ODERightHandSide::LLG, false},
        {99, ODE_LLG, ODERightHandSide::LLG, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(atom->SetODE(c.id, EVAL_RK4, true).error_code, 0);
        EXPECT_EQ(atom->setODE, c.stored);
        EXPECT_EQ(atom->equation, c.rhs);
        EXPECT_EQ(atom->is_SA_type, c.sa);
        EXPECT_TRUE(atom->renormalize);
    }
    // an unknown method is refused; the equation is selected all the same
    EXPECT_EQ(atom->SetODE(ODE_SLLG, 42, true).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(atom->equation, ODERightHandSide::SLLG);

    // without atomistic meshes the maxima change nothing and there are no descent sums
    ode.mxh = 0.25;
    ode.dmdt = 0.5;
    ode.lte = 1e-6;
    atom->Update_mxh_Max();
    atom->Update_dmdt_Max();
    atom->Update_lte_Max();
    EXPECT_EQ(ode.mxh, 0.25);
    EXPECT_EQ(ode.dmdt, 0.5);
    EXPECT_EQ(ode.lte, 1e-6);
    ODECommon_Base::SDSums sums;
    EXPECT_FALSE(atom->GetSDSums(sums));
    EXPECT_FALSE(atom->uses_thermal_field());

    // loading keeps the loaded step values and reselects the loaded equation
    ode.dT = 7e-14;
    ode.dT_min = 2e-15;
    ode.dT_max = 4e-12;
    ode.err_high_fail = 3e-5;
    atom->setODE = ODE_LLB;
    atom->after_load();
    EXPECT_EQ(atom->setODE, ODE_LLG);
    EXPECT_EQ(ode.dT, 7e-14);
    EXPECT_EQ(ode.dT_min, 2e-15);
    EXPECT_EQ(ode.dT_max, 4e-12);
    EXPECT_EQ(ode.err_high_fail, 3e-5);
}

TEST_F(AtomSolverTest, MemoryFollowsMethodAndEquation)
{
    Atom_DifferentialEquationCubic& eq = add_mesh(SZ3(4, 2, 1), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 0, 1e5));
    auto stages = [&]() {
        int k = 0;
        while (k < ODE_STAGE_ARRAYS && eq.eval[k].linear_size() == 8) k++;
        for (int j = k; j < ODE_STAGE_ARRAYS; j++) EXPECT_EQ(eq.eval[j].linear_size(), 0u) << j;
        return k;
    };
    select(ODE_LLG, EVAL_RKF56);
    EXPECT_EQ(stages(), 7);
    select(ODE_LLG, EVAL_RK23);
    EXPECT_EQ(stages(), 3);
    select(ODE_LLG, EVAL_EULER);
    EXPECT_EQ(stages(), 0);
    EXPECT_EQ(eq.M1_saved.linear_size(), 8u);
    EXPECT_EQ(eq.H_Thermal.linear_size(), 0u);
    select(ODE_SLLG, EVAL_RK4);
    EXPECT_EQ(eq.H_Thermal.linear_size(), 8u);
    select(ODE_LLG, EVAL_RK4);
    EXPECT_EQ(eq.H_Thermal.linear_size(), 0u);

    // after a step and a reallocation dM/dt is the motion since the reallocation: none
    ASSERT_TRUE(step());
    EXPECT_GT(eq.dMdt(0).norm(), 0.0);
    EXPECT_NEAR((eq.dMdt(0) - (meshes[0]->M1[0] - eq.M1_saved[0]) / ode.dT_last).norm(), 0.0, 1e-6 * eq.dMdt(0).norm());
    ASSERT_EQ(eq.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
    EXPECT_EQ(eq.dMdt(0), DBL3());

    // the magnetisation message renormalises to the local mu_s, leaving zero lengths alone
    meshes[0]->M1[0] = DBL3(0, 3, 4);
    meshes[0]->M1[1] = DBL3();
    ASSERT_EQ(eq.UpdateConfiguration(CONFIGCHANGE_MAGNETISATION).error_code, 0);
    EXPECT_NEAR((meshes[0]->M1[0] - DBL3(0, 1.2, 1.6)).norm(), 0.0, 1e-15);
    EXPECT_EQ(meshes[0]->M1[1], DBL3());

    // deleting the mesh that holds the moving-mesh trigger switches moving mesh off
    meshes[0]->SetMoveMeshTrigger(true);
    ode.moving_mesh = true;
    ASSERT_EQ(atom->UpdateConfiguration(CONFIGCHANGE_MESHADDED).error_code, 0);
    EXPECT_TRUE(ode.moving_mesh);
    equations.clear();
    EXPECT_FALSE(ode.moving_mesh);
    EXPECT_TRUE(atom->equations.empty());
}

// LLG-STT is LLG and sLLG-STT sLLG bit for bit; sLLG at 0 K is LLG.
TEST_F(AtomSolverTest, EquivalentEquationsGiveTheSameMoments)
{
    auto run = [&](int equation, double T, uint32_t seed) {
        equations.clear();
        meshes.clear();
        Atom_DifferentialEquationCubic& eq = add_mesh(SZ3(4, 4, 2), 0.3e-9, DBL3(1, 0.5, 0.2), DBL3(1e5, -2e5, 3e5), 2.0, 0.1);
        meshes[0]->base_temperature = T;
        select(equation, EVAL_RK4);
        ode.Reset();
        eq.thread_seeds = NormalDeviates(seed);
        for (int k = 0; k < 5; k++) EXPECT_TRUE(step());
        return meshes[0]->M1;
    };
    EXPECT_TRUE(bitwise_equal(run(ODE_LLG, 0, 1), run(ODE_LLGSTT, 0, 1)));
    EXPECT_TRUE(bitwise_equal(run(ODE_SLLG, 300, 5), run(ODE_SLLGSTT, 300, 5)));
    EXPECT_FALSE(bitwise_equal(run(ODE_SLLG, 300, 5), run(ODE_LLG, 300, 5)));
    EXPECT_TRUE(bitwise_equal(run(ODE_LLG, 0, 1), run(ODE_SLLG, 0, 1)));
}

// The thermal field: per component mean 0 and variance 2 kB T / (grel0 mu0 muB gamma mu_s dT),
// components uncorrelated; a cell with mu_s = 0 gets none.
TEST_F(AtomSolverTest, ThermalFieldStatistics)
{
    const double T = 300, mu = 1.5, dT = 2e-14;
    Atom_DifferentialEquationCubic& eq = add_mesh(SZ3(64, 32, 16), 0.3e-9, DBL3(0, 0, 1), DBL3());
    meshes[0]->base_temperature = T;
    meshes[0]->mu_s.set_value(mu);
    select(ODE_SLLG, EVAL_EULER);
    ode.dT = dT;
    ASSERT_TRUE(step());
    const double variance = 2 * KB * T / (1.0 * 1.256637061435916e-06 * MUB * GAMMA * mu * dT);
    const int n = static_cast<int>(eq.H_Thermal.linear_size());
    DBL3 mean, var;
    double xy = 0, yz = 0, zx = 0;
    for (int i = 0; i < n; i++) {
        const DBL3 v = eq.H_Thermal[i];
        mean += v;
        var += DBL3(v.x * v.x, v.y * v.y, v.z * v.z);
        xy += v.x * v.y;
        yz += v.y * v.z;
        zx += v.z * v.x;
    }
    mean = mean / n;
    var = var / n;
    // The draws are seeded from the clock. Each mean is normal with standard error
    // sigma / sqrt(n), each n var / variance chi-square on n = 32,768 degrees of freedom (relative
    // spread sqrt(2 / n) = 0.78 %), each product sum normal with spread variance / sqrt(n): at 6
    // of those spreads a mean leaves its bound with a chance of 2.0e-9, a variance with 2.2e-9
    // and a product (8.5 of its own spreads) with 2e-17; over the nine a false alarm has a chance
    // of 1.3e-8 per run. A wrong mu_s, grel, step or factor of 2 is far outside the 4.7 %.
    const double sigma = std::sqrt(variance), mean_tol = 6 * sigma / std::sqrt(n), var_tol = 6 * std::sqrt(2.0 / n);
    for (double m : {mean.x, mean.y, mean.z}) EXPECT_NEAR(m, 0.0, mean_tol);
    for (double v : {var.x, var.y, var.z}) EXPECT_NEAR(v / variance, 1.0, var_tol);
    for (double c : {xy, yz, zx}) EXPECT_NEAR(c / n / variance, 0.0, var_tol);

    meshes[0]->mu_s.set_value(0.0);
    ASSERT_TRUE(step());
    EXPECT_EQ(eq.H_Thermal[0], DBL3());
}

// Linked, a new field at every step for dT; unlinked, every mesh redraws at the first step whose
// time has reached time_stoch + dTstoch, for the elapsed time.
TEST_F(AtomSolverTest, ThermalFieldTiming)
{
    Atom_DifferentialEquationCubic& a = add_mesh(SZ3(16, 16, 16), 0.3e-9, DBL3(0, 0, 1), DBL3());
    Atom_DifferentialEquationCubic& b = add_mesh(SZ3(16, 16, 16), 0.3e-9, DBL3(0, 0, 1), DBL3());
    for (auto& m : meshes) m->base_temperature = 300;
    select(ODE_SLLG, EVAL_EULER);
    ode.Reset();
    ode.dT = 3e-14;
    auto rms = [](const VEC<DBL3>& v) {
        double s = 0;
        for (size_t i = 0; i < v.linear_size(); i++) s += v[i] * v[i];
        return std::sqrt(s / (3.0 * v.linear_size()));
    };
    const double sigma_per_root_s = std::sqrt(2 * KB * 300 / (1.256637061435916e-06 * MUB * GAMMA * 2.0));
    // The draws are seeded from the clock. The rms of N = 3 16^3 normal deviates has a relative
    // standard error of 1/sqrt(2N) = 0.64 %: six of them (3.8 %) are passed with a chance of
    // 2.0e-9, 5.9e-9 for the three draws checked. A redraw scaled by dTstoch (1e-13) instead of
    // the 1.2e-13 it was held is 9.5 % off.
    const double rms_tol = 6.0 / std::sqrt(2.0 * 3.0 * 16 * 16 * 16);
    ASSERT_TRUE(step());
    VEC<DBL3> last = a.H_Thermal;
    EXPECT_NEAR(rms(a.H_Thermal) / (sigma_per_root_s / std::sqrt(3e-14)), 1.0, rms_tol);
    ASSERT_TRUE(step());
    EXPECT_NE(a.H_Thermal[0], last[0]);

    ode.SetdTstoch(1e-13);
    const double t0 = ode.time;
    std::vector<double> redrawn;
    double last_draw = t0;
    for (int k = 0; k < 10; k++) {
        const VEC<DBL3> before_a = a.H_Thermal, before_b = b.H_Thermal;
        const double t = ode.time;
        ASSERT_TRUE(step());
        const bool ra = a.H_Thermal[0] != before_a[0], rb = b.H_Thermal[0] != before_b[0];
        EXPECT_EQ(ra, rb) << "step at " << t;
        if (ra) {
            redrawn.push_back(t);
            EXPECT_NEAR(rms(a.H_Thermal) / (sigma_per_root_s / std::sqrt(t - last_draw)), 1.0, rms_tol);
            last_draw = t;
        }
    }
    // dT 3e-14, dTstoch 1e-13: the step at t0 + 1.2e-13, then the one at t0 + 2.4e-13
    ASSERT_EQ(redrawn.size(), 2u);
    EXPECT_NEAR(redrawn[0] - t0, 1.2e-13, 1e-20);
    EXPECT_NEAR(redrawn[1] - t0, 2.4e-13, 1e-20);
}

// Steepest descent: the two Barzilai-Borwein quotients alternate (within the bound of the turn
// a step makes); at rest the step grows from
// dT_min by dT_min per iteration up to dT_max; a moment turns into its field.
TEST_F(AtomSolverTest, SteepestDescent)
{
    add_mesh(SZ3(2, 1, 1), 0.3e-9, DBL3(1, 0, 0.2), DBL3(0, 0, 1e6), 2.0, 0.1);
    select(ODE_LLGSTATIC, EVAL_SD);
    ode.Reset();
    ASSERT_TRUE(step());
    EXPECT_EQ(ode.dT, ode.dT_min);
    for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(step());
        const bool odd = (ode.iteration - 1) % 2 != 0;
        const double q = odd ? atom->bb_ss / atom->bb_sy : atom->bb_sy / atom->bb_yy;
        // (shortened where it would turn the fastest moment by more than the limit)
        EXPECT_DOUBLE_EQ(ode.dT, std::min(q, ODECommon::SD_TURN_LIMIT / atom->bb_turn_rate));
    }
    for (int k = 0; k < 300 && !(ode.Get_mxh() < 1e-10); k++) ASSERT_TRUE(step());
    ASSERT_TRUE(step());
    EXPECT_LT(ode.mxh, 1e-10);
    EXPECT_NEAR((meshes[0]->M1[0] - DBL3(0, 0, 2)).norm(), 0.0, 1e-9);
    EXPECT_NEAR(meshes[0]->M1[0].norm(), 2.0, 1e-12);

    // at rest every sum is 0: the fallback steps
    const double dT_min = ode.dT_min;
    equations.clear();
    meshes.clear();
    add_mesh(SZ3(1, 1, 1), 0.3e-9, DBL3(0, 0, 1), DBL3(0, 0, 1e6));
    select(ODE_LLGSTATIC, EVAL_SD);
    ode.Reset();
    ASSERT_TRUE(step());
    for (int k = 1; k <= 3; k++) {
        ASSERT_TRUE(step());
        EXPECT_DOUBLE_EQ(ode.dT, std::min(k * dT_min, ode.dT_max));
    }
}

// A ferromagnetic and an atomistic mesh on one clock: the monitors and the error are the larger
// of the two; with steepest descent the smaller step quotient wins, and the turn bound holds for
// the fastest cell of either.
TEST_F(AtomSolverTest, MixedWithAFerromagneticMesh)
{
    TestMesh fm(SZ3(2, 1, 1), DBL3(5e-9), DBL3(8e5, 0, 0));
    for (size_t i = 0; i < 2; i++) fm.Heff_[i] = DBL3(0, 0, 1e4);
    set_param(fm.params_.alpha, 0.1);
    DifferentialEquationFM fm_eq(ode, fm);
    Atom_DifferentialEquationCubic& eq = add_mesh(SZ3(2, 1, 1), 0.3e-9, DBL3(1, 0, 0), DBL3(0, 0, 1e6), 2.0, 0.1);
    select(ODE_LLG, EVAL_RKF45);
    ASSERT_EQ(fm_eq.UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code, 0);
    for (int k = 0; k < 3; k++) {
        ode.Get_mxh();
        ode.Get_dmdt();
        ASSERT_TRUE(step());
        EXPECT_EQ(ode.mxh, std::max(fm_eq.get_mxh(), eq.get_mxh()));
        EXPECT_EQ(ode.dmdt, std::max(fm_eq.get_dmdt(), eq.get_dmdt()));
        EXPECT_GT(eq.get_mxh(), fm_eq.get_mxh());
    }
    EXPECT_EQ(meshes[0]->M1.linear_size(), 2u);

    // steepest descent: each quotient from its own sums, the step the smaller one
    select(ODE_LLGSTATIC, EVAL_SD);
    ASSERT_EQ(fm_eq.UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code, 0);
    ode.Reset();
    ASSERT_TRUE(step());
    for (int k = 0; k < 4; k++) {
        ASSERT_TRUE(step());
        const bool odd = (ode.iteration - 1) % 2 != 0;
        const double qa = odd ? atom->bb_ss / atom->bb_sy : atom->bb_sy / atom->bb_yy;
        const double qf = odd ? ode.sd_dM_dM / ode.sd_dM_dG : ode.sd_dM_dG / ode.sd_dG_dG;
        ASSERT_TRUE(std::isfinite(qa) && std::isfinite(qf));
        const double turn = std::max(atom->bb_turn_rate, ode.sd_turn_rate);
        EXPECT_DOUBLE_EQ(ode.dT, std::min({qa, qf, ODECommon::SD_TURN_LIMIT / turn}));
    }
}
