// The continuity step of the heat twins at a contact between two meshes: each boundary cell of
// the primary takes the temperature that makes temperature and heat flux continuous across the
// interface, with the sources of both sides entering through their second-derivative terms (the
// CPU's VEC_VC::set_cmbnd_continuous). A thread reads the primary's inner cells and the
// secondary's temperature and writes only its own boundary cell.

#include "transport/SHeatCUDA.h"

#include <cmath>

#include "transport/HeatCUDAKernels.h"
#include "transport/TransportCUDAKernels.h"

namespace heat_cuda_kernels {

__global__ void set_cmbnd_continuous(cuVEC_VC<float>& Vs, cuVEC_VC<float>& V, HeatCUDA_CMBND& sec, HeatCUDA_CMBND& pri, TransportContactCUDA c,
                                     float stage_time, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    transport_cuda_kernels::ContactCellGeometry g;
    if (!transport_cuda_kernels::contact_cell_geometry(V, Vs, c, t, g)) return;
    const int c1 = g.c1, c2 = g.c2;
    const cuReal3 &hs = g.hs, &stencil = g.stencil, &relpos = g.relpos, &relpos_s = g.relpos_s;
    const float hpn = g.hpn, hsn = g.hsn, hmax = g.hmax;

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
                       const TransportContactCUDA& contact, float stage_time)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    cu_launch(heat_cuda_kernels::set_cmbnd_continuous, cells, Tsec, Tpri, sec, pri, contact, stage_time, static_cast<int>(cells));
}
