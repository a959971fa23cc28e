// Two films stacked across a 1 nm gap and a dipole beside them, with every field module that has
// a GPU twin (demag, exchange, the bulk and interfacial DMI, surface exchange, magneto-optical,
// magneto-elastic under a stress, anisotropy, the applied field and the dipole's stray field),
// stepped 300 times by RKF45 on the (emulated) device against the same simulation on the CPU.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace modules_trajectory_test {

// Runs one simulation twice from identical random moments, first on the CPU and then on the
// device, and compares the final unit moments cell by cell. The fixture's build makes the start
// state, run initialises the modules and steps, and directions reads the result from the CPU-side
// meshes. The device therefore has to be switched off before the last reading.
constexpr int run_steps = 300;

class ModulesRun : public GpuSimulation {
protected:
    void command(const std::string& line) { ASSERT_EQ(code_of(line), 0) << line; }

    void build()
    {
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(20 * nm, 10 * nm, 5 * nm)), {}));
        add_mesh("top", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 6 * nm), DBL3(20 * nm, 10 * nm, 11 * nm)), DBL3(5 * nm));
        // Order matters here: "top" exists before the lines that name it, and the dipole is added
        // before the stray field module. The last two astepctrl values equal the setdt step, so
        // both runs reach the same times.
        for (const char* line :
             {"addmodule permalloy demag", "addmodule top demag", "addmodule permalloy iDMexchange", "addmodule top DMexchange",
              "addmodule permalloy surfexchange", "addmodule top surfexchange", "addmodule permalloy moptical",
              "addmodule permalloy melastic", "addmodule top aniuni", "setparam permalloy Hmo 2e4", "setparam permalloy J1 -5e-4",
              "setparam top J2 -2e-4", "setparam permalloy damping 0.1", "setparam top damping 0.05", "setstress permalloy 1e8 90 30",
              "adddipole dipole 30nm 0 0 40nm 10nm 5nm", "addmodule supermesh strayfield", "setfield 3e4 50 20", "setode LLG RKF45",
              "setdt 1e-13", "astepctrl 0.01 1.0 1e-13 1e-13"})
            command(line);
        // The fixed seed, with the meshes filled in a fixed order, gives both builds the same
        // start.
        std::mt19937 rng(29);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (const char* name : {"permalloy", "top"}) {
            VEC_VC<DBL3>& M = mesh(name).M;
            for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * Ms_permalloy;
        }
    }

    void run(bool gpu)
    {
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < run_steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
        }
    }

    // Permalloy cells come first, then those of "top". At 4 x 2 x 1 cells per film, indices 0 to 7
    // are permalloy and 8 to 15 "top", so a reported "cell 9" is the second cell of "top".
    std::vector<DBL3> directions()
    {
        std::vector<DBL3> all;
        for (const char* name : {"permalloy", "top"}) {
            const VEC_VC<DBL3>& M = mesh(name).M;
            for (std::size_t i = 0; i < M.linear_size(); i++) all.push_back(M[i] / Ms_permalloy);
        }
        return all;
    }
};

TEST_F(ModulesRun, EveryModuleTwinFollowsTheCpuRun)
{
    build();
    const std::vector<DBL3> start = directions();
    run(false);
    const std::vector<DBL3> cpu = directions();
    ASSERT_EQ(cpu.size(), 16u);

    make_simulation();
    build();
    // Taken after build but before the device is switched on, so the later equality shows that
    // switching off released what the run allocated.
    const std::size_t bytes_before = device_bytes_in_use();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    for (const char* name : {"permalloy", "top"})
        for (int i = 0; i < mesh(name).pMod.size(); i++) ASSERT_NE(mesh(name).pMod[i]->pModuleCUDA, nullptr) << name << " " << i;
    // The stray field module belongs to the super-mesh, so the loop over the meshes' own modules
    // does not reach it.
    ASSERT_NE(sim->SMesh.FindSuperMeshModule(MOD_STRAYFIELD)->pModuleCUDA, nullptr);
    run(true);
    EXPECT_NEAR(sim->SMesh.GetTime(), run_steps * 1e-13, 1e-6 * run_steps * 1e-13);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(device_bytes_in_use(), bytes_before);

    const std::vector<DBL3> gpu = directions();
    ASSERT_EQ(gpu.size(), cpu.size());
    double moved = 0.0;
    for (std::size_t i = 0; i < cpu.size(); i++) {
        const DBL3 d = gpu[i] - cpu[i];
        EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-4) << "cell " << i;
        // Measures the CPU run against its own start, so that two runs which both stood still
        // cannot pass as agreement.
        moved = std::max(moved, (cpu[i] - start[i]).norm());
    }
    EXPECT_GT(moved, 0.1) << "the moments moved";
}

} // namespace modules_trajectory_test
