// The Oersted convolution beside a multi-threaded FFTW r2c + c2r pair of the same padded grid.
//
// Convolute_3D with the Oersted kernel on a 128 x 128 x 32 electric grid (padded 256 x 256 x 64);
// the reference transforms the three interleaved components of the padded grid forward and back
// with one multi-threaded FFTW plan pair of the same planner flag and thread count. The ratio
// convolution / reference is printed at the end.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convolution/Convolution.h"
#include "fftw_reference.h"
#include "convolution/OerstedKernel.h"
#include "real_time_reporter.h"

namespace {

using bench_fftw::ReferencePair;
using bench_fftw::threaded_fftw;

class OerstedBenchOwner : public Convolution<OerstedBenchOwner, OerstedKernel> {
public:
    static std::string type_name_text() { return "class OerstedBenchOwner"; }
    ErrorRecord kernel_error;
    explicit OerstedBenchOwner(SZ3 n) : Convolution(n, DBL3(5e-9)) { kernel_error = Calculate_Oersted_Kernels_3D(); }
};

const SZ3 n_e(128, 128, 32);

OerstedBenchOwner& owner()
{
    static OerstedBenchOwner o(n_e);
    return o;
}

void BM_Oersted_Convolute_3D_128x128x32(benchmark::State& state)
{
    OerstedBenchOwner& o = owner();
    if (o.convolution_error_on_create || o.kernel_error) {
        state.SkipWithError("convolution sizing or kernel failed");
        return;
    }
    // a current density in place, as the module convolves it
    VEC<DBL3> J(n_e);
    for (size_t i = 0; i < J.linear_size(); i++) J[i] = DBL3(1e12 * std::sin(0.01 * i), 1e12 * std::cos(0.02 * i), 3e11);
    for (auto _ : state) {
        o.Convolute_3D(J, J, true);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = omp_get_max_threads();
}

void BM_FFTW_r2c_c2r_256x256x64(benchmark::State& state)
{
    // planned once: the framework calls this function again for each iteration count it tries
    static ReferencePair pair(owner().N);
    if (!pair.forward || !pair.inverse) {
        state.SkipWithError("FFTW could not plan the reference");
        return;
    }
    for (auto _ : state) {
        fftw_execute(pair.forward);
        fftw_execute(pair.inverse);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = omp_get_max_threads();
}

BENCHMARK(BM_Oersted_Convolute_3D_128x128x32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFTW_r2c_c2r_256x256x64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    bool threaded = threaded_fftw().available;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("planner flag: %s, threads: %d, threaded FFTW reference: %s\n",
                fftw_planner_flag() == FFTW_ESTIMATE ? "FFTW_ESTIMATE" : "FFTW_PATIENT", omp_get_max_threads(),
                threaded ? "yes" : "no (libfftw3_omp not found: single-threaded)");
    auto c = reporter.real_time.find("BM_Oersted_Convolute_3D_128x128x32");
    auto r = reporter.real_time.find("BM_FFTW_r2c_c2r_256x256x64");
    if (c != reporter.real_time.end() && r != reporter.real_time.end() && r->second > 0.0)
        std::printf("BM_Oersted_Convolute_3D_128x128x32 / BM_FFTW_r2c_c2r_256x256x64 = %.3f\n", c->second / r->second);
    return 0;
}
