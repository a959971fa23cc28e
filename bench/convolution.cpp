// The CPU FFT convolution beside a multi-threaded FFTW r2c + c2r pair of the same padded grid.
//
// Convolute_2D on 512 x 512 cells (padded 1024 x 1024) and Convolute_3D on 128 x 128 x 32 cells
// (padded 256 x 256 x 64), with a diagonal kernel; the reference transforms the three interleaved
// components of the padded grid forward and back with one multi-threaded FFTW plan pair of the
// same planner flag (FFTW_PATIENT, or FFTW_ESTIMATE with TAVIK_FFTW_PLANNER=estimate) and the
// same thread count. The ratio convolution / reference is printed at the end.
//
// FFTW's threaded planner lives in libfftw3_omp, which the program does not otherwise need; it
// is loaded here at run time.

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
#include "real_time_reporter.h"

namespace {

using bench_fftw::ReferencePair;
using bench_fftw::threaded_fftw;

// A diagonal kernel with smooth real values at every kept frequency.
class DiagonalBenchKernel : public virtual ConvolutionData {
public:
    std::vector<DBL3> K;

    static std::string type_name_text() { return "class DiagonalBenchKernel"; }

    ErrorRecord AllocateKernelMemory()
    {
        ErrorRecord error("DiagonalBenchKernel::AllocateKernelMemory");
        if (!try_resize_vector(K, W() * N.y * N.z)) return error.set_error(ERRCODE_OUTOFMEMORY);
        for (size_t i = 0; i < K.size(); i++) {
            double k = 1.0 / (1.0 + (double)(i % 97));
            K[i] = DBL3(k, 0.5 * k, -k);
        }
        return error;
    }

    static void multiply(ReIm3& v, const DBL3& k)
    {
        v.x *= k.x;
        v.y *= k.y;
        v.z *= k.z;
    }

    void KernelMultiplication_2D(ReIm3* line, int kx)
    {
        for (size_t ky = 0; ky < N.y; ky++) multiply(line[ky], K[kx + W() * ky]);
    }

    void KernelMultiplication_3D(ReIm3* line, int kx, int ky)
    {
        for (size_t kz = 0; kz < N.z; kz++) multiply(line[kz], K[kx + W() * (ky + N.y * kz)]);
    }
};

class BenchOwner : public Convolution<BenchOwner, DiagonalBenchKernel> {
public:
    static std::string type_name_text() { return "class BenchOwner"; }
    explicit BenchOwner(SZ3 n) : Convolution(n, DBL3(5e-9)) {}
};

VEC<DBL3> field_of(const SZ3& n)
{
    VEC<DBL3> v(n);
    for (size_t i = 0; i < v.linear_size(); i++) v[i] = DBL3(std::sin(0.01 * i), std::cos(0.02 * i), 0.3);
    return v;
}

const SZ3 n2D(512, 512, 1), n3D(128, 128, 32);

BenchOwner& owner_2D()
{
    static BenchOwner owner(n2D);
    return owner;
}
BenchOwner& owner_3D()
{
    static BenchOwner owner(n3D);
    return owner;
}

void convolution_bench(benchmark::State& state, BenchOwner& owner, const SZ3& n)
{
    if (owner.convolution_error_on_create) {
        state.SkipWithError("convolution sizing failed");
        return;
    }
    VEC<DBL3> In = field_of(n), Out(n);
    for (auto _ : state) {
        double S = n.z == 1 ? owner.Convolute_2D(In, Out, true) : owner.Convolute_3D(In, Out, true);
        benchmark::DoNotOptimize(S);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = omp_get_max_threads();
}

void reference_bench(benchmark::State& state, const SZ3& N)
{
    static std::map<size_t, std::unique_ptr<ReferencePair>> pairs;
    auto& pair = pairs[N.dim()];
    if (!pair) pair = std::make_unique<ReferencePair>(N);
    if (!pair->forward || !pair->inverse) {
        state.SkipWithError("FFTW could not plan the reference");
        return;
    }
    for (auto _ : state) {
        fftw_execute(pair->forward);
        fftw_execute(pair->inverse);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = omp_get_max_threads();
}

void BM_Convolute_2D_512x512(benchmark::State& state) { convolution_bench(state, owner_2D(), n2D); }
void BM_FFTW_r2c_c2r_1024x1024(benchmark::State& state) { reference_bench(state, owner_2D().N); }
void BM_Convolute_3D_128x128x32(benchmark::State& state) { convolution_bench(state, owner_3D(), n3D); }
void BM_FFTW_r2c_c2r_256x256x64(benchmark::State& state) { reference_bench(state, owner_3D().N); }

BENCHMARK(BM_Convolute_2D_512x512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFTW_r2c_c2r_1024x1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convolute_3D_128x128x32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFTW_r2c_c2r_256x256x64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // the threaded planner is set up before any other FFTW call
    bool threaded = threaded_fftw().available;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("planner flag: %s, threads: %d, threaded FFTW reference: %s\n",
                fftw_planner_flag() == FFTW_ESTIMATE ? "FFTW_ESTIMATE" : "FFTW_PATIENT", omp_get_max_threads(),
                threaded ? "yes" : "no (libfftw3_omp not found: single-threaded)");
    auto ratio = [&](const char* conv, const char* ref) {
        auto c = reporter.real_time.find(conv), r = reporter.real_time.find(ref);
        if (c != reporter.real_time.end() && r != reporter.real_time.end() && r->second > 0.0)
            std::printf("%s / %s = %.3f\n", conv, ref, c->second / r->second);
    };
    ratio("BM_Convolute_2D_512x512", "BM_FFTW_r2c_c2r_1024x1024");
    ratio("BM_Convolute_3D_128x128x32", "BM_FFTW_r2c_c2r_256x256x64");
    return 0;
}
