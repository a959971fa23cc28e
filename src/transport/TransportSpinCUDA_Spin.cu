// The spin-accumulation kernels of one mesh on the device: the red/black passes of the spin
// accumulation equation (and of its local form), its fixed sources, and the bulk spin-accumulation
// field and torque of a ferromagnet.

#include "transport/TransportSpinCUDA_Device.cuh"

namespace transport_spin_kernels {

// the fixed source of the spin accumulation: the polarised current in a ferromagnet, the spin
// Hall effect in a metal
__global__ void prime_spin(TransportCUDA_Spin_S_Funcs& f)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const cuVEC_VC<float>& V = *mesh.pV;
    if (!f.terms.fixed_S || idx >= static_cast<int>(V.n.dim())) return;
    F3 fs;
    const bool arrays = mesh.pelC->n.dim() == V.n.dim() && mesh.pE->n.dim() == V.n.dim();
    if (arrays && (V.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        float De = mesh.pDe->current_value;
        const float sigma = mesh.pelC->quantity[idx];
        if (f.terms.spinSolverKind == spin_kind::ferromagnet) {
            if (f.terms.magnetic) {
                const SpinTerms& t = f.terms;
                float Ms = mesh.pMs->current_value, P = mesh.pP->current_value, n = mesh.pn_density->current_value;
                mesh.update_parameters_ecoarse(idx, mesh.pDe, De, mesh.pMs, Ms, mesh.pP, P, mesh.pn_density, n);
                const cuVEC_VC<cuReal3>& M = *mesh.pM;
                const int j = grid_cell_of(V, M, idx);
                const float inv_Ms = div_or_zero(1.0f, Ms);
                const F3 m = F3(M.quantity[j]) * inv_Ms;
                const F33 gm = gradient3(M, j);
                const F3 Ec = mesh.pE->quantity[idx];
                const F3 E_grad_m = (gm.x * Ec.x + gm.y * Ec.y + gm.z * Ec.z) * inv_Ms;
                fs = polarised_spin_source<float>(m, f.pV_funcs->Poisson_RHS(idx), E_grad_m, P, sigma, De);
                if (t.pumping || t.topological) {
                    const InPlaneDerivatives<float> d = inplane_derivatives(M, j, inv_Ms);
                    if (t.pumping) {
                        const F33 gmd = gradient3(*f.pdM_dt, j);
                        const F3 mdot = F3(f.pdM_dt->quantity[j]) * inv_Ms;
                        fs += pumping_S_source<float>(pumping_vector<float>(mdot, gmd.x * inv_Ms, gmd.y * inv_Ms, d), t.cpump_eff, sigma, De);
                    }
                    if (t.topological) fs += topological_S_source<float>(d.dxT(), d.dyT(), Ec, t.the_eff, sigma, n, De);
                }
            }
        }
        else if (f.terms.SHA0) {
            float SHA = mesh.pSHA->current_value;
            mesh.update_parameters_ecoarse(idx, mesh.pDe, De, mesh.pSHA, SHA);
            fs = spin_hall_source<float>(mesh.pE->diveps3_sided(idx), SHA, sigma, De);
        }
    }
    f.pfixedSource_S->quantity[idx] = cuReal3(fs);
}

// the bulk spin-accumulation field of a ferromagnet, added to Heff
__global__ void sa_field_kernel(TransportCUDA_Spin_S_Funcs& f)
{
    const int j = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    if (j >= static_cast<int>(M.n.dim()) || !(M.ngbrFlags[j] & NGBR_NOTEMPTY)) return;
    float grel = mesh.pgrel->current_value, Ms = mesh.pMs->current_value, De = mesh.pDe->current_value, ts = mesh.pts_eff->current_value,
          l_J = mesh.pl_ex->current_value, l_phi = mesh.pl_ph->current_value;
    mesh.update_parameters_mcoarse(j, mesh.pgrel, grel, mesh.pMs, Ms, mesh.pDe, De, mesh.pts_eff, ts, mesh.pl_ex, l_J, mesh.pl_ph, l_phi);
    if (!nonzero(grel)) return;
    const F3 Sbar = weighted_average(*mesh.pS, cell_centre(M, j), M.h);
    const F3 H = sa_field<float>(Sbar, F3(M.quantity[j]) * div_or_zero(1.0f, Ms), ts, De, grel, Ms, inv_length2(l_J), inv_length2(l_phi));
    mesh.pHeff->quantity[j] = cuReal3(F3(mesh.pHeff->quantity[j]) + H);
}

// the bulk spin torque of a ferromagnet into the display buffer
__global__ void sa_torque_kernel(TransportCUDA_Spin_S_Funcs& f, cuVEC<cuReal3>& display)
{
    const int j = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    if (j >= static_cast<int>(M.n.dim()) || display.n.dim() != M.n.dim()) return;
    if (!(M.ngbrFlags[j] & NGBR_NOTEMPTY)) {
        display.quantity[j] = cuReal3(0.0f, 0.0f, 0.0f);
        return;
    }
    float Ms = mesh.pMs->current_value, De = mesh.pDe->current_value, ts = mesh.pts_eff->current_value, l_J = mesh.pl_ex->current_value,
          l_phi = mesh.pl_ph->current_value;
    mesh.update_parameters_mcoarse(j, mesh.pMs, Ms, mesh.pDe, De, mesh.pts_eff, ts, mesh.pl_ex, l_J, mesh.pl_ph, l_phi);
    const F3 Sbar = weighted_average(*mesh.pS, cell_centre(M, j), M.h);
    display.quantity[j] = cuReal3(spin_torque<float>(Sbar, M.quantity[j], ts, De, Ms, inv_length2(l_J), inv_length2(l_phi)));
}

// One row of the spin current density (flow along the axis component, the three spin
// components; the CPU module's form) into the display buffer on the electric grid: in a
// ferromagnet the polarised current and diffusion, with the topological Hall and pumping terms
// for an in-plane flow; in a metal or insulator diffusion and the spin Hall current, with the
// spin Hall boundary derivatives. Empty cells keep the buffer's zero.
__global__ void spin_current_kernel(int component, cuVEC<cuReal3>& display, TransportCUDA_Spin_S_Funcs& f)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const cuVEC_VC<cuReal3>& S = *mesh.pS;
    const cuVEC_VC<float>& elC = *mesh.pelC;
    const cuVEC_VC<cuReal3>& E = *mesh.pE;
    const SpinTerms& t = f.terms;
    if (idx >= static_cast<int>(S.n.dim()) || display.n.dim() != S.n.dim() || elC.n.dim() != S.n.dim() || E.n.dim() != S.n.dim()) return;
    if (!(S.ngbrFlags[idx] & NGBR_NOTEMPTY) || t.spinSolverKind == spin_kind::none) return;
    auto row = [component](const F33& g) { return component == 0 ? g.x : component == 1 ? g.y : g.z; };
    auto axis = [component](const F3& v) { return component == 0 ? v.x : component == 1 ? v.y : v.z; };

    if (t.spinSolverKind == spin_kind::ferromagnet) {
        if (!t.magnetic) return;
        const bool in_plane = component != 2;
        const bool with_topo = in_plane && t.topological;
        const bool with_pumping = in_plane && nonzero(t.cpump_eff) && t.pumping;
        const SpinSiteCUDA s = SpinSiteCUDA::at_cell(mesh, t, f.pdM_dt, idx);
        float Ms = mesh.pMs->current_value, P = mesh.pP->current_value, De = mesh.pDe->current_value, n = mesh.pn_density->current_value;
        mesh.update_parameters_ecoarse(idx, mesh.pMs, Ms, mesh.pP, P, mesh.pDe, De, mesh.pn_density, n);
        const float sigma = s.sigma;
        F3 J = spin_current_ferromagnet<float>(s.M, axis(s.E), row(gradient3(S, idx)), P, sigma, Ms, De);
        if (with_topo || with_pumping) {
            const float inv_Ms = div_or_zero(1.0f, Ms);
            const InPlaneDerivatives<float> d = inplane_derivatives(*mesh.pM, s.j, inv_Ms);
            if (with_topo) {
                const float k = sigma * sigma * float(MUB_HBAR_E2) * div_or_zero(1.0f, n * float(ECHARGE)) * t.the_eff;
                const F3 w = d.T();
                if (component == 0) J -= w * (s.E.y * k);
                else J += w * (s.E.x * k);
            }
            if (with_pumping) {
                const float k = sigma * float(MUB_HBAR_2E2) * t.cpump_eff;
                const F3 mdot = s.Mdot * inv_Ms;
                J += (mdot ^ (component == 0 ? d.dx : d.dy)) * k;
            }
        }
        display.quantity[idx] = cuReal3(J);
        return;
    }

    const F3 unit = component == 0 ? F3(1.0f, 0.0f, 0.0f) : component == 1 ? F3(0.0f, 1.0f, 0.0f) : F3(0.0f, 0.0f, 1.0f);
    float De = mesh.pDe->current_value, SHA = mesh.pSHA->current_value;
    mesh.update_parameters_ecoarse(idx, mesh.pDe, De, mesh.pSHA, SHA);
    const float sigma = elC.quantity[idx];
    const F3 Ec = E.quantity[idx];
    const F33 gS = gradient3_nneu(S, idx, spin_hall_bdiff<float>(Ec, SHA * div_or_zero(sigma * float(MUB_E), De)));
    display.quantity[idx] = cuReal3(spin_current_metal<float>(row(gS), Ec ^ unit, SHA, sigma, De));
}

}  // namespace transport_spin_kernels

//////////////////////////////////////////////////////////////////////////////////////////////////
// Launchers

void TransportCUDA_IterateSpin(cu_ptr<cuVEC_VC<cuReal3>> S, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs, float damping,
                               const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity)
{
    IteratePoisson_NNeu_SOR(S, funcs, damping, shape, maxima, parity);
}

void TransportCUDA_IterateSpinLocal(cu_ptr<cuVEC_VC<cuReal3>> S, cu_ptr<TransportCUDA_Spin_S_LocalFuncs> funcs, float damping,
                                    const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity)
{
    IteratePoisson_NNeu_SOR(S, funcs, damping, shape, maxima, parity);
}

void TransportCUDA_PrimeSpin(std::size_t cells, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs)
{
    cu_launch(transport_spin_kernels::prime_spin, cells, funcs);
}

void TransportCUDA_SAField(std::size_t cells, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs)
{
    cu_launch(transport_spin_kernels::sa_field_kernel, cells, funcs);
}

void TransportCUDA_SpinCurrent(std::size_t cells, int component, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs, cu_ptr<cuVEC<cuReal3>> display)
{
    cu_launch(transport_spin_kernels::spin_current_kernel, cells, component, display, funcs);
}

void TransportCUDA_SATorqueDisplay(std::size_t cells, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs, cu_ptr<cuVEC<cuReal3>> display)
{
    cu_launch(transport_spin_kernels::sa_torque_kernel, cells, funcs, display);
}
