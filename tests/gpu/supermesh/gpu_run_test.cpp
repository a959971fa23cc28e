// A simulation stepped on the (emulated) device against the same simulation on the CPU: two
// touching films, exchange-coupled, with uniaxial anisotropy and a field swept in steps, under
// the RKF45 method; and a mesh deleted while the GPU runs.

#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/DifferentialEquationCUDA.h"

using namespace gpu_simulation_test;

namespace {

constexpr int sweep_steps = 200;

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
        // The step is held at 0.1 ps so that both runs reach the same times: the step control's
        // error is a single-precision sum on the device, whose order of addition varies, so free
        // steps of the two would part after some tens of steps (the field sweep then reaches them
        // at other times). Each step is still the method's with its error estimate.
        ASSERT_EQ(code_of("setdt 1e-13"), 0);
        ASSERT_EQ(code_of("astepctrl 0.01 1.0 1e-13 1e-13"), 0);
    }

    // the field of the sweep's k-th part (four parts of 50 steps)
    static std::string field_line(int k) { return "setfield " + std::to_string(2e4 * (k + 1)) + " 60 " + std::to_string(30 * k); }

    // 200 steps with the field changed every 50; false at a step error
    void run(bool gpu, std::vector<double>& times)
    {
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < sweep_steps; s++) {
            if (s % 50 == 0) {
                ASSERT_EQ(code_of(field_line(s / 50)), 0);
                ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
            }
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
            times.push_back(sim->SMesh.GetTime());
        }
    }

    std::vector<DBL3> magnetisation()
    {
        std::vector<DBL3> all;
        for (const char* name : {"permalloy", "second"}) {
            const VEC_VC<DBL3>& M = mesh(name).M;
            for (std::size_t i = 0; i < M.linear_size(); i++) all.push_back(M[i]);
        }
        return all;
    }
};

TEST_F(GpuRun, CoupledFilmsUnderAFieldSweepFollowTheCpuRun)
{
    build();
    std::vector<double> cpu_times;
    run(false, cpu_times);
    const std::vector<DBL3> cpu = magnetisation();
    ASSERT_EQ(cpu.size(), 64u);

    make_simulation();
    build();
    const std::size_t bytes_before = device_bytes_in_use();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    std::vector<double> gpu_times;
    run(true, gpu_times);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(device_bytes_in_use(), bytes_before);

    // every step was accepted at the held length, on both
    ASSERT_EQ(gpu_times.size(), cpu_times.size());
    EXPECT_NEAR(cpu_times.back(), sweep_steps * 1e-13, 1e-6 * sweep_steps * 1e-13);
    EXPECT_NEAR(gpu_times.back(), cpu_times.back(), 1e-6 * cpu_times.back());
    const std::vector<DBL3> gpu = magnetisation();
    ASSERT_EQ(gpu.size(), cpu.size());
    double moved = 0.0;
    for (std::size_t i = 0; i < cpu.size(); i++) {
        const DBL3 d = (gpu[i] - cpu[i]) / Ms_permalloy;
        EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-4) << "cell " << i;
    }
    for (const DBL3& m : cpu) moved = std::max(moved, std::fabs(m.z / Ms_permalloy - std::cos(0.4)));
    EXPECT_GT(moved, 1e-2);
}

// The equation twins keep the device addresses of their mesh twin's M, Heff and flags between
// configuration changes; copying a magnetisation edited on the CPU into the twin (the switch
// itself does so, and so does every magnetisation command on the GPU) must leave them valid.
TEST_F(GpuRun, TheEquationsStepTheMeshTwinsCurrentArrays)
{
    build();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    auto expect_current = [&](const std::string& when) {
        for (const char* name : {"permalloy", "second"}) {
            const DifferentialEquation* equation = nullptr;
            for (DifferentialEquation* e : sim->SMesh.odeSolver.equations)
                if (&e->pMesh->M() == &mesh(name).M) equation = e;
            ASSERT_TRUE(equation && equation->pEquationCUDA && mesh(name).pMeshCUDA) << when << ": " << name;
            const cu_step::PassArraysCUDA& a = equation->pEquationCUDA->pass_arrays();
            const MeshCUDA& twin = *mesh(name).pMeshCUDA;
            EXPECT_EQ(a.M, get_gpu_value(twin.M.dev().member(&cuVEC<cuReal3>::quantity))) << when << ": " << name;
            EXPECT_EQ(a.flags, get_gpu_value(twin.M.dev().member(&cuVEC_VC<cuReal3>::ngbrFlags))) << when << ": " << name;
            EXPECT_EQ(a.Heff, get_gpu_value(twin.Heff.dev().member(&cuVEC<cuReal3>::quantity))) << when << ": " << name;
        }
    };
    expect_current("after cuda 1");
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    for (int s = 0; s < 5; s++) sim->SMesh.AdvanceTimeCUDA();
    ASSERT_EQ(code_of("setangle 90 45"), 0);
    expect_current("after setangle");

    // and the step moves the magnetisation set on the CPU: from in-plane at 45 degrees, under
    // the field along z, every cell turns about z and keeps its length
    ASSERT_EQ(code_of("setfield 1e5 0 0"), 0);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    for (int s = 0; s < 20; s++) sim->SMesh.AdvanceTimeCUDA();
    ASSERT_FALSE(sim->SMesh.GetStepError());
    for (const char* name : {"permalloy", "second"}) {
        mesh(name).copy_twin_arrays_to_cpu();
        const VEC_VC<DBL3>& M = mesh(name).M;
        for (std::size_t i = 0; i < M.linear_size(); i++) {
            EXPECT_NEAR(M[i].norm(), Ms_permalloy, 1e-3 * Ms_permalloy) << name << " " << i;
            EXPECT_GT(std::fabs(std::atan2(M[i].y, M[i].x) - std::atan2(1.0, 1.0)), 1e-3) << name << " " << i;
        }
    }
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

TEST_F(GpuRun, AMeshDeletedWhileOnTheGpuLeavesTheOthersRunning)
{
    build();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    std::vector<double> times;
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
