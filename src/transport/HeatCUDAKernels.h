#pragma once

// Device functions of the heat twins: the right-hand sides of the heat equation at a thermal
// cell, the lattice update of the two-temperature model, the Joule power at a thermal cell, and
// the contact callbacks of HeatCUDA_CMBND. The formulas are the CPU's (transport/HeatCell.h), in
// single precision, with the parameters of the mesh view at the cell. Every function takes the
// device view of a micromagnetic mesh (ManagedMeshCUDA) or of an atomistic one
// (ManagedAtom_MeshCUDA): both name their thermal arrays and parameters alike. Include from .cu
// files only.

#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cuVEC_VC_oper.h"
#include "meshes/ManagedMeshCUDA.h"
#include "transport/HeatCUDA.h"
#include "transport/HeatCUDA_CMBND.h"
#include "transport/HeatCell.h"
#include "transport/TransportCUDAKernels.h"

namespace heat_cuda_kernels {

using transport_cuda_kernels::cell_at;
using transport_cuda_kernels::cell_centre;
using transport_cuda_kernels::weighted_average;

// Parameters at a thermal cell and at a position of either kind of mesh, as the CPU's
// update_parameters_tcoarse and update_parameters_at_position.
template <typename... Pairs>
__device__ inline void params_tcoarse(const ManagedMeshCUDA& mesh, int idx, Pairs&&... pairs)
{
    mesh.update_parameters_tcoarse(idx, pairs...);
}

template <typename... Pairs>
__device__ inline void params_at_position(const ManagedMeshCUDA& mesh, const cuReal3& p, Pairs&&... pairs)
{
    transport_cuda_kernels::update_parameters_at_position(mesh, p, pairs...);
}

// a thermal cell of an atomistic mesh, and a position of it with its temperature given
struct AtomThermalSite {
    const ManagedAtom_MeshCUDA& mesh;
    int idx;
    __device__ cuReal3 position() const { return managed_mesh_detail::cell_centre(mesh.pTemp->n, mesh.pTemp->h, idx); }
    __device__ float time() const { return mesh.stage_time(); }
    __device__ float temperature() const { return mesh.temperature_at(position()); }
};

struct AtomPointSite {
    const ManagedAtom_MeshCUDA& mesh;
    cuReal3 pos;
    float T;
    __device__ cuReal3 position() const { return pos; }
    __device__ float time() const { return mesh.stage_time(); }
    __device__ float temperature() const { return T; }
};

template <typename... Pairs>
__device__ inline void params_tcoarse(const ManagedAtom_MeshCUDA& mesh, int idx, Pairs&&... pairs)
{
    if (!mesh.has_temperature()) return;
    AtomThermalSite site{mesh, idx};
    managed_mesh_detail::walk_full(site, pairs...);
}

template <typename... Pairs>
__device__ inline void params_at_position(const ManagedAtom_MeshCUDA& mesh, const cuReal3& p, Pairs&&... pairs)
{
    if (mesh.has_temperature()) {
        AtomPointSite site{mesh, p, mesh.temperature_at(p)};
        managed_mesh_detail::walk_full(site, pairs...);
    }
    else {
        AtomPointSite site{mesh, p, 0.0f};
        managed_mesh_detail::walk_spatial(site, pairs...);
    }
}

// the Joule power density at thermal cell idx: conductivity and field averaged over the thermal
// cell, or read in place when the electric grid is the thermal grid
template <typename MeshView>
__device__ inline float joule_at(const MeshView& mesh, int idx)
{
    const cuVEC_VC<float>& Temp = *mesh.pTemp;
    const cuVEC_VC<float>& elC = *mesh.pelC;
    const cuVEC_VC<cuReal3>& E = *mesh.pE;
    const bool same = elC.n.x == Temp.n.x && elC.n.y == Temp.n.y && elC.n.z == Temp.n.z && E.n.dim() == elC.n.dim();
    if (same) return heat_cell::joule_power<float>(elC.quantity[idx], E.quantity[idx]);
    const cuReal3 p = cell_centre(Temp, idx);
    return heat_cell::joule_power<float>(weighted_average(elC, p, Temp.h), weighted_average(E, p, Temp.h));
}

// A temperature array with the remainders of its compensated sums (add_compensated): cell idx
// read in double as its float value plus its remainder, the temperature the heat steps have
// made. Heat flows between cells by differences of these, so that cells apart by less than the
// float spacing exchange what they should, and cells that should be equal stay equal. Without
// remainders (null) the float values.
struct CompensatedTemperature {
    const float* T;
    const double* remainder;
    __device__ double operator[](int idx) const
    {
        const double t = static_cast<double>(T[idx]);
        return remainder ? t + remainder[idx] : t;
    }
};

// the Laplacian of Temp with its Robin faces (conductivity K) at a cell, from the compensated
// temperatures T, in double
__device__ inline double robin_laplacian(const cuVEC_VC<float>& Temp, const CompensatedTemperature& T, int idx, double K)
{
    const int32_t f = Temp.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return 0.0;
    const VCView<float, float> v = Temp.view();
    return vc_second_derivative_robin<0>(v, T, idx, f, K) + vc_second_derivative_robin<1>(v, T, idx, f, K) +
           vc_second_derivative_robin<2>(v, T, idx, f, K);
}

// the power density of the sources at thermal cell idx (W/m3): Joule heating, then the equation
// or the parameter Q (its value at the cell given)
template <bool equation, typename MeshView>
__device__ inline float source_power(const MeshView& mesh, int idx, const HeatSourceTerms& terms, const ManagedEquationCUDA* Q_equation,
                                     float stage_time, float Q)
{
    float q = 0.0f;
    if (terms.joule) q += joule_at(mesh, idx);
    if constexpr (equation) {
        const cuReal3 p = cell_centre(*mesh.pTemp, idx);
        q += Q_equation->evaluate<float>(p.x, p.y, p.z, stage_time);
    }
    else if (terms.q_param) q += Q;
    return q;
}

// dT/dt of the one-temperature model at thermal cell idx (T: Temp with its remainders), the mesh
// alone; 0 where the cell is empty
template <bool equation, typename MeshView>
__device__ inline float one_temperature_rhs(const MeshView& mesh, const CompensatedTemperature& T, int idx, const HeatSourceTerms& terms,
                                            const ManagedEquationCUDA* Q_equation, float stage_time)
{
    const cuVEC_VC<float>& Temp = *mesh.pTemp;
    const int f = Temp.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return 0.0f;
    float rho = mesh.pdensity->current_value, c = mesh.pshc->current_value, K = mesh.pthermCond->current_value, Q = mesh.pQ->current_value;
    params_tcoarse(mesh, idx, mesh.pdensity, rho, mesh.pshc, c, mesh.pthermCond, K, mesh.pQ, Q);
    float r = static_cast<float>(heat_cell::conduction<double>(K, robin_laplacian(Temp, T, idx, K), rho, c));
    if (terms.joule || terms.q_param || equation)
        r += heat_cell::source_rate<float>(source_power<equation>(mesh, idx, terms, Q_equation, stage_time, Q), rho, c);
    return r;
}

// dT/dt of the electron temperature at thermal cell idx (all sources go to the electrons; T and
// Tl: Temp and Temp_l with their remainders), the mesh alone; 0 where the cell is empty
template <bool equation, typename MeshView>
__device__ inline float two_temperature_rhs(const MeshView& mesh, const CompensatedTemperature& T, const CompensatedTemperature& Tl, int idx,
                                            const HeatSourceTerms& terms, const ManagedEquationCUDA* Q_equation, float stage_time)
{
    const cuVEC_VC<float>& Temp = *mesh.pTemp;
    const int f = Temp.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return 0.0f;
    float rho = mesh.pdensity->current_value, ce = mesh.pshc_e->current_value, K = mesh.pthermCond->current_value,
          G = mesh.pG_e->current_value, Q = mesh.pQ->current_value;
    params_tcoarse(mesh, idx, mesh.pdensity, rho, mesh.pshc_e, ce, mesh.pthermCond, K, mesh.pG_e, G, mesh.pQ, Q);
    float r = static_cast<float>(heat_cell::electron_conduction<double>(K, robin_laplacian(Temp, T, idx, K), G, T[idx], Tl[idx], rho, ce));
    if (terms.joule || terms.q_param || equation)
        r += heat_cell::source_rate<float>(source_power<equation>(mesh, idx, terms, Q_equation, stage_time, Q), rho, ce);
    return r;
}

// A rise added to a float value as a compensated sum: what the float value cannot hold of the
// sum goes into remainder (in double), which the next rise carries along, so that value +
// remainder holds the sum of the rises even where each is far below the float spacing at value.
// The remainder never exceeds half that spacing.
__device__ inline void add_compensated(float& value, double& remainder, double rise)
{
    const double sum = static_cast<double>(value) + (rise + remainder);
    value = static_cast<float>(sum);
    remainder = sum - static_cast<double>(value);
}

// a float value and its remainder set to a temperature given in double (remainder null: the
// float value alone)
__device__ inline void set_compensated(float& value, double* remainder, double T)
{
    value = static_cast<float>(T);
    if (remainder) *remainder = T - static_cast<double>(value);
}

// the lattice temperature of a non-empty cell relaxed over dT towards the electron temperature
// (T and Tl: Temp and Temp_l with their remainders; Tl's remainder takes what Temp_l cannot hold)
template <typename MeshView>
__device__ inline void lattice_update(const MeshView& mesh, const CompensatedTemperature& T, const CompensatedTemperature& Tl, int idx,
                                      float dT, double* lattice_remainder)
{
    float rho = mesh.pdensity->current_value, c = mesh.pshc->current_value, ce = mesh.pshc_e->current_value, G = mesh.pG_e->current_value;
    params_tcoarse(mesh, idx, mesh.pdensity, rho, mesh.pshc, c, mesh.pshc_e, ce, mesh.pG_e, G);
    add_compensated(mesh.pTemp_l->quantity[idx], lattice_remainder[idx], heat_cell::lattice_change<double>(G, dT, T[idx], Tl[idx], rho, c, ce));
}

// what the contact terms of a mesh hold: Joule heating, the parameter Q, the lattice temperature
struct ContactTermsCUDA {
    bool joule, equation, q_param, lattice;
    template <typename MeshView>
    __device__ ContactTermsCUDA(const MeshView& mesh, const ManagedEquationCUDA* Q_equation)
        : joule(mesh.pE && mesh.pelC && mesh.pE->n.dim() != 0 && mesh.pelC->n.dim() != 0), equation(Q_equation != nullptr),
          q_param(!equation && heat_cell::nonzero_source(mesh.pQ->value_at_0K)), lattice(mesh.pTemp_l && mesh.pTemp_l->n.dim() != 0)
    {
    }
    __device__ bool any() const { return joule || equation || q_param || lattice; }
};


// the contact callbacks on the mesh view of either kind
template <typename MeshView>
__device__ inline float coefficient_sec(const MeshView& mesh, const cuReal3& relpos)
{
    float K = mesh.pthermCond->current_value;
    params_at_position(mesh, relpos, mesh.pthermCond, K);
    return -K;
}

template <typename MeshView>
__device__ inline float coefficient_pri(const MeshView& mesh, int cell1_idx)
{
    float K = mesh.pthermCond->current_value;
    params_tcoarse(mesh, cell1_idx, mesh.pthermCond, K);
    return -K;
}

template <typename MeshView>
__device__ inline float second_derivative_sec(const MeshView& mesh, const ManagedEquationCUDA* Q_equation, const cuReal3& relpos,
                                              const cuReal3& stencil, float t)
{
    const ContactTermsCUDA terms(mesh, Q_equation);
    if (!terms.any()) return 0.0f;
    float K = mesh.pthermCond->current_value, Q = mesh.pQ->current_value, G = mesh.pG_e->current_value;
    params_at_position(mesh, relpos, mesh.pthermCond, K, mesh.pQ, Q, mesh.pG_e, G);
    const float jp = terms.joule ? heat_cell::joule_power<float>(weighted_average(*mesh.pelC, relpos, stencil), weighted_average(*mesh.pE, relpos, stencil))
                                 : 0.0f;
    const float q = terms.equation ? Q_equation->evaluate<float>(relpos.x, relpos.y, relpos.z, t) : Q;
    const float Te = terms.lattice ? weighted_average(*mesh.pTemp, relpos, stencil) : 0.0f;
    const float Tl = terms.lattice ? weighted_average(*mesh.pTemp_l, relpos, stencil) : 0.0f;
    return heat_cell::contact_second_derivative<float>(K, terms.joule, jp, terms.equation || terms.q_param, q, terms.lattice, Te, Tl, G);
}

template <typename MeshView>
__device__ inline float second_derivative_pri(const MeshView& mesh, const ManagedEquationCUDA* Q_equation, int cell1_idx, float t)
{
    const ContactTermsCUDA terms(mesh, Q_equation);
    if (!terms.any()) return 0.0f;
    float K = mesh.pthermCond->current_value, Q = mesh.pQ->current_value, G = mesh.pG_e->current_value;
    params_tcoarse(mesh, cell1_idx, mesh.pthermCond, K, mesh.pQ, Q, mesh.pG_e, G);
    const cuVEC_VC<float>& Temp = *mesh.pTemp;
    const cuReal3 p = cell_centre(Temp, cell1_idx);
    float jp = 0.0f;
    if (terms.joule) {
        const cuVEC_VC<float>& elC = *mesh.pelC;
        const cuVEC_VC<cuReal3>& E = *mesh.pE;
        jp = heat_cell::joule_power<float>(elC.quantity[cell_at(elC, p)], E.quantity[cell_at(E, p)]);
    }
    const float q = terms.equation ? Q_equation->evaluate<float>(p.x, p.y, p.z, t) : Q;
    const float Te = terms.lattice ? Temp.quantity[cell1_idx] : 0.0f;
    const float Tl = terms.lattice ? mesh.pTemp_l->quantity[cell1_idx] : 0.0f;
    return heat_cell::contact_second_derivative<float>(K, terms.joule, jp, terms.equation || terms.q_param, q, terms.lattice, Te, Tl, G);
}

template <typename MeshView>
__device__ inline void contact_parameters(const MeshView& mesh, int cell, bool two_temperature, float& K, float& rho_c)
{
    float rho = mesh.pdensity->current_value, c = mesh.pshc->current_value, ce = mesh.pshc_e->current_value;
    K = mesh.pthermCond->current_value;
    params_tcoarse(mesh, cell, mesh.pdensity, rho, mesh.pshc, c, mesh.pshc_e, ce, mesh.pthermCond, K);
    rho_c = rho * (two_temperature ? ce : c);
}

} // namespace heat_cuda_kernels

__device__ inline void HeatCUDA_CMBND::contact_parameters(int cell, bool two_temperature, float& K, float& rho_c) const
{
    K = rho_c = 0.0f;
    if (pcuMesh) heat_cuda_kernels::contact_parameters(*pcuMesh, cell, two_temperature, K, rho_c);
    else if (pcuaMesh) heat_cuda_kernels::contact_parameters(*pcuaMesh, cell, two_temperature, K, rho_c);
}

__device__ inline float HeatCUDA_CMBND::b_func_sec(const cuReal3& relpos, const cuReal3&, const cuReal3&) const
{
    if (pcuMesh) return heat_cuda_kernels::coefficient_sec(*pcuMesh, relpos);
    if (pcuaMesh) return heat_cuda_kernels::coefficient_sec(*pcuaMesh, relpos);
    return 0.0f;
}

__device__ inline float HeatCUDA_CMBND::b_func_pri(int cell1_idx, int) const
{
    if (pcuMesh) return heat_cuda_kernels::coefficient_pri(*pcuMesh, cell1_idx);
    if (pcuaMesh) return heat_cuda_kernels::coefficient_pri(*pcuaMesh, cell1_idx);
    return 0.0f;
}

__device__ inline float HeatCUDA_CMBND::diff2_sec(const cuReal3& relpos, const cuReal3& stencil, const cuReal3&, float t) const
{
    if (pcuMesh) return heat_cuda_kernels::second_derivative_sec(*pcuMesh, pQ_equation, relpos, stencil, t);
    if (pcuaMesh) return heat_cuda_kernels::second_derivative_sec(*pcuaMesh, pQ_equation, relpos, stencil, t);
    return 0.0f;
}

__device__ inline float HeatCUDA_CMBND::diff2_pri(int cell1_idx, const cuReal3&, float t) const
{
    if (pcuMesh) return heat_cuda_kernels::second_derivative_pri(*pcuMesh, pQ_equation, cell1_idx, t);
    if (pcuaMesh) return heat_cuda_kernels::second_derivative_pri(*pcuaMesh, pQ_equation, cell1_idx, t);
    return 0.0f;
}
