#pragma once

// The nearest-neighbour sums of the atomistic exchange and DMI twins on the device, the rules of
// the host flagged array (VEC_VC::ngbr_dirsum and the DMI unit differences) in single precision:
// a neighbour enters as its unit direction when the flag word says it exists; on a periodic axis
// a cell with one neighbour along the axis also takes the image cell at the far end of its row,
// times the sign of the periodic switch.

#include "gpu/cuVAL.h"
#include "gpu/cuVEC_VC.h"

#if defined(TAVIK_DEVICE_CODE)

namespace atom_ngbr_cuda {

// add(d, u) for each neighbour along the axis: d = +1 towards +axis, -1 towards -axis
template <int axis, typename Fn>
__device__ inline void unit_ngbrs(const VCView<cuReal3, float>& v, int idx, int32_t f, const Fn& add)
{
    using AB = vc_detail::AxisBits<axis>;
    const cuReal3* V = v.V;
    const int st = v.template stride<axis>();
    const bool p = f & AB::P, m = f & AB::N;
    if (p) add(1, cuReal3(V[idx + st].normalized()));
    if (m) add(-1, cuReal3(V[idx - st].normalized()));
    if ((f & AB::PBC) && (p != m)) {
        const float s = v.template pbc_sign<axis>();
        const int img = v.template image_offset<axis>();
        if (p) add(-1, cuReal3(V[idx + img].normalized() * s));
        else add(1, cuReal3(V[idx - img].normalized() * s));
    }
}

// Σ ŝ_j over the existing neighbours
__device__ inline cuReal3 dirsum(const cuVEC_VC<cuReal3>& M, int idx)
{
    const VCView<cuReal3, float> v = M.view();
    const int32_t f = M.ngbrFlags[idx];
    cuReal3 sum;
    auto add = [&sum](int, const cuReal3& u) { sum += u; };
    unit_ngbrs<0>(v, idx, f, add);
    unit_ngbrs<1>(v, idx, f, add);
    unit_ngbrs<2>(v, idx, f, add);
    return sum;
}

// Σ r̂_ij × ŝ_j (bulk DMI, six neighbours)
__device__ inline cuReal3 curl_unit_differences(const cuVEC_VC<cuReal3>& M, int idx)
{
    const VCView<cuReal3, float> v = M.view();
    const int32_t f = M.ngbrFlags[idx];
    cuReal3 sum;
    unit_ngbrs<0>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(0.0f, -m.z, m.y) * static_cast<float>(d); });
    unit_ngbrs<1>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(m.z, 0.0f, -m.x) * static_cast<float>(d); });
    unit_ngbrs<2>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(-m.y, m.x, 0.0f) * static_cast<float>(d); });
    return sum;
}

// Σ ŝ_j × (ẑ × r̂_ij) over ±x, ±y (interfacial DMI)
__device__ inline cuReal3 dmi_differences_unit(const cuVEC_VC<cuReal3>& M, int idx)
{
    const VCView<cuReal3, float> v = M.view();
    const int32_t f = M.ngbrFlags[idx];
    cuReal3 sum;
    unit_ngbrs<0>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(-m.z, 0.0f, m.x) * static_cast<float>(d); });
    unit_ngbrs<1>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(0.0f, -m.z, m.y) * static_cast<float>(d); });
    return sum;
}

// the x-axis term of the vector DMI (about y) over ±x, ±z
__device__ inline cuReal3 vidmi_differences_x_unit(const cuVEC_VC<cuReal3>& M, int idx)
{
    const VCView<cuReal3, float> v = M.view();
    const int32_t f = M.ngbrFlags[idx];
    cuReal3 sum;
    unit_ngbrs<0>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(-m.y, m.x, 0.0f) * static_cast<float>(d); });
    unit_ngbrs<2>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(0.0f, m.z, -m.y) * static_cast<float>(d); });
    return sum;
}

// the y-axis term of the vector DMI (about x) over ±y, ±z
__device__ inline cuReal3 vidmi_differences_y_unit(const cuVEC_VC<cuReal3>& M, int idx)
{
    const VCView<cuReal3, float> v = M.view();
    const int32_t f = M.ngbrFlags[idx];
    cuReal3 sum;
    unit_ngbrs<1>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(m.y, -m.x, 0.0f) * static_cast<float>(d); });
    unit_ngbrs<2>(v, idx, f, [&sum](int d, const cuReal3& m) { sum += cuReal3(m.z, 0.0f, -m.x) * static_cast<float>(d); });
    return sum;
}

} // namespace atom_ngbr_cuda

#endif
