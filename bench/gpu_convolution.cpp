// The GPU FFT convolution beside the FFT library's own R2C + C2R pair of the same padded grid and
// three components.
//
// Convolute on 512 x 512 cells (padded 1024 x 1024) and on 128 x 128 x 32 cells (padded
// 256 x 256 x 64), with a real symmetric tensor (the product a demagnetising kernel makes), the
// energy included; the reference transforms the three components of the padded grid forward and
// back with one batched multi-dimensional plan pair, or, where the library plans only
// one-dimensional transforms (the emulated device), with the x, y and z line transforms that
// make up the same pair. Every iteration waits for the device. The ratio convolution /
// reference is printed at the end.
//
// On the emulated device the figures are emulation speed (FFTW and CPU threads running the
// kernels): they mean something on a GPU only.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convolution/ConvolutionCUDA.h"
#include "core/VEC_VC.h"
#include "real_time_reporter.h"

// the tensor product of the kernel class (gpu_convolution_kernels.cu)
void bench_launch_symmetric_product(std::size_t count, bool three_d, const float* const K[6], float2* sx, float2* sy,
                                    float2* sz);

namespace {

// A real symmetric tensor at every kept frequency, in whatever layout the spectrum has (the
// product is element by element); one plane has no xz and yz.
class SymmetricBenchKernelCUDA : public virtual ConvolutionDataCUDA {
public:
    cu_arr<float> K[6];

    static std::string type_name_text() { return "class SymmetricBenchKernelCUDA"; }

    ErrorRecord AllocateKernelMemory()
    {
        ErrorRecord error("SymmetricBenchKernelCUDA::AllocateKernelMemory");
        const std::size_t count = elements();
        std::vector<float> values(count);
        for (int c = 0; c < 6; c++) {
            if (!K[c].resize(count)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
            for (std::size_t e = 0; e < count; e++) values[e] = (c % 3 == 0 ? 1.0f : 0.1f) / (1.0f + float(e % 97));
            if (cudaMemcpy(K[c].data().device_address(), values.data(), count * sizeof(float), cudaMemcpyHostToDevice) !=
                cudaSuccess)
                return error.set_error(ERRCODE_GPU_CRIT);
        }
        return error;
    }

    void KernelMultiplication_2D() { multiply(false); }
    void KernelMultiplication_3D() { multiply(true); }
    // the sizes benchmarked here never take the quasi-2D form (checked before running)
    void KernelMultiplication_q2D(int) {}

private:
    std::size_t elements() const { return (N.x / 2 + 1) * N.y * (n.z == 1 ? 1 : N.z); }

    void multiply(bool three_d)
    {
        const float* k[6];
        for (int c = 0; c < 6; c++) k[c] = K[c].data().device_address();
        bench_launch_symmetric_product(elements(), three_d, k, spec_x.data().device_address(), spec_y.data().device_address(),
                                       spec_z.data().device_address());
    }
};

class BenchOwnerCUDA : public ConvolutionCUDA<BenchOwnerCUDA, SymmetricBenchKernelCUDA> {
public:
    static std::string type_name_text() { return "class BenchOwnerCUDA"; }
    explicit BenchOwnerCUDA(const SZ3& n) : ConvolutionCUDA(cuSZ3(n), cuReal3(5e-9f)) {}
};

const SZ3 n2D(512, 512, 1), n3D(128, 128, 32);

// made on first use, released before the program ends (while the device still runs)
std::map<std::size_t, std::unique_ptr<BenchOwnerCUDA>> owners;

BenchOwnerCUDA& owner_of(const SZ3& n)
{
    auto& owner = owners[n.dim()];
    if (!owner) owner = std::make_unique<BenchOwnerCUDA>(n);
    return *owner;
}

void convolution_bench(benchmark::State& state, const SZ3& n)
{
    BenchOwnerCUDA& owner = owner_of(n);
    if (owner.convolution_error_on_create || owner.q2D_mode) {
        state.SkipWithError(owner.q2D_mode ? "quasi-2D form: not what this benchmark measures" : "convolution sizing failed");
        return;
    }
    VEC_VC<DBL3> M;
    M.assign(DBL3(5e-9), Rect(DBL3(), DBL3(n.x * 5e-9, n.y * 5e-9, n.z * 5e-9)), DBL3(0.0, 0.0, 8e5));
    for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(std::sin(0.01 * i), std::cos(0.02 * i), 0.3) * 8e5;
    cu_obj<cuVEC_VC<cuReal3>> In;
    cu_obj<cuVEC<cuReal3>> Out;
    cu_obj<float> energy;
    if (!cuVEC_VC<cuReal3>::set_from_cpu(In.dev(), M) || !cuVEC<cuReal3>::set_from_cpu(Out.dev(), VEC<DBL3>(M.h, M.rect))) {
        state.SkipWithError("device arrays could not be had");
        return;
    }
    for (auto _ : state) {
        owner.Convolute(In.dev(), Out.dev(), energy.dev(), true, true);
        cudaDeviceSynchronize();
    }
}

// The reference pair on the padded grid N: three components of N.x N.y N.z real values, their
// half spectra (N.x/2 + 1) N.y N.z.
class ReferencePair {
public:
    explicit ReferencePair(const SZ3& N_) : N(N_), Hx(int(N_.x / 2 + 1))
    {
        if (!real.resize(3 * N.dim()) || !spectrum.resize(3 * half())) return;
        std::vector<float> values(3 * N.dim());
        for (std::size_t i = 0; i < values.size(); i++) values[i] = std::sin(0.001f * float(i));
        if (cudaMemcpy(real.data().device_address(), values.data(), values.size() * sizeof(float), cudaMemcpyHostToDevice) !=
            cudaSuccess)
            return;
        // one pair run at once: a transform the library refuses would make the reference cheap
        ready = (plan_whole() || plan_lines()) && run();
    }
    ~ReferencePair()
    {
        if (whole) {
            cufftDestroy(forward);
            cufftDestroy(inverse);
        }
    }

    bool ready = false;
    // one batched plan per direction over the whole grid (else the line transforms)
    bool whole = false;

    // false when the library refused a transform
    bool run()
    {
        float* r = real.data().device_address();
        float2* s = spectrum.data().device_address();
        if (whole) return cufftExecR2C(forward, r, s) == CUFFT_SUCCESS && cufftExecC2R(inverse, s, r) == CUFFT_SUCCESS;
        bool ok = cufftExecR2C(x_r2c.handle(), r, s) == CUFFT_SUCCESS;
        ok = transform_y_z(s, CUFFT_FORWARD) && ok;
        ok = transform_y_z(s, CUFFT_INVERSE) && ok;
        return cufftExecC2R(x_c2r.handle(), s, r) == CUFFT_SUCCESS && ok;
    }

private:
    SZ3 N;
    int Hx;
    cu_arr<float> real;
    cu_arr<float2> spectrum;
    cufftHandle forward = 0, inverse = 0;
    CuFFTPlan x_r2c, x_c2r, y_c2c, z_c2c;

    std::size_t half() const { return std::size_t(Hx) * N.y * N.z; }

    // slowest dimension first, the three components as the batch
    bool plan_whole()
    {
        const int rank = N.z == 1 ? 2 : 3;
        int dims[3] = {int(N.z), int(N.y), int(N.x)}, in_embed[3] = {int(N.z), int(N.y), int(N.x)},
            out_embed[3] = {int(N.z), int(N.y), Hx};
        const int skip = 3 - rank;
        if (cufftPlanMany(&forward, rank, dims + skip, in_embed + skip, 1, int(N.dim()), out_embed + skip, 1, int(half()),
                          CUFFT_R2C, 3) != CUFFT_SUCCESS)
            return false;
        if (cufftPlanMany(&inverse, rank, dims + skip, out_embed + skip, 1, int(half()), in_embed + skip, 1, int(N.dim()),
                          CUFFT_C2R, 3) != CUFFT_SUCCESS) {
            cufftDestroy(forward);
            return false;
        }
        return whole = true;
    }

    // x: R2C and C2R over every row of the three components; y: C2C over the Hx columns of one
    // plane (run plane by plane); z: C2C over the Hx N.y columns of one component
    bool plan_lines()
    {
        const int rows = 3 * int(N.y * N.z), plane = Hx * int(N.y);
        return x_r2c.make("reference R2C x", CUFFT_R2C, int(N.x), 1, int(N.x), 1, Hx, rows) && x_c2r.make("reference C2R x", CUFFT_C2R, int(N.x), 1, Hx, 1, int(N.x), rows) &&
               y_c2c.make("reference C2C y", CUFFT_C2C, int(N.y), Hx, 1, Hx, 1, Hx) && (N.z == 1 || z_c2c.make("reference C2C z", CUFFT_C2C, int(N.z), plane, 1, plane, 1, plane));
    }

    bool transform_y_z(float2* s, int direction)
    {
        const std::size_t plane = std::size_t(Hx) * N.y;
        bool ok = true;
        for (std::size_t p = 0; p < 3 * N.z; p++)
            ok = cufftExecC2C(y_c2c.handle(), s + p * plane, s + p * plane, direction) == CUFFT_SUCCESS && ok;
        if (N.z > 1)
            for (int c = 0; c < 3; c++)
                ok = cufftExecC2C(z_c2c.handle(), s + c * half(), s + c * half(), direction) == CUFFT_SUCCESS && ok;
        return ok;
    }
};

std::map<std::size_t, std::unique_ptr<ReferencePair>> pairs;

void reference_bench(benchmark::State& state, const SZ3& n)
{
    auto& pair = pairs[n.dim()];
    if (!pair) pair = std::make_unique<ReferencePair>(SZ3(owner_of(n).N.x, owner_of(n).N.y, owner_of(n).N.z));
    if (!pair->ready) {
        state.SkipWithError("the FFT library could not plan the reference");
        return;
    }
    for (auto _ : state) {
        pair->run();
        cudaDeviceSynchronize();
    }
    state.SetLabel(pair->whole ? "one plan per direction" : "line transforms");
}

void BM_Convolute_2D_512x512(benchmark::State& state) { convolution_bench(state, n2D); }
void BM_cuFFT_R2C_C2R_1024x1024(benchmark::State& state) { reference_bench(state, n2D); }
void BM_Convolute_3D_128x128x32(benchmark::State& state) { convolution_bench(state, n3D); }
void BM_cuFFT_R2C_C2R_256x256x64(benchmark::State& state) { reference_bench(state, n3D); }

BENCHMARK(BM_Convolute_2D_512x512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cuFFT_R2C_C2R_1024x1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convolute_3D_128x128x32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cuFFT_R2C_C2R_256x256x64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    pairs.clear();
    owners.clear();

#if defined(TAVIK_GPU_CUDA)
    std::printf("device: CUDA\n");
#else
    std::printf("device: emulated (FFTW and CPU threads): the ratios are emulation speed, not device figures\n");
#endif
    auto ratio = [&](const char* conv, const char* ref) {
        auto c = reporter.real_time.find(conv), r = reporter.real_time.find(ref);
        if (c != reporter.real_time.end() && r != reporter.real_time.end() && r->second > 0.0)
            std::printf("%s / %s = %.3f\n", conv, ref, c->second / r->second);
    };
    ratio("BM_Convolute_2D_512x512", "BM_cuFFT_R2C_C2R_1024x1024");
    ratio("BM_Convolute_3D_128x128x32", "BM_cuFFT_R2C_C2R_256x256x64");
    return 0;
}
