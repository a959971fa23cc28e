// Histogram kernels of the GPU cell array: macrocell averages, the range of the items, and the
// bins, counted in one pass over the items (each block into a shared histogram that it then adds
// to the bins) and scaled to fractions at the end.

#include <algorithm>
#include <cmath>

#include "gpu/cuReductions.h"
#include "gpu/cuVEC.h"

namespace {

inline constexpr unsigned HISTOGRAM_BLOCK = 1024;
// the bin counting: threads per block, the most blocks (each merges its whole shared histogram
// into the bins, so more blocks only add merging), the most bins a shared histogram holds (16 KB;
// more bins take one pass over the items per that many bins)
inline constexpr unsigned HISTOGRAM_COUNT_BLOCK = 256;
inline constexpr unsigned HISTOGRAM_COUNT_MAX_BLOCKS = 512;
inline constexpr int HISTOGRAM_SHARED_BINS = 4096;

// the length of v, or its angle (radians) to the unit direction, the cosine clamped to -1 .. 1
template <typename VType>
__device__ inline float histogram_value(const VType& v, bool angular, const cuReal3& dir)
{
    const float x = static_cast<float>(v.x), y = static_cast<float>(v.y), z = static_cast<float>(v.z);
    const float length = sqrtf(x * x + y * y + z * z);
    if (!angular) return length;
    const float c = (x / length) * dir.x + (y / length) * dir.y + (z / length) * dir.z;
    return acosf(fminf(fmaxf(c, -1.0f), 1.0f));
}

template <typename VType>
__device__ inline const VType* histogram_items(const cuVEC<VType>& v, bool macro)
{
    return macro ? v.histogram_preaverage : v.quantity;
}

// Macrocell b of c.x c.y c.z (x fastest) over the cells of size m: the sum of its non-zero
// cells inside the array divided by the macrocell volume.
template <typename VType, unsigned BLOCK>
__device__ inline void preaverage_block(cuVEC<VType>& v, const cuINT3& c, const cuINT3& m)
{
    const int b = static_cast<int>(blockIdx.x);
    const int a = b % c.x, e = (b / c.x) % c.y, d = b / (c.x * c.y);
    const int volume = m.x * m.y * m.z;
    const int nx = static_cast<int>(v.n.x), ny = static_cast<int>(v.n.y), nz = static_cast<int>(v.n.z);
    VType sum = VType();
    for (int t = static_cast<int>(threadIdx.x); t < volume; t += static_cast<int>(BLOCK)) {
        const int i = a * m.x + t % m.x, j = e * m.y + (t / m.x) % m.y, k = d * m.z + t / (m.x * m.y);
        if (i >= nx || j >= ny || k >= nz) continue;
        const VType& val = v.quantity[i + nx * (j + ny * k)];
        if (val.is_nonzero()) sum = sum + val / static_cast<float>(volume);
    }
    cu_reduce::reduction_sum<VType, BLOCK>(sum, true, v.histogram_preaverage[b]);
}

template <typename VType>
__global__ void preaverage_kernel(cuVEC<VType>& v, cuINT3 c, cuINT3 m)
{
    preaverage_block<VType, CU_BLOCK>(v, c, m);
}

template <typename VType>
__global__ void __launch_bounds__(1024) preaverage_kernel_blocksize1024(cuVEC<VType>& v, cuINT3 c, cuINT3 m)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(1024);
    preaverage_block<VType, HISTOGRAM_BLOCK>(v, c, m);
}

template <typename VType>
__global__ void zero_histogram_preaverage_values_kernel(cuVEC<VType>& v)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < v.histogram_preaverage_size) v.histogram_preaverage[t] = VType();
}

template <typename VType>
__global__ void set_minmaxreduction_aux_values(cuVEC<VType>& v)
{
    if (threadIdx.x != 0) return;
    v.aux_real = 1e38f;
    v.aux_real2 = -1e38f;
    v.aux_integer = 0;
}

template <typename VType>
__global__ void histogram_minmax_kernel(cuVEC<VType>& v, bool macro, std::size_t items, bool skip_zero, bool angular,
                                        cuReal3 dir)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    const VType* q = histogram_items(v, macro);
    const bool take = t < items && (!skip_zero || q[t].is_nonzero());
    cu_reduce::reduction_minmax(take ? histogram_value(q[t], angular, dir) : 0.0f, take, v.aux_real, v.aux_real2, v.aux_integer);
}

template <typename VType>
__global__ void zero_histogramvalues_kernel(cuVEC<VType>& v)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < v.histogram_size) v.histogram[t] = 0.0f;
}

// The bin of an item, floor((value - low) / width) when that lies in 0 .. bins - 1; -1 for an
// item that counts in no bin (a zero item left out, a value out of range; NaN and infinite
// quotients, as for a zero width, fail the bounds).
template <typename VType>
__device__ inline int histogram_bin(const VType& item, bool skip_zero, bool angular, const cuReal3& dir, int bins, double low,
                                    double width)
{
    if (skip_zero && !item.is_nonzero()) return -1;
    const double f = floor((static_cast<double>(histogram_value(item, angular, dir)) - low) / width);
    if (f >= 0.0 && f <= static_cast<double>(bins - 1)) return static_cast<int>(f);
    return -1;
}

// Counts the items of the block's share that fall into bins first .. first + chunk - 1
// (chunk at most HISTOGRAM_SHARED_BINS) into a shared histogram, then adds each non-zero count to
// its bin. The counts are whole numbers in float: exact, whatever the order of the additions,
// while a bin holds fewer than 2^24 items.
template <typename VType>
__global__ void __launch_bounds__(HISTOGRAM_COUNT_BLOCK) get_histogram_kernel(cuVEC<VType>& v, bool macro, std::size_t items,
                                                                              bool skip_zero, bool angular, cuReal3 dir,
                                                                              int bins, double low, double width, int first,
                                                                              int chunk)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(HISTOGRAM_COUNT_BLOCK);
    TAVIK_SHARED_ARRAY(unsigned, counts, HISTOGRAM_SHARED_BINS);
    for (int b = static_cast<int>(threadIdx.x); b < chunk; b += static_cast<int>(blockDim.x)) counts[b] = 0;
    __syncthreads();
    const VType* q = histogram_items(v, macro);
    const std::size_t stride = static_cast<std::size_t>(gridDim.x) * blockDim.x;
    for (std::size_t t = static_cast<std::size_t>(blockIdx.x) * blockDim.x + threadIdx.x; t < items; t += stride) {
        const int b = histogram_bin(q[t], skip_zero, angular, dir, bins, low, width) - first;
        if (b >= 0 && b < chunk) atomicAdd(&counts[b], 1u);
    }
    __syncthreads();
    for (int b = static_cast<int>(threadIdx.x); b < chunk; b += static_cast<int>(blockDim.x))
        if (counts[b] != 0) atomicAdd(&v.histogram[first + b], static_cast<float>(counts[b]));
}

// Bin counts to fractions: count times unit (1/N), in double precision.
template <typename VType>
__global__ void scale_histogramvalues_kernel(cuVEC<VType>& v, double unit)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < v.histogram_size) v.histogram[t] = static_cast<float>(static_cast<double>(v.histogram[t]) * unit);
}

} // namespace

template <typename VType>
void launch_histogram_preaverage(cu_ptr<cuVEC<VType>> self, const cuINT3& macrocells, const cuINT3& sizes)
{
    const std::size_t count = static_cast<std::size_t>(macrocells.x) * macrocells.y * macrocells.z;
    cu_launch(zero_histogram_preaverage_values_kernel<VType>, count, self);
    const dim3 grid(static_cast<unsigned>(count));
    if (static_cast<long long>(sizes.x) * sizes.y * sizes.z >= 1024)
        TAVIK_LAUNCH(preaverage_kernel_blocksize1024<VType>, grid, dim3(HISTOGRAM_BLOCK), self, macrocells, sizes);
    else TAVIK_LAUNCH(preaverage_kernel<VType>, grid, dim3(CU_BLOCK), self, macrocells, sizes);
}

template <typename VType>
void launch_histogram_range(cu_ptr<cuVEC<VType>> self, bool macro, std::size_t items, bool skip_zero, bool angular,
                            const cuReal3& direction)
{
    TAVIK_LAUNCH(set_minmaxreduction_aux_values<VType>, dim3(1), dim3(1), self);
    cu_launch(histogram_minmax_kernel<VType>, items, self, macro, items, skip_zero, angular, direction);
}

template <typename VType>
void launch_histogram_bins(cu_ptr<cuVEC<VType>> self, bool macro, std::size_t items, bool skip_zero, bool angular,
                           const cuReal3& direction, int bins, double low, double width, double unit)
{
    cu_launch(zero_histogramvalues_kernel<VType>, static_cast<std::size_t>(bins), self);
    // a block per HISTOGRAM_COUNT_BLOCK items, at least one and at most HISTOGRAM_COUNT_MAX_BLOCKS
    const std::size_t blocks = (items + HISTOGRAM_COUNT_BLOCK - 1) / HISTOGRAM_COUNT_BLOCK;
    const dim3 grid(static_cast<unsigned>(std::clamp<std::size_t>(blocks, 1, HISTOGRAM_COUNT_MAX_BLOCKS)));
    // one pass over the items per HISTOGRAM_SHARED_BINS bins (first never steps past bins)
    for (int first = 0; first < bins;) {
        const int chunk = std::min(bins - first, HISTOGRAM_SHARED_BINS);
        TAVIK_LAUNCH(get_histogram_kernel<VType>, grid, dim3(HISTOGRAM_COUNT_BLOCK), self, macro, items, skip_zero, angular,
                     direction, bins, low, width, first, chunk);
        first += chunk;
    }
    cu_launch(scale_histogramvalues_kernel<VType>, static_cast<std::size_t>(bins), self, unit);
}

template void launch_histogram_preaverage(cu_ptr<cuVEC<cuReal3>>, const cuINT3&, const cuINT3&);
template void launch_histogram_range(cu_ptr<cuVEC<cuReal3>>, bool, std::size_t, bool, bool, const cuReal3&);
template void launch_histogram_bins(cu_ptr<cuVEC<cuReal3>>, bool, std::size_t, bool, bool, const cuReal3&, int, double, double,
                                    double);
