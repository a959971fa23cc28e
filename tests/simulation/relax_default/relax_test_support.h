#pragma once

// A single permalloy mesh (demag, exchange, Zeeman) relaxed by a Relax stage, with the torque of
// the final state measured from the mesh arrays.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "meshes/Mesh.h"
#include "simulation/commands/command_test_support.h"

namespace relaxtest {

using namespace commandtest;

struct RelaxCase {
    const char* name;
    DBL3 size;
    double cell;
    const char* method;
};

class RelaxStiffTest : public CommandTest {
protected:
    Mesh* mesh = nullptr;

    // the only mesh: permalloy with demag, exchange and Zeeman, of the given size and cell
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

    // Relaxes a mesh of the given size and cell from M tilted 10 degrees out of the plane with the
    // method until the stage stops on mxh 1e-4.
    void relax_case(const RelaxCase& c, int index)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "m" + std::to_string(index);
        make_mesh(name, c.size, c.cell);
        console(std::string("setode LLG ") + c.method);
        console("setstage Relax");
        console("editstagestop 0 mxh 1e-4");
        ASSERT_FALSE(sim->SMesh.SetMagAngle(name, 80.0, 10.0));
        const double start = torque_now();
        ASSERT_GT(start, 1e-2);
        run_to_stop();
        EXPECT_LE(reported_mxh(), 1e-4);
        // the stage stops on mxh measured at the start of its last step; one step later the state
        // is at the threshold still
        EXPECT_LE(torque_now(), 1.5e-4) << "after " << iterations() << " iterations";
        console("reset");
    }
};

} // namespace relaxtest
