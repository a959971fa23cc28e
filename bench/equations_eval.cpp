// Evaluation speed of a compiled text equation against the same formula written in C++,
// at 10^6 points (one thread).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "equations/TEquation.h"

namespace {

// Three benchmarks run one formula over the same points: as plain C++, through the equation object
// and through its top node. Each fetches the shared inputs and builds any equation before its
// timed loop, so only evaluation and the store into the common output are measured. One iteration
// covers the whole array.
constexpr int points = 1000000;
constexpr double Ms = 8e5;
constexpr double Lx = 1e-7;
const char* const formula = "Ms*(1+0.1*sin(2*PI*x/Lx))*exp(-t/1e-9)";

struct Inputs {
    std::vector<double> x, t, out;
    Inputs() : x(points), t(points), out(points)
    {
        for (int i = 0; i < points; i++) {
            // Spans one sine period, stopping short of Lx: i = 250000 gives Lx/4, where the sine
            // is 1.
            x[i] = Lx * i / points;
            // Repeats every 1000 points, from 0 to 0.999e-9, which keeps the exponential between 1
            // and about 0.37.
            t[i] = 1e-12 * (i % 1000);
        }
    }
};

Inputs& inputs()
{
    static Inputs in;
    return in;
}

void BM_CompiledCpp(benchmark::State& state)
{
    Inputs& in = inputs();
    const double PI = 3.141592653589793;
    for (auto _ : state) {
        for (int i = 0; i < points; i++)
            in.out[i] = Ms * (1 + 0.1 * std::sin(2 * PI * in.x[i] / Lx)) * std::exp(-in.t[i] / 1e-9);
        // Makes the stored results count as used, so the optimiser cannot drop the loop.
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
}

void BM_TEquation(benchmark::State& state)
{
    Inputs& in = inputs();
    TEquation<double, double, double, double> eq({"x", "y", "z", "t"});
    if (!eq.make_from_string(formula, {{"Ms", Ms}, {"Lx", Lx}})) {
        state.SkipWithError("formula does not compile");
        return;
    }
    for (auto _ : state) {
        // Arguments follow the order of the names given to the constructor; the formula reads
        // neither y nor z, hence the zeros.
        for (int i = 0; i < points; i++) in.out[i] = eq.evaluate(in.x[i], 0.0, 0.0, in.t[i]);
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
}

// the same equation through its node tree (one bound member call per node)
void BM_TEquationNodeTree(benchmark::State& state)
{
    Inputs& in = inputs();
    TEquation<double, double, double, double> eq({"x", "y", "z", "t"});
    if (!eq.make_from_string(formula, {{"Ms", Ms}, {"Lx", Lx}})) {
        state.SkipWithError("formula does not compile");
        return;
    }
    const auto* top = eq.component(0).top_node();
    for (auto _ : state) {
        for (int i = 0; i < points; i++) in.out[i] = top->evaluate(in.x[i], 0.0, 0.0, in.t[i]);
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
}

} // namespace

BENCHMARK(BM_CompiledCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TEquation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TEquationNodeTree)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
