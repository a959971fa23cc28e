// Small meshes with every thread against one thread: 1000 RK4 steps of a 1-cell mesh and of a
// 4 x 4 x 1 mesh (5 nm cells; demag, exchange and applied field; LLG at a fixed time step), run
// with the OpenMP thread count at the processors this process may run on and at 1. The cell
// loops of such meshes run on the calling thread (core/CellThreads.h), so all threads should
// cost no more than one: the ratio of the two wall times is printed for each mesh, with the
// best of a few repetitions (a loaded machine makes single runs noisy).
//
//   bench_small_meshes_threads [steps [repetitions]]

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/CellThreads.h"
#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

std::unique_ptr<SuperMesh> small_mesh(const DBL3& size)
{
    auto sm = std::make_unique<SuperMesh>();
    if (sm->AddMesh("small", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), size)) || sm->DelMesh("permalloy") ||
        sm->pMesh[0]->SetMeshCellsize(DBL3(5e-9)))
        return nullptr;
    for (int id : {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE})
        if (!sm->pMesh[0]->IsModuleSet(id) && sm->AddModule("small", id)) return nullptr;
    if (sm->SetODE(ODE_LLG, EVAL_RK4) || sm->SetMagAngle("small", 45.0, 30.0) || sm->SetField("small", DBL3(0, 0, 1e5)))
        return nullptr;
    sm->SetTimeStep(1e-13);
    return sm;
}

// seconds for the steps, the fastest of the repetitions
double time_steps(SuperMesh& sm, int threads, int steps, int repetitions)
{
    omp_set_num_threads(threads);
    if (sm.InitializeAllModules()) return -1.0;
    for (int i = 0; i < 50; i++) sm.AdvanceTime();
    double best = 1e300;
    for (int r = 0; r < repetitions; r++) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < steps; i++) sm.AdvanceTime();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();

    const int processors = affinity_processor_count();
    std::printf("%d RK4 steps, best of %d; all threads = %d\n", steps, repetitions, processors);
    std::printf("mesh\tcells\tall threads (s)\t1 thread (s)\tratio\n");
    const struct {
        const char* name;
        DBL3 size;
    } meshes[] = {{"1x1x1", DBL3(5e-9)}, {"4x4x1", DBL3(20e-9, 20e-9, 5e-9)}};
    int status = 0;
    for (const auto& m : meshes) {
        std::unique_ptr<SuperMesh> sm = small_mesh(m.size);
        if (!sm) {
            std::fprintf(stderr, "the %s mesh could not be set up\n", m.name);
            return 1;
        }
        const double all = time_steps(*sm, processors, steps, repetitions);
        const double one = time_steps(*sm, 1, steps, repetitions);
        if (all < 0.0 || one < 0.0) {
            std::fprintf(stderr, "the %s mesh could not be initialised\n", m.name);
            return 1;
        }
        std::printf("%s\t%zu\t%.4f\t%.4f\t%.2f\n", m.name, sm->pMesh[0]->GetMeshSize().dim(), all, one, all / one);
        if (all > 1.5 * one) status = 2;
    }
    return status;
}
