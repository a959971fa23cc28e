/*
 * Evaluates divergence, negated curl and Laplacian at one cell by handing a plain view of the
 * array to the shared derivative templates. Each operator reads the cell's flag word first and
 * returns zero for an empty cell, so the view is built only where there is a value to
 * differentiate. The divergence and curl members only pick a boundary rule at compile time and
 * forward to two helpers in cu_oper. Nothing here writes to the array or checks idx against the
 * cell count, so flags and values must be in place before a kernel calls in.
 */
#pragma once

// Device operators of the GPU flagged cell array, on the first-derivative rules the host array
// uses (core/VEC_VC_oper.h), in single precision. Included by cuVEC_VC.h.

#include "gpu/cuVEC_VC.h"

#if defined(TAVIK_DEVICE_CODE)

template <typename VType>
__device__ inline VCView<VType, float> cuVEC_VC<VType>::view() const
{
    // The initialiser is positional. The face lists go in host order (-x, +x, -y, ...), while the
    // struct declares + before -, so copying the declaration order would swap opposite faces. The
    // extended words are passed as null unless they are in use.
    return VCView<VType, float>{this->quantity,
                                ngbrFlags,
                                using_extended_flags ? ngbrFlags2 : nullptr,
                                static_cast<int>(this->n.x),
                                static_cast<int>(this->n.y),
                                static_cast<int>(this->n.z),
                                this->h.x,
                                this->h.y,
                                this->h.z,
                                pbc_x,
                                pbc_y,
                                pbc_z,
                                {dirichlet_nx, dirichlet_px, dirichlet_ny, dirichlet_py, dirichlet_nz, dirichlet_pz},
                                {robin_nx, robin_px, robin_ny, robin_py, robin_nz, robin_pz, robin_v}};
}

namespace cu_oper {

// the three first-derivative rows d/dx, d/dy, d/dz of a vector array at a non-empty cell
template <vc_detail::Bnd bnd, bool dirichlet, typename VType>
__device__ inline void derivative_rows(const VCView<VType, float>& v, int idx, int32_t f, VType& dx, VType& dy, VType& dz)
{
    // Each row holds the derivative of the whole vector along one axis: dx.y is the x derivative
    // of the y component.
    const VType zero{};
    dx = vc_first_derivative<0, bnd, dirichlet>(v, idx, f, zero);
    dy = vc_first_derivative<1, bnd, dirichlet>(v, idx, f, zero);
    dz = vc_first_derivative<2, bnd, dirichlet>(v, idx, f, zero);
}

template <vc_detail::Bnd bnd, bool dirichlet, typename VType>
__device__ inline float divergence(const cuVEC_VC<VType>& a, int idx)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return 0.0f;
    VType dx, dy, dz;
    derivative_rows<bnd, dirichlet>(a.view(), idx, f, dx, dy, dz);
    return dx.x + dy.y + dz.z;
}

// Sign check with M = (-y, x, 0): dx = (0, 1, 0) and dy = (-1, 0, 0), so the z result is dy.x -
// dx.y = -2, where the curl itself is +2.
template <vc_detail::Bnd bnd, bool dirichlet, typename VType>
__device__ inline cuReal3 minus_curl(const cuVEC_VC<VType>& a, int idx)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return cuReal3(0.0f, 0.0f, 0.0f);
    VType dx, dy, dz;
    derivative_rows<bnd, dirichlet>(a.view(), idx, f, dx, dy, dz);
    return cuReal3(dz.y - dy.z, dx.z - dz.x, dy.x - dx.y);
}

} // namespace cu_oper

// Unlike the first derivatives, this works per component, so it serves scalar and vector arrays
// alike.
template <typename VType>
__device__ inline VType cuVEC_VC<VType>::delsq_neu(int idx) const
{
    const int32_t f = ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return VType();
    const VCView<VType, float> v = view();
    const VType zero{};
    return vc_second_derivative<0, vc_detail::Bnd::neu>(v, idx, f, zero) + vc_second_derivative<1, vc_detail::Bnd::neu>(v, idx, f, zero) +
           vc_second_derivative<2, vc_detail::Bnd::neu>(v, idx, f, zero);
}

template <typename VType>
__device__ inline float cuVEC_VC<VType>::delsq_robin(int idx, float K) const
    requires std::is_same_v<VType, float>
{
    const int32_t f = ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return 0.0f;
    const VCView<float, float> v = view();
    return vc_second_derivative_robin<0>(v, idx, f, K) + vc_second_derivative_robin<1>(v, idx, f, K) +
           vc_second_derivative_robin<2>(v, idx, f, K);
}

template <typename VType>
__device__ inline float cuVEC_VC<VType>::div_neu(int idx) const
    requires std::is_same_v<VType, cuReal3>
{
    return cu_oper::divergence<vc_detail::Bnd::neu, false>(*this, idx);
}

// The boundary rule stays Neumann; only the separate Dirichlet switch differs from div_neu.
template <typename VType>
__device__ inline float cuVEC_VC<VType>::div_diri(int idx) const
    requires std::is_same_v<VType, cuReal3>
{
    return cu_oper::divergence<vc_detail::Bnd::neu, true>(*this, idx);
}

template <typename VType>
__device__ inline float cuVEC_VC<VType>::div_sided(int idx) const
    requires std::is_same_v<VType, cuReal3>
{
    return cu_oper::divergence<vc_detail::Bnd::sided, false>(*this, idx);
}

template <typename VType>
__device__ inline cuReal3 cuVEC_VC<VType>::diveps3_neu(int idx) const
    requires std::is_same_v<VType, cuReal3>
{
    return cu_oper::minus_curl<vc_detail::Bnd::neu, false>(*this, idx);
}

template <typename VType>
__device__ inline cuReal3 cuVEC_VC<VType>::diveps3_diri(int idx) const
    requires std::is_same_v<VType, cuReal3>
{
    return cu_oper::minus_curl<vc_detail::Bnd::neu, true>(*this, idx);
}

// One-sided differences replace the Neumann rule here, with the Dirichlet switch off.
template <typename VType>
__device__ inline cuReal3 cuVEC_VC<VType>::diveps3_sided(int idx) const
    requires std::is_same_v<VType, cuReal3>
{
    return cu_oper::minus_curl<vc_detail::Bnd::sided, false>(*this, idx);
}

#endif
