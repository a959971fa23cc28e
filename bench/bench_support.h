#pragma once

// What several benchmarks share: an owner for meshes built alone (no super-mesh, no stages, no
// output), the memory bandwidth of a plain OpenMP copy, and the bytes an RKF45 step must touch per
// cell.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "meshes/MeshOwner.h"
#include "solvers/ODECommon.h"
#include "solvers/StepEngine.h"

namespace bench_support {

// The owner of a mesh built alone; a benchmark sets the evaluation speed-up it measures.
class BenchOwner : public MeshOwner {
    vector_lut<Modules*> none;

public:
    int speedup_level = 0;
    bool speedup_due = true;
    double substep_time = 0.0;

    int GetNumMeshes() const override { return 0; }
    MeshBase* GetMesh(int) const override { return nullptr; }
    std::string GetMeshName(int) const override { return std::string(); }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    double GetStageTime() const override { return 0.0; }
    DBL2 Get_MonteCarlo_ConeAngleLimits() const override { return DBL2(1.0, 180.0); }
    void Set_Demag_MonteCarlo_Flag(bool) override {}
    int Get_dwpos_component() const override { return -1; }
    bool IsOutputDataSet(int, const MeshBase*) const override { return false; }
    bool IsOutputDataSet_withRect(int, const MeshBase*) const override { return false; }
    bool IsStageSet(int) const override { return false; }
    const vector_lut<Modules*>& GetSuperMeshModules() const override { return none; }
    int GetEvaluationSpeedup() const override { return speedup_level; }
    bool IsSpeedupUpdateDue() override { return speedup_due; }
    double GetSubStepTime() const override { return substep_time; }
};

// bytes per second of an OpenMP copy of one cell array (bytes read plus bytes written), over
// 2^23 cells (192 MiB for source and destination together, beyond any last-level cache)
inline double copy_bandwidth()
{
    static double bandwidth = 0.0;
    if (bandwidth > 0.0) return bandwidth;
    constexpr int n = 1 << 23;
    std::vector<DBL3> a(n, DBL3(1, 2, 3)), b(n);
    double best = 1e30;
    for (int rep = 0; rep < 10; rep++) {
        const auto t0 = std::chrono::steady_clock::now();
        DBL3* dst = b.data();
        const DBL3* src = a.data();
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; i++) dst[i] = src[i];
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(b.data());
        best = std::min(best, t);
    }
    bandwidth = 2.0 * sizeof(DBL3) * double(n) / best;
    return bandwidth;
}

// bytes one RKF45 step must touch per cell: every array a sub-step reads or writes, once
inline double bytes_per_cell_step(const ODESharedState& ode)
{
    double bytes = 0.0;
    for (int s = 0; s < eval_method_table[EVAL_RKF45].substeps; s++) {
        ODEStep step;
        step.kind = ODEStepKind::RKStage;
        step.method = EVAL_RKF45;
        step.substep = s;
        const step_engine::PassPlan p = step_engine::plan_substep(step, ode, true, false);
        double b = sizeof(int) + sizeof(DBL3);          // flags, M read
        if (p.evaluate) b += sizeof(DBL3);              // Heff
        if (p.save || p.c_s != 0.0) b += sizeof(DBL3);  // the saved M written or read
        b += p.nterms * sizeof(DBL3);
        if (p.store_to >= 0) b += sizeof(DBL3);
        if (p.update) b += sizeof(DBL3);  // M written
        bytes += b;
    }
    return bytes;
}

}  // namespace bench_support
