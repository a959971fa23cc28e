// Cost of evaluating material parameters per cell over 10^6 cells (100 x 100 x 100 cells of
// 1 nm): a temperature-dependent parameter (1 K table), a spatially varying one (random map), a
// plain one, and the three together, beside a loop that stores a constant. Argument 1: the mesh
// has a temperature grid (each cell evaluated at its own temperature); 0: it has none.
// Items processed are cells. All single-threaded except the parallel one, which runs the three
// parameters in a parallel cell loop. Last, the cost of building one parameter set.

#include <benchmark/benchmark.h>

#include <vector>

#include "materials/MatP.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsEvaluation.h"
#include "materials/MeshParamsTables.h"

namespace {

constexpr double L = 100e-9;

struct BenchMesh : MeshParamsEvaluation<BenchMesh> {
    VEC<DBL3> M{DBL3(1e-9), Rect(DBL3(L))};
    VEC<double> Temp;
    VEC<double> none;
    bool thermal = true;

    BenchMesh()
    {
        Temp.resize(DBL3(1e-9), Rect(DBL3(L)));
        for (std::size_t i = 0; i < Temp.linear_size(); i++) Temp.data()[i] = 200.0 + static_cast<double>(i % 300);
    }
    const VEC<DBL3>& eval_grid_magnetic() const { return M; }
    const VEC<double>& eval_grid_electric() const { return M.linear_size() ? Temp : none; }
    const VEC<double>& eval_grid_thermal() const { return thermal ? Temp : none; }
    double eval_stage_time() const { return 0.0; }
};

struct Params {
    MatP<double, double> Ms{8e5};      // temperature dependent
    MatP<double, double> K1{1e4};      // spatially varying
    MatP<double, double> A{1.3e-11};   // plain

    Params()
    {
        Ms.set_t_scaling_array({0, 300, 600, 900}, {1.0, 0.8, 0.5, 0.0});
        Ms.update(300);
        K1.set_s_scaling(DBL3(1e-9), Rect(DBL3(L)), MATPSDEP_RANDOM, "0.9 1.1 1");
    }
};

BenchMesh& mesh(bool thermal)
{
    static BenchMesh m;
    m.thermal = thermal;
    return m;
}
Params& params()
{
    static Params p;
    return p;
}

template <typename Body>
void run(benchmark::State& state, Body&& body)
{
    BenchMesh& m = mesh(state.range(0) != 0);
    const int n = static_cast<int>(m.M.linear_size());
    std::vector<double> out(n);
    for (auto _ : state) {
        for (int i = 0; i < n; i++) out[i] = body(m, i);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StoreConstant(benchmark::State& state)
{
    const MatP<double, double>& A = params().A;
    run(state, [&](const BenchMesh&, int) { return A.current_value; });
}

void BM_Plain(benchmark::State& state)
{
    const MatP<double, double>& A = params().A;
    run(state, [&](const BenchMesh& m, int i) {
        double v = A.current_value;
        m.update_parameters_mcoarse(i, A, v);
        return v;
    });
}

void BM_TemperatureDependent(benchmark::State& state)
{
    const MatP<double, double>& Ms = params().Ms;
    run(state, [&](const BenchMesh& m, int i) {
        double v = Ms.current_value;
        m.update_parameters_mcoarse(i, Ms, v);
        return v;
    });
}

void BM_SpatiallyVarying(benchmark::State& state)
{
    const MatP<double, double>& K1 = params().K1;
    run(state, [&](const BenchMesh& m, int i) {
        double v = K1.current_value;
        m.update_parameters_mcoarse(i, K1, v);
        return v;
    });
}

void BM_ThreeParameters(benchmark::State& state)
{
    const Params& p = params();
    run(state, [&](const BenchMesh& m, int i) {
        double Ms = p.Ms.current_value, K1 = p.K1.current_value, A = p.A.current_value;
        m.update_parameters_mcoarse(i, p.A, A, p.Ms, Ms, p.K1, K1);
        return Ms + K1 + A;
    });
}

// the same in a parallel cell loop on all threads, as the modules run it
void BM_ThreeParametersParallel(benchmark::State& state)
{
    const Params& p = params();
    BenchMesh& m = mesh(state.range(0) != 0);
    const int n = static_cast<int>(m.M.linear_size());
    std::vector<double> out(n);
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; i++) {
            double Ms = p.Ms.current_value, K1 = p.K1.current_value, A = p.A.current_value;
            m.update_parameters_mcoarse(i, p.A, A, p.Ms, Ms, p.K1, K1);
            out[i] = Ms + K1 + A;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// building one ferromagnetic parameter set (its special-function tables included)
void BM_BuildMeshParams(benchmark::State& state)
{
    const std::vector<int> list = params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC);
    for (auto _ : state) {
        MeshParams set(list);
        benchmark::DoNotOptimize(set.pCurieWeiss.get());
    }
}

}  // namespace

BENCHMARK(BM_StoreConstant)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Plain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TemperatureDependent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpatiallyVarying)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeParameters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeParametersParallel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK(BM_BuildMeshParams)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
