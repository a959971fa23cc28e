// Steepest descent: the start step, the alternating Barzilai-Borwein lengths, the fallback of a
// relaxed state, skip cells, cells that cannot move, the second sublattice, relaxation of a
// macrospin, and of a film started in a random state (the steps bounded by the turn they make).

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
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
        // odd iteration: s.s / s.y, even: s.y / y.y (Cauchy-Schwarz makes the long one longer),
        // shortened where it would turn the fastest cell by more than the limit
        const double bb = it % 2 ? ode.sd_dM_dM / ode.sd_dM_dG : ode.sd_dM_dG / ode.sd_dG_dG;
        EXPECT_DOUBLE_EQ(ode.dT, std::min(bb, ODECommon::SD_TURN_LIMIT / ode.sd_turn_rate)) << it;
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
        EXPECT_DOUBLE_EQ(ode.dT, std::min({first, second, ODECommon::SD_TURN_LIMIT / ode.sd_turn_rate})) << it;
        second_shorter |= second < first;
    }
    EXPECT_TRUE(second_shorter);
}

// The turn rate in single precision, as the GPU forms it, for the descent vectors of fine cells
// (Ms |H| up to 1e20 A^2/m^2 and beyond, whose squares leave the float range): finite, and the
// double value to float rounding; a state at rest turns at 0.
TEST(SDTurnRate, SinglePrecisionHoldsTheDescentVectorsOfFineCells)
{
    const float Ms = 8e5f, grel = 1.0f;
    for (double H : {1e5, 1e9, 1e11, 1e14}) {
        const DBL3 M = DBL3(0.6, 0.0, 0.8) * 8e5, Heff = DBL3(0.3, -0.5, 0.1) * H;
        const DBL3 g = cellmath::sd_descent<double>(M, Heff, 8e5);
        const double expected = cellmath::sd_turn_rate<double>(g, 8e5, 1.0);
        const float rate = cellmath::sd_turn_rate<float>(FLT3(g), Ms, grel);
        ASSERT_TRUE(std::isfinite(rate)) << "H " << H;
        EXPECT_NEAR(rate, expected, 1e-6 * expected) << "H " << H;
    }
    EXPECT_EQ(cellmath::sd_turn_rate<float>(FLT3(), Ms, grel), 0.0f);
}

// A vector whose components all lie below 2^-128 in float (2^-1024 in double), subnormal numbers
// whose scale to the unit range is beyond the type's range, has the length 0 of its unscaled
// squares, not a number; from there up its length (|(a, -a, 0)| = sqrt(2) a, to the precision a
// subnormal number holds).
TEST(SDTurnRate, TheLengthOfATinyVectorIsZeroOrItsLength)
{
    const float f_edge = std::ldexp(1.0f, -128);
    for (float a : {std::ldexp(1.0f, -140), std::ldexp(1.0f, -129), std::nextafter(f_edge, 0.0f)}) {
        EXPECT_EQ(cellmath::scaled_norm<float>(FLT3(a, -a, 0.5f * a)), 0.0f) << a;
    }
    for (float a : {f_edge, FLT_MIN, 1e-30f}) {
        EXPECT_NEAR(cellmath::scaled_norm<float>(FLT3(a, -a, 0.0f)), std::sqrt(2.0f) * a, 1e-6f * a) << a;
    }
    const double d_edge = std::ldexp(1.0, -1024);
    for (double a : {std::ldexp(1.0, -1070), std::nextafter(d_edge, 0.0)}) {
        EXPECT_EQ(cellmath::scaled_norm<double>(DBL3(a, 0.0, -a)), 0.0) << a;
    }
    for (double a : {d_edge, DBL_MIN}) {
        EXPECT_NEAR(cellmath::scaled_norm<double>(DBL3(a, -a, 0.0)), std::sqrt(2.0) * a, 1e-14 * a) << a;
    }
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

// A film with exchange and an applied field along x, its field and energy computed here from M
// (exchange between face neighbours, free boundaries): E = sum over pairs of A V |m_i - m_j|^2 / h^2
// minus sum over cells of mu0 Ms V m.Ha, and H = -dE/dM / (mu0 V).
struct ExchangeFilm {
    static constexpr double A = 1.3e-11, h = 5e-9, Ha = 1e4;
    TestMesh mesh;
    SZ3 n;

    explicit ExchangeFilm(const SZ3& n_) : mesh(n_, DBL3(h), DBL3(0, 0, Ms0)), n(n_)
    {
        std::mt19937 random(7);
        std::normal_distribution<double> normal;
        for (int idx = 0; idx < static_cast<int>(n.dim()); idx++) {
            const DBL3 d(normal(random), normal(random), normal(random));
            mesh.M_[idx] = d * (Ms0 / d.norm());
        }
    }

    template <class Pair>
    void pairs(Pair pair) const
    {
        for (int k = 0; k < static_cast<int>(n.z); k++)
            for (int j = 0; j < static_cast<int>(n.y); j++)
                for (int i = 0; i < static_cast<int>(n.x); i++) {
                    const int idx = i + static_cast<int>(n.x) * (j + static_cast<int>(n.y) * k);
                    if (i + 1 < static_cast<int>(n.x)) pair(idx, idx + 1);
                    if (j + 1 < static_cast<int>(n.y)) pair(idx, idx + static_cast<int>(n.x));
                    if (k + 1 < static_cast<int>(n.z)) pair(idx, idx + static_cast<int>(n.x * n.y));
                }
    }

    void update_field()
    {
        mesh.Heff_.set(DBL3(Ha, 0, 0));
        const double c = 2 * A / (MU0 * Ms0 * h * h);
        pairs([&](int a, int b) {
            const DBL3 d = (mesh.M_[b] - mesh.M_[a]) * (c / Ms0);
            mesh.Heff_[a] += d;
            mesh.Heff_[b] -= d;
        });
    }

    // energy per volume of one cell (J/m^3)
    double energy() const
    {
        double e = 0.0;
        pairs([&](int a, int b) {
            const DBL3 d = (mesh.M_[a] - mesh.M_[b]) / Ms0;
            e += A * (d * d) / (h * h);
        });
        for (int idx = 0; idx < static_cast<int>(n.dim()); idx++) e -= MU0 * (mesh.M_[idx] * DBL3(Ha, 0, 0));
        return e;
    }

    // the largest |m x H| / Ms of a cell: what the solver's mxh measures
    double torque() const
    {
        double t = 0.0;
        for (int idx = 0; idx < static_cast<int>(n.dim()); idx++)
            t = std::max(t, ((mesh.M_[idx] / Ms0) ^ mesh.Heff_[idx]).norm() / Ms0);
        return t;
    }
};

// From a random state the descent relaxes the film into the field: the largest torque falls below
// 1e-6 within a bounded number of iterations, the energy falls (sampled every 25 iterations, the
// Barzilai-Borwein steps not being monotone from one iteration to the next) to that of the uniform
// state along the field, and no step turns a cell by more than the bound allows: the Cayley step
// turns by 2 atan(dT rate / 2), at most 2 atan(SD_TURN_LIMIT / 2). Without that bound the steps
// grow orders of magnitude too long on the random state and the torque never falls.
TEST_F(SD, RandomFilmRelaxesWithinABoundedNumberOfIterations)
{
    ExchangeFilm film(SZ3(20, 10, 2));
    DifferentialEquationFM eq(ode, film.mesh);
    const int cells = static_cast<int>(film.n.dim());
    const double largest_turn = 2 * std::atan(ODECommon::SD_TURN_LIMIT / 2);
    film.update_field();
    const double start = film.energy();
    double sampled = start, turned = 0.0;
    int iteration = 0;
    for (; iteration < 1000 && film.torque() > 1e-6; iteration++) {
        const std::vector<DBL3> before(film.mesh.M_.get_vector());
        ASSERT_TRUE(advance_time(ode));
        for (int idx = 0; idx < cells; idx++) turned = std::max(turned, angle(before[idx], film.mesh.M_[idx]));
        film.update_field();
        if (iteration % 25 == 24) {
            EXPECT_LT(film.energy(), sampled) << "at iteration " << iteration;
            sampled = film.energy();
        }
    }
    EXPECT_LT(iteration, 600);
    EXPECT_LE(film.torque(), 1e-6);
    EXPECT_LE(turned, largest_turn * (1 + 1e-9));
    // every cell along the field: the exchange energy is 0 and the Zeeman one -mu0 Ms Ha
    EXPECT_NEAR(film.energy(), -MU0 * Ms0 * ExchangeFilm::Ha * cells, 1e-6 * std::fabs(start));
    // nothing said: the relaxation made progress
    EXPECT_EQ(ode.take_notice(), "");
}

// A relaxation that makes no progress says so once: a field that stays at right angles to the
// cells (it turns with them about x) keeps the torque from falling.
TEST_F(SD, RelaxationWithoutProgressSaysSoOnce)
{
    TestMesh mesh(SZ3(2, 1, 1), DBL3(5e-9), DBL3(0, 0, Ms0));
    DifferentialEquationFM eq(ode, mesh);
    int told = 0;
    for (int it = 0; it < 2 * ODECommon::SD_STALL_ITERATIONS + 10; it++) {
        for (int idx = 0; idx < 2; idx++) mesh.Heff_[idx] = (DBL3(1, 0, 0) ^ mesh.M_[idx]) * (1e5 / Ms0);
        ASSERT_TRUE(advance_time(ode));
        const std::string notice = ode.take_notice();
        if (!notice.empty()) {
            told++;
            EXPECT_NE(notice.find("no progress"), std::string::npos) << notice;
            EXPECT_GE(it, ODECommon::SD_STALL_ITERATIONS);
        }
    }
    EXPECT_EQ(told, 1);
}

}  // namespace
