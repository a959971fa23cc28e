// The continuity step of the heat twins at a contact between two meshes: each boundary cell of
// the primary takes the temperature that makes temperature and heat flux continuous across the
// interface, with the sources of both sides entering through their second-derivative terms (the
// CPU's VEC_VC::set_cmbnd_continuous). A thread reads the primary's inner cells and the
// secondary's temperature, each with the remainders of its compensated sums, and writes only its
// own boundary cell: the value found, in double, into the float cell and its remainder.

#include "transport/SHeatCUDA.h"

#include <cmath>

#include "transport/HeatCUDAKernels.h"
#include "transport/TransportCUDAKernels.h"

namespace heat_cuda_kernels {

// the second derivative along the normal of a contact: sources less the Laplacian along the
// contact plane of the cell idx next inward (its Robin faces with conductivity K), from the
// compensated temperatures T (heat_cell::contact_normal_derivative)
__device__ inline double contact_normal_derivative(double sources, const cuVEC_VC<float>& Temp, const CompensatedTemperature& T, int idx, int normal,
                                                   double K)
{
    const int32_t f = Temp.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY) || (f & NGBR_CMBND) || !(K > 0.0)) return sources;
    const VCView<float, float> v = Temp.view();
    return heat_cell::contact_normal_derivative(sources, normal, vc_second_derivative_robin<0>(v, T, idx, f, K),
                                                vc_second_derivative_robin<1>(v, T, idx, f, K), vc_second_derivative_robin<2>(v, T, idx, f, K));
}

__global__ void set_cmbnd_continuous(cuVEC_VC<float>& Vs, cuVEC_VC<float>& V, HeatCUDA_CMBND& sec, HeatCUDA_CMBND& pri, TransportContactCUDA c,
                                     const double* remainder_sec, double* remainder_pri, float stage_time, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    transport_cuda_kernels::ContactCellGeometry g;
    if (!transport_cuda_kernels::contact_cell_geometry(V, Vs, c, t, g)) return;
    const int c1 = g.c1, c2 = g.c2;
    const cuReal3 &hs = g.hs, &stencil = g.stencil, &relpos = g.relpos, &relpos_s = g.relpos_s;
    const double hpn = g.hpn, hsn = g.hsn, hmax = g.hmax;

    // the temperatures with their remainders, the combination in double: the contact value is
    // a weighted mean of temperatures some float steps apart at most
    const CompensatedTemperature Tp{V.quantity, remainder_pri}, Ts{Vs.quantity, remainder_sec};
    const double Vp2 = Tp[c2];
    const double U2 = transport_cuda_kernels::weighted_average_of(Vs, relpos_s, stencil, [&Ts](int idx) { return Ts[idx]; });
    const double a_sec = sec.a_func_sec(relpos, hs, stencil);
    const double a_pri = pri.a_func_pri(c1, c2, hs);
    const double b_sec = static_cast<double>(sec.b_func_sec(relpos, hs, stencil)) * c.ratio_secondary;
    const double b_pri = static_cast<double>(pri.b_func_pri(c1, c2)) * c.ratio_primary;
    // the second derivatives along the normal: the sources' less the Laplacian along the contact
    // plane of the cell next inward on each side
    const int normal = vc_cmbnd_normal_axis(hs);
    const double c_sec = contact_normal_derivative(sec.diff2_sec(relpos, stencil, hs, stage_time), Vs, Ts, cell_at(Vs, relpos_s), normal,
                                                   -static_cast<double>(sec.b_func_sec(relpos_s, hs, stencil)));
    const double c_pri = contact_normal_derivative(pri.diff2_pri(c1, hs, stage_time), V, Tp, c2, normal, -static_cast<double>(pri.b_func_pri(c2, c2)));
    const double denom = b_sec + b_pri;
    // no defined value without coupling: the cell keeps its value
    if (denom == 0.0 || !(denom - denom == 0.0)) return;
    const double T = ((b_sec / 3.0 + b_pri) * Vp2 + (2.0 / 3.0) * b_sec * U2 - c_sec * b_sec * hsn * hsn - c_pri * b_pri * hpn * hpn +
                      (a_pri - a_sec) * hmax) /
                     denom;
    set_compensated(V.quantity[c1], remainder_pri ? remainder_pri + c1 : nullptr, T);
}

} // namespace heat_cuda_kernels

void HeatCUDA_SetCMBND(cu_ptr<cuVEC_VC<float>> Tsec, cu_ptr<cuVEC_VC<float>> Tpri, cu_ptr<HeatCUDA_CMBND> sec, cu_ptr<HeatCUDA_CMBND> pri,
                       const TransportContactCUDA& contact, cu_ptr<double> remainder_sec, cu_ptr<double> remainder_pri, float stage_time)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    cu_launch(heat_cuda_kernels::set_cmbnd_continuous, cells, Tsec, Tpri, sec, pri, contact,
              static_cast<const double*>(remainder_sec.device_address()), remainder_pri.device_address(), stage_time, static_cast<int>(cells));
}
