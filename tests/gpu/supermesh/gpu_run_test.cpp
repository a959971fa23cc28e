// A simulation stepped on the (emulated) device: two touching films, exchange-coupled, with
// uniaxial anisotropy, under the RKF45 method, one of them deleted while the GPU runs.

#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

constexpr double Ms_permalloy = 8e5;

class GpuRun : public GpuSimulation {
protected:
    // Two films of 40 x 20 x 5 nm side by side along x (5 nm cells), exchange-coupled across
    // their face, without demag, a twisted start (the angle turns along x and y in both).
    void build()
    {
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(40 * nm, 20 * nm, 5 * nm)), {}));
        add_mesh("second", MESHTYPE_FERROMAGNETIC, Rect(DBL3(40 * nm, 0, 0), DBL3(80 * nm, 20 * nm, 5 * nm)), DBL3(5 * nm));
        for (const char* name : {"permalloy", "second"}) {
            const std::string m(name);
            for (const std::string& line : {"delmodule " + m + " demag", "addmodule " + m + " aniuni",
                                           "exchangecoupledmeshes " + m + " 1"})
                ASSERT_EQ(code_of(line), 0) << line;
            VEC_VC<DBL3>& M = mesh(name).M;
            for (std::size_t i = 0; i < M.linear_size(); i++) {
                const DBL3 r = M.cellidx_to_position((int)i) + mesh(name).meshRect.s;
                const double theta = 0.4 + r.x / (30 * nm), phi = r.y / (15 * nm);
                M[i] = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * Ms_permalloy;
            }
        }
        ASSERT_EQ(code_of("setode LLG RKF45"), 0);
    }
};

TEST_F(GpuRun, AMeshDeletedWhileOnTheGpuLeavesTheOthersRunning)
{
    build();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    for (int s = 0; s < 20; s++) sim->SMesh.AdvanceTimeCUDA();
    ASSERT_FALSE(sim->SMesh.GetStepError());

    // the host clock is the solver's own: a twin going does not round it to single precision
    const double time = sim->SMesh.GetTime(), stage_time = sim->SMesh.GetStageTime(), dT = sim->SMesh.GetTimeStep();
    ASSERT_NE(time, (double)(float)time);
    ASSERT_EQ(code_of("delmesh second"), 0);
    EXPECT_EQ(sim->SMesh.GetTime(), time);
    EXPECT_EQ(sim->SMesh.GetStageTime(), stage_time);
    EXPECT_EQ(sim->SMesh.GetTimeStep(), dT);

    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    for (int s = 0; s < 20; s++) {
        sim->SMesh.AdvanceTimeCUDA();
        ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
    }
    EXPECT_GT(sim->SMesh.GetTime(), time);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    const VEC_VC<DBL3>& M = mesh("permalloy").M;
    for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_NEAR(M[i].norm(), Ms_permalloy, 1e-3 * Ms_permalloy) << i;
}

} // namespace
