// Profile kernels of the GPU cell array: stencil averages at points along a line, one thread per
// point (direct) or one grid of block reductions per point (more stencil cells than points), and
// distance-weighted z components at points of a step vector.

#include <cmath>

#include "gpu/cuReductions.h"
#include "gpu/cuVEC.h"

namespace {

// point i of the line from start towards end (the start itself for a line of zero length) and
// its distance from the start
__device__ inline cuReal3 profile_point(const cuReal3& start, const cuReal3& end, float step, int i, float& distance)
{
    distance = static_cast<float>(i) * step;
    const cuReal3 e = end - start;
    const float length = sqrtf(e.x * e.x + e.y * e.y + e.z * e.z);
    if (!(length > 0.0f)) return start;
    const float f = distance / length;
    return cuReal3(start.x + e.x * f, start.y + e.y * f, start.z + e.z * f);
}

template <typename VType>
__device__ inline float component_of(const VType& v, int component)
{
    if constexpr (std::is_arithmetic_v<VType>) return static_cast<float>(v);
    else return static_cast<float>(component == 0 ? v.x : (component == 1 ? v.y : v.z));
}

// The mean of the cells whose magnitude lies beyond 1e-11 among those the stencil box around p
// (relative to the mesh) touches; zero for none or a box outside the mesh.
template <typename VType>
__device__ VType stencil_average(const cuVEC<VType>& v, const cuReal3& p, const cuReal3& stencil)
{
    const cuReal3 half(stencil.x * 0.5f, stencil.y * 0.5f, stencil.z * 0.5f);
    const cuRect abs_rect(p - half + v.rect.s, p + half + v.rect.s);
    if (v.rect.get_intersection(abs_rect).is_null()) return VType();
    const cuBox box = cu_box_from_rect_max(v.n, v.h, v.rect, abs_rect);
    const int nx = static_cast<int>(v.n.x), nxy = static_cast<int>(v.n.x * v.n.y);
    VType sum = VType();
    int count = 0;
    for (int k = box.s.z; k < box.e.z; k++)
        for (int j = box.s.y; j < box.e.y; j++)
            for (int i = box.s.x; i < box.e.x; i++) {
                const VType& c = v.quantity[i + j * nx + k * nxy];
                if (!cu_reduce::magnitude_beyond_tolerance(c)) continue;
                sum = sum + c;
                count++;
            }
    if (count == 0) return VType();
    return sum / static_cast<float>(count);
}

template <typename VType>
__global__ void extract_profilevalues_kernel(cuVEC<VType>& v, cuReal3 start, cuReal3 end, float step, cuReal3 stencil,
                                             std::size_t count, int component, VType* values, cuVAL2<float>* pairs)
{
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(i) >= count) return;
    float d = 0.0f;
    const VType a = stencil_average(v, profile_point(start, end, step, i, d), stencil);
    if (component < 0) values[i] = a;
    else pairs[i] = cuVAL2<float>(VAL2<float>(d, component_of(a, component)));
}

template <typename VType>
__global__ void zero_profile_kernel(cuReal3 start, cuReal3 end, float step, std::size_t count, int component, VType* values,
                                    cuVAL2<float>* pairs, std::size_t* counts)
{
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(i) >= count) return;
    float d = 0.0f;
    profile_point(start, end, step, i, d);
    if (component < 0) values[i] = VType();
    else pairs[i] = cuVAL2<float>(VAL2<float>(d, 0.0f));
    counts[i] = 0;
}

// Point i over the cells its stencil box touches, as the one-thread form takes them: thread t
// stands for cell box.s + (t mod snx, (t / snx) mod sny, t / (snx sny)) of a box at most
// snx x sny x snz cells large; a cell of the box whose magnitude lies beyond 1e-11 offers its
// value (or component).
template <typename VType>
__global__ void extract_profilevalues_reduction_kernel(cuVEC<VType>& v, cuReal3 start, cuReal3 end, float step, int i,
                                                       cuReal3 stencil, int snx, int sny, int samples, int component,
                                                       VType* values, cuVAL2<float>* pairs, std::size_t* counts)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float d = 0.0f;
    const cuReal3 p = profile_point(start, end, step, i, d);
    bool take = false;
    int idx = 0;
    if (t < samples) {
        const cuReal3 half(stencil.x * 0.5f, stencil.y * 0.5f, stencil.z * 0.5f);
        const cuRect abs_rect(p - half + v.rect.s, p + half + v.rect.s);
        if (!v.rect.get_intersection(abs_rect).is_null()) {
            const cuBox box = cu_box_from_rect_max(v.n, v.h, v.rect, abs_rect);
            const int a = box.s.x + t % snx, b = box.s.y + (t / snx) % sny, c = box.s.z + t / (snx * sny);
            if (a < box.e.x && b < box.e.y && c < box.e.z) {
                idx = a + static_cast<int>(v.n.x) * (b + static_cast<int>(v.n.y) * c);
                take = cu_reduce::magnitude_beyond_tolerance(v.quantity[idx]);
            }
        }
    }
    if (component < 0) cu_reduce::reduction_avg(take ? v.quantity[idx] : VType(), take, values[i], counts[i]);
    else cu_reduce::reduction_avg(take ? component_of(v.quantity[idx], component) : 0.0f, take, pairs[i].y, counts[i]);
}

template <typename VType>
__global__ void finish_profileaveragevalues_kernel(std::size_t count, int component, VType* values, cuVAL2<float>* pairs,
                                                   const std::size_t* counts)
{
    const std::size_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= count || counts[i] == 0) return;
    if (component < 0) values[i] = values[i] / static_cast<float>(counts[i]);
    else pairs[i].y = pairs[i].y / static_cast<float>(counts[i]);
}

// floor and ceiling with the relative allowance of the cell lookup
__device__ inline double floor_eps(double x) { return floor(x + fmin(fabs(x) * 1e-6, 1e-4)); }
__device__ inline double ceil_eps(double x) { return ceil(x - fmin(fabs(x) * 1e-6, 1e-4)); }

template <typename VType>
__global__ void extract_profilevalues_component_z_kernel(std::size_t points, cuVEC<VType>& v, float* result, cuReal3 start,
                                                         cuReal3 step_vector)
{
    const std::size_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= points) return;
    const float fi = static_cast<float>(i);
    float p[3] = {fi * step_vector.x + start.x, fi * step_vector.y + start.y, fi * step_vector.z + start.z};
    const float L[3] = {v.rect.e.x - v.rect.s.x, v.rect.e.y - v.rect.s.y, v.rect.e.z - v.rect.s.z};
    const float h[3] = {v.h.x, v.h.y, v.h.z};
    const int n[3] = {static_cast<int>(v.n.x), static_cast<int>(v.n.y), static_cast<int>(v.n.z)};
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        p[a] -= L[a] * static_cast<float>(floor_eps(static_cast<double>(p[a] / L[a])));
        const double first = floor_eps(static_cast<double>((p[a] - h[a] / 2) / h[a]));
        const double last = ceil_eps(static_cast<double>((p[a] + h[a] / 2) / h[a]));
        lo[a] = first > 0.0 ? static_cast<int>(fmin(first, static_cast<double>(n[a]))) : 0;
        hi[a] = last > 0.0 ? static_cast<int>(fmin(last, static_cast<double>(n[a]))) : 0;
    }
    const float hl = sqrtf(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    float W = 0.0f, Z = 0.0f;
    for (int a = lo[0]; a < hi[0]; a++)
        for (int b = lo[1]; b < hi[1]; b++)
            for (int c = lo[2]; c < hi[2]; c++) {
                const float cx = static_cast<float>(a + 0.5) * h[0] - p[0], cy = static_cast<float>(b + 0.5) * h[1] - p[1],
                            cz = static_cast<float>(c + 0.5) * h[2] - p[2];
                const float w = hl - sqrtf(cx * cx + cy * cy + cz * cz);
                W += w;
                Z += w * component_of(v.quantity[a + n[0] * (b + n[1] * c)], 2);
            }
    result[i] = W != 0.0f ? Z / W : Z;
}

} // namespace

template <typename VType>
void launch_profile_direct(cu_ptr<cuVEC<VType>> self, const cuReal3& start, const cuReal3& end, float step,
                           const cuReal3& stencil, std::size_t count, int component, VType* values, cuVAL2<float>* pairs)
{
    cu_launch(extract_profilevalues_kernel<VType>, count, self, start, end, step, stencil, count, component, values, pairs);
}

template <typename VType>
void launch_profile_reduced(cu_ptr<cuVEC<VType>> self, const cuReal3& start, const cuReal3& end, float step,
                            const cuReal3& stencil, std::size_t count, int component, VType* values, cuVAL2<float>* pairs,
                            std::size_t* counts)
{
    const cuReal3 h = get_gpu_value(self.member(&cuVEC<VType>::h));
    // a box of width w touches at most floor(w / h) + 2 cells along an axis
    const int snx = static_cast<int>(stencil.x / h.x) + 2, sny = static_cast<int>(stencil.y / h.y) + 2;
    const int samples = snx * (static_cast<int>(stencil.z / h.z) + 2) * sny;
    cu_launch(zero_profile_kernel<VType>, count, start, end, step, count, component, values, pairs, counts);
    for (std::size_t i = 0; i < count; i++)
        cu_launch(extract_profilevalues_reduction_kernel<VType>, static_cast<std::size_t>(samples), self, start, end, step,
                  static_cast<int>(i), stencil, snx, sny, samples, component, values, pairs, counts);
    cu_launch(finish_profileaveragevalues_kernel<VType>, count, count, component, values, pairs,
              static_cast<const std::size_t*>(counts));
}

template <typename VType>
void launch_profile_weighted_z(cu_ptr<cuVEC<VType>> self, std::size_t points, float* result, const cuReal3& start,
                               const cuReal3& step_vector)
{
    cu_launch(extract_profilevalues_component_z_kernel<VType>, points, points, self, result, start, step_vector);
}

#define TAVIK_CUVEC_PROFILES(V)                                                                                           \
    template void launch_profile_direct(cu_ptr<cuVEC<V>>, const cuReal3&, const cuReal3&, float, const cuReal3&,           \
                                        std::size_t, int, V*, cuVAL2<float>*);                                             \
    template void launch_profile_reduced(cu_ptr<cuVEC<V>>, const cuReal3&, const cuReal3&, float, const cuReal3&,          \
                                         std::size_t, int, V*, cuVAL2<float>*, std::size_t*);
TAVIK_CUVEC_PROFILES(float)
TAVIK_CUVEC_PROFILES(cuReal3)
template void launch_profile_weighted_z(cu_ptr<cuVEC<cuReal3>>, std::size_t, float*, const cuReal3&, const cuReal3&);
