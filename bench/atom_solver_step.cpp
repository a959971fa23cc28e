// One RKF45 time step of atomistic LLG with a fixed effective field and uniform parameters,
// without and with the mxh and dmdt monitors, on 128 x 128 x 64 moments (about 10^6, far beyond
// the caches); and the thermal field of sLLG on the same moments beside a plain loop making the
// same Box-Muller draws.
//
// Counters:
// - ns_cell_substep: nanoseconds per cell and evaluation sub-step (six per RKF45 step);
// - step_over_bound = t_step / t_bound, where t_bound is the time the step's memory traffic
//   takes at the bandwidth of an OpenMP copy measured in the same run, over arrays larger than
//   the last-level cache (each array a sub-step reads or writes counted once); the figure to set
//   beside the micromagnetic one of solvers_step;
// - field_over_plain: the thermal field generation over the plain loop of its draws.
// Run with OMP_NUM_THREADS set to the thread count to measure.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "bench_support.h"
#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_ODECommon.h"
#include "core/CellThreads.h"
#include "solvers/ODECommon.h"
#include "solvers/StepEngine.h"

namespace {

using bench_support::BenchOwner;
using bench_support::copy_bandwidth;
using bench_support::bytes_per_cell_step;

// The solvers and one mesh of 128 x 128 x 64 moments with a fixed field; no modules.
struct Bench {
    BenchOwner owner;
    ODECommon ode;
    Atom_ODECommon atom{ode};
    std::unique_ptr<Atom_Mesh_Cubic> mesh;
    std::unique_ptr<Atom_DifferentialEquationCubic> eq;

    Bench()
    {
        ode.set_pointers(&atom);
        const double a = 0.25e-9;
        mesh = std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(128 * a, 128 * a, 64 * a)), DBL3(a), &owner);
        mesh->pMod.clear_delete();
        const double mu = mesh->mu_s.current_value;
        for (size_t i = 0; i < mesh->M1.linear_size(); i++) {
            const double t = 0.001 * double(i);
            mesh->M1[i] = DBL3(std::cos(t), std::sin(t), 0.1) * (mu / std::sqrt(1.01));
            mesh->Heff1[i] = DBL3(0, 0, 1e5);
        }
        mesh->SetBaseTemperature(300.0);
        eq = std::make_unique<Atom_DifferentialEquationCubic>(*mesh, atom);
    }
    void select(int equation, int method)
    {
        ode.SetODE(ODE_LLG, method, true);
        atom.SetODE(equation, method, false);
        eq->UpdateConfiguration(CONFIGCHANGE_EQUATION);
    }
    double cells() const { return double(mesh->M1.linear_size()); }
};

Bench& bench()
{
    static Bench b;
    return b;
}

void run_step(benchmark::State& state, bool monitors)
{
    Bench& b = bench();
    b.select(ODE_LLG, EVAL_RKF45);
    const int substeps = eval_method_table[EVAL_RKF45].substeps;
    const double bound = bytes_per_cell_step(b.ode) * b.cells() / copy_bandwidth();
    double fastest = 1e300;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (monitors) {
            b.ode.Get_mxh();
            b.ode.Get_dmdt();
        }
        do b.ode.Iterate();
        while (!b.ode.available);
        benchmark::DoNotOptimize(b.mesh->M1.data());
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // the fastest step: on a shared machine the least disturbed measure
    state.counters["ns_cell_substep"] = 1e9 * fastest / (b.cells() * substeps);
    state.counters["step_over_bound"] = fastest / bound;
    state.counters["bytes_per_cell"] = bytes_per_cell_step(b.ode);
    state.counters["copy_GBps"] = copy_bandwidth() * 1e-9;
    state.counters["threads"] = omp_get_max_threads();
}

void BM_Atom_RKF45_LLG_Step(benchmark::State& state) { run_step(state, false); }
void BM_Atom_RKF45_LLG_Step_Monitors(benchmark::State& state) { run_step(state, true); }

// the plain loop of the draws: three deviates per cell times one amplitude
double plain_draws(NormalDeviates& deviates, VEC<DBL3>& out)
{
    const int n = static_cast<int>(out.linear_size());
    DBL3* H = out.data();
    deviates.prepare();
    const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int i = 0; i < n; i++) H[i] = deviates.normal3() * 1.5;
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Atom_sLLG_ThermalField(benchmark::State& state)
{
    Bench& b = bench();
    b.select(ODE_SLLG, EVAL_RK4);
    b.ode.stoch_draw_due = true;
    b.ode.stoch_draw_dT = b.ode.dT;
    NormalDeviates plain(1);
    VEC<DBL3> plain_out(b.eq->H_Thermal.h, b.eq->H_Thermal.rect);
    double fastest = 1e300, fastest_plain = 1e300;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        b.eq->GenerateThermalField();
        benchmark::DoNotOptimize(b.eq->H_Thermal.data());
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        fastest_plain = std::min(fastest_plain, plain_draws(plain, plain_out));
    }
    state.counters["ns_cell_field"] = 1e9 * fastest / b.cells();
    state.counters["ns_cell_plain"] = 1e9 * fastest_plain / b.cells();
    state.counters["field_over_plain"] = fastest / fastest_plain;
    state.counters["threads"] = omp_get_max_threads();
}

BENCHMARK(BM_Atom_RKF45_LLG_Step)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Atom_RKF45_LLG_Step_Monitors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Atom_sLLG_ThermalField)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
