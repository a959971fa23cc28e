// The FFT library of the device against a direct discrete Fourier transform: every batched line
// layout the convolutions and kernel calculations use, forward and inverse, single and double
// precision, at offsets into larger arrays; plan handles and plan memory.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "gpu/cuda_api.h"
#include "gpu/emu/emu_fft_plans.h"
#include "gpu/gpu_test_support.h"

#if defined(TAVIK_GPU_CUDA)
#include <cufft.h>
#else
#include "platform/cuda_host/cufft.h"
#endif

namespace {

using Cplx = std::complex<long double>;

// One batched line layout: lengths and strides in elements of the input and output kinds.
struct Shape {
    const char* name;
    cufftType type;
    int n, istride, idist, ostride, odist, batch;
    bool in_place;
    std::size_t in_offset, out_offset; // elements of the scalar type
};

bool is_double(cufftType t) { return t == CUFFT_D2Z || t == CUFFT_Z2D || t == CUFFT_Z2Z; }
bool real_in(cufftType t) { return t == CUFFT_R2C || t == CUFFT_D2Z; }
bool real_out(cufftType t) { return t == CUFFT_C2R || t == CUFFT_Z2D; }

std::size_t extent(int len, int stride, int dist, int batch)
{
    return std::size_t(batch - 1) * dist + std::size_t(len - 1) * stride + 1;
}

// Runs the plan of s in direction dir on random data and checks every output value against the
// direct transform; out-of-place runs must leave the rest of the output array as it was.
template <typename T>
void check_shape(const Shape& s, int dir)
{
    SCOPED_TRACE(std::string(s.name) + (dir < 0 ? " forward" : " inverse"));
    const int H = s.n / 2 + 1;
    const int in_len = real_out(s.type) ? H : s.n, out_len = real_in(s.type) ? H : s.n;
    const int in_w = real_in(s.type) ? 1 : 2, out_w = real_out(s.type) ? 1 : 2; // scalars per element
    const std::size_t in_elems = extent(in_len, s.istride, s.idist, s.batch);
    const std::size_t out_elems = extent(out_len, s.ostride, s.odist, s.batch);
    const std::size_t in_size = s.in_offset + in_elems * in_w + 7, out_size = s.out_offset + out_elems * out_w + 7;

    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<T> in_host(in_size), out_host(out_size);
    for (auto& v : in_host) v = T(u(rng));
    for (auto& v : out_host) v = T(u(rng));
    // a half spectrum of a real line: the zero (and Nyquist) frequency carries no imaginary part
    auto in_at = [&](int b, int t) -> std::size_t { return s.in_offset + (std::size_t(b) * s.idist + std::size_t(t) * s.istride) * in_w; };
    auto out_at = [&](int b, int k) -> std::size_t { return s.out_offset + (std::size_t(b) * s.odist + std::size_t(k) * s.ostride) * out_w; };
    if (real_out(s.type))
        for (int b = 0; b < s.batch; b++) {
            in_host[in_at(b, 0) + 1] = 0;
            if (s.n % 2 == 0) in_host[in_at(b, H - 1) + 1] = 0;
        }

    T* d_in = nullptr;
    T* d_out = nullptr;
    ASSERT_EQ(cudaMalloc(&d_in, in_size * sizeof(T)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_in, in_host.data(), in_size * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    if (s.in_place) d_out = d_in;
    else {
        ASSERT_EQ(cudaMalloc(&d_out, out_size * sizeof(T)), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(d_out, out_host.data(), out_size * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    }

    int n = s.n, embed = 0;
    cufftHandle plan;
    ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &embed, s.istride, s.idist, &embed, s.ostride, s.odist, s.type, s.batch), CUFFT_SUCCESS);
    T* src = d_in + s.in_offset;
    T* dst = d_out + s.out_offset;
    cufftResult r = CUFFT_INTERNAL_ERROR;
    switch (s.type) {
    case CUFFT_R2C: r = cufftExecR2C(plan, (cufftReal*)src, (cufftComplex*)dst); break;
    case CUFFT_C2R: r = cufftExecC2R(plan, (cufftComplex*)src, (cufftReal*)dst); break;
    case CUFFT_C2C: r = cufftExecC2C(plan, (cufftComplex*)src, (cufftComplex*)dst, dir); break;
    case CUFFT_D2Z: r = cufftExecD2Z(plan, (cufftDoubleReal*)src, (cufftDoubleComplex*)dst); break;
    case CUFFT_Z2D: r = cufftExecZ2D(plan, (cufftDoubleComplex*)src, (cufftDoubleReal*)dst); break;
    case CUFFT_Z2Z: r = cufftExecZ2Z(plan, (cufftDoubleComplex*)src, (cufftDoubleComplex*)dst, dir); break;
    }
    EXPECT_EQ(r, CUFFT_SUCCESS);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    std::vector<T> result(out_size);
    ASSERT_EQ(cudaMemcpy(result.data(), d_out, out_size * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(d_in);
    if (!s.in_place) cudaFree(d_out);

    const long double pi = std::acos(-1.0L);
    std::vector<char> written(out_size, 0);
    long double worst = 0, largest = 0;
    for (int b = 0; b < s.batch; b++) {
        std::vector<Cplx> x(s.n);
        for (int t = 0; t < s.n; t++) {
            if (real_out(s.type)) {
                // the full Hermitian line from its stored half
                int k = t < H ? t : s.n - t;
                Cplx v(in_host[in_at(b, k)], in_host[in_at(b, k) + 1]);
                x[t] = t < H ? v : std::conj(v);
            }
            else if (real_in(s.type)) x[t] = Cplx(in_host[in_at(b, t)], 0);
            else x[t] = Cplx(in_host[in_at(b, t)], in_host[in_at(b, t) + 1]);
        }
        for (int k = 0; k < out_len; k++) {
            Cplx sum = 0;
            for (int t = 0; t < s.n; t++) sum += x[t] * std::polar(1.0L, dir * 2 * pi * ((long double)k * t / s.n));
            const std::size_t a = out_at(b, k);
            written[a] = 1;
            long double err = std::abs(result[a] - sum.real());
            largest = std::max(largest, std::abs(sum));
            if (out_w == 2) {
                written[a + 1] = 1;
                err = std::max(err, std::abs(result[a + 1] - sum.imag()));
            }
            worst = std::max(worst, err);
        }
    }
    const long double eps = is_double(s.type) ? 1e-14L : 1e-6L;
    EXPECT_LE(worst, eps * largest) << "largest value " << (double)largest;
    if (!s.in_place) {
        for (std::size_t a = 0; a < out_size; a++)
            if (!written[a]) {
                ASSERT_EQ(result[a], out_host[a]) << "written outside its lines at " << a;
            }
    }
}

using CuFFT = GpuTest;

// The line layouts of a convolution on a padded grid N = (10, 6, 4) with 3 rows and 2 planes of
// input (x frequencies 6), of a periodic x (odd length 9), and of the double-precision kernel
// transforms on N = (10, 6, 4) (Hx = 6, Hy = 4), each at offsets into larger arrays.
TEST_F(CuFFT, EveryLayoutEqualsADirectTransform)
{
    const Shape shapes[] = {
        {"x rows R2C", CUFFT_R2C, 10, 1, 10, 1, 6, 6, false, 3, 5},
        {"x rows R2C, odd length", CUFFT_R2C, 9, 1, 9, 1, 5, 4, false, 1, 2},
        {"y columns C2C, x fastest", CUFFT_C2C, 6, 6, 1, 6, 1, 6, true, 8, 8},
        {"y lines C2C, transposed", CUFFT_C2C, 6, 1, 6, 1, 6, 12, true, 4, 4},
        {"y lines C2C, out of place", CUFFT_C2C, 6, 1, 6, 1, 6, 12, false, 2, 6},
        {"z columns C2C", CUFFT_C2C, 4, 36, 1, 36, 1, 36, true, 10, 10},
        {"z columns C2C, periodic length 3", CUFFT_C2C, 3, 36, 1, 36, 1, 36, true, 0, 0},
        {"x rows C2R", CUFFT_C2R, 10, 1, 6, 1, 10, 6, false, 5, 3},
        {"x rows C2R, odd length", CUFFT_C2R, 9, 1, 5, 1, 9, 4, false, 2, 1},
        {"kernel x D2Z", CUFFT_D2Z, 10, 1, 10, 1, 6, 24, false, 0, 0},
        {"kernel y D2Z, plane 2", CUFFT_D2Z, 6, 6, 1, 6, 1, 6, false, 2 * 6 * 6, 2 * 2 * 6 * 4},
        {"kernel z D2Z", CUFFT_D2Z, 4, 24, 1, 24, 1, 24, false, 0, 0},
        {"Z2Z lines", CUFFT_Z2Z, 6, 1, 6, 1, 6, 4, true, 6, 6},
        {"Z2D rows", CUFFT_Z2D, 10, 1, 6, 1, 10, 3, false, 4, 2},
    };
    for (const Shape& s : shapes) {
        const bool complex = s.type == CUFFT_C2C || s.type == CUFFT_Z2Z;
        for (int dir : {CUFFT_FORWARD, CUFFT_INVERSE}) {
            if (!complex && dir != (real_in(s.type) ? CUFFT_FORWARD : CUFFT_INVERSE)) continue;
            if (is_double(s.type)) check_shape<double>(s, dir);
            else check_shape<float>(s, dir);
        }
    }
}

TEST_F(CuFFT, DestroyedOrUnknownHandlesAreInvalid)
{
    int n = 8, embed = 0;
    float2* data = nullptr;
    ASSERT_EQ(cudaMalloc(&data, 8 * sizeof(float2)), cudaSuccess);
    cufftHandle a, b;
    ASSERT_EQ(cufftPlanMany(&a, 1, &n, &embed, 1, 8, &embed, 1, 8, CUFFT_C2C, 1), CUFFT_SUCCESS);
    EXPECT_EQ(cufftExecC2C(a, data, data, CUFFT_FORWARD), CUFFT_SUCCESS);
    EXPECT_EQ(cufftDestroy(a), CUFFT_SUCCESS);
    ASSERT_EQ(cufftPlanMany(&b, 1, &n, &embed, 1, 8, &embed, 1, 8, CUFFT_C2C, 1), CUFFT_SUCCESS);
    EXPECT_EQ(cufftExecC2C(b, data, data, CUFFT_FORWARD), CUFFT_SUCCESS);
    EXPECT_EQ(cufftDestroy(b), CUFFT_SUCCESS);
    cudaFree(data);

    SKIP_ON_DEVICE();
    // handles are never given out twice: the stale one cannot reach the new plan
    EXPECT_NE(a, b);
    EXPECT_EQ(cufftExecC2C(a, data, data, CUFFT_FORWARD), CUFFT_INVALID_PLAN);
    EXPECT_EQ(cufftDestroy(a), CUFFT_INVALID_PLAN);
    EXPECT_EQ(cufftDestroy(b), CUFFT_INVALID_PLAN);
    EXPECT_EQ(cufftDestroy(12345678), CUFFT_INVALID_PLAN);
}

TEST_F(CuFFT, PlansDrawOnDeviceMemoryAndExecutionsStayInTheirArrays)
{
    SKIP_ON_DEVICE();
    int n = 64, embed = 0;
    const std::size_t live = emu_fft_plans_live();
    cufftHandle plan;
    emu_memory_budget(device_bytes_in_use() + 1000);
    EXPECT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 1, 64, &embed, 1, 33, CUFFT_R2C, 16), CUFFT_ALLOC_FAILED);
    EXPECT_EQ(emu_fft_plans_live(), live);
    emu_memory_budget(std::size_t(1) << 30);

    const std::size_t before = device_bytes_in_use();
    ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 1, 64, &embed, 1, 33, CUFFT_R2C, 16), CUFFT_SUCCESS);
    EXPECT_GT(device_bytes_in_use(), before);
    float* in = nullptr;
    float2* out = nullptr;
    ASSERT_EQ(cudaMalloc(&in, 64 * 16 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&out, 33 * 16 * sizeof(float2)), cudaSuccess);
    EXPECT_EQ(cufftExecR2C(plan, in, out), CUFFT_SUCCESS);
    // one line past the end of either array, or host memory
    EXPECT_EQ(cufftExecR2C(plan, in + 1, out), CUFFT_INVALID_VALUE);
    EXPECT_EQ(cufftExecR2C(plan, in, out + 1), CUFFT_INVALID_VALUE);
    std::vector<float> host(64 * 16);
    EXPECT_EQ(cufftExecR2C(plan, host.data(), out), CUFFT_INVALID_VALUE);
    EXPECT_EQ(cufftExecC2C(plan, out, out, CUFFT_FORWARD), CUFFT_INVALID_PLAN) << "type of the plan";
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    cudaFree(in);
    cudaFree(out);
    EXPECT_EQ(device_bytes_in_use(), before);

    // a layout the stand-in does not provide
    int dims[2] = {4, 4};
    EXPECT_EQ(cufftPlanMany(&plan, 2, dims, nullptr, 1, 16, nullptr, 1, 16, CUFFT_C2C, 1), CUFFT_INVALID_VALUE);
    n = 0;
    EXPECT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 1, 1, &embed, 1, 1, CUFFT_C2C, 1), CUFFT_INVALID_SIZE);
}

} // namespace
