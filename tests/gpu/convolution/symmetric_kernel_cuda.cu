// The GPU test kernel: its host calculation and its products.

#include "symmetric_kernel_cuda.h"

#include <cmath>

#include <fftw3.h>

#include "platform/FFTWPlanner.h"

namespace convcuda_test {

std::vector<double> tensor_on_grid(int c, const SZ3& N, const INT3& pbc)
{
    std::vector<double> values(N.dim());
    for (std::size_t z = 0; z < N.z; z++)
        for (std::size_t y = 0; y < N.y; y++)
            for (std::size_t x = 0; x < N.x; x++)
                values[x + N.x * (y + N.y * z)] = tensor_component(c, displacement(x, N.x, pbc.x), displacement(y, N.y, pbc.y),
                                                                   displacement(z, N.z, pbc.z));
    return values;
}

// the transform (sign -1) of a real array on the grid N, frequencies kx < N.x/2+1 at
// kx + (N.x/2+1) (ky + N.y kz)
static std::vector<convtest::cplx> half_spectrum(std::vector<double> real, const SZ3& N)
{
    const std::size_t W = N.x / 2 + 1;
    std::vector<convtest::cplx> out(W * N.y * N.z);
    fftw_plan plan;
    {
        std::lock_guard lock(fftw_planner_mutex());
        plan = fftw_plan_dft_r2c_3d(int(N.z), int(N.y), int(N.x), real.data(), reinterpret_cast<fftw_complex*>(out.data()),
                                    FFTW_ESTIMATE);
    }
    fftw_execute(plan);
    std::lock_guard lock(fftw_planner_mutex());
    fftw_destroy_plan(plan);
    return out;
}

void fill_cpu_kernel(convtest::GeneralTestKernel& kernel, const SZ3& N, const INT3& pbc)
{
    kernel.kernel.assign(9, {});
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            const int c = 3 * a + b;
            kernel.kernel[c] = tensor_on_grid(symmetric_index(a, b), N, pbc);
            kernel.spectrum[c] = half_spectrum(kernel.kernel[c], N);
        }
}

namespace {
namespace kernel {

__device__ inline float2 cmul(float2 a, float2 b) { return make_float2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
__device__ inline float2 cadd(float2 a, float2 b) { return make_float2(a.x + b.x, a.y + b.y); }

// K v at element e of the tensor arrays
__device__ inline void tensor_times(const TensorSpectrum& K, int e, const float2 v[3], float2 out[3])
{
    const float2 xx = K.k[0][e], xy = K.k[1][e], xz = K.k[2][e], yy = K.k[3][e], yz = K.k[4][e], zz = K.k[5][e];
    out[0] = cadd(cadd(cmul(xx, v[0]), cmul(xy, v[1])), cmul(xz, v[2]));
    out[1] = cadd(cadd(cmul(xy, v[0]), cmul(yy, v[1])), cmul(yz, v[2]));
    out[2] = cadd(cadd(cmul(xz, v[0]), cmul(yz, v[1])), cmul(zz, v[2]));
}

__global__ void symmetric_product(int count, TensorSpectrum K, float2* sx, float2* sy, float2* sz, float2* ox, float2* oy,
                                  float2* oz)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= count) return;
    const float2 v[3] = {sx[idx], sy[idx], sz[idx]};
    float2 out[3];
    tensor_times(K, idx, v, out);
    ox[idx] = out[0];
    oy[idx] = out[1];
    oz[idx] = out[2];
}

// exp(i 2 pi m / L)
__device__ inline float2 twiddle(int m, int L)
{
    const float angle = 6.2831853071795865f * static_cast<float>(((m % L) + L) % L) / static_cast<float>(L);
    return make_float2(cosf(angle), sinf(angle));
}

// One (x, y) column of a quasi-2D spectrum: its L/2 stored planes (the rest zero) transformed along
// z, multiplied and transformed back, unnormalised; the first L/2 planes into the outputs.
__global__ void symmetric_product_q2D(int columns, int L, TensorSpectrum K, float2* sx, float2* sy, float2* sz, float2* ox,
                                      float2* oy, float2* oz)
{
    const int col = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (col >= columns) return;
    const int half = L / 2;
    float2* s[3] = {sx, sy, sz};
    float2* o[3] = {ox, oy, oz};
    for (int q = 0; q < half; q++) {
        float2 acc[3] = {make_float2(0, 0), make_float2(0, 0), make_float2(0, 0)};
        for (int kz = 0; kz < L; kz++) {
            float2 V[3] = {make_float2(0, 0), make_float2(0, 0), make_float2(0, 0)};
            for (int p = 0; p < half; p++) {
                const float2 w = twiddle(-kz * p, L);
                for (int c = 0; c < 3; c++) V[c] = cadd(V[c], cmul(s[c][p * columns + col], w));
            }
            float2 KV[3];
            tensor_times(K, kz * columns + col, V, KV);
            const float2 w = twiddle(kz * q, L);
            for (int c = 0; c < 3; c++) acc[c] = cadd(acc[c], cmul(KV[c], w));
        }
        for (int c = 0; c < 3; c++) o[c][q * columns + col] = acc[c];
    }
}

} // namespace kernel
} // namespace

TensorSpectrum SymmetricTestKernelCUDA::spectrum() const
{
    TensorSpectrum t;
    for (int c = 0; c < 6; c++) t.k[c] = K[c].data().device_address();
    return t;
}

ErrorRecord SymmetricTestKernelCUDA::AllocateKernelMemory()
{
    ErrorRecord error("SymmetricTestKernelCUDA::AllocateKernelMemory");
    const std::size_t columns = (N.x / 2 + 1) * N.y;
    const std::size_t size = n.z == 1 ? columns : columns * (q2D_mode ? std::size_t(q2D_mode) : N.z);
    for (auto& k : K)
        if (!k.resize(size)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    for (auto& o : q2D_out) {
        if (!q2D_mode) o.clear();
        else if (!o.resize(columns * (q2D_mode / 2))) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    return error;
}

bool SymmetricTestKernelCUDA::Calculate_Test_Kernels()
{
    const SZ3 grid(N.x, N.y, N.z);
    const std::size_t Hx = N.x / 2 + 1;
    // the quasi-2D product reads all L frequency planes of the kernel
    for (int c = 0; c < 6; c++) {
        const std::vector<convtest::cplx> half = half_spectrum(tensor_on_grid(c, grid, pbc_images), grid);
        std::vector<float2> layout(K[c].size());
        for (std::size_t kz = 0; kz < N.z; kz++)
            for (std::size_t ky = 0; ky < N.y; ky++)
                for (std::size_t kx = 0; kx < Hx; kx++) {
                    const std::size_t e = transpose_xy ? (kz * Hx + kx) * N.y + ky : (kz * N.y + ky) * Hx + kx;
                    const convtest::cplx v = half[kx + Hx * (ky + N.y * kz)];
                    layout[e] = make_float2(static_cast<float>(v.real()), static_cast<float>(v.imag()));
                }
        if (cudaMemcpy(K[c].data().device_address(), layout.data(), layout.size() * sizeof(float2), cudaMemcpyHostToDevice) !=
            cudaSuccess)
            return false;
    }
    return true;
}

void SymmetricTestKernelCUDA::KernelMultiplication_2D()
{
    cu_view<float2>& ox = embed_product ? spec_x : spec_out_x;
    cu_view<float2>& oy = embed_product ? spec_y : spec_out_y;
    cu_view<float2>& oz = embed_product ? spec_z : spec_out_z;
    const std::size_t count = (N.x / 2 + 1) * N.y;
    cu_launch(kernel::symmetric_product, count, int(count), spectrum(), spec_x.data().device_address(),
              spec_y.data().device_address(), spec_z.data().device_address(), ox.data().device_address(),
              oy.data().device_address(), oz.data().device_address());
}

void SymmetricTestKernelCUDA::KernelMultiplication_3D()
{
    cu_view<float2>& ox = embed_product ? spec_x : spec_out_x;
    cu_view<float2>& oy = embed_product ? spec_y : spec_out_y;
    cu_view<float2>& oz = embed_product ? spec_z : spec_out_z;
    const std::size_t count = (N.x / 2 + 1) * N.y * N.z;
    cu_launch(kernel::symmetric_product, count, int(count), spectrum(), spec_x.data().device_address(),
              spec_y.data().device_address(), spec_z.data().device_address(), ox.data().device_address(),
              oy.data().device_address(), oz.data().device_address());
}

void SymmetricTestKernelCUDA::KernelMultiplication_q2D(int L)
{
    const std::size_t columns = (N.x / 2 + 1) * N.y;
    cu_launch(kernel::symmetric_product_q2D, columns, int(columns), L, spectrum(), spec_x.data().device_address(),
              spec_y.data().device_address(), spec_z.data().device_address(), q2D_out[0].data().device_address(),
              q2D_out[1].data().device_address(), q2D_out[2].data().device_address());
    cu_view<float2>* spec[3] = {&spec_x, &spec_y, &spec_z};
    for (int c = 0; c < 3; c++)
        cudaMemcpy(spec[c]->data().device_address(), q2D_out[c].data().device_address(), q2D_out[c].size() * sizeof(float2),
                   cudaMemcpyDeviceToDevice);
}

} // namespace convcuda_test
