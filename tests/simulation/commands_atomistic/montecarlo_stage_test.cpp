// The Monte Carlo commands and stage on an atomistic mesh: a constrained run keeps the total
// moment perpendicular to the direction given (as typed, not a unit vector), a classic serial
// run thermalises the moments. The atomistic equation of motion: setatomode and a run of it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "../user_folders_test_support.h"
#include "atomistic/Atom_Mesh.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace {

class AtomMonteCarloStageTest : public ::testing::Test {
protected:
    std::filesystem::path dir = fresh_test_folder("atommc");
    TestUserFolders folders{dir};
    std::ostringstream out;
    Simulation* sim = nullptr;

    void SetUp() override
    {
        sim = new Simulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        SimulationSharedData::directory = dir.string() + "/";
    }
    void TearDown() override
    {
        delete sim;
        std::filesystem::remove_all(dir);
    }

    void console(const std::string& line) { sim->ExecuteCommand(line); }
    // the error code a script command returns, 0 for none
    int code_of(const std::string& line)
    {
        const std::vector<std::string> returned = sim->ExecuteScriptCommand(line);
        if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
        for (int code = 1; code < ErrorReporter::num_error_codes; code++)
            if (returned[0].rfind("ERROR : " + ErrorReporter::error_message(code), 0) == 0) return code;
        return -1;
    }

    void run_to_stop()
    {
        console("run");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static DBL3 total(const Atom_Mesh& mesh)
    {
        DBL3 S;
        for (size_t i = 0; i < mesh.M1.linear_size(); i++) S += mesh.M1[i];
        return S;
    }
};

}  // namespace

TEST_F(AtomMonteCarloStageTest, ConstrainedAndClassicRuns)
{
    console("setameshcubic permalloy 2nm 2nm 1nm");
    Atom_Mesh* mesh = dynamic_cast<Atom_Mesh*>(sim->SMesh["permalloy"]);
    ASSERT_NE(mesh, nullptr);
    console("setangle 90 45");
    console("temperature permalloy 300");
    console("mcconstrain permalloy 1 1 0");
    ASSERT_TRUE(mesh->mc_constrain);
    EXPECT_EQ(mesh->cmc_n, DBL3(1, 1, 0));
    console("setstage MonteCarlo");
    console("editstagestop 0 iter 20");

    const DBL3 nc = DBL3(1, 1, 0).normalized();
    const DBL3 S0 = total(*mesh);
    const VEC_VC<DBL3> start = mesh->M1;
    run_to_stop();
    const DBL3 S1 = total(*mesh);
    const double mu_s = mesh->mu_s.current_value, N = (double)mesh->M1.get_nonempty_cells();
    EXPECT_NEAR((S1 - nc * (S1 * nc) - (S0 - nc * (S0 * nc))).norm(), 0.0, 1e-9 * N * mu_s);
    EXPECT_NE(mesh->mc_cone_angledeg, 30.0);
    double moved = 0.0;
    for (size_t i = 0; i < mesh->M1.linear_size(); i++) {
        ASSERT_NEAR(mesh->M1[i].norm(), mu_s, 1e-12);
        moved += (mesh->M1[i] - start[i]).norm();
    }
    EXPECT_GT(moved, 0.1 * N * mu_s);

    // classic, serial: the moments leave their common direction
    console("mcconstrain permalloy 0");
    console("mcserial permalloy 1");
    EXPECT_FALSE(mesh->mc_constrain);
    EXPECT_FALSE(mesh->mc_parallel);
    console("reset");
    console("setangle 90 0");
    run_to_stop();
    EXPECT_LT(total(*mesh).x, 0.99 * N * mu_s);
    EXPECT_GT(mesh->mc_acceptance_rate, 0.0);
}

// setatomode: the method must suit both equations, refused (11) with and without the print
// flag; the spin-accumulation solver follows the micromagnetic equation.
TEST_F(AtomMonteCarloStageTest, AtomisticEquationCommand)
{
    ASSERT_EQ(code_of("setode sLLG RK4"), 0);
    EXPECT_EQ(code_of("setatomode LLG RK4"), 0);
    EXPECT_EQ(code_of("setatomode LLG AHeun"), 0);
    int equation = -1;
    sim->SMesh.GetAtomODE(equation);
    EXPECT_EQ(equation, ODE_LLG);
    out.str("");
    console("setatomode LLG RKF45");
    EXPECT_NE(out.str().find(ErrorReporter::error_message(ERRCODE_INCORRECTCONFIG)), std::string::npos);
    EXPECT_EQ(code_of("*setatomode LLG RKF45"), ERRCODE_INCORRECTCONFIG);
    EXPECT_EQ(code_of("*setatomode LLB RK4"), ERRCODE_INCORRECTCONFIG);

    ASSERT_EQ(code_of("setode LLG-SA RK4"), 0);
    EXPECT_TRUE(sim->SMesh.IsSAEquation());
    ASSERT_EQ(code_of("setatomode LLG RK4"), 0);
    EXPECT_TRUE(sim->SMesh.IsSAEquation());
    ASSERT_EQ(code_of("setode LLG RK4"), 0);
    ASSERT_EQ(code_of("setatomode sLLG-SA RK4"), 0);
    EXPECT_FALSE(sim->SMesh.IsSAEquation());
}

// An atomistic mesh alone turns into an in-plane field under its own equation; the moments keep
// their length.
TEST_F(AtomMonteCarloStageTest, AtomisticRunEndToEnd)
{
    console("setameshcubic permalloy 2nm 2nm 1nm");
    Atom_Mesh* mesh = dynamic_cast<Atom_Mesh*>(sim->SMesh["permalloy"]);
    ASSERT_NE(mesh, nullptr);
    // the field alone: the exchange and demagnetising fields of the moments need far smaller steps
    console("delmodule permalloy exchange");
    console("delmodule permalloy demag");
    console("setatomode LLG RK4");
    console("setangle 90 90");
    console("setparam damping 0.5");
    console("setfield 1e6 90 0");
    console("setstage Relax");
    console("editstagestop 0 iter 200");
    run_to_stop();
    EXPECT_GE(sim->SMesh.GetIteration(), 200);
    const double mu_s = mesh->mu_s.current_value;
    double mx = 0.0;
    for (size_t i = 0; i < mesh->M1.linear_size(); i++) {
        ASSERT_NEAR(mesh->M1[i].norm(), mu_s, 1e-12);
        mx += mesh->M1[i].x / mu_s;
    }
    EXPECT_GT(mx / mesh->M1.linear_size(), 0.9);
}

// mcconeangle: equal limits fix the angle from the stage's first sweep; a minimum above the
// maximum is refused (17), the limits as they were.
TEST_F(AtomMonteCarloStageTest, ConeAngleLimits)
{
    console("setameshcubic atom 0 0 0 2nm 2nm 1nm");
    console("setangle atom 90 0");
    console("temperature 300");
    console("setstage MonteCarlo");
    console("editstagestop 0 iter 1");
    EXPECT_EQ(code_of("*mcconeangle 30 10"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(sim->SMesh.Get_MonteCarlo_ConeAngleLimits(), DBL2(1.0, 180.0));
    ASSERT_EQ(code_of("mcconeangle 90 90"), 0);
    run_to_stop();
    EXPECT_EQ(sim->SMesh["atom"]->mc_cone_angledeg, 90.0);
}

// mcserial: the serial algorithm is not chosen while the GPU computes, and the refusal says how
// to have it; on the CPU it is taken.
TEST_F(AtomMonteCarloStageTest, TheSerialAlgorithmRefusedOnTheGpuSaysWhy)
{
    const char* held = std::getenv("TAVIK_GPU_EMULATION");
    const std::string was = held ? held : "";
    setenv("TAVIK_GPU_EMULATION", "1", 1);
    delete sim;
    sim = new Simulation();
    sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
    sim->log_errors = false;
    if (held) setenv("TAVIK_GPU_EMULATION", was.c_str(), 1);
    else unsetenv("TAVIK_GPU_EMULATION");

    console("setameshcubic atom 0 0 0 2nm 2nm 1nm");
    if (!sim->cudaAvailable) GTEST_SKIP() << "no (emulated) device";
    ASSERT_EQ(code_of("*cuda 1"), 0);
    for (const char* line : {"*mcserial 1", "*mcserial atom 1"}) {
        const std::vector<std::string> returned = sim->ExecuteScriptCommand(line);
        ASSERT_EQ(returned.size(), 1u) << line;
        EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_INCORRECTCONFIG), 0), 0u) << returned[0];
        EXPECT_NE(returned[0].find("cannot be chosen while the GPU computes: switch the GPU off with cuda 0 first"),
                  std::string::npos)
            << returned[0];
        EXPECT_TRUE(sim->SMesh["atom"]->mc_parallel) << line;
    }
    ASSERT_EQ(code_of("*cuda 0"), 0);
    EXPECT_EQ(code_of("*mcserial atom 1"), 0);
    EXPECT_FALSE(sim->SMesh["atom"]->mc_parallel);
    SimulationSharedData::cudaEnabled = false;
}
