// Element-wise operations of the GPU cell arrays: fills, boxes, ramps, scaling, renormalising and
// the sampling copy between arrays of other cell counts. One thread per cell; each thread writes
// only its own element.

#include <algorithm>
#include <cmath>

#include "gpu/cuVEC_VC.h"

namespace {

template <typename VType>
__global__ void set_kernel(std::size_t count, VType value, VType*& values)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < count) values[t] = value;
}

template <typename VType>
__global__ void setbox_kernel(cuSZ3& n, cuBox box, VType value, VType*& values)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= n.dim()) return;
    const int i = static_cast<int>(t % n.x), j = static_cast<int>((t / n.x) % n.y), k = static_cast<int>(t / (n.x * n.y));
    if (box.contains(i, j, k)) values[t] = value;
}

template <typename VType>
__global__ void delrect_kernel(cuSZ3& n, int*& flags, VType*& values, cuBox box)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= n.dim()) return;
    const int i = static_cast<int>(t % n.x), j = static_cast<int>((t / n.x) % n.y), k = static_cast<int>(t / (n.x * n.y));
    if (!box.contains(i, j, k)) return;
    values[t] = VType();
    flags[t] &= ~NGBR_NOTEMPTY;
}

template <typename VType>
__global__ void add_kernel(cuVEC<VType>& a, cuVEC<VType>& b)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < a.n.dim() && t < b.n.dim()) a.quantity[t] = a.quantity[t] + b.quantity[t];
}

template <typename VType>
__global__ void sub_kernel(cuVEC<VType>& a, cuVEC<VType>& b)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < a.n.dim() && t < b.n.dim()) a.quantity[t] = a.quantity[t] - b.quantity[t];
}

template <typename VType>
__global__ void setnonempty_kernel(cuSZ3& n, int*& flags, VType*& values, VType value)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < n.dim() && (flags[t] & NGBR_NOTEMPTY)) values[t] = value;
}

template <typename VType>
__global__ void setrectnonempty_kernel(cuSZ3& n, int*& flags, VType*& values, cuBox box, VType value)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= n.dim() || !(flags[t] & NGBR_NOTEMPTY)) return;
    const int i = static_cast<int>(t % n.x), j = static_cast<int>((t / n.x) % n.y), k = static_cast<int>(t / (n.x * n.y));
    if (box.s.x <= i && i < box.e.x && box.s.y <= j && j < box.e.y && box.s.z <= k && k < box.e.z) values[t] = value;
}

template <typename VType>
__global__ void cuvec_vc_setbox_kernel(cuSZ3& n, int*& flags, VType*& values, cuBox box, VType value)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= n.dim()) return;
    const int i = static_cast<int>(t % n.x), j = static_cast<int>((t / n.x) % n.y), k = static_cast<int>(t / (n.x * n.y));
    if (!box.contains(i, j, k)) return;
    values[t] = value;
    flags[t] |= NGBR_NOTEMPTY;
}

// empties the cells of each column (i, j) the mask pixel's layer count reaches
template <typename VType>
__global__ void apply_bitmap_mask_kernel(cuSZ3& n, int*& flags, VType*& values, const unsigned char* bitmap, int dn, double adn)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= n.dim()) return;
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    const int i = static_cast<int>(t % n.x), j = static_cast<int>((t / n.x) % n.y), k = static_cast<int>(t / (n.x * n.y));
    const double g = static_cast<double>(bitmap[4 * (static_cast<std::size_t>(ny - 1 - j) * nx + i)]) * 0.00392156862745098;
    const int c = bitmap_mask_layers(g, dn, adn, nz);
    const bool emptied = dn > 0 ? k >= nz - c : k < c;
    if (!emptied) return;
    values[t] = VType();
    flags[t] &= ~NGBR_NOTEMPTY;
}

template <typename VType>
__global__ void scale_values_kernel(cuSZ3& n, int*& flags, VType*& values, float constant)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < n.dim() && (flags[t] & NGBR_NOTEMPTY)) values[t] = values[t] * constant;
}

template <typename VType>
__device__ inline float magnitude(const VType& v)
{
    if constexpr (std::is_arithmetic_v<VType>) return fabsf(static_cast<float>(v));
    else return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

// the value scaled to magnitude norm; kept within 1e-11 of zero
template <typename VType>
__device__ inline void renormalize_value(VType& value, float norm)
{
    const float m = magnitude(value);
    if (m >= -1e-11f && m <= 1e-11f) return;
    value = value * (norm / m);
}

template <typename VType>
__global__ void renormalize_kernel(cuSZ3& n, VType*& values, float norm)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < n.dim()) renormalize_value(values[t], norm);
}

template <typename VType>
__global__ void cuvec_vc_renormalize_kernel(cuSZ3& n, int*& flags, VType*& values, float norm)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t < n.dim() && (flags[t] & NGBR_NOTEMPTY)) renormalize_value(values[t], norm);
}

__device__ inline float vlength(const cuReal3& v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }

template <typename VType>
__global__ void set_linear_kernel(cuVEC<VType>& v, cuReal3 p1, VType value1, cuReal3 p2, VType value2)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= v.n.dim()) return;
    const std::size_t i = t % v.n.x, j = (t / v.n.x) % v.n.y, k = t / (v.n.x * v.n.y);
    const cuReal3 c(v.rect.s.x + static_cast<float>(static_cast<double>(i) + 0.5) * v.h.x,
                    v.rect.s.y + static_cast<float>(static_cast<double>(j) + 0.5) * v.h.y,
                    v.rect.s.z + static_cast<float>(static_cast<double>(k) + 0.5) * v.h.z);
    const cuReal3 d = p2 - p1;
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    const cuReal3 cp = c - p1;
    const float dot = d.x * cp.x + d.y * cp.y + d.z * cp.z;
    const cuReal3 foot = p1 + cuReal3(d.x * dot / l2, d.y * dot / l2, d.z * dot / l2);
    const float a = vlength(p2 - foot), b = vlength(foot - p1);
    v.quantity[t] = (value1 * a + value2 * b) * (1.0f / sqrtf(l2));
}

// the source index along one axis of the destination cell index (centre in relative coordinates)
__device__ inline int sampled_index(std::size_t index, std::size_t dcount, std::size_t scount)
{
    const float x = ((static_cast<float>(index) + 0.5f) * (1.0f / static_cast<float>(dcount))) / (1.0f / static_cast<float>(scount));
    const double xd = static_cast<double>(x);
    return static_cast<int>(floor(xd + fmin(fabs(xd) * 1e-6, 1e-4)));
}

template <typename VType>
__global__ void strided_copy_3d_kernel(VType*& src, cuSZ3& sn, VType*& dst, cuSZ3& dn, int** src_flags, int** dst_flags)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= dn.dim()) return;
    const std::size_t i = t % dn.x, j = (t / dn.x) % dn.y, k = t / (dn.x * dn.y);
    const std::size_t s = static_cast<std::size_t>(sampled_index(i, dn.x, sn.x)) +
                          (static_cast<std::size_t>(sampled_index(j, dn.y, sn.y)) +
                           static_cast<std::size_t>(sampled_index(k, dn.z, sn.z)) * sn.y) * sn.x;
    dst[t] = src[s];
    if (src_flags) (*dst_flags)[t] = (*src_flags)[s];
}

// moves the values of the box by s cells along x from the snapshot of the values; only cells whose
// source lies in the box move, and only between non-empty cells
template <typename VType>
__global__ void shift_x_kernel(cuSZ3& n, int*& flags, VType*& values, const VType* before, cuBox box, int s)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= n.dim()) return;
    const int i = static_cast<int>(t % n.x), j = static_cast<int>((t / n.x) % n.y), k = static_cast<int>(t / (n.x * n.y));
    if (j < box.s.y || j >= box.e.y || k < box.s.z || k >= box.e.z) return;
    const bool moves = s < 0 ? (i >= box.s.x && i < box.e.x + s) : (i >= box.s.x + s && i < box.e.x);
    if (!moves) return;
    const std::size_t src = t - static_cast<std::size_t>(static_cast<long long>(s));
    if ((flags[t] & NGBR_NOTEMPTY) && (flags[src] & NGBR_NOTEMPTY)) values[t] = before[src];
}

} // namespace

template <typename VType>
bool cuVEC_VC<VType>::shift_x(self_ptr self, double delta, const cuBox& box)
{
    const cuReal3 h = get_gpu_value(self.member(&cuVEC_VC::h));
    if (!(h.x > 0.0f)) return true;
    cuReal3 debt = get_gpu_value(self.member(&cuVEC_VC::shift_debt));
    const double hx = static_cast<double>(h.x);
    const double c = static_cast<double>(debt.x) + delta;
    if (std::fabs(c) < hx) {
        debt.x = static_cast<float>(c);
        set_gpu_value(self.member(&cuVEC_VC::shift_debt), debt);
        return true;
    }
    // whole cells (toward zero) and the remainder, smaller than one cell and of the sign of c
    const double whole = std::trunc(c / hx);
    debt.x = static_cast<float>(c - whole * hx);
    set_gpu_value(self.member(&cuVEC_VC::shift_debt), debt);
    const cuSZ3 n = cuVEC_VC::get_n(self);
    const double limit = static_cast<double>(n.x) + 1.0;
    const int s = static_cast<int>(std::clamp(whole, -limit, limit));
    const std::size_t cells = n.dim();
    if (cells == 0 || get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size)) != cells) return true;
    VType* before = nullptr;
    if (cudaMalloc(reinterpret_cast<void**>(&before), cells * sizeof(VType)) != cudaSuccess) return false;
    bool done = gpu_indirect_to_gpu(cu_ptr<VType>(before), cuVEC<VType>::quantity_slot(base(self)), cells) == cudaSuccess;
    if (done)
        cu_launch(shift_x_kernel<VType>, cells, self.member(&cuVEC_VC::n), flags_slot(self),
                  cuVEC<VType>::quantity_slot(base(self)), static_cast<const VType*>(before), box, s);
    cudaFree(before);
    return done;
}

template <typename VType>
void cuVEC<VType>::set(self_ptr self, std::size_t count, VType value)
{
    cu_launch(set_kernel<VType>, count, count, value, quantity_slot(self));
}

template <typename VType>
void cuVEC<VType>::setbox(self_ptr self, const cuBox& box, VType value)
{
    cu_launch(setbox_kernel<VType>, get_gpu_size(self), self.member(&cuVEC::n), box, value, quantity_slot(self));
}

template <typename VType>
void cuVEC<VType>::renormalize(self_ptr self, float norm)
{
    cu_launch(renormalize_kernel<VType>, get_gpu_size(self), self.member(&cuVEC::n), quantity_slot(self), norm);
}

template <typename VType>
void cuVEC<VType>::set_linear(self_ptr self, const cuReal3& p1, VType value1, const cuReal3& p2, VType value2)
{
    const cuReal3 d = p1 - p2;
    auto small = [](float c) { return c > -1e-11f && c < 1e-11f; };
    if (small(d.x) && small(d.y) && small(d.z)) return;
    cu_launch(set_linear_kernel<VType>, get_gpu_size(self), self, p1, value1, p2, value2);
}

template <typename VType>
void cuVEC<VType>::strided_copy_3d(self_ptr self, cu_ptr<cuVEC> destination)
{
    cu_launch(strided_copy_3d_kernel<VType>, get_gpu_size(destination), quantity_slot(self), self.member(&cuVEC::n),
              quantity_slot(destination), destination.member(&cuVEC::n), static_cast<int**>(nullptr), static_cast<int**>(nullptr));
}

template <typename VType>
void cuVEC<VType>::add(self_ptr self, cu_ptr<cuVEC> other)
{
    cu_launch(add_kernel<VType>, get_gpu_size(self), self, other);
}

template <typename VType>
void cuVEC<VType>::sub(self_ptr self, cu_ptr<cuVEC> other)
{
    cu_launch(sub_kernel<VType>, get_gpu_size(self), self, other);
}

template <typename VType>
void cuVEC_VC<VType>::setnonempty(self_ptr self, VType value)
{
    cu_launch(setnonempty_kernel<VType>, cuVEC_VC::get_n(self).dim(), self.member(&cuVEC_VC::n),
              flags_slot(self), cuVEC<VType>::quantity_slot(base(self)), value);
}

template <typename VType>
void cuVEC_VC<VType>::setrectnonempty(self_ptr self, const cuRect& rel_rect, VType value)
{
    const cuRect r = get_gpu_value(self.member(&cuVEC_VC::rect));
    const cuBox box = cuVEC<VType>::box_from_rect_max(base(self), cuRect(rel_rect.s + r.s, rel_rect.e + r.s));
    cu_launch(setrectnonempty_kernel<VType>, cuVEC_VC::get_n(self).dim(), self.member(&cuVEC_VC::n),
              flags_slot(self), cuVEC<VType>::quantity_slot(base(self)), box, value);
}

template <typename VType>
void cuVEC_VC<VType>::renormalize(self_ptr self, float norm)
{
    cu_launch(cuvec_vc_renormalize_kernel<VType>, cuVEC_VC::get_n(self).dim(), self.member(&cuVEC_VC::n),
              flags_slot(self), cuVEC<VType>::quantity_slot(base(self)), norm);
}

template <typename VType>
void cuVEC_VC<VType>::setbox(self_ptr self, const cuBox& box, VType value)
{
    cu_launch(cuvec_vc_setbox_kernel<VType>, cuVEC_VC::get_n(self).dim(), self.member(&cuVEC_VC::n),
              flags_slot(self), cuVEC<VType>::quantity_slot(base(self)), box, value);
}

template <typename VType>
bool cuVEC_VC<VType>::apply_bitmap_mask(self_ptr self, const std::vector<unsigned char>& mask, double depth)
{
    const cuSZ3 n = cuVEC_VC::get_n(self);
    const cuReal3 h = get_gpu_value(self.member(&cuVEC_VC::h));
    if (mask.size() != n.x * n.y * 4 || mask.empty()) return false;
    if (get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size)) != n.dim()) return false;
    unsigned char* bitmap = nullptr;
    if (cudaMalloc(reinterpret_cast<void**>(&bitmap), mask.size()) != cudaSuccess) return false;
    if (cudaMemcpy(bitmap, mask.data(), mask.size(), cudaMemcpyHostToDevice) != cudaSuccess) {
        cudaFree(bitmap);
        return false;
    }
    // the depth in cells, as the host array rounds it
    const double dnd = std::round(depth / static_cast<double>(h.z));
    const int dn = dnd > 0.0 ? 1 : (dnd < 0.0 ? -1 : 0);
    cu_launch(apply_bitmap_mask_kernel<VType>, n.dim(), self.member(&cuVEC_VC::n), flags_slot(self),
              cuVEC<VType>::quantity_slot(base(self)), static_cast<const unsigned char*>(bitmap), dn, std::fabs(dnd));
    cudaFree(bitmap);
    return set_ngbrFlags(self);
}

template <typename VType>
void cuVEC_VC<VType>::scale_values(self_ptr self, float constant)
{
    cu_launch(scale_values_kernel<VType>, cuVEC_VC::get_n(self).dim(), self.member(&cuVEC_VC::n),
              flags_slot(self), cuVEC<VType>::quantity_slot(base(self)), constant);
}

template <typename VType>
void cuVEC_VC<VType>::delrect(self_ptr self, const cuBox& box)
{
    cu_launch(delrect_kernel<VType>, cuVEC_VC::get_n(self).dim(), self.member(&cuVEC_VC::n),
              flags_slot(self), cuVEC<VType>::quantity_slot(base(self)), box);
}

template <typename VType>
void cuVEC_VC<VType>::strided_copy_3d(self_ptr self, self_ptr destination)
{
    cu_launch(strided_copy_3d_kernel<VType>, cuVEC_VC::get_n(destination).dim(),
              cuVEC<VType>::quantity_slot(base(self)), self.member(&cuVEC_VC::n),
              cuVEC<VType>::quantity_slot(base(destination)), destination.member(&cuVEC_VC::n),
              flags_slot(self).device_address(), flags_slot(destination).device_address());
}

#define TAVIK_CUVEC_OPS(V)                                                                               \
    template void cuVEC<V>::set(self_ptr, std::size_t, V);                                               \
    template void cuVEC<V>::setbox(self_ptr, const cuBox&, V);                                           \
    template void cuVEC<V>::renormalize(self_ptr, float);                                                \
    template void cuVEC<V>::set_linear(self_ptr, const cuReal3&, V, const cuReal3&, V);                  \
    template void cuVEC<V>::strided_copy_3d(self_ptr, cu_ptr<cuVEC<V>>);                                 \
    template void cuVEC<V>::add(self_ptr, cu_ptr<cuVEC<V>>);                                             \
    template void cuVEC<V>::sub(self_ptr, cu_ptr<cuVEC<V>>);
TAVIK_CUVEC_OPS(float)
TAVIK_CUVEC_OPS(cuReal3)
#define TAVIK_CUVEC_VC_OPS(V)                                                                            \
    template void cuVEC_VC<V>::scale_values(self_ptr, float);                                            \
    template void cuVEC_VC<V>::delrect(self_ptr, const cuBox&);                                          \
    template void cuVEC_VC<V>::strided_copy_3d(self_ptr, self_ptr);                                      \
    template bool cuVEC_VC<V>::shift_x(self_ptr, double, const cuBox&);                                  \
    template void cuVEC_VC<V>::setnonempty(self_ptr, V);                                                 \
    template void cuVEC_VC<V>::setrectnonempty(self_ptr, const cuRect&, V);                              \
    template void cuVEC_VC<V>::renormalize(self_ptr, float);                                             \
    template void cuVEC_VC<V>::setbox(self_ptr, const cuBox&, V);                                        \
    template bool cuVEC_VC<V>::apply_bitmap_mask(self_ptr, const std::vector<unsigned char>&, double);
TAVIK_CUVEC_VC_OPS(float)
TAVIK_CUVEC_VC_OPS(cuReal3)
