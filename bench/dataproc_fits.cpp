// One Lorentz-peak fit of 10^5 points of numbered arrays (the work of dp_fitlorentz), in
// milliseconds, beside a single pass over the same points evaluating the model and its four
// derivatives the way the fit does on each of its iterations: the ratio of the two is the cost of
// the fit in model passes. The points are a resonance line with a small deterministic scatter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/CellThreads.h"
#include "dataproc/DPArrays.h"
#include "dataproc/FitOperations.h"
#include "dataproc/LeastSquaresFitter.h"

namespace {

constexpr int POINTS = 100000;
constexpr double S = 1e4, H0 = 8e4, DH = 4e3, Y0 = 0.3;

double lorentz(double x) { return S * DH / (4 * (x - H0) * (x - H0) + DH * DH) + Y0; }

DPArrays& arrays()
{
    static DPArrays dp = [] {
        DPArrays d(2);
        d[0].resize(POINTS);
        d[1].resize(POINTS);
        for (int i = 0; i < POINTS; i++) {
            const double x = 5e4 + 6e4 * i / (POINTS - 1);
            d[0][i] = x;
            d[1][i] = lorentz(x) + 0.01 * std::sin(0.37 * i);
        }
        return d;
    }();
    return dp;
}

void BM_FitLorentz(benchmark::State& state)
{
    DPArrays& dp = arrays();
    std::vector<DBL2> result;
    for (auto _ : state) {
        const ErrorRecord error = dpfit::fit_lorentz(dp, 0, 1, result);
        if (error.error_code) state.SkipWithError("fit failed");
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
    // the iterations of the fit, from the same points and guess
    std::vector<DBL2> points(POINTS);
    for (int i = 0; i < POINTS; i++) points[i] = DBL2(dp[0][i], dp[1][i]);
    LeastSquaresFitter fitter;
    std::vector<double> p, e;
    state.counters["fit_iterations"] = fitter.FitLorentzPeak(points, p, e);
}

// the model and its derivatives at every point, written to residual and Jacobian arrays
void BM_ModelPass(benchmark::State& state)
{
    DPArrays& dp = arrays();
    const std::vector<double>& x = dp[0];
    const std::vector<double>& y = dp[1];
    std::vector<double> f(POINTS), J(4 * POINTS);
    for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(POINTS))
        for (int i = 0; i < POINTS; i++) {
            const double u = x[i] - H0, Q = 4 * u * u + DH * DH;
            f[i] = S * DH / Q + Y0 - y[i];
            J[4 * i] = DH / Q;
            J[4 * i + 1] = 8 * S * DH * u / (Q * Q);
            J[4 * i + 2] = S * (4 * u * u - DH * DH) / (Q * Q);
            J[4 * i + 3] = 1.0;
        }
        benchmark::DoNotOptimize(f.data());
        benchmark::DoNotOptimize(J.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}

}  // namespace

BENCHMARK(BM_FitLorentz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelPass)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
