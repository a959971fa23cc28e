// The copies a completed time step makes between host and device, counted on the emulated device:
// the clock goes to the device only when it changed (one copy), and the step's scalars (error,
// monitors, finiteness flag) come back in one read. Every copy from the device waits for the
// device's queue to empty, so a step that made one per sub-step would be bound by them.

#include <cmath>
#include <string>
#include <vector>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "transport/STransport.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace step_round_trips_test {

#if !defined(TAVIK_GPU_CUDA)

enum class RoundTripMesh { Film, Afm, Atomistic };

struct RoundTripCase {
    const char* name;
    RoundTripMesh mesh;
    const char* method;
    // the monitors asked for before every step (as a stage condition or a display asks)
    bool monitors;
};

class GpuStepRoundTrips : public GpuSimulation, public ::testing::WithParamInterface<RoundTripCase> {
protected:
    void film()
    {
        // 8 x 4 x 1 cells of 5 nm with exchange and demag, tilted in a field off the axes
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(40 * nm, 20 * nm, 5 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5 * nm)));
        for (const char* line : {"addmodule permalloy demag", "setfield 1e5 45 30", "setangle 80 10"}) ASSERT_EQ(code_of(line), 0) << line;
    }
    void afm()
    {
        // 4 x 4 x 1 cells of an antiferromagnet with exchange and anisotropy in a field
        for (const char* line : {"addafmesh afm 0 0 0 20e-9 20e-9 5e-9", "delmesh permalloy", "cellsize afm 5e-9", "delmodule afm demag",
                                 "setfield 1e5 45 30", "setangle 60 20"})
            ASSERT_EQ(code_of(line), 0) << line;
    }
    void atoms()
    {
        // 4 x 4 x 2 moments of a simple cubic mesh in a field, tilted from it
        for (const char* line : {"addameshcubic atoms 0 0 0 1.2e-9 1.2e-9 0.6e-9", "delmesh permalloy", "cellsize atoms 0.3e-9",
                                 "delmodule atoms demag", "setfield 5e4 30 20", "setangle 60 20"})
            ASSERT_EQ(code_of(line), 0) << line;
    }
};

TEST_P(GpuStepRoundTrips, ACompletedStepMakesAtMostTwoCopiesEachWay)
{
    const RoundTripCase& c = GetParam();
    switch (c.mesh) {
    case RoundTripMesh::Film: film(); break;
    case RoundTripMesh::Afm: afm(); break;
    case RoundTripMesh::Atomistic: atoms(); break;
    }
    if (HasFatalFailure()) return;
    ASSERT_EQ(code_of(std::string("setode LLG ") + c.method), 0);
    if (std::string(c.method) == "RK4") {
        ASSERT_EQ(code_of("setdt 1e-14"), 0);
    }
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    SuperMesh& sm = sim->SMesh;

    auto step = [&]() {
        if (c.monitors) {
            (void)sm.Get_mxh();
            (void)sm.Get_dmdt();
        }
        sm.AdvanceTimeCUDA();
        ASSERT_FALSE(sm.GetStepError()) << sm.GetStepError().info();
    };
    // a few steps settle the step length and the configuration's one-time copies
    for (int s = 0; s < 3; s++) {
        step();
        if (HasFatalFailure()) return;
    }
    const int start = sm.GetIteration();
    const double t0 = sm.GetTime();
    cuda_host::reset_call_counts();
    constexpr int steps = 8;
    for (int s = 0; s < steps; s++) {
        step();
        if (HasFatalFailure()) return;
    }
    const cuda_host::CallCounts counts = cuda_host::call_counts();
    const int completed = sm.GetIteration() - start;
    ASSERT_GT(completed, 0);
    EXPECT_GT(sm.GetTime(), t0);
    EXPECT_LE(static_cast<double>(counts.from_device) / completed, 2.0) << counts.from_device << " over " << completed << " steps";
    EXPECT_LE(static_cast<double>(counts.to_device) / completed, 2.0) << counts.to_device << " over " << completed << " steps";
    if (c.monitors) {
        // the monitors read with the step's other scalars are those of a precessing moment
        EXPECT_TRUE(std::isfinite(sm.Get_mxh()) && sm.Get_mxh() > 0.0) << sm.Get_mxh();
        EXPECT_TRUE(std::isfinite(sm.Get_dmdt()) && sm.Get_dmdt() > 0.0) << sm.Get_dmdt();
    }
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

INSTANTIATE_TEST_SUITE_P(Meshes, GpuStepRoundTrips,
                         ::testing::Values(RoundTripCase{"FilmRKF45", RoundTripMesh::Film, "RKF45", false},
                                           RoundTripCase{"FilmRKF45Monitored", RoundTripMesh::Film, "RKF45", true},
                                           RoundTripCase{"FilmRK4Monitored", RoundTripMesh::Film, "RK4", true},
                                           RoundTripCase{"AfmRKF45Monitored", RoundTripMesh::Afm, "RKF45", true},
                                           RoundTripCase{"AtomisticRKF45", RoundTripMesh::Atomistic, "RKF45", false},
                                           RoundTripCase{"AtomisticRK4Monitored", RoundTripMesh::Atomistic, "RK4", true}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// The solves inside a time step: the heat steps (many per time step) read nothing back, and the
// charge and spin solves of a spin-accumulation equation read their merged maxima once per
// convergence test, every few iterations, and no array size: the copies from the device per
// completed step stay far below the iterations the solves made.
TEST_F(GpuStepRoundTrips, HeatStepsAndTransportSolvesReadBackOnlyAtTheirTests)
{
    struct Solve {
        const char* name;
        std::vector<const char*> lines;
        double most_per_step;
    };
    const std::vector<Solve> solves{
        {"heat",
         {"meshrect 80e-9 20e-9 10e-9", "cellsize 5e-9", "tcellsize 5e-9", "delmodule permalloy demag", "addmodule permalloy transport",
          "addmodule permalloy heat", "setdefaultelectrodes", "setpotential 0.01", "setode LLG RK4", "setdt 1e-13", "setheatdt 5e-15"},
         2.0},
        {"spin",
         {"meshrect 20e-9 10e-9 5e-9", "cellsize 2.5e-9", "addconductor metal 20e-9 0 0 60e-9 10e-9 5e-9", "cellsize metal 2.5e-9",
          "setparam permalloy elC 5e6", "setparam metal elC 7e6", "delmodule permalloy exchange", "delmodule permalloy demag",
          "addmodule permalloy transport", "addmodule metal transport", "addmodule supermesh stransport", "setdefaultelectrodes",
          "setpotential 1", "setode LLG-SA RK4", "setdt 1e-14", "tsolverconfig 1e-6 1000", "ssolverconfig 1e-6 1000"},
         40.0},
    };
    for (const Solve& solve : solves) {
        SCOPED_TRACE(solve.name);
        make_simulation();
        for (const char* line : solve.lines) ASSERT_EQ(code_of(line), 0) << line;
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        SuperMesh& sm = sim->SMesh;
        ASSERT_FALSE(sm.InitializeAllModules_CUDA());
        auto* st = dynamic_cast<STransport*>(sm.FindSuperMeshModule(MOD_STRANSPORT));
        for (int s = 0; s < 3; s++) {
            sm.AdvanceTimeCUDA();
            ASSERT_FALSE(sm.GetStepError()) << sm.GetStepError().info();
        }
        const int start = sm.GetIteration();
        long long iterations = 0;
        cuda_host::reset_call_counts();
        constexpr int steps = 6;
        for (int s = 0; s < steps; s++) {
            sm.AdvanceTimeCUDA();
            ASSERT_FALSE(sm.GetStepError()) << sm.GetStepError().info();
            if (st) iterations += st->charge_iterations + st->spin_iterations;
        }
        const cuda_host::CallCounts counts = cuda_host::call_counts();
        const int completed = sm.GetIteration() - start;
        ASSERT_GT(completed, 0);
        const double per_step = static_cast<double>(counts.from_device) / completed;
        EXPECT_LE(per_step, solve.most_per_step) << counts.from_device << " over " << completed << " steps";
        // the solves iterated many times per copy: no read per iteration
        if (std::string(solve.name) == "spin") {
            ASSERT_NE(st, nullptr);
            EXPECT_GT(static_cast<double>(iterations) / completed, 4.0 * per_step) << iterations << " iterations";
        }
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
}

// The finiteness test of a fixed step, whose error no estimate judged, finds a cell that is not a
// number through the device flag read with the step's scalars, for either list of equations: the
// step fails and the clock does not move.
class GpuFixedStepFiniteness : public GpuStepRoundTrips {};

TEST_P(GpuFixedStepFiniteness, AStepOverACellThatIsNotANumberFails)
{
    const RoundTripCase& c = GetParam();
    const double nan = std::nan("");
    switch (c.mesh) {
    case RoundTripMesh::Film:
        film();
        if (HasFatalFailure()) return;
        mesh("permalloy").M[5] = DBL3(nan, 0.0, 0.0);
        break;
    case RoundTripMesh::Afm:
        afm();
        if (HasFatalFailure()) return;
        mesh("afm").M2[5] = DBL3(0.0, 0.0, nan);
        break;
    case RoundTripMesh::Atomistic:
        atoms();
        if (HasFatalFailure()) return;
        dynamic_cast<Atom_Mesh_Cubic*>(sim->SMesh["atoms"])->M1[5] = DBL3(0.0, nan, 0.0);
        break;
    }
    ASSERT_EQ(code_of("setode LLG RK4"), 0);
    ASSERT_EQ(code_of("setdt 1e-14"), 0);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    sim->SMesh.AdvanceTimeCUDA();
    const ErrorRecord step = sim->SMesh.GetStepError();
    EXPECT_NE(step.info().find("magnetisation not a finite number"), std::string::npos) << step.info();
    EXPECT_EQ(sim->SMesh.GetTime(), 0.0);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

INSTANTIATE_TEST_SUITE_P(Meshes, GpuFixedStepFiniteness,
                         ::testing::Values(RoundTripCase{"Film", RoundTripMesh::Film, "RK4", false},
                                           RoundTripCase{"AfmSecondSublattice", RoundTripMesh::Afm, "RK4", false},
                                           RoundTripCase{"Atomistic", RoundTripMesh::Atomistic, "RK4", false}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

#endif

} // namespace step_round_trips_test
