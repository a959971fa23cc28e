// Kernels of the GPU domain-wall fit: plateaus, moving average, crossings of the mid value and
// the weighted width estimates, each summed per block and added atomically.

#include "meshes/DWFitCUDA.h"

#include "gpu/cuReductions.h"

namespace {

__global__ void dwfit_zero_kernel(DWFitSums& s)
{
    if (threadIdx.x == 0) s.A = 0.0f;
    if (threadIdx.x == 1) s.B = 0.0f;
    if (threadIdx.x == 2) s.x0 = 0.0f;
    if (threadIdx.x == 3) s.weighted_widths = 0.0f;
    if (threadIdx.x == 4) s.weights = 0.0f;
    if (threadIdx.x == 5) s.steep_widths = 0.0f;
    if (threadIdx.x == 6) s.steep_weights = 0.0f;
    if (threadIdx.x == 7) s.crossings = 0;
}

// thread t below Nq adds value t / Nq to A, thread t from Nq to 2 Nq - 1 value n - 2 Nq + t to B
__global__ void dwfit_endpoints_kernel(const cuVAL2<float>* profile, int n, int Nq, DWFitSums& s)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const bool first = t < Nq, last = t >= Nq && t < 2 * Nq;
    const float a = first ? profile[t].y / static_cast<float>(Nq) : 0.0f;
    const float b = last ? profile[n - 2 * Nq + t].y / static_cast<float>(Nq) : 0.0f;
    cu_reduce::reduction_sum(a, first, s.A);
    cu_reduce::reduction_sum(b, last, s.B);
}

// point j: the position of point j + c and the mean of the 2c + 1 values j .. j + 2c
__global__ void dwfit_smoothing_kernel(const cuVAL2<float>* profile, int m, int c, cuVAL2<float>* smoothed)
{
    const int j = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (j >= m) return;
    float sum = 0.0f;
    for (int k = j; k <= j + 2 * c; k++) sum += profile[k].y;
    smoothed[j] = cuVAL2<float>(VAL2<float>(profile[j + c].x, sum / static_cast<float>(2 * c + 1)));
}

// a pair on opposite sides of mid (a value at mid counting on the upper side) adds its crossing
__global__ void dwfit_x0_kernel(const cuVAL2<float>* smoothed, int m, DWFitSums& s)
{
    const int j = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float x = 0.0f;
    bool crossing = false;
    if (j < m - 1) {
        const float mid = (s.A + s.B) / 2.0f;
        const float a = smoothed[j].y - mid, b = smoothed[j + 1].y - mid;
        if ((a < 0.0f) != (b < 0.0f)) {
            x = (b * smoothed[j].x - a * smoothed[j + 1].x) / (b - a);
            crossing = true;
        }
    }
    cu_reduce::reduction_avg(x, crossing, s.x0, s.crossings);
}

// the single-point width estimates of the points between the quarters and their weights
__global__ void dwfit_width_kernel(const cuVAL2<float>* profile, int n, int Nq, float x0, DWFitSums& s)
{
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const float PI_F = 3.14159265f;
    float wD = 0.0f, w = 0.0f;
    bool normal = false, steep = false;
    if (i >= Nq && i < n - Nq) {
        const float mid = (s.A + s.B) / 2.0f, amp = (s.A - s.B) / 2.0f;
        const float C = (profile[i].y - mid) / amp;
        const float absC = fabsf(C);
        if (absC > 0.1f && absC < 0.999f) {
            const float dx = profile[i].x - x0;
            const float Dw = fabsf(PI_F * dx / atanhf(C));
            if (Dw != 0.0f) {
                const double L = static_cast<double>(amp) * tanh(-3.14159265358979323846 * static_cast<double>(dx) / Dw) + mid;
                w = static_cast<float>(fabs(static_cast<double>(dx) * (static_cast<double>(amp) * amp - L * L)));
                wD = w * Dw;
                normal = absC < 0.9f;
                steep = !normal;
            }
        }
    }
    cu_reduce::reduction_sum(wD, normal, s.weighted_widths);
    cu_reduce::reduction_sum(w, normal, s.weights);
    cu_reduce::reduction_sum(wD, steep, s.steep_widths);
    cu_reduce::reduction_sum(w, steep, s.steep_weights);
}

} // namespace

cudaError_t launch_dwfit_zero(cu_ptr<DWFitSums> sums) { return TAVIK_LAUNCH(dwfit_zero_kernel, dim3(1), dim3(CU_BLOCK), sums); }

cudaError_t launch_dwfit_endpoints(const cuVAL2<float>* profile, int n, int Nq, cu_ptr<DWFitSums> sums)
{
    return cu_launch(dwfit_endpoints_kernel, static_cast<std::size_t>(2 * Nq), profile, n, Nq, sums);
}

cudaError_t launch_dwfit_smoothing(const cuVAL2<float>* profile, int m, int c, cuVAL2<float>* smoothed)
{
    return cu_launch(dwfit_smoothing_kernel, static_cast<std::size_t>(m), profile, m, c, smoothed);
}

cudaError_t launch_dwfit_x0(const cuVAL2<float>* smoothed, int m, cu_ptr<DWFitSums> sums)
{
    return cu_launch(dwfit_x0_kernel, static_cast<std::size_t>(m > 1 ? m - 1 : 0), smoothed, m, sums);
}

cudaError_t launch_dwfit_width(const cuVAL2<float>* profile, int n, int Nq, float x0, cu_ptr<DWFitSums> sums)
{
    return cu_launch(dwfit_width_kernel, static_cast<std::size_t>(n), profile, n, Nq, x0, sums);
}
