// Steepest descent on cells of 0.5 nm from a random state, on the device and on the CPU: the
// exchange field there makes descent vectors whose squares leave the float range, and the
// relaxation on the device still moves as it does on the CPU.

#include <string>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace sd_fine_cells_gpu_test {

class GpuSteepestDescentFineCells : public GpuSimulation {
protected:
    struct Reached {
        // the clock and |mxh| after the iterations, and |mxh| as the relaxation begins (measured
        // at the second iteration, the first to measure it)
        double time = 0.0, mxh_start = 0.0, mxh = 0.0;
    };

    // 4 x 4 x 4 cells of 0.5 nm in the random state of a fixed seed, relaxed for the given
    // number of iterations
    Reached relax(bool gpu, int iterations)
    {
        Reached r;
        EXPECT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(2 * nm)), {}));
        EXPECT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(0.5 * nm)));
        for (const char* line : {"reset", "random permalloy 5", "setode LLGStatic SDesc"}) EXPECT_EQ(code_of(line), 0) << line;
        EXPECT_EQ(script(gpu ? "*cuda 1" : "*cuda 0"), Strings({gpu ? "1" : "0"}));
        sim->SMesh.Get_mxh();
        run(gpu, 2);
        r.mxh_start = sim->SMesh.Get_mxh();
        run(gpu, iterations - 3);
        sim->SMesh.Get_mxh();
        run(gpu, 1);
        r.mxh = sim->SMesh.Get_mxh();
        r.time = sim->SMesh.GetTime();
        EXPECT_EQ(sim->SMesh.GetIteration(), iterations);
        return r;
    }
};

TEST_F(GpuSteepestDescentFineCells, RelaxationMovesAsOnTheCpu)
{
    const Reached cpu = relax(false, 30);
    const Reached gpu = relax(true, 30);
    // The two relaxations take their own paths from the same start (a float state, a double
    // state): the same span of time and a torque fallen as far, not the same values. The torque
    // as it begins is that of the random state on both.
    EXPECT_NEAR(gpu.mxh_start, cpu.mxh_start, 1e-4 * cpu.mxh_start);
    EXPECT_GT(cpu.time, 5e-13);
    EXPECT_GT(gpu.time, 0.5 * cpu.time) << "the CPU reached " << cpu.time << " s";
    EXPECT_LT(gpu.time, 2.0 * cpu.time) << "the CPU reached " << cpu.time << " s";
    EXPECT_LT(cpu.mxh, 1e-3 * cpu.mxh_start);
    EXPECT_LT(gpu.mxh, 1e-3 * gpu.mxh_start) << "the CPU fell from |mxh| " << cpu.mxh_start << " to " << cpu.mxh;
}

} // namespace sd_fine_cells_gpu_test
