// Steepest descent: the start step, the alternating Barzilai-Borwein lengths, the fallback of a
// relaxed state, skip cells, cells that cannot move, the second sublattice, and relaxation of a
// macrospin.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solvers/solver_constants.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/solver_test_mesh.h"

namespace {


double angle(const DBL3& a, const DBL3& b) { return std::atan2((a ^ b).norm(), a * b); }

// cells tilted by different angles from a field along z
void tilt(TestMesh& mesh)
{
    const int n = static_cast<int>(mesh.M_.linear_size());
    for (int idx = 0; idx < n; idx++) {
        const double t = 0.2 + 0.1 * idx;
        mesh.M_[idx] = DBL3(std::sin(t), 0, std::cos(t)) * Ms0;
        mesh.Heff_[idx] = DBL3(0, 0, 1e5 * (1 + 0.3 * idx));
        if (mesh.pM2) {
            mesh.M2_[idx] = DBL3(0, std::sin(0.5 * t), -std::cos(0.5 * t)) * Ms0;
            mesh.Heff2_[idx] = DBL3(2e4 * idx, 0, -3e5);
        }
    }
}

struct SD : ::testing::Test {
    ODECommon ode;
    void SetUp() override { ode.SetODE(ODE_LLG, EVAL_SD); }
};

TEST_F(SD, FirstIterationRotatesByTheSmallestStepTowardsTheField)
{
    TestMesh mesh(SZ3(4, 1, 1), DBL3(5e-9), DBL3());
    tilt(mesh);
    set_param(mesh.params_.grel, 1.7);
    DifferentialEquationFM eq(ode, mesh);
    const std::vector<DBL3> start(mesh.M_.get_vector());
    ASSERT_TRUE(advance_time(ode));
    EXPECT_EQ(ode.time, ode.dT_min);
    EXPECT_EQ(ode.sd_dM_dM + ode.sd_dG_dG + ode.sd_dM_dG, 0.0);
    for (int idx = 0; idx < 4; idx++) {
        // the Cayley step turns by 2 atan(tau |m x H| / 4) within the plane of m and H, towards H
        const double tau = ode.dT_min * GAMMA * 1.7;
        const double expected = 2 * std::atan(tau * ((start[idx] / Ms0) ^ mesh.Heff_[idx]).norm() / 4);
        EXPECT_NEAR(angle(start[idx], mesh.M_[idx]), expected, 1e-12);
        EXPECT_LT(angle(mesh.M_[idx], mesh.Heff_[idx]), angle(start[idx], mesh.Heff_[idx]));
        EXPECT_NEAR(mesh.M_[idx].norm(), Ms0, 1e-9);
        EXPECT_NEAR(mesh.M_[idx].y, 0.0, 1e-9);
    }
}

TEST_F(SD, LongAndShortBarzilaiBorweinStepsAlternate)
{
    TestMesh mesh(SZ3(4, 1, 1), DBL3(5e-9), DBL3());
    tilt(mesh);
    DifferentialEquationFM eq(ode, mesh);
    ASSERT_TRUE(advance_time(ode));
    for (int it = 1; it < 6; it++) {
        ASSERT_EQ(ode.iteration, it);
        ASSERT_TRUE(advance_time(ode));
        ASSERT_GT(ode.sd_dM_dG, 0.0);
        // odd iteration: s.s / s.y, even: s.y / y.y (Cauchy-Schwarz makes the long one longer)
        const double expected = it % 2 ? ode.sd_dM_dM / ode.sd_dM_dG : ode.sd_dM_dG / ode.sd_dG_dG;
        EXPECT_DOUBLE_EQ(ode.dT, expected) << it;
        EXPECT_EQ(ode.sd_fallback_count, 0);
    }
}

TEST_F(SD, RelaxedStateFallsBackToGrowingMultiplesOfTheSmallestStep)
{
    ASSERT_FALSE(ode.SetAdaptiveTimeStepCtrl(1e-4, 2, 1e-13, 3.5e-13));
    TestMesh mesh(SZ3(3, 1, 1), DBL3(5e-9), DBL3(0, 0, Ms0));
    for (int idx = 0; idx < 3; idx++) mesh.Heff_[idx] = DBL3(0, 0, 1e5);
    DifferentialEquationFM eq(ode, mesh);
    const double expected[] = {1e-13, 1e-13, 2e-13, 3e-13, 3.5e-13, 3.5e-13};
    for (double dT : expected) {
        const double t = ode.time;
        ASSERT_TRUE(advance_time(ode));
        EXPECT_DOUBLE_EQ(ode.time - t, dT);
    }
    // a new stage starts over from the smallest step
    ode.BeginStage();
    const double t = ode.time;
    ASSERT_TRUE(advance_time(ode));
    EXPECT_DOUBLE_EQ(ode.time - t, 1e-13);
}

// A state at rest in its field whose field then turns: the short Barzilai-Borwein step s.y / y.y
// is 0 (M did not move over the last step, s = 0). A step of no length moves nothing, and its
// rate reads 0: the run goes on, and the next step falls back to the smallest step.
TEST_F(SD, StepOfNoLengthReadsAsNoMotion)
{
    TestMesh mesh(SZ3(3, 1, 1), DBL3(5e-9), DBL3(0, 0, Ms0));
    mesh.Heff_.set(DBL3(0, 0, 1e5));
    DifferentialEquationFM eq(ode, mesh);
    for (int s = 0; s < 2; s++) ASSERT_TRUE(advance_time(ode));
    mesh.Heff_.set(DBL3(3e4, 0, 1e5));
    ode.Get_dmdt();
    ASSERT_TRUE(advance_time(ode));
    EXPECT_EQ(ode.dT, 0.0);
    EXPECT_EQ(ode.dmdt, 0.0);
    EXPECT_EQ(mesh.M_[1], DBL3(0, 0, Ms0));
    ASSERT_TRUE(advance_time(ode));
    EXPECT_EQ(ode.dT, ode.dT_min);
    EXPECT_GT(mesh.M_[1].x, 0.0);
}

TEST_F(SD, SkipCellsAreOnlyRescaledAndCellsWithoutGyromagneticRatioStay)
{
    TestMesh mesh(SZ3(3, 1, 1), DBL3(5e-9), DBL3());
    tilt(mesh);
    mesh.set_skip(1);
    mesh.M_[1] = mesh.M_[1] * 0.5;
    const std::vector<DBL3> start(mesh.M_.get_vector());
    DifferentialEquationFM eq(ode, mesh);
    for (int it = 0; it < 5; it++) ASSERT_TRUE(advance_time(ode));
    EXPECT_NEAR(angle(mesh.M_[1], start[1]), 0.0, 1e-15);
    EXPECT_NEAR(mesh.M_[1].norm(), Ms0, 1e-9);
    EXPECT_GT(angle(mesh.M_[0], start[0]), 1e-6);

    // grel = 0: nothing moves and the monitors read 0
    ODECommon ode0;
    ode0.SetODE(ODE_LLG, EVAL_SD);
    TestMesh still(SZ3(3, 1, 1), DBL3(5e-9), DBL3());
    tilt(still);
    set_param(still.params_.grel, 0.0);
    const std::vector<DBL3> start0(still.M_.get_vector());
    DifferentialEquationFM eq0(ode0, still);
    for (int it = 0; it < 4; it++) {
        ode0.Get_mxh();
        ASSERT_TRUE(advance_time(ode0));
    }
    for (int idx = 0; idx < 3; idx++) EXPECT_NEAR(angle(still.M_[idx], start0[idx]), 0.0, 1e-15);
    EXPECT_EQ(ode0.mxh, 0.0);
}

TEST_F(SD, SecondSublatticeHasItsOwnSumsAndCanShortenTheStep)
{
    TestMesh mesh(SZ3(4, 1, 1), DBL3(5e-9), DBL3(), true);
    tilt(mesh);
    DifferentialEquationAFM eq(ode, mesh);
    ASSERT_TRUE(advance_time(ode));
    bool second_shorter = false;
    for (int it = 1; it < 6; it++) {
        ASSERT_TRUE(advance_time(ode));
        ASSERT_GT(ode.sd_dM2_dM2, 0.0);
        const bool odd = it % 2;
        const double first = odd ? ode.sd_dM_dM / ode.sd_dM_dG : ode.sd_dM_dG / ode.sd_dG_dG;
        const double second = odd ? ode.sd_dM2_dM2 / ode.sd_dM2_dG2 : ode.sd_dM2_dG2 / ode.sd_dG2_dG2;
        EXPECT_DOUBLE_EQ(ode.dT, std::min(first, second)) << it;
        second_shorter |= second < first;
    }
    EXPECT_TRUE(second_shorter);
}

TEST_F(SD, MacrospinRelaxesIntoTheField)
{
    TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(std::sin(2.5), 0.3, std::cos(2.5)) * Ms0);
    mesh.Heff_[0] = DBL3(1e4, -2e4, 8e4);
    DifferentialEquationFM eq(ode, mesh);
    double mxh = 1.0;
    for (int it = 0; it < 2000 && !(mxh < 1e-10); it++) {
        ASSERT_TRUE(advance_time(ode));
        mxh = ode.Get_mxh();
    }
    EXPECT_LT(mxh, 1e-10);
    EXPECT_NEAR(angle(mesh.M_[0], mesh.Heff_[0]), 0.0, 1e-8);
}

}  // namespace
