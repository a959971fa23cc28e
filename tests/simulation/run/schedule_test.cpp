/*
 * Checks how a schedule moves through its stages and steps, what ends a step and what a stage's
 * value does to its meshes. Some tests make real runs on the small film and look at the result
 * once the run and its stop have ended. The others start no run: they write the schedule position
 * and the solver's stage counters by hand, then call the single function that reads them. The
 * position is a pair of stage and step in shared static data, and the counters belong to the live
 * solver, so such writes rely on nothing running meanwhile.
 */
#include <cmath>
#include <functional>

#include "run_test_support.h"

using namespace runtest;

namespace {

class ScheduleTest : public RunTest {
protected:
    // a field sweep along x from 0 to 3e4 A/m in n steps
    void sweep(int index, int n, int stop, int stopValue)
    {
        sim->SetStageStopCondition(index, stop);
        // n steps give n + 1 values, both ends included: n = 3 walks 0, 1e4, 2e4 and 3e4 A/m. The
        // stage must already have a field sequence type.
        stage(index).set_value(Sequence<DBL3>{DBL3(0, 0, 0), DBL3(3e4, 0, 0), n});
        stage(index).set_stopvalue(stopValue);
    }
};

TEST_F(ScheduleTest, RelaxStopsByItselfOnceTheTorqueIsSmall)
{
    // tilted out of the field, with damping 1 the film turns into it
    ASSERT_FALSE(sim->SMesh.SetMagAngle("m1", 60.0, 30.0));
    ASSERT_FALSE(sim->SMesh.SetField("m1", DBL3(1e5, 0, 0)));
    one_stage(STAGE_RELAX, STAGESTOP_MXH, 1e-4);
    sim->SetStageDataSaveCondition(0, DATASAVE_STAGE);

    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_LE(sim->SMesh.Get_mxh(), 1e-4);
    EXPECT_EQ(sim->GetStageStep(), INT2(0, 0));
    // The output may be read here because wait_idle also waits for the thread that carries out the
    // stop.
    EXPECT_EQ(count("Simulation stopped. "), 1);
    // the magnetisation lies along the field
    const DBL3 m = static_cast<Mesh*>(sim->SMesh["m1"])->GetAverageMagnetization(Rect());
    // Dividing by the length leaves the cosine of the angle to the field; 0.999 allows about 2.6
    // degrees.
    EXPECT_GT(m.x / m.norm(), 0.999);
}

TEST_F(ScheduleTest, SequencesWalkEveryStepAndTheEndRestsOnTheLastStage)
{
    // stage 0: a sweep of 3 steps (4 values), 5 iterations each; stage 1: 2 iterations
    sim->SetStageType(0, STAGE_HXYZ_SEQ, "m1");
    sweep(0, 3, STAGESTOP_ITERATIONS, 5);
    sim->SetStageDataSaveCondition(0, DATASAVE_STEP);
    sim->AddStage(STAGE_RELAX, "m1");
    sim->SetStageStopCondition(1, STAGESTOP_ITERATIONS);
    stage(1).set_stopvalue(2);

    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(sim->SMesh.GetIteration(), 4 * 5 + 2);
    EXPECT_EQ(sim->GetStageStep(), INT2(1, 0));
    // The relax stage sets no field of its own, so the last value of the sweep is still applied.
    EXPECT_EQ(field("m1"), DBL3(3e4, 0, 0));
    EXPECT_EQ(count("Simulation stopped. "), 1);

    // run again at the end: its stop condition still holds, and no run starts
    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(sim->SMesh.GetIteration(), 4 * 5 + 2);
    EXPECT_EQ(sim->GetStageStep(), INT2(1, 0));
    EXPECT_EQ(count("Simulation stopped. "), 1);
}

TEST_F(ScheduleTest, IterationStopZeroEndsEveryStepAfterOneIteration)
{
    sim->SetStageType(0, STAGE_HXYZ_SEQ, "m1");
    sweep(0, 6, STAGESTOP_ITERATIONS, 0);
    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    // The stop is tested after an iteration, so a limit of 0 still costs one per value: 6 steps
    // are 7 values, hence 7.
    EXPECT_EQ(sim->SMesh.GetIteration(), 7);
}

TEST_F(ScheduleTest, StopConditionsAgainstTheSolverState)
{
    ODECommon& ode = sim->SMesh.odeSolver;
    auto none = [](StageConfig& s) { s.clear_stopvalue(); };
    // The value keeps the type it is written with: stop(10) stores an int, stop(1e-4) a double,
    // and the combined conditions take a DBL2 of threshold and iteration count.
    auto stop = [](auto v) { return [v](StageConfig& s) { s.set_stopvalue(v); }; };
    struct Case {
        int condition;
        std::function<void(StageConfig&)> value;
        int stageiteration;
        double stagetime, dT, mxh, dmdt;
        bool ends;
    };
    // Limits are inclusive, so the cases come in pairs just short of the limit and on it. For the
    // time stop, a hundredth of dT = 1e-13 is 1e-15: 2e-15 short goes on, 0.5e-15 short ends.
    const Case cases[] = {
        {STAGESTOP_NONE, none, 1000000, 1.0, 1e-13, 0.0, 0.0, false},
        {STAGESTOP_ITERATIONS, stop(10), 9, 0, 1e-13, 1, 1, false},
        {STAGESTOP_ITERATIONS, stop(10), 10, 0, 1e-13, 1, 1, true},
        {STAGESTOP_MXH, stop(1e-4), 0, 0, 1e-13, 1.0001e-4, 1, false},
        {STAGESTOP_MXH, stop(1e-4), 0, 0, 1e-13, 1e-4, 1, true},
        {STAGESTOP_DMDT, stop(1e-5), 0, 0, 1e-13, 0, 2e-5, false},
        {STAGESTOP_DMDT, stop(1e-5), 0, 0, 1e-13, 1, 1e-5, true},
        // within a hundredth of a time step short of the stop time
        {STAGESTOP_TIME, stop(1e-9), 0, 1e-9 - 2e-15, 1e-13, 1, 1, false},
        {STAGESTOP_TIME, stop(1e-9), 0, 1e-9 - 0.5e-15, 1e-13, 1, 1, true},
        {STAGESTOP_TIME, stop(1e-9), 0, 1.1e-9, 1e-13, 1, 1, true},
        // whichever comes first
        {STAGESTOP_MXH_ITER, stop(DBL2(1e-4, 10000)), 9999, 0, 1e-13, 1e-3, 1, false},
        {STAGESTOP_MXH_ITER, stop(DBL2(1e-4, 10000)), 10000, 0, 1e-13, 1e-3, 1, true},
        {STAGESTOP_MXH_ITER, stop(DBL2(1e-4, 10000)), 5, 0, 1e-13, 1e-4, 1, true},
        {STAGESTOP_DMDT_ITER, stop(DBL2(1e-4, 50)), 49, 0, 1e-13, 0, 2e-4, false},
        {STAGESTOP_DMDT_ITER, stop(DBL2(1e-4, 50)), 49, 0, 1e-13, 0, 1e-4, true},
        // no stop value counts as 0
        {STAGESTOP_ITERATIONS, none, 0, 0, 1e-13, 1, 1, true},
    };
    // A second stage gives an ended stage 0 somewhere to go. With one stage the position would
    // rest at (0, 0) and both outcomes would look alike.
    sim->AddStage(STAGE_RELAX, "m1");
    int index = 0;
    for (const Case& c : cases) {
        sim->SetStageStopCondition(0, c.condition);
        c.value(stage(0));
        // The case before may have moved on to stage 1, whose condition would then be the one
        // tested.
        SimulationSharedData::stage_step = INT2(0, 0);
        ode.stageiteration = c.stageiteration;
        ode.stagetime = c.stagetime;
        ode.dT = c.dT;
        ode.mxh = c.mxh;
        ode.dmdt = c.dmdt;
        sim->CheckStageEnd();
        EXPECT_EQ(sim->GetStageStep(), c.ends ? INT2(1, 0) : INT2(0, 0))
            << "case " << index;
        index++;
    }
}

TEST_F(ScheduleTest, AStageIndexPastTheScheduleIsPulledBack)
{
    sim->AddStage(STAGE_RELAX, "m1");
    SimulationSharedData::stage_step = INT2(5, 3);
    // Without a stop condition stage 1 cannot end, so any change of position comes from the
    // pull-back alone.
    sim->SetStageStopCondition(1, STAGESTOP_NONE);
    sim->CheckStageEnd();
    EXPECT_EQ(sim->GetStageStep(), INT2(1, 3));
    // The two functions repair differently. CheckStageEnd turned stage 5 into the last one and
    // left step 3 alone; RepairStageStep also drops that step, which a relax stage doesn't have.
    EXPECT_EQ(sim->RepairStageStep(), INT2(1, 0));
    SimulationSharedData::stage_step = INT2(7, 0);
    // A stage index past the end sends RepairStageStep to the start of the schedule, not to its
    // last stage.
    EXPECT_EQ(sim->RepairStageStep(), INT2(0, 0));
}

TEST_F(ScheduleTest, StageValuesReachTheirMeshes)
{
    // Starts at 100 nm, clear of "m1", which ends at 40 nm.
    make_film("m2", 100e-9);
    sim->SetStageType(0, STAGE_HXYZ, "supermesh");
    stage(0).set_value(DBL3(0, 0, 7e4));
    sim->ApplyStageValue();
    EXPECT_EQ(field("m1"), DBL3(0, 0, 7e4));
    EXPECT_EQ(field("m2"), DBL3(0, 0, 7e4));

    // one mesh by name; a name that no mesh has applies nothing
    sim->SetStageType(0, STAGE_HXYZ, "m2");
    stage(0).set_value(DBL3(1, 2, 3));
    sim->ApplyStageValue();
    EXPECT_EQ(field("m1"), DBL3(0, 0, 7e4));
    EXPECT_EQ(field("m2"), DBL3(1, 2, 3));
    sim->SetStageType(0, STAGE_HXYZ, "nomesh");
    stage(0).set_value(DBL3(9, 9, 9));
    sim->ApplyStageValue();
    EXPECT_EQ(field("m2"), DBL3(1, 2, 3));

    // every step begins afresh on the solver
    sim->SMesh.odeSolver.stageiteration = 12;
    sim->SMesh.odeSolver.mxh = 0.5;
    // The stage still names "nomesh", so the solver's reset doesn't depend on a value reaching a
    // mesh.
    sim->ApplyStageValue();
    EXPECT_EQ(sim->SMesh.GetStageIteration(), 0);
    // The reset goes to 1 rather than 0, since a small mxh would meet a torque stop before the new
    // step had computed anything.
    EXPECT_EQ(sim->SMesh.Get_mxh(), 1.0);

    // temperature stages set the base temperature
    sim->SetStageType(0, STAGE_T, "m1");
    stage(0).set_value(120.0);
    sim->ApplyStageValue();
    EXPECT_EQ(sim->SMesh["m1"]->base_temperature, 120.0);
}

TEST_F(ScheduleTest, AnEquationSequencePassesItsEquationWithTheStep)
{
    sim->SetStageType(0, STAGE_HEQUATION_SEQ, "m1");
    ASSERT_FALSE(sim->EditStageValue(0, "4: 0, 0, 1000 * Ss"));
    // The 4 in the text counts values, which makes 3 steps, numbered 0 to 3 when applied.
    ASSERT_EQ(stage(0).get_stage_steps(), 3);
    for (int step : {0, 2, 3}) {
        SimulationSharedData::stage_step = INT2(0, step);
        sim->ApplyStageValue();
        // The equation is evaluated for the current step: step 2 must give 1000 * 2 = 2000 A/m
        // along z.
        EXPECT_NEAR(field("m1").z, 1000.0 * step, 1e-9) << "step " << step;
    }
}

} // namespace
