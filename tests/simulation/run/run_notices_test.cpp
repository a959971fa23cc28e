// What a run says when it cannot do what the user expects: a schedule already past its end, data
// saving with no stage that saves a row, a fixed time step beyond the stability limit of its method
// for the exchange of a mesh (checked against the analytic limit and against the dynamics), and
// the spin-transfer equations an atomistic mesh runs without their spin-transfer term.

#include <cmath>
#include <cstdlib>

#include "run_test_support.h"
#include "simulation/CommandInterpreter.h"
#include "solvers/ODEDefs.h"

namespace run_notices_test {

using namespace runtest;

const char* const ENDED = "The schedule had already ended";
const char* const NO_ROWS = "no stage has a save condition";
const char* const UNSTABLE = "stability limit";

class RunNoticesTest : public RunTest {
protected:
    void run()
    {
        ASSERT_FALSE(sim->RunSimulation());
        ASSERT_TRUE(wait_idle());
    }

    // a mesh like the default one: permalloy, 80 x 80 x 10 nm in cells of 5 nm, its default modules
    void default_mesh()
    {
        ASSERT_FALSE(sim->SMesh.AddMesh("permalloy", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(80e-9, 80e-9, 10e-9))));
        ASSERT_FALSE(sim->SMesh.DelMesh("m1"));
    }

    // the step the stability warning names ("(about X s)"), or 0 without one
    double named_step() const
    {
        const std::string s = out.str();
        const size_t at = s.find("(about ");
        return at == std::string::npos ? 0.0 : std::atof(s.c_str() + at + 7);
    }
};

TEST_F(RunNoticesTest, ARunOnAnEndedScheduleSaysSoOncePerRunUntilReset)
{
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 5);
    run();
    EXPECT_EQ(count(ENDED), 0);
    EXPECT_EQ(sim->SMesh.GetIteration(), 5);

    // the schedule is over: each further run takes no step and says it once
    for (int runs = 1; runs <= 2; runs++) {
        run();
        EXPECT_EQ(sim->SMesh.GetIteration(), 5);
        EXPECT_EQ(count(ENDED), runs);
    }

    // a stage that replaces the last one after its end finds the stage time already past its stop
    sim->SetStageType(0, STAGE_HXYZ, "m1");
    sim->SetStageStopCondition(0, STAGESTOP_TIME);
    stage(0).set_stopvalue(1e-15);
    run();
    EXPECT_EQ(count(ENDED), 3);

    // after reset the schedule starts again and runs to its end without the notice
    sim->ResetSimulation();
    run();
    EXPECT_EQ(count(ENDED), 3);
    EXPECT_GT(sim->SMesh.GetStageTime(), 1e-15 - 1e-17);
}

TEST_F(RunNoticesTest, ATorqueStopMetBeforeTheStateChangedIsNotAnEndedSchedule)
{
    ASSERT_FALSE(sim->SMesh.SetMagAngle("m1", 60.0, 30.0));
    ASSERT_FALSE(sim->SMesh.SetField("m1", DBL3(1e5, 0, 0)));
    one_stage(STAGE_RELAX, STAGESTOP_MXH, 1e-4);
    run();
    ASSERT_LE(sim->SMesh.Get_mxh(), 1e-4);
    EXPECT_EQ(count(ENDED), 0);

    // tilted out of the field again: the relax has work to do, though its last torque met the stop
    ASSERT_FALSE(sim->SMesh.SetMagAngle("m1", 60.0, 30.0));
    const int before = sim->SMesh.GetIteration();
    run();
    EXPECT_GT(sim->SMesh.GetIteration(), before + 1);
    EXPECT_EQ(count(ENDED), 0);

    // relaxed, and nothing changed since: ended
    run();
    EXPECT_EQ(count(ENDED), 1);
}

TEST_F(RunNoticesTest, DataSavingWithoutASaveConditionIsSaidOncePerRun)
{
    struct Case {
        bool saving;
        int condition_stage0, condition_stage1;
        int notices;
    };
    const Case cases[] = {
        {true, DATASAVE_NONE, DATASAVE_NONE, 1},
        {true, DATASAVE_NONE, DATASAVE_STAGE, 0},
        {true, DATASAVE_ITER, DATASAVE_NONE, 0},
        {false, DATASAVE_NONE, DATASAVE_NONE, 0},
    };
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 20);
    sim->AddStage(STAGE_RELAX, "m1");
    sim->SetStageStopCondition(1, STAGESTOP_ITERATIONS);
    stage(1).set_stopvalue(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "saving " << c.saving << " conditions " << c.condition_stage0 << ", "
                                        << c.condition_stage1);
        out.str("");
        sim->ResetSimulation();
        sim->saveDataFlag = c.saving;
        sim->SetStageDataSaveCondition(0, c.condition_stage0);
        sim->SetStageDataSaveCondition(1, c.condition_stage1);
        run();
        // the run went over both stages, 40 iterations, and said it once
        EXPECT_EQ(sim->SMesh.GetIteration(), 40);
        EXPECT_EQ(count(NO_ROWS), c.notices);
    }
}

// The stiffest exchange mode of permalloy (A = 1.3e-11 J/m, Ms = 8e5 A/m, alpha = 0.02) in cubic
// cells of 5 nm precesses at omega = gamma 2A/(mu0 Ms) 12/h^2 with the eigenvalue
// omega (-alpha + i)/(1 + alpha^2). Euler multiplies it by 1 + z per step, |1 + z| <= 1 for
// dT <= 2 |Re lambda| / |lambda|^2 = 2 alpha / omega: about 1.46e-14 s, 1.3e-14 s with the margin
// of 0.9 kept below the border.
TEST_F(RunNoticesTest, AFixedStepBeyondTheExchangeLimitWarnsOnceNamingTheAnalyticStep)
{
    default_mesh();
    const double gamma = 2.212761569e5, mu0 = 4e-7 * M_PI, A = 1.3e-11, Ms = 8e5, alpha = 0.02, h = 5e-9;
    const double omega = gamma * 2 * A / (mu0 * Ms) * 12 / (h * h);
    const double euler_limit = 2 * alpha / omega;

    struct Case {
        int method;
        double dT;
        bool warns;
    };
    const Case cases[] = {
        {EVAL_EULER, 2e-11, true},
        {EVAL_EULER, 1e-15, false},
        {EVAL_RK4, 1e-14, false},
        {EVAL_RK4, 2e-11, true},
        // adaptive methods keep the step inside the region themselves
        {EVAL_RKF45, 2e-11, false},
        {EVAL_RK23, 2e-11, false},
    };
    // two stages: the stage start repeats no warning the run already gave
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 2);
    sim->AddStage(STAGE_RELAX, "permalloy");
    sim->SetStageStopCondition(1, STAGESTOP_ITERATIONS);
    stage(1).set_stopvalue(2);
    stage(0).set_meshname("permalloy");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " dT " << c.dT);
        out.str("");
        sim->ResetSimulation();
        ASSERT_FALSE(sim->SMesh.SetODE(ODE_LLG, c.method));
        sim->SMesh.SetTimeStep(c.dT);
        run();
        EXPECT_EQ(count(UNSTABLE), c.warns ? 1 : 0) << out.str();
        if (c.method == EVAL_EULER && c.warns) {
            EXPECT_NE(out.str().find("mesh permalloy"), std::string::npos);
            const double named = named_step();
            EXPECT_LT(named, 1e-13);
            EXPECT_NEAR(named, 0.9 * euler_limit, 0.03 * euler_limit);
        }
    }
    // an adaptive method whose step control cannot go below a step beyond the limit takes that
    // step whatever its error: a fixed step (equal bounds), or the smallest one
    struct Bounds {
        int method;
        double dT_min, dT_max;
        bool warns;
    } bounds[] = {
        {EVAL_RKF45, 2e-11, 2e-11, true},
        {EVAL_RKDP54, 2e-11, 3e-11, true},
        {EVAL_RK23, 1e-15, 2e-11, false},
    };
    for (const Bounds& b : bounds) {
        SCOPED_TRACE(testing::Message() << "method " << b.method << " dT_min " << b.dT_min);
        out.str("");
        sim->ResetSimulation();
        ASSERT_FALSE(sim->SMesh.SetODE(ODE_LLG, b.method));
        ASSERT_FALSE(sim->SMesh.SetAdaptiveTimeStepCtrl(1e-4, 2.0, b.dT_min, b.dT_max));
        run();
        EXPECT_EQ(count(UNSTABLE), b.warns ? 1 : 0) << out.str();
        if (b.warns) {
            EXPECT_GT(named_step(), 0.0);
        }
    }
}

// The limit is the dynamics' own: on a chain with a small staggered tilt (the stiffest exchange
// mode) Euler below the named step lets the tilt decay, above the border it grows.
TEST_F(RunNoticesTest, TheNamedStepSeparatesDecayFromGrowthOfTheStiffestMode)
{
    SuperMesh& sm = sim->SMesh;
    ASSERT_FALSE(sm.AddMesh("chain", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 100e-9, 0), DBL3(80e-9, 105e-9, 5e-9))));
    ASSERT_FALSE(sm.DelMesh("m1"));
    if (sm["chain"]->IsModuleSet(MOD_DEMAG)) {
        ASSERT_FALSE(sm.DelModule("chain", MOD_DEMAG));
    }
    ASSERT_FALSE(sm.set_meshparam_value("chain", "damping", "0.5"));
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 40);
    stage(0).set_meshname("chain");
    ASSERT_FALSE(sm.SetODE(ODE_LLG, EVAL_EULER));

    // the step named for a time step far too long
    sm.SetTimeStep(1e-11);
    run();
    const double named = named_step();
    ASSERT_GT(named, 0.0);
    const double border = named / 0.9;

    Mesh* mesh = static_cast<Mesh*>(sm["chain"]);
    const int cells = static_cast<int>(mesh->M.linear_size());
    auto tilt = [&](double amplitude) {
        for (int i = 0; i < cells; i++)
            mesh->M[i] = DBL3(1.0, (i % 2 ? -amplitude : amplitude), 0.0) * (8e5 / std::sqrt(1.0 + amplitude * amplitude));
    };
    auto staggered = [&] {
        double sum = 0.0;
        for (int i = 0; i < cells; i++) sum += (i % 2 ? -1.0 : 1.0) * mesh->M[i].y / mesh->M[i].norm();
        return std::abs(sum) / cells;
    };
    for (double factor : {0.8, 1.3}) {
        SCOPED_TRACE(testing::Message() << "dT = " << factor << " x the border");
        sim->ResetSimulation();
        tilt(1e-3);
        sm.SetTimeStep(factor * border);
        run();
        if (factor < 1.0) EXPECT_LT(staggered(), 1e-4);
        else EXPECT_GT(staggered(), 1e-2);
    }
}

TEST_F(RunNoticesTest, SpinTransferOnAtomisticMeshesIsSaidWhenChosen)
{
    const std::string notice = "atomistic meshes have no spin-transfer term: LLG-STT runs as LLG";
    auto command = [&](const std::string& line) { sim->ExecuteCommand(line); };

    // micromagnetic meshes only: setode LLG-STT is the full equation there
    command("setode LLG-STT RK4");
    EXPECT_EQ(count("no spin-transfer term"), 0);
    // the atomistic solver asked for it directly
    command("setatomode LLG-STT RK4");
    EXPECT_EQ(count(notice), 1);
    command("setatomode LLG RK4");
    EXPECT_EQ(count("no spin-transfer term"), 1);

    ASSERT_FALSE(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(0, 100e-9, 0), DBL3(5e-9, 105e-9, 5e-9))));
    command("setode LLG-STT RK4");
    EXPECT_EQ(count(notice), 2);
    command("setode sLLG-STT RK4");
    EXPECT_EQ(count("sLLG-STT runs as sLLG"), 1);
    // the atomistic solver still runs plain LLG for it
    EXPECT_EQ(sim->SMesh.atom_odeSolver.equation, ODERightHandSide::SLLG);
}

} // namespace run_notices_test
