// A mesh resized while the GPU is on (a new cell size or rectangle, more cells or fewer) runs on
// the device as the same schedule runs on the CPU: the same accepted steps and the same
// magnetisation, cell by cell. The meshes have no applied-field module, so that every evaluation
// starts from effective fields the twin clears itself.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace resize_on_gpu_test {

struct Case {
    const char* what;
    // the mesh made on the CPU, without Zeeman, at its first size
    Strings build;
    // the change made after the GPU is switched on (on the CPU run at the same point)
    const char* resize;
    // the half of the mesh turned away from the rest, and the stage's length
    const char* turn;
    const char* stop;
    // the largest difference of a moment's direction from the CPU's
    double tolerance;
};

struct Outcome {
    int iterations = 0;
    // every moment of every sublattice, over its own magnitude, at the start and the end
    std::vector<DBL3> start, m;
};

class ResizeOnGpu : public GpuSimulation {
protected:
    void lines(const Strings& text)
    {
        for (const std::string& line : text) ASSERT_EQ(code_of(line), 0) << line;
    }

    // the schedule run to its end (a guard against a hang, not a timing assumption)
    void run_to_end()
    {
        ASSERT_EQ(code_of("run"), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            if (std::chrono::steady_clock::now() > until) {
                sim->StopSimulation();
                FAIL() << "the run did not end";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static void add_directions(const VEC_VC<DBL3>& M, std::vector<DBL3>& m)
    {
        for (std::size_t i = 0; i < M.linear_size(); i++) m.push_back(M[i].norm() > 0 ? M[i] / M[i].norm() : DBL3());
    }

    std::vector<DBL3> directions()
    {
        std::vector<DBL3> m;
        MeshBase* base = sim->SMesh["m"];
        if (auto* micro = dynamic_cast<Mesh*>(base)) {
            EXPECT_FALSE(micro->copy_twin_arrays_to_cpu());
            add_directions(micro->M, m);
            add_directions(micro->M2, m);
        }
        else if (auto* atoms = dynamic_cast<Atom_Mesh_Cubic*>(base)) {
            EXPECT_FALSE(atoms->copy_twin_arrays_to_cpu());
            add_directions(atoms->M1, m);
        }
        return m;
    }

    Outcome run_case(const Case& c, bool gpu)
    {
        make_simulation();
        lines(c.build);
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        lines({c.resize, "setangle 78 11", c.turn, "setode LLG RKF45", std::string("editstagestop 0 time ") + c.stop, "setdt 1fs"});
        Outcome o;
        o.start = directions();
        run_to_end();
        o.iterations = sim->SMesh.GetIteration();
        o.m = directions();
        return o;
    }
};

// Past its old cells a grown mesh's field starts every evaluation from zero, as in the others;
// a shrunk mesh's field is cleared over its own cells, not past them.
TEST_F(ResizeOnGpu, TheResizedMeshStepsAsOnTheCpu)
{
    const Strings cube = {"setmesh m 0 0 0 32nm 32nm 16nm", "delmodule m Zeeman", "setparam damping 0.5"};
    const Strings afm = {"setafmesh m 0 0 0 16nm 16nm 8nm", "delmodule m Zeeman"};
    const Strings atoms = {"setameshcubic m 0 0 0 4nm 4nm 2nm", "delmodule m Zeeman", "setparam m damping 0.5"};
    auto with = [](Strings s, const std::string& line) {
        s.push_back(line);
        return s;
    };
    // The atomistic runs turn fast (about 0.004 rad per fs) and end at the first step past the
    // stage's time, a few fs apart on the two: their tolerance is that of the last step.
    const Case cases[] = {
        {"ferromagnet, finer cells", with(cube, "cellsize 8nm"), "cellsize 4nm", "setrect 90 90 0 0 0 16nm 32nm 16nm", "5ps", 1e-3},
        {"ferromagnet, coarser cells", with(cube, "cellsize 4nm"), "cellsize 8nm", "setrect 90 90 0 0 0 16nm 32nm 16nm", "5ps", 1e-3},
        {"ferromagnet, larger rectangle", with(cube, "cellsize 8nm"), "meshrect 0 0 0 64nm 32nm 16nm",
         "setrect 90 90 0 0 0 32nm 32nm 16nm", "5ps", 1e-3},
        {"antiferromagnet, finer cells", with(afm, "cellsize 4nm"), "cellsize 2nm", "setrect 90 90 0 0 0 8nm 16nm 8nm", "1ps", 1e-3},
        {"antiferromagnet, coarser cells", with(afm, "cellsize 2nm"), "cellsize 4nm", "setrect 90 90 0 0 0 8nm 16nm 8nm", "1ps", 1e-3},
        {"atomistic, finer cells", with(atoms, "cellsize 1nm"), "cellsize 0.5nm", "setrect 90 90 0 0 0 2nm 4nm 2nm", "0.2ps", 2e-2},
        {"atomistic, coarser cells", with(atoms, "cellsize 0.5nm"), "cellsize 1nm", "setrect 90 90 0 0 0 2nm 4nm 2nm", "0.2ps", 2e-2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome cpu = run_case(c, false);
        if (HasFatalFailure()) return;
        const Outcome gpu = run_case(c, true);
        if (HasFatalFailure()) return;
        // the step control judges its error in single precision on the device: some steps apart
        EXPECT_NEAR(gpu.iterations, cpu.iterations, 2 + cpu.iterations / 4);
        ASSERT_EQ(gpu.m.size(), cpu.m.size());
        ASSERT_EQ(cpu.start.size(), cpu.m.size());
        double worst = 0.0, moved = 0.0;
        for (std::size_t i = 0; i < cpu.m.size(); i++) {
            worst = std::max(worst, (gpu.m[i] - cpu.m[i]).norm());
            moved = std::max(moved, (cpu.m[i] - cpu.start[i]).norm());
        }
        EXPECT_LT(worst, c.tolerance) << cpu.iterations << " steps on the CPU, " << gpu.iterations << " on the GPU";
        // a trajectory, not a rest: the comparison sees the fields
        EXPECT_GT(moved, 10 * worst);
    }
}

} // namespace resize_on_gpu_test
