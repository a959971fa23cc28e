// Cost of evaluating material parameters per cell over 10^6 cells (100 x 100 x 100 cells of
// 1 nm): a temperature-dependent parameter (1 K table), a spatially varying one (random map on
// the cells of M), a plain one, and the three together. Argument 1: the mesh has a temperature
// grid on the cells of M (each cell evaluated at its own temperature); 2: its temperature grid
// has cells of 2 nm (eight cells of M share one temperature); 0: it has none.
//
// Every loop is an OpenMP static cell loop, as the modules run them: run with OMP_NUM_THREADS=1
// and with more threads. Beside the evaluations, loops that stream the arrays the evaluations
// read (the map, Temp, both) into the output give the memory speed to compare with, in the same
// run. Three call forms are measured: the per-cell update_parameters_mcoarse (Update_), a
// CellParameter record per parameter made before the loop and called per cell (Cell_), and the
// records filling one row of values at a time (Fill_). Items processed are cells. Last, the cost
// of building one parameter set.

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
    VEC<double> Temp, TempCoarse;
    VEC<double> none;
    int thermal = 1;

    BenchMesh()
    {
        Temp.resize(DBL3(1e-9), Rect(DBL3(L)));
        for (std::size_t i = 0; i < Temp.linear_size(); i++) Temp.data()[i] = 200.0 + static_cast<double>(i % 300);
        TempCoarse.resize(DBL3(2e-9), Rect(DBL3(L)));
        for (std::size_t i = 0; i < TempCoarse.linear_size(); i++)
            TempCoarse.data()[i] = 200.0 + static_cast<double>(i % 300);
    }
    const VEC<DBL3>& eval_grid_magnetic() const { return M; }
    const VEC<double>& eval_grid_electric() const { return M.linear_size() ? Temp : none; }
    const VEC<double>& eval_grid_thermal() const { return thermal == 2 ? TempCoarse : thermal ? Temp : none; }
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

BenchMesh& mesh(int thermal)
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
    BenchMesh& m = mesh(static_cast<int>(state.range(0)));
    const int n = static_cast<int>(m.M.linear_size());
    std::vector<double> out(n);
    for (auto _ : state) {
        body(m, n, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// the cell loop of a module: value(idx) for every cell
template <typename Value>
void cell_loop(int n, double* out, Value&& value)
{
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; i++) out[i] = value(i);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Streaming the inputs: the memory speed

void BM_StoreConstant(benchmark::State& state)
{
    const double a = params().A.current_value;
    run(state, [&](const BenchMesh&, int n, double* out) { cell_loop(n, out, [&](int) { return a; }); });
}

void BM_StreamMap(benchmark::State& state)
{
    const MatP<double, double>& K1 = params().K1;
    run(state, [&](const BenchMesh&, int n, double* out) {
        const double* s = K1.s_scaling.data();
        const double v = K1.current_value;
        cell_loop(n, out, [&](int i) { return v * s[i]; });
    });
}

void BM_StreamTemp(benchmark::State& state)
{
    run(state, [&](const BenchMesh& m, int n, double* out) {
        const double* T = m.Temp.data();
        cell_loop(n, out, [&](int i) { return 2.0 * T[i]; });
    });
}

void BM_StreamMapTemp(benchmark::State& state)
{
    const MatP<double, double>& K1 = params().K1;
    run(state, [&](const BenchMesh& m, int n, double* out) {
        const double *T = m.Temp.data(), *s = K1.s_scaling.data();
        cell_loop(n, out, [&](int i) { return s[i] * T[i]; });
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// update_parameters_mcoarse in the cell loop

template <const MatP<double, double> Params::*member>
void BM_Update(benchmark::State& state)
{
    const MatP<double, double>& p = params().*member;
    run(state, [&](const BenchMesh& m, int n, double* out) {
        cell_loop(n, out, [&](int i) {
            double v = p.current_value;
            m.update_parameters_mcoarse(i, p, v);
            return v;
        });
    });
}

void BM_Update_ThreeParameters(benchmark::State& state)
{
    const Params& p = params();
    run(state, [&](const BenchMesh& m, int n, double* out) {
        cell_loop(n, out, [&](int i) {
            double Ms = p.Ms.current_value, K1 = p.K1.current_value, A = p.A.current_value;
            m.update_parameters_mcoarse(i, p.A, A, p.Ms, Ms, p.K1, K1);
            return Ms + K1 + A;
        });
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// CellParameter records, made before the loop, called per cell

template <const MatP<double, double> Params::*member>
void BM_Cell(benchmark::State& state)
{
    const MatP<double, double>& p = params().*member;
    run(state, [&](const BenchMesh& m, int n, double* out) {
        const auto rec = m.cell_parameter_mcoarse(p);
        cell_loop(n, out, [&](int i) { return rec(i); });
    });
}

void BM_Cell_ThreeParameters(benchmark::State& state)
{
    const Params& p = params();
    run(state, [&](const BenchMesh& m, int n, double* out) {
        const auto Ms = m.cell_parameter_mcoarse(p.Ms), K1 = m.cell_parameter_mcoarse(p.K1),
                   A = m.cell_parameter_mcoarse(p.A);
        cell_loop(n, out, [&](int i) { return Ms(i) + K1(i) + A(i); });
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// CellParameter records filling a row of values, then the row's cell loop

constexpr int row = 100;

template <const MatP<double, double> Params::*member>
void BM_Fill(benchmark::State& state)
{
    const MatP<double, double>& p = params().*member;
    run(state, [&](const BenchMesh& m, int n, double* out) {
        const auto rec = m.cell_parameter_mcoarse(p);
#pragma omp parallel for schedule(static)
        for (int r = 0; r < n / row; r++) rec.fill(r * row, row, out + r * row);
    });
}

void BM_Fill_ThreeParameters(benchmark::State& state)
{
    const Params& p = params();
    run(state, [&](const BenchMesh& m, int n, double* out) {
        const auto Ms = m.cell_parameter_mcoarse(p.Ms), K1 = m.cell_parameter_mcoarse(p.K1),
                   A = m.cell_parameter_mcoarse(p.A);
#pragma omp parallel for schedule(static)
        for (int r = 0; r < n / row; r++) {
            double Ms_v[row], K1_v[row], A_v[row];
            Ms.fill(r * row, row, Ms_v);
            K1.fill(r * row, row, K1_v);
            A.fill(r * row, row, A_v);
            double* o = out + r * row;
            for (int c = 0; c < row; c++) o[c] = Ms_v[c] + K1_v[c] + A_v[c];
        }
    });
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

#define PARAM_BENCHMARKS(form)                                                                            \
    BENCHMARK_TEMPLATE(BM_##form, &Params::A)->Name("BM_" #form "_Plain")->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond); \
    BENCHMARK_TEMPLATE(BM_##form, &Params::Ms)->Name("BM_" #form "_TemperatureDependent")->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond); \
    BENCHMARK_TEMPLATE(BM_##form, &Params::K1)->Name("BM_" #form "_SpatiallyVarying")->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_##form##_ThreeParameters)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_StoreConstant)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamMap)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamTemp)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamMapTemp)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
PARAM_BENCHMARKS(Update);
PARAM_BENCHMARKS(Cell);
PARAM_BENCHMARKS(Fill);

BENCHMARK(BM_BuildMeshParams)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
