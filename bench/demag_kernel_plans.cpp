// The transform of a demag kernel as an initialisation runs it, once, with the plans it makes for
// it (planning included): one-off plans (FFTW_ESTIMATE) against the patient plans of the
// convolutions' transforms (FFTW_PATIENT unless TAVIK_FFTW_PLANNER=estimate), on the diagonal
// tensor of the standard-problem-4 film (200 x 50 x 1 cells, padded 400 x 100 x 1) and of the
// 128 x 128 x 64 cube (padded 256 x 256 x 128). Each benchmark runs once per process, since plans
// are kept once made; the counter rel_diff is the largest difference of the two kernels relative
// to the largest kernel value.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "convolution/ConvolutionData.h"
#include "demag/DemagSelfKernel.h"
#include "demag/DemagTFunc.h"

namespace {

struct Grid {
    SZ3 n;
    DBL3 h_ratios;
};

const Grid grids[2] = {{SZ3(200, 50, 1), DBL3(2.5 / 3.0, 2.5 / 3.0, 1.0)}, {SZ3(128, 128, 64), DBL3(1.0)}};

// Sized convolution data of one grid and its diagonal tensor.
struct Case {
    ConvolutionData conv;
    VEC<DBL3> tensor;
    bool ok = false;

    explicit Case(const Grid& grid)
    {
        if (conv.SetConvolutionDimensions(grid.n, grid.h_ratios)) return;
        const INT3 n((int)grid.n.x, (int)grid.n.y, (int)grid.n.z), N((int)conv.N.x, (int)conv.N.y, (int)conv.N.z);
        if (!tensor.assign_n(conv.N, DBL3())) return;
        DemagTFunc dtf;
        ok = grid.n.z == 1
                 ? dtf.CalcTens2D_Ldia(tensor, n, N, grid.h_ratios, true, true, demag_kernel::ASYMPTOTIC_DISTANCE)
                 : dtf.CalcTens3D_Ldia(tensor, n, N, grid.h_ratios, true, true, demag_kernel::ASYMPTOTIC_DISTANCE);
    }

    // The kernel from a copy of the tensor with the plans of this use, and the time of planning
    // and transforming (ms).
    bool kernel(FFTPlanUse use, VEC<DBL3>& K, double& ms) const
    {
        VEC<DBL3> T = tensor;
        if (!K.assign_n(SZ3(conv.W(), conv.N.y / 2 + 1, conv.N.z / 2 + 1), DBL3())) return false;
        const auto t0 = std::chrono::steady_clock::now();
        KernelFFTLines lines;
        if (lines.Allocate(conv.N)) return false;
        if (use == FFTPlanUse::Repeated) {
            lines.plan_x = fftw_line_plan(FFTLineKind::RealToComplex, (int)conv.N.x);
            lines.plan_y = fftw_line_plan(FFTLineKind::RealToComplex, (int)conv.N.y);
            lines.plan_z = fftw_line_plan(FFTLineKind::RealToComplex, (int)conv.N.z);
        }
        const bool done = conv.KernelTensor_FFT3D(lines, T, K, false);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        return done;
    }
};

void BM_KernelTransformPlans(benchmark::State& state)
{
    Case c(grids[state.range(0)]);
    if (!c.ok) {
        state.SkipWithError("tensor calculation failed");
        return;
    }
    VEC<DBL3> one_off, patient;
    double one_off_ms = 0.0, patient_ms = 0.0;
    for (auto _ : state) {
        if (!c.kernel(FFTPlanUse::OneOff, one_off, one_off_ms) || !c.kernel(FFTPlanUse::Repeated, patient, patient_ms)) {
            state.SkipWithError("kernel transform failed");
            return;
        }
    }
    double largest = 0.0, diff = 0.0;
    for (size_t i = 0; i < one_off.linear_size(); i++) {
        const DBL3 a = one_off[i], b = patient[i];
        largest = std::max({largest, std::fabs(b.x), std::fabs(b.y), std::fabs(b.z)});
        diff = std::max({diff, std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
    }
    state.counters["one_off_ms"] = one_off_ms;
    state.counters["patient_ms"] = patient_ms;
    state.counters["rel_diff"] = largest > 0.0 ? diff / largest : 0.0;
}
// 0: the film, 1: the cube
BENCHMARK(BM_KernelTransformPlans)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
