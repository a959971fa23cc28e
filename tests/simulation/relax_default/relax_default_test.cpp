// Relaxation of a small film with the ingredients of the default mesh (permalloy, demag,
// exchange, Zeeman, 5 nm cells, two cells thick, magnetised along -x): the monitor mxh the
// program reports must be the torque of the state it stands for, and the Relax stage must bring
// the film to equilibrium (m parallel to Heff in every cell) with an energy that never rises.

#include <algorithm>
#include <cmath>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "simulation/relax_default/relax_test_support.h"

namespace {

class RelaxDefaultTest : public relaxtest::RelaxStiffTest {
protected:
    void SetUp() override
    {
        RelaxStiffTest::SetUp();
        make_mesh("m1", DBL3(40e-9, 40e-9, 10e-9), 5e-9);
        ASSERT_FALSE(sim->SMesh.SetMagAngle("m1", 90.0, 180.0));
        ASSERT_EQ(sim->SMesh.size(), 1);
        ASSERT_EQ(mesh->M.linear_size(), 8u * 8u * 2u);
        console("setstage Relax");
    }

    void run_to_iteration(int iteration)
    {
        console("editstagestop 0 iter " + std::to_string(iteration));
        run_to_stop();
        ASSERT_EQ(iterations(), iteration);
    }
};

} // namespace

// A run limited by iterations alone: whoever reads mxh after it gets the torque of the state the
// run left, not the one of the start state nor of the start of its last step.
TEST_F(RelaxDefaultTest, ReportedMxhIsTheTorqueOfTheLatestState)
{
    const double start = torque_now();
    ASSERT_GT(start, 1e-2);

    for (int iteration : {150, 400}) {
        run_to_iteration(iteration);
        const double now = torque_now();
        EXPECT_LT(now, 0.5 * start);
        // (printed with 6 significant digits)
        EXPECT_NEAR(reported_mxh(), now, 1e-5 * now) << "after " << iteration << " iterations";
    }
}

// From the uniform start state the Relax stage lowers the total energy at every stage of the
// way (damping-only motion is a gradient flow) and the largest torque falls.
TEST_F(RelaxDefaultTest, RelaxLowersTheEnergyMonotonically)
{
    const double start = torque_now();
    std::vector<double> energies{sim->SMesh.GetTotalEnergyDensity()};
    for (int iteration = 100; iteration <= 800; iteration += 100) {
        run_to_iteration(iteration);
        torque_now();
        energies.push_back(sim->SMesh.GetTotalEnergyDensity());
    }
    for (size_t i = 1; i < energies.size(); i++)
        EXPECT_LE(energies[i], energies[i - 1] + 1e-12 * std::fabs(energies[0])) << "chunk " << i;
    // the film lowers its demagnetising energy: the relaxed state differs from the start state
    EXPECT_LT(energies.back(), energies.front() - 1e-3 * std::fabs(energies.front()));
    EXPECT_LT(torque_now(), 0.5 * start);
}

// The damping-only equation with steepest descent, the relaxation method the program offers for
// it, takes the film to equilibrium: the stage ends by itself on its stop condition (mxh 1e-4),
// the torque measured afresh on the final state is below the threshold in every cell, and the
// energy never rises on the way (sampled every 25 iterations until the threshold is reached).
TEST_F(RelaxDefaultTest, DampingOnlyDescentReachesTheStopThreshold)
{
    console("setode LLGStatic SDesc");
    int equation = -1;
    sim->SMesh.GetODE(equation);
    ASSERT_EQ(equation, ODE_LLGSTATIC);
    ASSERT_EQ(sim->SMesh.odeSolver.evalMethod, EVAL_SD);

    double torque = torque_now();
    const double start = torque;
    std::vector<double> energies{sim->SMesh.GetTotalEnergyDensity()};
    int iteration = 0;
    while (torque > 1e-4 && iteration < 2000) {
        iteration += 25;
        run_to_iteration(iteration);
        torque = torque_now();
        energies.push_back(sim->SMesh.GetTotalEnergyDensity());
    }
    ASSERT_LE(torque, 1e-4) << "after " << iteration << " iterations, from " << start;
    for (size_t i = 1; i < energies.size(); i++)
        EXPECT_LE(energies[i], energies[i - 1] + 1e-12 * std::fabs(energies[0])) << "sample " << i;
    EXPECT_LT(energies.back(), energies.front() - 1e-3 * std::fabs(energies.front()));

    // from the relaxed state the stage with its default stop ends at once on its own
    console("editstagestop 0 mxh 1e-4");
    run_to_stop();
    EXPECT_LE(reported_mxh(), 1e-4);
    EXPECT_LE(torque_now(), 1e-4);
    EXPECT_LE(iterations(), iteration + 25);
}

using relaxtest::RelaxStiffTest;

// Steepest descent from a random state of a permalloy film of 5 nm cells: the stage ends on mxh
// 1e-5, in fewer iterations than a damping-only Runge-Kutta relaxation of the same film
// takes (about 1,200 at its stability limit), at a lower energy, with no notice that it stalled.
TEST_F(RelaxStiffTest, DescentFromARandomStateEndsOnItsStop)
{
    make_mesh("film", DBL3(200e-9, 100e-9, 10e-9), 5e-9);
    console("random");
    console("setode LLGStatic SDesc");
    // (bounded by iterations too, so that a relaxation that never gets there ends)
    console("editstagestop 0 mxh_iter 1e-5 1000");
    const double start = torque_now();
    const double energy = sim->SMesh.GetTotalEnergyDensity();
    ASSERT_GT(start, 1.0);
    run_to_stop();
    EXPECT_LE(reported_mxh(), 1e-5);
    EXPECT_LT(iterations(), 1000);
    EXPECT_LE(torque_now(), 1.5e-5) << "after " << iterations() << " iterations";
    EXPECT_LT(sim->SMesh.GetTotalEnergyDensity(), 0.1 * energy);
}
