// A Relax stage stopping on mxh with the Landau-Lifshitz-Gilbert equation and an adaptive
// Runge-Kutta method ends by itself on meshes whose finest exchange modes are stiff: the step
// stays inside the method's stability region, so those modes decay instead of being held at the
// error tolerance. Stages that stop on time keep the steps of the error control alone.
// (The default mesh and finer cells take longer: relax_long.)

#include <omp.h>

#include <algorithm>
#include <vector>

#include "simulation/relax_default/relax_test_support.h"

using namespace relaxtest;

TEST_F(RelaxStiffTest, FiveNanometreCellsRelaxWithEveryRungeKuttaPair)
{
    int index = 0;
    for (const char* method : {"RKF45", "RK23", "RKCK45", "RKDP54", "RKF56"})
        relax_case(RelaxCase{method, DBL3(20e-9, 20e-9, 5e-9), 5e-9, method}, index++);
}

// A time stop runs without the control: the run loop's steps and final state are those of the
// solver stepped directly with the control off, bit for bit, on a mesh where an mxh stop caps
// the step.
TEST_F(RelaxStiffTest, TimeStopKeepsTheStepsOfTheErrorControl)
{
    make_mesh("m0", DBL3(20e-9, 20e-9, 5e-9), 5e-9);
    SuperMesh& sm = sim->SMesh;
    ODECommon& ode = sm.odeSolver;
    console("setstage Relax");
    console("editstagestop 0 time 200ps");
    ASSERT_FALSE(sm.SetMagAngle("m0", 80.0, 10.0));
    run_to_stop();
    const std::vector<DBL3> by_run = mesh->M.get_vector();
    const int steps = ode.iteration;
    const double time = ode.time, dT = ode.dT;
    EXPECT_FALSE(ode.stiffness_control);
    EXPECT_EQ(ode.dT_stiff, 0.0);

    console("reset");
    ASSERT_FALSE(sm.SetMagAngle("m0", 80.0, 10.0));
    console("computefields");
    sm.BeginStageODE();
    // this thread runs as few threads as the run loop does (the machine may be shared)
    omp_set_num_threads(sim->OmpThreads);
    ode.SetdT(eval_method_table[EVAL_RKF45].dT);
    ode.stiffness_control = false;
    // (the stage's time stop as the run tests it, and the run's last step ended on it)
    while (!(200e-12 - ode.stagetime < 0.01 * std::min(ode.dT, ode.dT_last))) {
        // the run loop reads mxh for the data box every iterUpdate iterations
        if (ode.iteration % sim->iterUpdate == 0) ode.Get_mxh();
        ode.EndStepByStageTime(200e-12);
        sm.AdvanceTime();
        ASSERT_FALSE(sm.GetStepError());
        ASSERT_LT(ode.iteration, 100000);
    }
    EXPECT_EQ(ode.iteration, steps);
    EXPECT_EQ(ode.time, time);
    EXPECT_EQ(ode.dT, dT);
    EXPECT_TRUE(mesh->M.get_vector() == by_run);

    // the same mesh relaxing on mxh takes capped steps, below those of the time stop
    console("reset");
    console("editstagestop 0 mxh 1e-4");
    ASSERT_FALSE(sm.SetMagAngle("m0", 80.0, 10.0));
    run_to_stop();
    EXPECT_GT(ode.dT_stiff, 0.0);
    EXPECT_LT(ode.dT, dT);
}
