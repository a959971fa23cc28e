// A Relax stage stopping on mxh with the Landau-Lifshitz-Gilbert equation and an adaptive
// Runge-Kutta method ends by itself on meshes whose finest exchange modes are stiff: the step
// stays inside the method's stability region, so those modes decay instead of being held at the
// error tolerance. The torque of the final state is measured from the mesh arrays.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "meshes/Mesh.h"
#include "simulation/commands/command_test_support.h"

using namespace commandtest;

namespace {

class RelaxStiffTest : public CommandTest {
protected:
    Mesh* mesh = nullptr;
    long polls = 0;

    // a single permalloy mesh (demag, exchange, Zeeman) of the given size and cell, magnetised
    // along x with a small tilt out of the plane
    void make_mesh(const std::string& name, const DBL3& size, double cell)
    {
        SuperMesh& sm = sim->SMesh;
        ASSERT_FALSE(sm.AddMesh(name, MESHTYPE_FERROMAGNETIC, Rect(DBL3(), size)));
        ASSERT_FALSE(sm[name]->SetMeshCellsize(DBL3(cell)));
        for (int id : {MOD_DEMAG, MOD_EXCHANGE, MOD_ZEEMAN})
            if (!sm[name]->IsModuleSet(id)) {
                ASSERT_FALSE(sm.AddModule(name, id));
            }
        sim->DeleteOtherMeshes(name);
        mesh = dynamic_cast<Mesh*>(sm[name]);
        ASSERT_NE(mesh, nullptr);
        sim->OmpThreads = 2;
    }

    void run_to_stop(int seconds = 300)
    {
        console("run");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "iterations " << iterations() << " mxh " << reported_mxh();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (getenv("RELAX_TRACE") && ++polls % 2000 == 0)
                fprintf(stderr, "it %d mxh %g dT %g cap %g\n", sim->SMesh.odeSolver.iteration, sim->SMesh.odeSolver.mxh,
                        sim->SMesh.odeSolver.dT, sim->SMesh.odeSolver.dT_stiff);
        }
    }

    int iterations() { return std::stoi(value("showdata iter")); }
    double reported_mxh() { return std::stod(value("showdata mxh")); }

    // max |M x Heff| / |M|^2 over the cells of the present state
    double torque_now()
    {
        console("computefields");
        double largest = 0.0;
        for (size_t i = 0; i < mesh->M.linear_size(); i++) {
            const DBL3 M = mesh->M[i];
            const double l2 = M * M;
            if (l2 > 0.0) largest = std::max(largest, (M ^ mesh->Heff[i]).norm() / l2);
        }
        return largest;
    }
};

struct RelaxCase {
    const char* name;
    DBL3 size;
    double cell;
    const char* method;
};

} // namespace

TEST_F(RelaxStiffTest, RelaxEndsOnItsTorqueStop)
{
    const RelaxCase cases[] = {
        {"default mesh", DBL3(80e-9, 80e-9, 10e-9), 5e-9, "RKF45"},
        {"4x4x1 of 5 nm", DBL3(20e-9, 20e-9, 5e-9), 5e-9, "RKF45"},
        {"4x4x1 of 2.5 nm", DBL3(10e-9, 10e-9, 2.5e-9), 2.5e-9, "RKF45"},
        {"4x4x1 of 1 nm", DBL3(4e-9, 4e-9, 1e-9), 1e-9, "RKF45"},
        {"RK23", DBL3(20e-9, 20e-9, 5e-9), 5e-9, "RK23"},
        {"RKCK45", DBL3(20e-9, 20e-9, 5e-9), 5e-9, "RKCK45"},
        {"RKDP54", DBL3(20e-9, 20e-9, 5e-9), 5e-9, "RKDP54"},
        {"RKF56", DBL3(20e-9, 20e-9, 5e-9), 5e-9, "RKF56"},
    };
    const char* only = getenv("RELAX_CASE");
    int index = 0;
    for (const RelaxCase& c : cases) {
        const std::string name = "m" + std::to_string(index++);
        if (only && std::string(only) != c.name) continue;
        SCOPED_TRACE(c.name);
        make_mesh(name, c.size, c.cell);
        console(std::string("setode LLG ") + c.method);
        console("setstage Relax");
        console("editstagestop 0 mxh 1e-4");
        ASSERT_FALSE(sim->SMesh.SetMagAngle(name, 80.0, 10.0));
        const auto start = std::chrono::steady_clock::now();
        run_to_stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LE(reported_mxh(), 1e-4);
        EXPECT_LE(torque_now(), 1.5e-4);
        printf("%s: %d iterations, %.2f s, dT %g, cap %g, torque %g\n", c.name, iterations(), seconds,
               sim->SMesh.odeSolver.dT, sim->SMesh.odeSolver.dT_stiff, torque_now());
        console("reset");
    }
}
