// Standard problem 4 with the super-mesh demag on the (emulated) device: the strip made of two
// meshes, its halves, with sdemag (multilayered: one layer per half, on the half's own cells) in
// place of the meshes' own demag. From
// one relaxed S-state, field 1 switches the strip on the CPU and on the device with the same
// fixed steps; <m> of the two runs agrees at every 10 ps to 1 ns.
//
// A long run (minutes of emulated device time): this folder holds no GPU file, so that the
// emulated device runs it once, in the optimised build, and never in the unit suite.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemagCUDA.h"

using namespace gpu_simulation_test;

namespace sdemag_sp4_gpu_test {

constexpr double MU0 = 4e-7 * M_PI;

class SDemagStandardProblem4Gpu : public GpuSimulation {
protected:
    const std::array<std::string, 2> halves{"left", "right"};

    // the strip of 500 x 125 x 3 nm in two meshes of 5 x 5 x 3 nm cells, with sdemag
    void build()
    {
        add_mesh("left", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 0), DBL3(250, 125, 3) * nm), DBL3(5, 5, 3) * nm);
        add_mesh("right", MESHTYPE_FERROMAGNETIC, Rect(DBL3(250, 0, 0) * nm, DBL3(500, 125, 3) * nm), DBL3(5, 5, 3) * nm);
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
        ASSERT_TRUE(dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG))->use_multilayered_convolution);
        for (const std::string& n : halves) {
            for (int id : {MOD_ZEEMAN, MOD_EXCHANGE})
                if (!sim->SMesh[n]->IsModuleSet(id)) {
                    ASSERT_FALSE(sim->SMesh.AddModule(n, id)) << n;
                }
            ASSERT_FALSE(sim->SMesh.set_meshparam_value(n, "Ms", "8e5"));
            ASSERT_FALSE(sim->SMesh.set_meshparam_value(n, "A", "1.3e-11"));
            ASSERT_FALSE(sim->SMesh.set_meshparam_value(n, "K1", "0"));
            ASSERT_FALSE(sim->SMesh.set_meshparam_value(n, "damping", "1"));
            ASSERT_FALSE(sim->SMesh.SetMagAngle(n, std::acos(1.0 / std::sqrt(3.0)) * 180.0 / M_PI, 45.0));
        }
        ASSERT_FALSE(sim->SMesh.SetODE(ODE_LLG, EVAL_RKF45));
    }

    DBL3 average_m()
    {
        DBL3 sum;
        for (const std::string& n : halves) sum += mesh(n).M.average_nonempty() / Ms_permalloy;
        return sum * 0.5;
    }

    // steps of 0.2 ps on the CPU (2 ns at damping 1: the S-state), field 1 set at damping 0.02
    void relax_and_set_field_1()
    {
        ASSERT_FALSE(sim->SMesh.InitializeAllModules());
        sim->SMesh.SetTimeStep(2e-13);
        while (sim->SMesh.GetTime() < 2e-9) {
            sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError());
        }
        for (const std::string& n : halves) {
            ASSERT_FALSE(sim->SMesh.set_meshparam_value(n, "damping", "0.02"));
            ASSERT_FALSE(sim->SMesh.SetField(n, DBL3(-24.6e-3, 4.3e-3, 0.0) / MU0));
        }
    }

    // from the state saved in start: <m> at every 10 ps to 1 ns, fixed steps of 0.2 ps
    std::vector<DBL3> switching(bool gpu, const std::array<VEC_VC<DBL3>, 2>& start)
    {
        std::vector<DBL3> trajectory;
        for (int k = 0; k < 2; k++) mesh(halves[k]).M = start[k];
        sim->SMesh.ResetODE();
        sim->SMesh.SetTimeStep(2e-13);
        EXPECT_EQ(code_of("astepctrl 0.01 1.0 2e-13 2e-13"), 0);
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
            EXPECT_NE(dynamic_cast<SDemagCUDA*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG)->pModuleCUDA), nullptr);
            EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        }
        else {
            EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        }
        for (int sample = 1; sample <= 100; sample++) {
            while (sim->SMesh.GetTime() < sample * 1e-11 - 1e-16) {
                if (gpu) sim->SMesh.AdvanceTimeCUDA();
                else sim->SMesh.AdvanceTime();
                if (sim->SMesh.GetStepError()) {
                    ADD_FAILURE() << "step error at t = " << sim->SMesh.GetTime();
                    return trajectory;
                }
            }
            if (gpu) {
                // the magnetisation of the twins, brought back without switching off
                DBL3 sum;
                for (const std::string& n : halves) {
                    VEC<DBL3> M(mesh(n).M.h, mesh(n).M.rect);
                    EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(cuVEC_VC<cuReal3>::base(mesh(n).pMeshCUDA->M.dev()), M));
                    sum += M.average_nonempty() / Ms_permalloy;
                }
                trajectory.push_back(sum * 0.5);
            }
            else trajectory.push_back(average_m());
        }
        if (gpu) {
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        return trajectory;
    }
};

TEST_F(SDemagStandardProblem4Gpu, TheDeviceFollowsTheCpuTrajectory)
{
    build();
    if (HasFatalFailure()) return;
    relax_and_set_field_1();
    if (HasFatalFailure()) return;
    const DBL3 s_state = average_m();
    // the S-state of the problem
    EXPECT_NEAR(s_state.x, 0.967, 0.03);
    EXPECT_NEAR(s_state.y, 0.125, 0.03);
    const std::array<VEC_VC<DBL3>, 2> start{mesh("left").M, mesh("right").M};

    const std::size_t bytes = device_bytes_in_use();
    const std::vector<DBL3> cpu = switching(false, start);
    const std::vector<DBL3> gpu = switching(true, start);
    ASSERT_EQ(cpu.size(), 100u);
    ASSERT_EQ(gpu.size(), 100u);
    for (std::size_t k = 0; k < cpu.size(); k++) {
        const DBL3 d = gpu[k] - cpu[k];
        EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 2e-3) << "at " << (k + 1) * 10 << " ps";
    }
    // switched by 1 ns
    EXPECT_LT(cpu.back().x, -0.9);
    EXPECT_EQ(device_bytes_in_use(), bytes);
}

} // namespace sdemag_sp4_gpu_test
