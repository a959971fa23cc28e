// The demagnetising speed-up in a run whose first trial is rejected: RK23 and RKDP54 judge a step
// at the evaluation that ends it, which is the due evaluation the speed-up stores; the trial's
// field must not stay among the fields it extrapolates from.

#include <cmath>
#include <vector>

#include "trajectory_support.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Modules.h"
#include "solvers/ODECommon.h"
#include "solvers/ODEDefs.h"
#include "ops_test_support.h"

using namespace opstest;

namespace {

// the time and the average direction of the cells after a step
struct Row {
    double t;
    DBL3 m;
};

// The rows of a random film of 16 x 16 cells of 0.5 nm, with exchange and demag, to 0.15 ps
// from a first step of 100 fs (far too large: the first trial is rejected for its error), with
// the speed-up at the level given.
// A film of atomistic moments instead (a simple cubic mesh of the same cells, its demag the
// atomistic long-range field) when atomistic.
// dTspeedup: the speed-up's own step (0: linked to the time step).
std::vector<Row> random_film_run(int method, int level, bool atomistic = false, double dTspeedup = 0.0)
{
    SuperMesh sm;
    const std::string name = atomistic ? "atoms" : "permalloy";
    const Rect film(DBL3(), DBL3(8e-9, 8e-9, 0.5e-9));
    if (atomistic) {
        EXPECT_FALSE(sm.AddMesh(name, MESHTYPE_ATOMCUBIC, film));
        EXPECT_FALSE(sm.DelMesh("permalloy"));
    }
    else EXPECT_FALSE(sm.SetMeshRect(name, film, nullptr));
    EXPECT_FALSE(sm[name]->SetMeshCellsize(DBL3(0.5e-9)));
    for (int id : {MOD_DEMAG, MOD_EXCHANGE}) {
        if (!sm[name]->IsModuleSet(id)) {
            EXPECT_FALSE(sm.AddModule(name, id));
        }
    }
    EXPECT_FALSE(sm.SetRandomMag(name, 1));
    EXPECT_FALSE(sm.SetODE(ODE_LLG, method));
    if (atomistic) {
        EXPECT_FALSE(sm.SetAtomisticODE(ODE_LLG, method));
    }
    sm.SetEvaluationSpeedup(level);
    if (dTspeedup > 0.0) sm.SetSpeedupTimeStep(dTspeedup);
    EXPECT_FALSE(sm.InitializeAllModules());
    sm.SetTimeStep(100e-15);
    const VEC_VC<DBL3>& M = atomistic ? dynamic_cast<Atom_Mesh_Cubic*>(sm[name])->M1 : dynamic_cast<Mesh*>(sm[name])->M;
    std::vector<Row> rows;
    while (sm.GetTime() < 0.15e-12 && rows.size() < 1000) {
        sm.AdvanceTime();
        if (sm.GetStepError()) {
            const std::vector<std::string>& texts = sm.GetStepError().context_texts;
            ADD_FAILURE() << "stopped at " << sm.GetTime() << " s: " << (texts.empty() ? std::string() : texts.back());
            break;
        }
        DBL3 sum;
        for (std::size_t i = 0; i < M.linear_size(); i++) sum += M[i] / M[i].norm();
        rows.push_back({sm.GetTime(), sum / (double)M.linear_size()});
    }
    return rows;
}

// the value of the rows at time t, quadratic through the three rows nearest it
DBL3 at_time(const std::vector<Row>& rows, double t) { return quadratic_at(rows, t, &Row::m); }

}  // namespace

// Quadratic extrapolation (level 3) follows the run without the speed-up: at the end of that run
// the average directions lie within the speed-up's own error, 3e-8 for RK23 (steps of about
// 2 fs) and 7e-7 for RKDP54 (7 fs); with the trial's field kept they lay 6e-6 and 4e-5 apart.
TEST_F(RealOpsTest, SpeedupAfterARejectedFirstTrialFollowsTheRunWithoutIt)
{
    const struct {
        const char* name;
        int method;
        double limit;
    } cases[] = {{"RK23", EVAL_RK23, 5e-7}, {"RKDP54", EVAL_RKDP54, 5e-6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Row> without = random_film_run(c.method, 0), with = random_film_run(c.method, 3);
        ASSERT_GE(with.size(), 3u);
        const Row& end = without.back();
        EXPECT_LT((at_time(with, end.t) - end.m).norm(), c.limit);
    }
}

// The atomistic long-range field keeps the same history: a moment film follows its run without
// the speed-up as the micromagnetic one does (within 2e-10 for RK23 and 1.5e-9 for RKDP54; with
// the trial's field kept 0.16 and 1.9e-6 apart).
TEST_F(RealOpsTest, AtomisticSpeedupAfterARejectedFirstTrialFollowsTheRunWithoutIt)
{
    register_atomistic_modules();
    const struct {
        const char* name;
        int method;
        double limit;
    } cases[] = {{"RK23", EVAL_RK23, 1e-7}, {"RKDP54", EVAL_RKDP54, 1e-7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Row> without = random_film_run(c.method, 0, true), with = random_film_run(c.method, 3, true);
        ASSERT_GE(with.size(), 3u);
        const Row& end = without.back();
        const double apart = (at_time(with, end.t) - end.m).norm();
        EXPECT_LT(apart, c.limit);
    }
}

// The updates of the speed-up on its own step (1 fs here), evaluation by evaluation (the step's
// start, the sub-step, the time step): an update is due 1 fs or more before or after the last
// one (RKF45's last node, 5/6, after its node 1), at the time of an update of another
// evaluation (AHeun's next start after its last stage), and again for the evaluation just found
// due (each module asks); the updates of a step taken again are forgotten, with their moves of
// the last update time.
TEST(SpeedupUpdates, OnTheirOwnStepFollowTheEvaluationsThatStand)
{
    const double fs = 1e-15;
    struct Evaluation {
        double time;
        int substep;
        double dT;
        bool due;
        double time_speedup;
    };
    const struct {
        const char* name;
        int method;
        std::vector<Evaluation> evaluations;
    } cases[] = {
        {"AHeun",
         EVAL_AHEUN,
         {{0, 0, 10 * fs, false, 0},
          {0, 1, 10 * fs, true, 10 * fs},
          {0, 1, 10 * fs, true, 10 * fs},
          {10 * fs, 0, 10 * fs, true, 10 * fs},
          {10 * fs, 1, 10 * fs, true, 20 * fs},
          // rejected and taken again with half the step
          {10 * fs, 0, 5 * fs, true, 10 * fs},
          {10 * fs, 1, 5 * fs, true, 15 * fs},
          {15 * fs, 0, 5 * fs, true, 15 * fs},
          {15 * fs, 1, 5 * fs, true, 20 * fs}}},
        {"RKF45",
         EVAL_RKF45,
         {{0, 3, 12 * fs, true, 9 * fs},
          {0, 4, 12 * fs, true, 12 * fs},
          {0, 5, 12 * fs, true, 10 * fs},
          // rejected: the step taken again from its start, its updates forgotten
          {0, 0, 6 * fs, false, 0},
          {0, 1, 6 * fs, true, 6 * fs * 2 / 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ODECommon ode;
        ASSERT_FALSE(ode.SetEvaluationMethod(c.method));
        ode.use_evaluation_speedup = 2;
        ode.SetdTspeedup(fs);
        for (std::size_t k = 0; k < c.evaluations.size(); k++) {
            const Evaluation& e = c.evaluations[k];
            ode.time = e.time;
            ode.evalStep = e.substep;
            ode.dT = e.dT;
            EXPECT_EQ(ode.IsSpeedupUpdateDue(), e.due) << k;
            EXPECT_NEAR(ode.time_speedup, e.time_speedup, 1e-6 * fs) << k;
        }
    }
}

// The speed-up on its own step (setdtspeedup). Its updates and stored fields are those of
// evaluations that stand: a trial rejected or taken back leaves neither, and an evaluation at the
// time of a stored field but of another state (the next step's start after AHeun's and ABM's
// last stage, a trial taken again) is evaluated afresh. At the smallest step every evaluation is
// then a full one: each method follows its run without the speed-up exactly, nodes that go back
// within a step (RKF45, RKF56) included. At 5 fs each runs to the end near its run without the
// speed-up: 3e-7 to 6e-6 apart at levels 1 and 3, as the linked mode (3e-8 to 9e-6); less than
// the linked mode for RKDP54, RKF45 and RKF56, whose steps are about 5 fs, more for RK23, AHeun
// and ABM, whose steps of 1 to 2 fs are each updated while linked.
TEST_F(RealOpsTest, SpeedupOnItsOwnStepFollowsTheRunWithoutIt)
{
    const struct {
        const char* name;
        int method;
    } methods[] = {{"RK23", EVAL_RK23}, {"RKDP54", EVAL_RKDP54}, {"RKF45", EVAL_RKF45},
                   {"RKF56", EVAL_RKF56}, {"AHeun", EVAL_AHEUN}, {"ABM", EVAL_ABM}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.name);
        const std::vector<Row> without = random_film_run(m.method, 0);
        ASSERT_GE(without.size(), 3u);
        for (int level : {1, 3}) {
            SCOPED_TRACE("level " + std::to_string(level));
            const std::vector<Row> smallest = random_film_run(m.method, level, false, 1e-18);
            ASSERT_EQ(smallest.size(), without.size());
            for (std::size_t k = 0; k < without.size(); k++) {
                EXPECT_EQ(smallest[k].t, without[k].t) << k;
                EXPECT_LT((smallest[k].m - without[k].m).norm(), 1e-12) << k;
            }
            const std::vector<Row> own = random_film_run(m.method, level, false, 5e-15);
            ASSERT_GE(own.size(), 3u);
            const Row& end = without.back();
            EXPECT_LT((at_time(own, end.t) - end.m).norm(), level == 1 ? 1e-5 : 1e-6);
        }
    }
}

// The atomistic long-range field keeps the same history: at the smallest step a moment film
// follows its run without the speed-up exactly.
TEST_F(RealOpsTest, AtomisticSpeedupOnItsOwnStepFollowsTheRunWithoutIt)
{
    register_atomistic_modules();
    const struct {
        const char* name;
        int method;
    } methods[] = {{"RKDP54", EVAL_RKDP54}, {"AHeun", EVAL_AHEUN}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.name);
        const std::vector<Row> without = random_film_run(m.method, 0, true), smallest = random_film_run(m.method, 2, true, 1e-18);
        ASSERT_EQ(smallest.size(), without.size());
        for (std::size_t k = 0; k < without.size(); k++) EXPECT_LT((smallest[k].m - without[k].m).norm(), 1e-12) << k;
    }
}
