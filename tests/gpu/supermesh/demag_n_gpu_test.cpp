// A mesh with the demag-factor module goes to the (emulated) device, and its steps there follow
// the CPU's: a tilted uniform magnetisation precessing and relaxing in the field -N M alone.

#include <cmath>
#include <string>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

constexpr double Ms_film = 8e5;
constexpr int run_steps = 20;
constexpr double mu0 = 1.256637061435916e-6;
const DBL2 factors(0.1, 0.25);

class GpuDemagNRun : public GpuSimulation {
protected:
    // demag_N and exchange on the default mesh (exchange adds nothing to a uniform state), a
    // uniform magnetisation tilted from every axis, steps held at 0.1 ps
    void build()
    {
        ASSERT_EQ(code_of("addmodule permalloy demag_N"), 0);
        Mesh& m = mesh("permalloy");
        m.Nxy.value_at_0K = m.Nxy.current_value = factors;
        for (std::size_t i = 0; i < m.M.linear_size(); i++) m.M[i] = DBL3(0.6, -0.3, std::sqrt(1.0 - 0.45)) * Ms_film;
        ASSERT_EQ(code_of("setode LLG RK4"), 0);
        ASSERT_EQ(code_of("setdt 1e-13"), 0);
    }

    Modules& module() { return *sim->SMesh["permalloy"]->GetModule(MOD_DEMAG_N); }

    // the module energy of the last step and the magnetisation of cell 0 after them
    std::pair<double, DBL3> run(bool gpu)
    {
        EXPECT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < run_steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
        }
        const double energy = module().GetEnergy();
        if (gpu) {
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        return {energy, mesh("permalloy").M[0]};
    }
};

TEST_F(GpuDemagNRun, AMeshWithTheModuleStepsOnTheGpuAsOnTheCpu)
{
    build();
    const auto [cpu_energy, cpu_M] = run(false);

    make_simulation();
    build();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_NE(mesh("permalloy").pMeshCUDA, nullptr);
    ASSERT_NE(module().pModuleCUDA, nullptr);
    const auto [gpu_energy, gpu_M] = run(true);

    // the energy of a uniform state: (mu0/2) (Nx mx^2 + Ny my^2 + Nz mz^2) with |M| kept; the
    // device forms it on the sub-step that completes a step, so it may lag the CPU's by a step,
    // which moves it by about 1e-4 here
    const auto energy_of = [](const DBL3& M) {
        return 0.5 * mu0 * (factors.x * M.x * M.x + factors.y * M.y * M.y + (1.0 - factors.x - factors.y) * M.z * M.z);
    };
    EXPECT_NEAR(cpu_M.norm(), Ms_film, 1e-6 * Ms_film);
    EXPECT_NEAR(gpu_M.norm(), Ms_film, 1e-5 * Ms_film);
    EXPECT_NEAR(cpu_energy, energy_of(cpu_M), 1e-3 * cpu_energy);
    EXPECT_NEAR(gpu_energy, energy_of(gpu_M), 1e-3 * cpu_energy);
    // the state turned in the field, on both alike
    EXPECT_GT((cpu_M - DBL3(0.6, -0.3, std::sqrt(1.0 - 0.45)) * Ms_film).norm(), 1e-2 * Ms_film);
    EXPECT_LT((gpu_M - cpu_M).norm(), 1e-4 * Ms_film);
}

} // namespace
