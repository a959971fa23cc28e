// A whole GPU run allocates no device memory in its steps: films with exchange, anisotropy, an
// applied field and the thermal field, and a film with demag under a stochastic and an adaptive
// method. The emulated device is asked to fail its next allocation before the steps; when the
// probe allocation after them fails, the armed failure was still waiting, so no step allocated.

#include <string>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace step_allocation_run_test {

class RunAllocations : public GpuSimulation {
protected:
    // ten steps after a first one, with the next allocation armed to fail
    void expect_steps_allocate_nothing(const std::string& what)
    {
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.AdvanceTimeCUDA();
        emu_fail_allocation(1);
        for (int s = 0; s < 10; s++) sim->SMesh.AdvanceTimeCUDA();
        EXPECT_TRUE(emu_nothing_allocated_since_armed()) << what;
        EXPECT_FALSE(sim->SMesh.GetStepError()) << what;
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
};

TEST_F(RunAllocations, CoupledFilmsWithTheThermalField)
{
    if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's allocation failures";
    ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(40 * nm, 20 * nm, 5 * nm)), {}));
    add_mesh("second", MESHTYPE_FERROMAGNETIC, Rect(DBL3(40 * nm, 0, 0), DBL3(80 * nm, 20 * nm, 5 * nm)), DBL3(5 * nm));
    for (const std::string m : {"permalloy", "second"})
        for (const std::string& line : {"addmodule " + m + " aniuni", "exchangecoupledmeshes " + m + " 1", "temperature " + m + " 300"})
            ASSERT_EQ(code_of(line), 0) << line;
    for (const char* line : {"setode sLLG RK4", "setdt 1e-13", "setfield 5e4 60 30"}) ASSERT_EQ(code_of(line), 0) << line;
    expect_steps_allocate_nothing("sLLG RK4");
}

TEST_F(RunAllocations, AFilmWithDemag)
{
    if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's allocation failures";
    ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(80 * nm, 40 * nm, 5 * nm)), {}));
    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_DEMAG));
    for (const char* ode : {"setode sLLG RK4", "setode LLG RKF45"}) {
        for (const char* line : {ode, "setdt 1e-13", "temperature permalloy 300", "setfield 5e4 60 30"})
            ASSERT_EQ(code_of(line), 0) << line;
        expect_steps_allocate_nothing(ode);
    }
}

} // namespace step_allocation_run_test
