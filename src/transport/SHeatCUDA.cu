// The continuity step of the heat twins at a contact between two meshes: each boundary cell of
// the primary takes the temperature that makes temperature and heat flux continuous across the
// interface, with the sources of both sides entering through their second-derivative terms (the
// CPU's VEC_VC::set_cmbnd_continuous). A thread reads the primary's inner cells and the
// secondary's temperature and writes only its own boundary cell.

#include "transport/SHeatCUDA.h"

#include <cmath>

#include "transport/HeatCUDAKernels.h"

namespace heat_cuda_kernels {

__global__ void set_cmbnd_continuous(cuVEC_VC<float>& Vs, cuVEC_VC<float>& V, HeatCUDA_CMBND& sec, HeatCUDA_CMBND& pri, TransportCMBNDInfoCUDA c,
                                     float stage_time, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    const int bx = c.box_ex - c.box_sx, by = c.box_ey - c.box_sy;
    const int i = c.box_sx + t % bx, j = c.box_sy + (t / bx) % by, k = c.box_sz + t / (bx * by);
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    if (i < 0 || i >= nx || j < 0 || j >= ny || k < 0 || k >= nz) return;
    const int c1 = i + nx * (j + ny * k);
    if (static_cast<std::size_t>(c1) >= V.ngbrFlags_size) return;
    const int32_t f = V.ngbrFlags[c1];
    if (!(f & NGBR_NOTEMPTY) || !(f & NGBR_CMBND)) return;
    const int i2 = i + c.shift_x, j2 = j + c.shift_y, k2 = k + c.shift_z;
    if (i2 < 0 || i2 >= nx || j2 < 0 || j2 >= ny || k2 < 0 || k2 >= nz) return;
    const int c2 = i2 + nx * (j2 + ny * k2);

    const cuReal3 hp = c.hshift_primary, hs = c.hshift_secondary;
    const cuReal3 stencil(V.h.x - fabsf(hp.x) + fabsf(hs.x), V.h.y - fabsf(hp.y) + fabsf(hs.y), V.h.z - fabsf(hp.z) + fabsf(hs.z));
    const cuReal3 offset((V.rect.s.x - Vs.rect.s.x) + (hp.x + hs.x) * 0.5f, (V.rect.s.y - Vs.rect.s.y) + (hp.y + hs.y) * 0.5f,
                         (V.rect.s.z - Vs.rect.s.z) + (hp.z + hs.z) * 0.5f);
    const cuReal3 relpos((i + 0.5f) * V.h.x + offset.x, (j + 0.5f) * V.h.y + offset.y, (k + 0.5f) * V.h.z + offset.z);
    const cuReal3 relpos_s(relpos.x + hs.x, relpos.y + hs.y, relpos.z + hs.z);
    const float hpn = hp.norm(), hsn = hs.norm(), hmax = hpn > hsn ? hpn : hsn;

    const float Vp2 = V.quantity[c2];
    const float U2 = weighted_average(Vs, relpos_s, stencil);
    const float a_sec = sec.a_func_sec(relpos, hs, stencil);
    const float a_pri = pri.a_func_pri(c1, c2, hs);
    const float b_sec = sec.b_func_sec(relpos, hs, stencil) * c.ratio_secondary;
    const float b_pri = pri.b_func_pri(c1, c2) * c.ratio_primary;
    const float c_sec = sec.diff2_sec(relpos, stencil, hs, stage_time);
    const float c_pri = pri.diff2_pri(c1, hs, stage_time);
    const float denom = b_sec + b_pri;
    // no defined value without coupling: the cell keeps its value
    if (denom == 0.0f || !(denom - denom == 0.0f)) return;
    V.quantity[c1] = ((b_sec / 3.0f + b_pri) * Vp2 + (2.0f / 3.0f) * b_sec * U2 - c_sec * b_sec * hsn * hsn - c_pri * b_pri * hpn * hpn +
                      (a_pri - a_sec) * hmax) /
                     denom;
}

} // namespace heat_cuda_kernels

void HeatCUDA_SetCMBND(cu_ptr<cuVEC_VC<float>> Tsec, cu_ptr<cuVEC_VC<float>> Tpri, cu_ptr<HeatCUDA_CMBND> sec, cu_ptr<HeatCUDA_CMBND> pri,
                       const TransportCMBNDInfoCUDA& contact, float stage_time)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    cu_launch(heat_cuda_kernels::set_cmbnd_continuous, cells, Tsec, Tpri, sec, pri, contact, stage_time, static_cast<int>(cells));
}
