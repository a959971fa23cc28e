// Reductions of the GPU flagged cell array over its non-empty cells (by the NGBR_NOTEMPTY flag)
// of a box: averages, and extrema of the magnitude or of one component.

#include <cmath>

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"

namespace {

// the cell of this thread when it lies in the box (end exclusive; the null box is the whole
// array) and is non-empty
template <typename VType>
__device__ inline bool take_cell(const cuVEC_VC<VType>& v, const cuBox& box, int& idx)
{
    idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(v.n.x), ny = static_cast<int>(v.n.y), nz = static_cast<int>(v.n.z);
    if (idx >= nx * ny * nz || idx >= static_cast<int>(v.ngbrFlags_size)) return false;
    const bool whole = box.s == cuINT3() && box.e == cuINT3();
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const bool inside = whole || (box.s.x <= i && i < box.e.x && box.s.y <= j && j < box.e.y && box.s.z <= k && k < box.e.z);
    return inside && (v.ngbrFlags[idx] & NGBR_NOTEMPTY);
}

template <typename VType>
__global__ void cuvec_vc_average_nonempty_kernel(cuVEC_VC<VType>& v, cuBox box)
{
    int idx = 0;
    const bool take = take_cell(v, box, idx);
    cu_reduce::reduction_avg(take ? v.quantity[idx] : VType(), take, v.aux_value, v.aux_integer);
}

template <typename VType>
__global__ void cuvec_vc_minmax_nonempty_kernel(cuVEC_VC<VType>& v, cuBox box, int component)
{
    int idx = 0;
    const bool take = take_cell(v, box, idx);
    cu_reduce::reduction_minmax(take ? cu_reduce::measure(v.quantity[idx], component) : 0.0f, take, v.aux_real, v.aux_real2,
                                v.aux_integer);
}

// writes the start values of the reductions
template <typename VType>
__global__ void reset_aux_values_kernel(cuVEC_VC<VType>& v)
{
    if (threadIdx.x != 0) return;
    v.aux_value = VType();
    v.aux_integer = 0;
    v.aux_real = 1e38f;
    v.aux_real2 = -1e38f;
}

} // namespace

template <typename VType>
void launch_average_nonempty(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const cuBox& box)
{
    TAVIK_LAUNCH(reset_aux_values_kernel<VType>, dim3(1), dim3(1), self);
    cu_launch(cuvec_vc_average_nonempty_kernel<VType>, cells, self, box);
}

template <typename VType>
void launch_minmax_nonempty(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const cuBox& box, int component)
{
    TAVIK_LAUNCH(reset_aux_values_kernel<VType>, dim3(1), dim3(1), self);
    cu_launch(cuvec_vc_minmax_nonempty_kernel<VType>, cells, self, box, component);
}

#define TAVIK_CUVEC_VC_REDUCTIONS(V)                                                                     \
    template void launch_average_nonempty(cu_ptr<cuVEC_VC<V>>, std::size_t, const cuBox&);               \
    template void launch_minmax_nonempty(cu_ptr<cuVEC_VC<V>>, std::size_t, const cuBox&, int);
TAVIK_CUVEC_VC_REDUCTIONS(float)
TAVIK_CUVEC_VC_REDUCTIONS(double)
TAVIK_CUVEC_VC_REDUCTIONS(cuReal3)
