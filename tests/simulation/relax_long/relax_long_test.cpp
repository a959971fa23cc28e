// The default permalloy mesh (80 x 80 x 10 nm, 5 nm cells) and films of finer cells relax to
// mxh 1e-4 with the default LLG and RKF45: the stiffest exchange mode grows as 1 / cell^2, and
// the capped step with it, so these take tens of thousands of steps.

#include "simulation/relax_default/relax_test_support.h"

using namespace relaxtest;

// the program as it starts: its mesh, start state, equation, method and Relax stage
TEST_F(RelaxStiffTest, DefaultMeshRelaxesFromItsStartState)
{
    mesh = dynamic_cast<Mesh*>(sim->SMesh["permalloy"]);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(sim->SMesh.odeSolver.evalMethod, EVAL_RKF45);
    console("setstage Relax");
    console("editstagestop 0 mxh 1e-4");
    run_to_stop();
    EXPECT_LE(reported_mxh(), 1e-4);
    EXPECT_LE(torque_now(), 1.5e-4) << "after " << iterations() << " iterations";
}

TEST_F(RelaxStiffTest, DefaultMeshSizeAndFineCellsRelaxWithRKF45)
{
    const RelaxCase cases[] = {
        {"80 x 80 x 10 nm of 5 nm", DBL3(80e-9, 80e-9, 10e-9), 5e-9, "RKF45"},
        {"4x4x1 of 2.5 nm", DBL3(10e-9, 10e-9, 2.5e-9), 2.5e-9, "RKF45"},
        {"4x4x1 of 1 nm", DBL3(4e-9, 4e-9, 1e-9), 1e-9, "RKF45"},
    };
    int index = 0;
    for (const RelaxCase& c : cases) relax_case(c, index++);
}
