// The charge kernels of the transport twin: the callbacks of the potential equation, the
// red/black passes over them, E = -grad V and the continuity step of a contact between meshes.

#include "transport/TransportCUDA.h"

#include <cmath>

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC_oper.h"
#include "gpu/cuVEC_VC_poisson.h"
#include "transport/TransportCell.h"
#include "transport/TransportCUDAKernels.h"

namespace transport_cuda_kernels {

__global__ void electric_field(cuVEC_VC<float>& V, cuVEC_VC<cuReal3>& E)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(E.n.dim()) || E.n.dim() != V.n.dim()) return;
    const cuReal3 g = gradient<vc_detail::Bnd::neu, true>(V, idx);
    E.quantity[idx] = cuReal3(-g.x, -g.y, -g.z);
}

// The conductivity with anisotropic magnetoresistance (the CPU module's form): the parameter's
// value over 1 + amr cos^2 of the angle between M at the magnetic cell holding the electric cell's
// centre and the present current elC E
__global__ void amr_conductivity_kernel(ManagedMeshCUDA& mesh)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    cuVEC_VC<float>& elC = *mesh.pelC;
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const cuVEC_VC<cuReal3>& E = *mesh.pE;
    if (idx >= static_cast<int>(elC.n.dim()) || !(elC.ngbrFlags[idx] & NGBR_NOTEMPTY) || M.n.dim() == 0) return;
    float sigma = mesh.pelecCond->current_value, amr = mesh.pamrPercentage->current_value;
    mesh.update_parameters_ecoarse(idx, mesh.pelecCond, sigma, mesh.pamrPercentage, amr);
    const int nx = static_cast<int>(elC.n.x), ny = static_cast<int>(elC.n.y);
    const int mx = static_cast<int>(M.n.x), my = static_cast<int>(M.n.y), mz = static_cast<int>(M.n.z);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    auto below = [](int c, int n) { return c < n - 1 ? c : n - 1; };
    const int mi = below(static_cast<int>((i + 0.5f) * (elC.h.x / M.h.x)), mx);
    const int mj = below(static_cast<int>((j + 0.5f) * (elC.h.y / M.h.y)), my);
    const int mk = below(static_cast<int>((k + 0.5f) * (elC.h.z / M.h.z)), mz);
    const F3 m = M.quantity[mi + mx * (mj + my * mk)];
    const F3 J = E.n.dim() == elC.n.dim() ? F3(E.quantity[idx]) * elC.quantity[idx] : F3();
    elC.quantity[idx] = transport_cell::amr_conductivity<float>(sigma, amr, m, J);
}

// The conductivity without magnetoresistance: the parameter at each non-empty electric cell, with
// the device's temperature where the mesh has one (the CPU module's form)
__global__ void conductivity_kernel(ManagedMeshCUDA& mesh)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    cuVEC_VC<float>& elC = *mesh.pelC;
    if (idx >= static_cast<int>(elC.n.dim()) || !(elC.ngbrFlags[idx] & NGBR_NOTEMPTY)) return;
    float sigma = mesh.pelecCond->current_value;
    mesh.update_parameters_ecoarse(idx, mesh.pelecCond, sigma);
    elC.quantity[idx] = sigma;
}

// the charge current density
__global__ void charge_current(cuVEC_VC<float>& V, cuVEC_VC<float>& elC, cuVEC_VC<cuReal3>& E, cuVEC_VC<cuReal3>& J, bool from_field)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(J.n.dim()) || J.n.dim() != V.n.dim() || elC.n.dim() != V.n.dim() || E.n.dim() != V.n.dim()) return;
    const float sigma = elC.quantity[idx];
    if (from_field) {
        const cuReal3 e = E.quantity[idx];
        J.quantity[idx] = (elC.ngbrFlags[idx] & NGBR_NOTEMPTY) ? cuReal3(e.x * sigma, e.y * sigma, e.z * sigma) : cuReal3(0.0f, 0.0f, 0.0f);
        return;
    }
    if (!(V.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        J.quantity[idx] = cuReal3(0.0f, 0.0f, 0.0f);
        return;
    }
    const cuReal3 g = gradient<vc_detail::Bnd::neu, true>(V, idx);
    J.quantity[idx] = cuReal3(-g.x * sigma, -g.y * sigma, -g.z * sigma);
}

// one electrode face: elC[c] (V[c] - D) summed over its cells that hold the potential (the caller
// takes the weight)
__global__ void electrode_face(cuVEC_VC<float>& V, cuVEC_VC<float>& elC, transport_cell::ElectrodeFace f, float* sum)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const bool offered = t < f.n1 * f.n2;
    float value = 0.0f;
    if (offered && V.using_extended_flags && V.ngbrFlags2) {
        const float* D = nullptr;
        std::size_t count = 0;
        switch (f.dirichlet_side()) {
        case 0: D = V.dirichlet_nx, count = V.dirichlet_nx_size; break;
        case 1: D = V.dirichlet_px, count = V.dirichlet_px_size; break;
        case 2: D = V.dirichlet_ny, count = V.dirichlet_ny_size; break;
        case 3: D = V.dirichlet_py, count = V.dirichlet_py_size; break;
        case 4: D = V.dirichlet_nz, count = V.dirichlet_nz_size; break;
        default: D = V.dirichlet_pz, count = V.dirichlet_pz_size; break;
        }
        const int c = f.cell(t);
        if (D && count == static_cast<std::size_t>(f.dirichlet_count()) && f.holds_potential(V.ngbrFlags[c], V.ngbrFlags2[c]))
            value = transport_cell::electrode_cell_current(elC.quantity[c], V.quantity[c], D[f.dirichlet_index(t)]);
    }
    cu_reduce::reduction_sum(value, offered, *sum);
}

__device__ inline float contact_value(const TransportCUDA_V_Funcs& pri, const TransportCUDA_V_Funcs& sec, const TransportContactCUDA& c, int t,
                                      int& cell)
{
    const float keep = __int_as_float(0x7fc00000);
    cell = -1;
    const cuVEC_VC<float>& V = *pri.pV;
    const cuVEC_VC<float>& Vs = *sec.pV;
    ContactCellGeometry g;
    if (!contact_cell_geometry(V, Vs, c, t, g)) return keep;
    const int c1 = g.c1, c2 = g.c2;
    const cuReal3 &stencil = g.stencil, &relpos = g.relpos, &relpos_s = g.relpos_s;
    const float hpn = g.hpn, hsn = g.hsn;

    const float Vp2 = V.quantity[c2];
    const float U2 = weighted_average(Vs, relpos_s, stencil);
    // the coefficients of the flux continuity: (sigma at the second cell) / 2 - 3 (sigma at the first) / 2
    const float b_sec = (0.5f * weighted_average(*sec.pelC, relpos_s, stencil) - 1.5f * weighted_average(*sec.pelC, relpos, stencil)) *
                        c.ratio_secondary;
    const float b_pri = (0.5f * pri.pelC->quantity[c2] - 1.5f * pri.pelC->quantity[c1]) * c.ratio_primary;
    const float c_sec = sec.Poisson_RHS(cell_at(Vs, relpos));
    const float c_pri = pri.Poisson_RHS(c1);
    const float denom = b_sec + b_pri;
    // no coupling, or a coupling that is not a finite number: the cell keeps its value
    if (denom == 0.0f || !(denom - denom == 0.0f)) return keep;
    cell = c1;
    // the boundary cells of both meshes as cells of one grid, with what they pass on along the
    // contact plane (the CPU's set_cmbnd_continuous)
    const int normal = vc_cmbnd_normal_axis(c.hshift_secondary);
    return cmbnd_plane_flux_value(Vp2, U2, c_pri, c_sec, 0.0f, b_sec / 3.0f + b_pri, (2.0f / 3.0f) * b_sec, denom, hpn, hsn,
                                  vc_cmbnd_plane_terms(V.view(), c1, normal),
                                  vc_cmbnd_plane_delsq_under(V.view(), c1, Vs.view(), cell_at(Vs, relpos), normal, contact_origin_shift(V, Vs),
                                                             2.0f * b_pri / denom, hsn));
}

__global__ void charge_contact_values(TransportCUDA_V_Funcs& pri, TransportCUDA_V_Funcs& sec, TransportContactCUDA c, float* scratch, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    int cell = -1;
    scratch[t] = contact_value(pri, sec, c, t, cell);
}

__global__ void charge_contact_write(TransportCUDA_V_Funcs& pri, TransportContactCUDA c, const float* scratch, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    const float value = scratch[t];
    if (value != value) return;
    cuVEC_VC<float>& V = *pri.pV;
    const int bx = c.box_ex - c.box_sx, by = c.box_ey - c.box_sy;
    const int i = c.box_sx + t % bx, j = c.box_sy + (t / bx) % by, k = c.box_sz + t / (bx * by);
    V.quantity[i + static_cast<int>(V.n.x) * (j + static_cast<int>(V.n.y) * k)] = value;
}

// per link of a mesh's contact faces: G hmax^2 / (elC vol), G = area / (d_self/elC_self +
// d_other/elC_other) (the CPU module's RefreshContactWeights)
__global__ void contact_weights(TransportCUDA_V_Funcs& funcs, int links)
{
    const int l = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (l >= links) return;
    const TransportContactFacesCUDA& c = funcs.contact;
    const cuVEC_VC<float>& V = *funcs.pV;
    const PoissonWeights<float> pw = poisson_weights(V.h.x, V.h.y, V.h.z, 1.0f);
    const float s_self = funcs.pelC->quantity[c.link_cell[l]];
    const float s_other = c.elC[c.other_grid[l]]->quantity[c.other_cell[l]];
    const float G = contact_face_conductance(c.area[l], c.d_self[l], s_self, c.d_other[l], s_other);
    // (hmax^2 / h^2 in parts: the product of three nanometre cell sizes underflows in float)
    const float hmax = sqrtf(pw.hmax2);
    c.weight[l] = G > 0.0f ? (G / s_self) * (hmax / V.h.x) * (hmax / V.h.y) / V.h.z : 0.0f;
}

// per link: the two sides' values at the face's centre less their cells' (the CPU module's
// RefreshContactShifts)
__global__ void contact_shifts(TransportCUDA_V_Funcs& funcs, int links)
{
    const int l = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (l >= links) return;
    const TransportContactFacesCUDA& c = funcs.contact;
    const float* ds = c.off_self + 3 * l;
    const float* dob = c.off_other + 3 * l;
    float sh = 0.0f;
    if (ds[0] != 0.0f || ds[1] != 0.0f || ds[2] != 0.0f) {
        const cuReal3 g = gradient<vc_detail::Bnd::neu, true>(*funcs.pV, c.link_cell[l]);
        sh -= g.x * ds[0] + g.y * ds[1] + g.z * ds[2];
    }
    if (dob[0] != 0.0f || dob[1] != 0.0f || dob[2] != 0.0f) {
        const cuReal3 g = gradient<vc_detail::Bnd::neu, true>(*c.V[c.other_grid[l]], c.other_cell[l]);
        sh += g.x * dob[0] + g.y * dob[1] + g.z * dob[2];
    }
    c.shift[l] = sh;
}

}  // namespace transport_cuda_kernels

__device__ void TransportContactFacesCUDA::operator()(int idx, float& S, float& W) const
{
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const bool at[6] = {i == 0, i == nx - 1, j == 0, j == ny - 1, k == 0, k == nz - 1};
    for (int f = 0; f < 6; f++) {
        if (!at[f] || face_base[f] < 0) continue;
        const int* o = offsets + face_base[f] + contact_face_cell(f, i, j, k, nx, ny);
        for (int l = o[0]; l < o[1]; l++) {
            S += (V[other_grid[l]]->quantity[other_cell[l]] + shift[l]) * weight[l];
            W += weight[l];
        }
    }
}

void TransportCUDA_ContactWeights(cu_ptr<TransportCUDA_V_Funcs> funcs, std::size_t links)
{
    if (links == 0) return;
    cu_launch(transport_cuda_kernels::contact_weights, links, funcs, static_cast<int>(links));
}

void TransportCUDA_ContactShifts(cu_ptr<TransportCUDA_V_Funcs> funcs, std::size_t links)
{
    if (links == 0) return;
    cu_launch(transport_cuda_kernels::contact_shifts, links, funcs, static_cast<int>(links));
}

__device__ float TransportCUDA_V_Funcs::Poisson_RHS(int idx) const
{
    if (uniform) return 0.0f;
    return transport_cell::charge_rhs(transport_cuda_kernels::gradient<vc_detail::Bnd::neu, true>(*pV, idx),
                                      transport_cuda_kernels::gradient<vc_detail::Bnd::sided, false>(*pelC, idx), pelC->quantity[idx]);
}

__device__ cuReal3 TransportCUDA_V_Funcs::bdiff(int) const { return cuReal3(0.0f, 0.0f, 0.0f); }

void TransportCUDA_IterateCharge(cu_ptr<cuVEC_VC<float>> V, cu_ptr<TransportCUDA_V_Funcs> funcs, float damping,
                                 const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity)
{
    IteratePoisson_NNeu_SOR(V, funcs, damping, shape, maxima, parity);
}

void TransportCUDA_ElectricField(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<cuReal3>> E)
{
    cu_launch(transport_cuda_kernels::electric_field, cells, V, E);
}

void TransportCUDA_ChargeCurrent(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC, cu_ptr<cuVEC_VC<cuReal3>> E,
                                 cu_ptr<cuVEC_VC<cuReal3>> J, bool from_field)
{
    cu_launch(transport_cuda_kernels::charge_current, cells, V, elC, E, J, from_field);
}

void TransportCUDA_AMRConductivity(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh)
{
    cu_launch(transport_cuda_kernels::amr_conductivity_kernel, cells, mesh);
}

void TransportCUDA_Conductivity(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh)
{
    cu_launch(transport_cuda_kernels::conductivity_kernel, cells, mesh);
}

void TransportCUDA_ElectrodeFace(cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC, const transport_cell::ElectrodeFace& face,
                                 cu_ptr<float> sum)
{
    const std::size_t points = static_cast<std::size_t>(face.n1) * static_cast<std::size_t>(face.n2);
    if (points == 0) return;
    cu_launch(transport_cuda_kernels::electrode_face, points, V, elC, face, sum.device_address());
}

void TransportCUDA_UnbalancedCharge(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC, cu_ptr<TransportCUDA_V_Funcs> funcs,
                                    cu_ptr<float> sum)
{
    cu_launch(transport_cuda_kernels::unbalanced_current<TransportCUDA_V_Funcs>, cells, V, elC, funcs, sum.device_address());
}

void TransportCUDA_ChargeContact(cu_ptr<TransportCUDA_V_Funcs> pri, cu_ptr<TransportCUDA_V_Funcs> sec, const TransportContactCUDA& contact,
                                 cu_ptr<float> scratch)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    const int count = static_cast<int>(cells);
    cu_launch(transport_cuda_kernels::charge_contact_values, cells, pri, sec, contact, scratch.device_address(), count);
    cu_launch(transport_cuda_kernels::charge_contact_write, cells, pri, contact, static_cast<const float*>(scratch.device_address()), count);
}
