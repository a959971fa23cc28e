// One RKF45 time step of LLG on 128 x 128 x 64 cells with a fixed effective field and uniform
// parameters, without and with the mxh and dmdt monitors.
//
// Counters: cell_steps (cells advanced by a whole step per second) and bound_ratio = t_bound /
// t_step, where t_bound is the time the step's memory traffic takes at the bandwidth of an
// OpenMP copy of one cell array measured in the same run (each array a sub-step reads or writes
// counted once).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/VEC_VC.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsTables.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/StepEngine.h"

namespace {

constexpr int NX = 128, NY = 128, NZ = 64;
constexpr size_t CELLS = size_t(NX) * NY * NZ;

struct BenchMesh : ODEMeshView {
    VEC_VC<DBL3> M_;
    VEC<DBL3> Heff_;
    MeshParams params_{params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC)};
    Rect rect;
    SZ3 n_s;
    DBL3 h_s;
    bool link = true;

    BenchMesh()
    {
        const DBL3 h(2e-9);
        rect = Rect(DBL3(), DBL3(NX * h.x, NY * h.y, NZ * h.z));
        M_.assign(h, rect, DBL3(8e5, 0, 0));
        Heff_.assign(h, rect, DBL3(0, 0, 1e5));
        for (size_t i = 0; i < CELLS; i++) {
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

// bytes per second of an OpenMP copy of one cell array (bytes read plus bytes written)
double copy_bandwidth()
{
    static double bandwidth = 0.0;
    if (bandwidth > 0.0) return bandwidth;
    std::vector<DBL3> a(CELLS, DBL3(1, 2, 3)), b(CELLS);
    const int n = static_cast<int>(CELLS);
    double best = 1e30;
    for (int rep = 0; rep < 20; rep++) {
        const auto t0 = std::chrono::steady_clock::now();
        DBL3* dst = b.data();
        const DBL3* src = a.data();
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; i++) dst[i] = src[i];
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(b.data());
        best = std::min(best, t);
    }
    bandwidth = 2.0 * sizeof(DBL3) * double(CELLS) / best;
    return bandwidth;
}

// bytes one RKF45 step must touch per cell: every array a sub-step reads or writes, once
double bytes_per_cell_step(const ODECommon& ode)
{
    double bytes = 0.0;
    for (int s = 0; s < eval_method_table[EVAL_RKF45].substeps; s++) {
        ODEStep step;
        step.kind = ODEStepKind::RKStage;
        step.method = EVAL_RKF45;
        step.substep = s;
        const step_engine::PassPlan p = step_engine::plan_substep(step, ode, true, false);
        double b = sizeof(int) + sizeof(DBL3);  // flags, M read
        if (p.evaluate) b += sizeof(DBL3);        // Heff
        if (p.save || p.c_s != 0.0) b += sizeof(DBL3);  // sM1 written or read
        b += p.nterms * sizeof(DBL3);
        if (p.store_to >= 0) b += sizeof(DBL3);
        if (p.update) b += sizeof(DBL3);  // M written
        bytes += b;
    }
    return bytes;
}

void run_step(benchmark::State& state, bool monitors)
{
    ODECommon ode;
    BenchMesh mesh;
    DifferentialEquationFM eq(ode, mesh);
    const double bound = bytes_per_cell_step(ode) * double(CELLS) / copy_bandwidth();
    for (auto _ : state) {
        if (monitors) {
            ode.Get_mxh();
            ode.Get_dmdt();
        }
        do ode.Iterate();
        while (!ode.available);
        benchmark::DoNotOptimize(mesh.M_.data());
    }
    state.counters["cell_steps"] = benchmark::Counter(double(CELLS) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bound_ratio"] = benchmark::Counter(bound * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes_per_cell"] = bytes_per_cell_step(ode);
    state.counters["copy_GBps"] = copy_bandwidth() * 1e-9;
}

void BM_RKF45_LLG_Step(benchmark::State& state) { run_step(state, false); }
void BM_RKF45_LLG_Step_Monitors(benchmark::State& state) { run_step(state, true); }

BENCHMARK(BM_RKF45_LLG_Step)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RKF45_LLG_Step_Monitors)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
