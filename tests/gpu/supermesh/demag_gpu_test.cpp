// The demagnetising field on the (emulated) device in a whole simulation: the default
// ferromagnetic mesh (demag, exchange, applied field) switches to the GPU, a default mesh added
// there comes with its demag twin, and a relaxation of a film from a random state follows the CPU
// run.

#include <cmath>
#include <random>
#include <string>

#include "demag/DemagCUDA.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

class DemagGpu : public GpuSimulation {
protected:
    void with_demag(const std::string& name) { ASSERT_FALSE(sim->SMesh.AddModule(name, MOD_DEMAG)) << name; }

    bool on_the_gpu(const std::string& name, int moduleID)
    {
        Modules* module = sim->SMesh[name]->GetModule(moduleID);
        return module && module->pModuleCUDA;
    }

    // A permalloy film of 200 x 50 x 1 cells of 5 nm, strongly damped, from a random state; steps
    // held at 0.1 ps (as in the other runs against the CPU: the device's step control sums in
    // single precision, so free steps of the two runs would part).
    void build_film()
    {
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(1000 * nm, 250 * nm, 5 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5 * nm)));
        with_demag("permalloy");
        for (const std::string& line : {std::string("setparam permalloy damping 1"), std::string("setode LLG RKF45"),
                                        std::string("setdt 1e-13"), std::string("astepctrl 0.01 1.0 1e-13 1e-13")})
            ASSERT_EQ(code_of(line), 0) << line;
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        ASSERT_EQ(M.linear_size(), 10000u);
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(u(rng), u(rng), 0.3 * u(rng)).normalized() * Ms_permalloy;
    }

    struct RunResult {
        DBL3 average_m;
        double start_energy = 0.0;
        // the energy density of the final state, evaluated on the CPU for both runs (a run on the
        // device forms its energies on the sub-step that completes the time step, the CPU run
        // keeps those of its last evaluation)
        double energy = 0.0;
    };

    void relax(bool gpu, int steps, RunResult& result)
    {
        if (!gpu) {
            ASSERT_FALSE(sim->SMesh.InitializeAllModules());
            result.start_energy = mesh("permalloy").UpdateModules();
        }
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
        }
        if (gpu) {
            ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        result.average_m = mesh("permalloy").M.average_nonempty() / Ms_permalloy;
        ASSERT_FALSE(sim->SMesh.InitializeAllModules());
        result.energy = mesh("permalloy").UpdateModules();
    }
};

TEST_F(DemagGpu, ADefaultMeshSwitchesToTheGpuWithItsDemagTwin)
{
    with_demag("permalloy");
    const std::size_t bytes = device_bytes_in_use();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    EXPECT_NE(dynamic_cast<DemagCUDA*>(sim->SMesh["permalloy"]->GetModule(MOD_DEMAG)->pModuleCUDA), nullptr);

    // a mesh of the default kind added on the GPU brings its modules there
    EXPECT_EQ(code_of("addmesh film 20nm 0 0 30nm 10nm 5nm"), 0);
    ASSERT_TRUE(sim->SMesh.contains("film"));
    for (int id : {MOD_DEMAG, MOD_EXCHANGE, MOD_ZEEMAN}) {
        ASSERT_TRUE(sim->SMesh["film"]->IsModuleSet(id)) << id;
        EXPECT_TRUE(on_the_gpu("film", id)) << id;
    }
    EXPECT_TRUE(sim->cudaEnabled);

    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_FALSE(on_the_gpu("permalloy", MOD_DEMAG));
    EXPECT_FALSE(on_the_gpu("film", MOD_DEMAG));
    EXPECT_EQ(device_bytes_in_use(), bytes);
}

// The film relaxes from a random state on the CPU and on the device: the exchange and demag
// energy falls by a large factor, and the two runs end with the same average magnetisation and
// energy.
TEST_F(DemagGpu, AFilmRelaxesAsOnTheCpu)
{
#if defined(__SANITIZE_THREAD__)
    // a comparison of physics, minutes long when every fiber switch of the emulated device is
    // announced to the thread sanitizer; the demag twin's own tests run under it
    GTEST_SKIP() << "the relaxation comparison does not run under the thread sanitizer";
#endif
    constexpr int steps = 200;
    build_film();
    RunResult cpu;
    relax(false, steps, cpu);

    make_simulation();
    build_film();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_TRUE(on_the_gpu("permalloy", MOD_DEMAG));
    RunResult gpu;
    relax(true, steps, gpu);

    EXPECT_LT(cpu.energy, 0.2 * cpu.start_energy);
    for (double d : {gpu.average_m.x - cpu.average_m.x, gpu.average_m.y - cpu.average_m.y, gpu.average_m.z - cpu.average_m.z})
        EXPECT_LT(std::fabs(d), 1e-3);
    EXPECT_NEAR(gpu.energy, cpu.energy, 1e-4 * std::fabs(cpu.energy));
}

} // namespace
