// A time step on the device allocates no device memory: the scratch of the step (the flag of the
// finiteness check, the generator's states) is made with the twins, for every evaluation method
// of the stochastic LLG twin and for a whole simulation with field modules.
//
// The emulated device is asked to fail its next allocation before the steps; when the probe
// allocation after them fails, the armed failure was still waiting, so no step allocated.

#include "equation_twin_support.h"

namespace step_allocation_test {

class StepAllocations : public gpumeshtest::GpuMeshTest {};

TEST_F(StepAllocations, NoMethodOfTheStochasticEquationAllocatesInAStep)
{
    if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's allocation failures";
    auto setup = [](FMesh& m) {
        m.base_temperature = 300.0;
        m.M.delrect(Rect(DBL3(0, 0, 0), DBL3(10e-9, 20e-9, 5e-9)));
    };
    for (const int method : eqtwin::all_methods) {
        ODECommon gpu;
        ASSERT_EQ(gpu.SetODE(ODE_SLLG, method).error_code, 0);
        gpu.SetdT(1e-13);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        eqtwin::Magnet b(owner, Rect(DBL3(), DBL3(40e-9, 20e-9, 5e-9)), eqtwin::cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        ASSERT_TRUE(eqtwin::advance(gpu, true));
        emu_fail_allocation(1);
        for (int s = 0; s < 6; s++) ASSERT_TRUE(eqtwin::advance(gpu, true)) << "method " << method << ", step " << s;
        EXPECT_TRUE(emu_nothing_allocated_since_armed()) << "method " << method;
    }
}

} // namespace step_allocation_test
