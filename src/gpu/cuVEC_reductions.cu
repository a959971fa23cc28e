// Reductions of the GPU cell array over all cells or over the cells a value test calls
// non-empty, in a box: averages, counts, and extrema of the magnitude or of one component.

#include <cmath>

#include "gpu/cuReductions.h"
#include "gpu/cuVEC.h"

namespace {

// a scalar is non-empty when it is not zero, a vector when some component lies beyond 1e-11
template <typename VType>
__device__ inline bool value_nonzero(const VType& v)
{
    if constexpr (std::is_arithmetic_v<VType>) return v != VType(0);
    else return v.is_nonzero();
}

template <typename VType>
__device__ inline bool cell_takes_part(const cuVEC<VType>& v, const cuBox& box, int test, int& idx)
{
    idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(v.n.x), ny = static_cast<int>(v.n.y), nz = static_cast<int>(v.n.z);
    if (idx >= nx * ny * nz) return false;
    const bool whole = box.s == cuINT3() && box.e == cuINT3();
    if (!whole && !box.contains(idx % nx, (idx / nx) % ny, idx / (nx * ny))) return false;
    switch (test) {
    case CU_CELLS_MAGNITUDE: return cu_reduce::magnitude_beyond_tolerance(v.quantity[idx]);
    case CU_CELLS_NONZERO: return value_nonzero(v.quantity[idx]);
    default: return true;
    }
}

template <typename VType>
__global__ void average_kernel(cuVEC<VType>& v, cuBox box, int test)
{
    int idx = 0;
    const bool take = cell_takes_part(v, box, test, idx);
    cu_reduce::reduction_avg(take ? v.quantity[idx] : VType(), take, v.aux_value, v.aux_integer);
}

template <typename VType>
__global__ void count_nonempty_cells_kernel(cuVEC<VType>& v)
{
    int idx = 0;
    const bool take = cell_takes_part(v, cuBox(), CU_CELLS_NONZERO, idx);
    cu_reduce::reduction_sum(1ull, take, v.aux_integer);
}

template <typename VType>
__global__ void cuvec_minmax_nonempty_kernel(cuVEC<VType>& v, cuBox box, int component)
{
    int idx = 0;
    const bool take = cell_takes_part(v, box, CU_CELLS_NONZERO, idx);
    cu_reduce::reduction_minmax(take ? cu_reduce::measure(v.quantity[idx], component) : 0.0f, take, v.aux_real, v.aux_real2,
                                v.aux_integer);
}

template <typename VType>
__global__ void zero_aux_values(cuVEC<VType>& v)
{
    if (threadIdx.x != 0) return;
    v.aux_value = VType();
    v.aux_value2 = VType();
    v.aux_value3 = VType();
    v.aux_real = 0.0f;
    v.aux_real2 = 0.0f;
    v.aux_integer = 0;
}

template <typename VType>
__global__ void set_minmaxreduction_aux_values(cuVEC<VType>& v)
{
    if (threadIdx.x != 0) return;
    v.aux_integer = 0;
    v.aux_real = 1e38f;
    v.aux_real2 = -1e38f;
}

} // namespace

template <typename VType>
void launch_average(cu_ptr<cuVEC<VType>> self, std::size_t cells, const cuBox& box, int test)
{
    TAVIK_LAUNCH(zero_aux_values<VType>, dim3(1), dim3(CU_BLOCK), self);
    cu_launch(average_kernel<VType>, cells, self, box, test);
}

template <typename VType>
void launch_count_nonempty(cu_ptr<cuVEC<VType>> self, std::size_t cells)
{
    TAVIK_LAUNCH(zero_aux_values<VType>, dim3(1), dim3(CU_BLOCK), self);
    cu_launch(count_nonempty_cells_kernel<VType>, cells, self);
}

template <typename VType>
void launch_minmax(cu_ptr<cuVEC<VType>> self, std::size_t cells, const cuBox& box, int component)
{
    TAVIK_LAUNCH(set_minmaxreduction_aux_values<VType>, dim3(1), dim3(CU_BLOCK), self);
    cu_launch(cuvec_minmax_nonempty_kernel<VType>, cells, self, box, component);
}

#define TAVIK_CUVEC_REDUCTIONS(V)                                                                         \
    template void launch_average(cu_ptr<cuVEC<V>>, std::size_t, const cuBox&, int);                       \
    template void launch_count_nonempty(cu_ptr<cuVEC<V>>, std::size_t);                                   \
    template void launch_minmax(cu_ptr<cuVEC<V>>, std::size_t, const cuBox&, int);
TAVIK_CUVEC_REDUCTIONS(float)
TAVIK_CUVEC_REDUCTIONS(double)
TAVIK_CUVEC_REDUCTIONS(cuReal3)
