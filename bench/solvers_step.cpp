// One RKF45 time step of LLG with a fixed effective field and uniform parameters, without and
// with the mxh and dmdt monitors, on 128 x 128 x 64 cells (about 10^6, far beyond the caches)
// and on 200 x 100 x 1 cells (20,000, resident in the caches).
//
// Counters:
// - ns_cell_substep: nanoseconds per cell and evaluation sub-step (six per RKF45 step);
// - step_over_bound = t_step / t_bound, where t_bound is the time the step's memory traffic
//   takes at the bandwidth of an OpenMP copy measured in the same run, over arrays larger than
//   the last-level cache (each array a sub-step reads or writes counted once); meaningful for
//   the large grid only.
// Run with OMP_NUM_THREADS set to the thread count to measure.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "core/VEC_VC.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsTables.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/StepEngine.h"

namespace {

using bench_support::copy_bandwidth;
using bench_support::bytes_per_cell_step;

struct BenchMesh : ODEMeshView {
    VEC_VC<DBL3> M_;
    VEC<DBL3> Heff_;
    MeshParams params_{params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC)};
    Rect rect;
    SZ3 n_s;
    DBL3 h_s;
    bool link = true;

    explicit BenchMesh(SZ3 n)
    {
        const DBL3 h(2e-9);
        rect = Rect(DBL3(), DBL3(n.x * h.x, n.y * h.y, n.z * h.z));
        M_.assign(h, rect, DBL3(8e5, 0, 0));
        Heff_.assign(h, rect, DBL3(0, 0, 1e5));
        for (size_t i = 0; i < M_.linear_size(); i++) {
            const double a = 0.001 * double(i);
            M_[i] = DBL3(std::cos(a), std::sin(a), 0.1) * (8e5 / std::sqrt(1.01));
        }
        pM = &M_;
        pHeff = &Heff_;
        params = &params_;
        pn_s = &n_s;
        ph_s = &h_s;
        plink_stochastic = &link;
        pmeshRect = &rect;
    }
    double CheckMoveMesh(bool, double) override { return 0.0; }
    void MoveMesh(double) override {}
    void SetMoveMeshTrigger(bool) override {}
    bool GetMoveMeshTrigger() const override { return false; }
    int GetMeshId() const override { return 0; }
};

void run_step(benchmark::State& state, SZ3 n, bool monitors)
{
    const double cells = double(n.x) * double(n.y) * double(n.z);
    ODECommon ode;
    auto mesh = std::make_unique<BenchMesh>(n);
    DifferentialEquationFM eq(ode, *mesh);
    const int substeps = eval_method_table[EVAL_RKF45].substeps;
    const double bound = bytes_per_cell_step(ode) * cells / copy_bandwidth();
    double fastest = 1e300;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (monitors) {
            ode.Get_mxh();
            ode.Get_dmdt();
        }
        do ode.Iterate();
        while (!ode.available);
        benchmark::DoNotOptimize(mesh->M_.data());
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // the fastest step: on a shared machine the least disturbed measure
    state.counters["ns_cell_substep"] = 1e9 * fastest / (cells * substeps);
    state.counters["step_over_bound"] = fastest / bound;
    state.counters["bytes_per_cell"] = bytes_per_cell_step(ode);
    state.counters["copy_GBps"] = copy_bandwidth() * 1e-9;
    state.counters["threads"] = omp_get_max_threads();
}

const SZ3 LARGE(128, 128, 64), CACHED(200, 100, 1);

void BM_RKF45_LLG_Step(benchmark::State& state) { run_step(state, LARGE, false); }
void BM_RKF45_LLG_Step_Monitors(benchmark::State& state) { run_step(state, LARGE, true); }
void BM_RKF45_LLG_Step_20000(benchmark::State& state) { run_step(state, CACHED, false); }
void BM_RKF45_LLG_Step_20000_Monitors(benchmark::State& state) { run_step(state, CACHED, true); }

BENCHMARK(BM_RKF45_LLG_Step)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RKF45_LLG_Step_Monitors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RKF45_LLG_Step_20000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RKF45_LLG_Step_20000_Monitors)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
