// A method set after a run stopped on RK23 or RKDP54, whose last step waited for its judgement:
// the stop judges it (accepted: the evaluation of the next step's first sub-step is held;
// rejected: the state of its start is put back and the step is to be taken again). The method
// set then starts from the state as it stands: every call completes its steps, and every
// evaluation it makes has its fields computed at the state it evaluates.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "solvers/ODEDefs.h"
#include "ops_test_support.h"

using namespace opstest;

namespace {

// A random film of 16 x 16 cells of 0.5 nm with exchange and demag, one step of RK23 or RKDP54
// taken from a first step of first_dT and judged by a stop: 100 fs is far too large (rejected),
// 1 fs is accepted.
void film_stopped_after_one_step(SuperMesh& sm, int method, double first_dT)
{
    EXPECT_FALSE(sm.SetMeshRect("permalloy", Rect(DBL3(), DBL3(8e-9, 8e-9, 0.5e-9)), nullptr));
    EXPECT_FALSE(sm["permalloy"]->SetMeshCellsize(DBL3(0.5e-9)));
    for (int id : {MOD_DEMAG, MOD_EXCHANGE})
        if (!sm["permalloy"]->IsModuleSet(id)) {
            EXPECT_FALSE(sm.AddModule("permalloy", id));
        }
    EXPECT_FALSE(sm.SetRandomMag("permalloy", 1));
    EXPECT_FALSE(sm.SetODE(ODE_LLG, method));
    EXPECT_FALSE(sm.InitializeAllModules());
    sm.SetTimeStep(first_dT);
    sm.AdvanceTime();
    EXPECT_FALSE(sm.GetStepError());
    EXPECT_FALSE(sm.JudgeHeldStep(true));
}

struct HeldCase {
    const char* name;
    int method;
    double first_dT;
    bool rejected;
};
const HeldCase held_cases[] = {{"RK23 rejected", EVAL_RK23, 100e-15, true},
                               {"RKDP54 rejected", EVAL_RKDP54, 100e-15, true},
                               {"RK23 accepted", EVAL_RK23, 1e-15, false},
                               {"RKDP54 accepted", EVAL_RKDP54, 1e-15, false}};

// the cells of the film
std::vector<DBL3> cells(SuperMesh& sm)
{
    const VEC_VC<DBL3>& M = dynamic_cast<Mesh*>(sm["permalloy"])->M;
    std::vector<DBL3> c(M.linear_size());
    for (std::size_t i = 0; i < c.size(); i++) c[i] = M[i];
    return c;
}

} // namespace

// Steepest descent and Euler after either stop: the first time step completes in one pass of
// the driver (after a rejection the pass never completed, and the run never left its first time
// step); Euler then steps on with its step. Steepest descent computes the fields at every
// iteration: the energy falls by orders of magnitude, and the energy it reads at its end is that
// of its state within the change of its last iteration (after an accepted judgement the fields
// were never computed again: the energy read stayed at the stop's, and the state went up in
// energy).
TEST_F(RealOpsTest, MethodSetAfterAStopTakesItsStepsWithItsFields)
{
    for (const HeldCase& c : held_cases) {
        for (const int second : {EVAL_SD, EVAL_EULER}) {
            SCOPED_TRACE(std::string(c.name) + (second == EVAL_SD ? ", then SDesc" : ", then Euler"));
            SuperMesh sm;
            film_stopped_after_one_step(sm, c.method, c.first_dT);
            ASSERT_EQ(sm.GetTime() == 0.0, c.rejected);
            const double e_stop = sm.GetTotalEnergyDensity();

            EXPECT_FALSE(sm.SetODE(second == EVAL_SD ? ODE_LLGSTATIC : ODE_LLG, second));
            if (second == EVAL_EULER) sm.SetTimeStep(2e-15);
            // the first pass of the time step, as AdvanceTime makes it, completes the step
            sm.odeSolver.BeginStepAfterRest();
            sm.ComputeFields();
            EXPECT_FALSE(sm.odeSolver.Iterate());
            EXPECT_TRUE(sm.odeSolver.available);
            // (the time steps below would never end)
            if (!sm.odeSolver.available) continue;

            const int iterations = 300;
            const double t_start = sm.GetTime();
            double e_before_last = 0.0;
            for (int i = 0; i < iterations; i++) {
                e_before_last = sm.GetTotalEnergyDensity();
                sm.AdvanceTime();
                ASSERT_FALSE(sm.GetStepError());
            }
            if (second == EVAL_EULER) {
                // (Euler adds energy to precession: only its steps are looked at)
                EXPECT_EQ(sm.GetIteration(), iterations + 2);
                EXPECT_NEAR(sm.GetTime() - t_start, iterations * 2e-15, 1e-20);
                continue;
            }
            const double e_read = sm.GetTotalEnergyDensity();
            EXPECT_LT(e_read, 1e-3 * e_stop);
            sm.ComputeFieldsAtRest();
            const double e_state = sm.GetTotalEnergyDensity();
            EXPECT_LT(e_state, 1e-3 * e_stop);
            EXPECT_LE(std::fabs(e_read - e_state), 2.0 * std::fabs(e_before_last - e_read) + 1e-12 * e_stop);
        }
    }
}

// ABM after either stop follows the ABM run started afresh from the state the stop left (the
// same fields, so the same trajectory up to rounding); after an accepted judgement each
// predictor went on with the fields of an earlier evaluation and left the trajectory by 1e-2.
TEST_F(RealOpsTest, AbmAfterAStopFollowsTheRunStartedAfreshFromItsState)
{
    for (const HeldCase& c : held_cases) {
        SCOPED_TRACE(c.name);
        SuperMesh sm;
        film_stopped_after_one_step(sm, c.method, c.first_dT);
        const std::vector<DBL3> stop_state = cells(sm);
        auto abm_run = [&] {
            EXPECT_FALSE(sm.SetODE(ODE_LLG, EVAL_ABM));
            sm.SetTimeStep(5e-15);
            const double end = sm.GetTime() + 0.2e-12;
            for (int i = 0; i < 1000 && sm.GetTime() < end; i++) {
                sm.AdvanceTime();
                EXPECT_FALSE(sm.GetStepError());
            }
            return cells(sm);
        };
        const std::vector<DBL3> after_stop = abm_run();
        sm.set_magnetisation_outside_step([&] {
            VEC_VC<DBL3>& M = dynamic_cast<Mesh*>(sm["permalloy"])->M;
            for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = stop_state[i];
        });
        const std::vector<DBL3> afresh = abm_run();
        ASSERT_EQ(after_stop.size(), afresh.size());
        double apart = 0.0;
        for (std::size_t i = 0; i < afresh.size(); i++)
            apart = std::max(apart, (after_stop[i] - afresh[i]).norm() / afresh[i].norm());
        EXPECT_LT(apart, 1e-9);
    }
}

// What a stop that puts back the start of the held step leaves to be read is the rate of that
// state: the dmdt measured over the step that ended there, as its row holds it (the trial's was
// read before), whether the judgement at the stop rejected the trial (here under a tolerance
// made strict for it) or the trial was taken back unjudged.
TEST_F(RealOpsTest, RateReadAfterAStopThatPutsBackTheHeldStepIsThatOfTheStateThatStands)
{
    for (const int method : {EVAL_RK23, EVAL_RKDP54}) {
        for (const bool judged : {true, false}) {
            SCOPED_TRACE(std::string(method == EVAL_RK23 ? "RK23" : "RKDP54") + (judged ? ", rejected" : ", taken back"));
            SuperMesh sm;
            film_stopped_after_one_step(sm, method, 1e-15);
            // the rate read after each step, by the time of the state it ended at
            std::vector<std::pair<double, double>> rates;
            for (int i = 0; i < 20; i++) {
                (void)sm.Get_dmdt();
                sm.AdvanceTime();
                ASSERT_FALSE(sm.GetStepError());
                rates.push_back({sm.GetTime(), sm.odeSolver.dmdt});
            }
            const double held_rate = rates.back().second, start_time = rates[rates.size() - 2].first;
            const double start_rate = rates[rates.size() - 2].second;
            ASSERT_NE(held_rate, start_rate);
            if (judged) {
                sm.odeSolver.err_high_fail = 1e-30;
                EXPECT_FALSE(sm.JudgeHeldStep(true));
            }
            else sm.odeSolver.TakeBackHeldStep(false);
            ASSERT_NEAR(sm.GetTime(), start_time, 1e-9 * start_time);
            EXPECT_EQ(sm.odeSolver.dmdt, start_rate);
        }
    }
}

// The rates per cell read after such a stop: the averages of dm/dt and m x dm/dt over a
// ferromagnet and over both sublattices of an antiferromagnet beside it are those read at the
// state that stands, over the step that ended there (they read 0: the saved start of the step put
// back is that state itself), also when the step taken again from it is rejected in turn.
TEST_F(RealOpsTest, RateAveragesReadAfterAStopThatPutsBackTheHeldStepAreThoseOfTheStateThatStands)
{
    enum class Stop { Rejected, TakenBack, RejectedTwice };
    // the averages of both meshes, over their whole rectangles
    auto averages = [](SuperMesh& sm) {
        MeshBase* fm = sm["permalloy"];
        MeshBase* afm = sm["afm"];
        return std::vector<DBL3>{fm->Average_dmdt(Rect()), fm->Average_mxdmdt(Rect()),  afm->Average_dmdt(Rect()),
                                 afm->Average_mxdmdt(Rect()), afm->Average_dmdt2(Rect()), afm->Average_mxdmdt2(Rect())};
    };
    for (const int method : {EVAL_RK23, EVAL_RKDP54}) {
        for (const Stop stop : {Stop::Rejected, Stop::TakenBack, Stop::RejectedTwice}) {
            SCOPED_TRACE(std::string(method == EVAL_RK23 ? "RK23" : "RKDP54") +
                         (stop == Stop::Rejected ? ", rejected" : stop == Stop::TakenBack ? ", taken back" : ", rejected twice"));
            SuperMesh sm;
            ASSERT_FALSE(sm.AddMesh("afm", MESHTYPE_ANTIFERROMAGNETIC, Rect(DBL3(10e-9, 0, 0), DBL3(14e-9, 4e-9, 0.5e-9))));
            ASSERT_FALSE(sm["afm"]->SetMeshCellsize(DBL3(0.5e-9)));
            ASSERT_FALSE(sm.SetRandomMag("afm", 3));
            film_stopped_after_one_step(sm, method, 1e-15);
            const double normal_tolerance = sm.odeSolver.err_high_fail;
            // (room for the steps a strict tolerance makes smaller)
            sm.odeSolver.dT_min = 1e-20;
            std::vector<DBL3> start, held;
            double start_time = 0.0;
            for (int i = 0; i < 10; i++) {
                start = held;
                start_time = sm.GetTime();
                sm.AdvanceTime();
                ASSERT_FALSE(sm.GetStepError());
                held = averages(sm);
            }
            ASSERT_TRUE(sm.odeSolver.StepAwaitsJudgement());
            auto put_back = [&](bool judged) {
                if (judged) {
                    sm.odeSolver.err_high_fail = 1e-30;
                    EXPECT_FALSE(sm.JudgeHeldStep(true));
                    sm.odeSolver.err_high_fail = normal_tolerance;
                }
                else sm.odeSolver.TakeBackHeldStep(false);
                ASSERT_NEAR(sm.GetTime(), start_time, 1e-9 * start_time);
            };
            put_back(stop != Stop::TakenBack);
            if (stop == Stop::RejectedTwice) {
                sm.AdvanceTime();
                ASSERT_FALSE(sm.GetStepError());
                ASSERT_TRUE(sm.odeSolver.StepAwaitsJudgement());
                put_back(true);
            }
            const std::vector<DBL3> read = averages(sm);
            for (std::size_t k = 0; k < read.size(); k++) {
                SCOPED_TRACE(k);
                ASSERT_GT(start[k].norm(), 0.0);
                ASSERT_GT((held[k] - start[k]).norm(), 1e-6 * start[k].norm());
                EXPECT_LT((read[k] - start[k]).norm(), 1e-12 * start[k].norm());
            }
        }
    }
}
