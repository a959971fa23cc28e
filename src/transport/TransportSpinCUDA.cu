// The spin-transport kernels of the potential on the device: its red/black passes with the spin
// terms, the charge pumping and topological Hall sources, the electric field of a metal with the
// inverse spin Hall boundary values.

#include "transport/TransportSpinCUDA_Device.cuh"

#include "gpu/cuReductions.h"

namespace transport_spin_kernels {

// dM/dt of the equation twin over the magnetic cells (zero in empty ones), for charge pumping
__global__ void prime_dmdt(TransportCUDA_Spin_V_Funcs& f)
{
    const int j = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (!f.terms.pumping) return;
    const cuVEC_VC<cuReal3>& M = *f.pmesh->pM;
    cuVEC_VC<cuReal3>& dM_dt = *f.pdM_dt;
    if (j >= static_cast<int>(M.n.dim()) || j >= static_cast<int>(dM_dt.n.dim())) return;
    dM_dt.quantity[j] = cuReal3((M.ngbrFlags[j] & NGBR_NOTEMPTY) ? equation_dmdt(f.pdiffeq, M, j) : F3());
}

// the topological Hall factors of the potential equation, K (m . dyT, m . dxT)
__global__ void prime_topological_V(TransportCUDA_Spin_V_Funcs& f)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const cuVEC_VC<float>& V = *mesh.pV;
    if (!f.terms.topo_V || idx >= static_cast<int>(V.n.dim())) return;
    F3 factor;
    if (V.ngbrFlags[idx] & NGBR_NOTEMPTY) {
        float Ms = mesh.pMs->current_value, P = mesh.pP->current_value, n = mesh.pn_density->current_value;
        mesh.update_parameters_ecoarse(idx, mesh.pMs, Ms, mesh.pP, P, mesh.pn_density, n);
        const int j = grid_cell_of(V, *mesh.pM, idx);
        const float inv_Ms = div_or_zero(1.0f, Ms);
        const F3 m = F3(mesh.pM->quantity[j]) * inv_Ms;
        const InPlaneDerivatives<float> d = inplane_derivatives(*mesh.pM, j, inv_Ms);
        const float K = topological_V_factor<float>(P, f.terms.the_eff, mesh.pelC->quantity[idx], n);
        factor = F3(K * (m * d.dyT()), K * (m * d.dxT()), 0.0f);
    }
    f.ptopoFactor_V->quantity[idx] = cuReal3(factor);
}

// the fixed source of the potential in a ferromagnet: the spin-diffusion and charge pumping terms
__global__ void prime_spin_charge(TransportCUDA_Spin_V_Funcs& f)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const cuVEC_VC<float>& V = *mesh.pV;
    const SpinTerms& t = f.terms;
    if (!t.fixed_V || idx >= static_cast<int>(V.n.dim())) return;
    float fs = 0.0f;
    const bool with_betaD = t.betaD0 && has_S(mesh);
    if (t.magnetic && (V.ngbrFlags[idx] & NGBR_NOTEMPTY) && (with_betaD || t.pumping)) {
        float Ms = mesh.pMs->current_value, betaD = mesh.pbetaD->current_value, De = mesh.pDe->current_value, P = mesh.pP->current_value;
        mesh.update_parameters_ecoarse(idx, mesh.pMs, Ms, mesh.pbetaD, betaD, mesh.pDe, De, mesh.pP, P);
        const cuVEC_VC<cuReal3>& M = *mesh.pM;
        const int j = grid_cell_of(V, M, idx);
        const float inv_Ms = div_or_zero(1.0f, Ms);
        const F3 m = F3(M.quantity[j]) * inv_Ms;
        // none at a composite-media boundary cell (the host's PrimeSpinSolver_Charge)
        if (with_betaD && !(V.ngbrFlags[idx] & NGBR_CMBND)) {
            const F33 gm = gradient3(M, j);
            const F33 gS = gradient3(*mesh.pS, idx);
            const float gmgS = (gm.x * gS.x + gm.y * gS.y + gm.z * gS.z) * inv_Ms;
            fs += spin_diffusion_V_source<float>(gmgS, m, mesh.pS->delsq_neu(idx), betaD, De, mesh.pelC->quantity[idx]);
        }
        if (t.pumping) {
            const InPlaneDerivatives<float> d = inplane_derivatives(M, j, inv_Ms);
            const F33 gmd = gradient3(*f.pdM_dt, j);
            const F3 pumping = pumping_vector<float>(F3(f.pdM_dt->quantity[j]) * inv_Ms, gmd.x * inv_Ms, gmd.y * inv_Ms, d);
            fs += pumping_V_source<float>(m, pumping, P, t.cpump_eff);
        }
    }
    f.pfixedSource_V->quantity[idx] = fs;
}

// E = -grad V in a metal with the inverse spin Hall boundary values
__global__ void spin_electric_field(TransportCUDA_Spin_V_Funcs& f, cuVEC_VC<cuReal3>& E)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuVEC_VC<float>& V = *f.pmesh->pV;
    if (idx >= static_cast<int>(E.n.dim()) || E.n.dim() != V.n.dim()) return;
    if (!(V.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        E.quantity[idx] = cuReal3(0.0f, 0.0f, 0.0f);
        return;
    }
    const cuReal3 g = gradient_nneu(V, idx, f.bdiff_V(idx));
    E.quantity[idx] = cuReal3(-g.x, -g.y, -g.z);
}

// The charge current density with the spin terms (the CPU module's form): in a metal the inverse
// spin Hall current with its boundary values, in a ferromagnet or insulator -sigma grad V plus the
// spin-diffusion, topological Hall and charge pumping terms that apply; zero in empty cells
__global__ void spin_charge_current(TransportCUDA_Spin_V_Funcs& f, cuVEC_VC<cuReal3>& J)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const cuVEC_VC<float>& V = *mesh.pV;
    const cuVEC_VC<float>& elC = *mesh.pelC;
    if (idx >= static_cast<int>(J.n.dim()) || J.n.dim() != V.n.dim() || elC.n.dim() != V.n.dim()) return;
    if (!(V.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        J.quantity[idx] = cuReal3(0.0f, 0.0f, 0.0f);
        return;
    }
    const SpinTerms& t = f.terms;
    const float sigma = elC.quantity[idx];
    const bool with_S = has_S(mesh);
    const cuVEC_VC<cuReal3>& S = *mesh.pS;

    if (t.spinSolverKind == spin_kind::normal_metal) {
        if (!(t.iSHA0 && with_S)) {
            J.quantity[idx] = cuReal3(F3(gradient<vc_detail::Bnd::neu, true>(V, idx)) * -sigma);
            return;
        }
        float SHA = mesh.pSHA->current_value, iSHA = mesh.piSHA->current_value, De = mesh.pDe->current_value;
        mesh.update_parameters_ecoarse(idx, mesh.pSHA, SHA, mesh.piSHA, iSHA, mesh.pDe, De);
        const F3 b = curl_of(gradient3(S, idx)) * inverse_spin_hall_factor(iSHA, De, sigma);
        const F3 g = F3(gradient_nneu(V, idx, b)) * -sigma;
        const F3 E = mesh.pE->n.dim() == V.n.dim() ? F3(mesh.pE->quantity[idx]) : F3();
        const F33 Z = spin_hall_bdiff<float>(E, SHA * div_or_zero(sigma * float(MUB_E), De));
        J.quantity[idx] = cuReal3(g + curl_of(gradient3_nneu(S, idx, Z)) * (float(E_MUB) * De * iSHA));
        return;
    }

    const bool with_betaD = t.betaD0 && t.magnetic && with_S;
    const bool with_topo = t.topological && t.magnetic;
    const bool with_pumping = nonzero(t.cpump_eff) && t.pumping;
    const F3 gV = gradient<vc_detail::Bnd::neu, true>(V, idx);
    F3 Jc = gV * -sigma;
    if (with_betaD || with_topo || with_pumping) {
        const SpinSiteCUDA s = SpinSiteCUDA::at_cell(mesh, t, f.pdM_dt, idx);
        float Ms = mesh.pMs->current_value, P = mesh.pP->current_value, betaD = mesh.pbetaD->current_value, De = mesh.pDe->current_value,
              n = mesh.pn_density->current_value;
        mesh.update_parameters_ecoarse(idx, mesh.pMs, Ms, mesh.pP, P, mesh.pbetaD, betaD, mesh.pDe, De, mesh.pn_density, n);
        const float inv_Ms = div_or_zero(1.0f, Ms);
        const F3 m = s.M * inv_Ms;
        if (with_betaD) {
            const F33 gS = gradient3(S, idx);
            Jc += F3(gS.x * m, gS.y * m, gS.z * m) * (float(E_MUB) * betaD * De);
        }
        if (with_topo || with_pumping) {
            const InPlaneDerivatives<float> d = inplane_derivatives(*mesh.pM, s.j, inv_Ms);
            if (with_topo) {
                const float k = sigma * sigma * P * div_or_zero(float(HBAR_E), n * float(ECHARGE)) * t.the_eff;
                const float q = m * d.T();
                Jc.x += q * gV.y * k;
                Jc.y -= q * gV.x * k;
            }
            if (with_pumping) {
                const float k = P * sigma * float(HBAR_2E) * t.cpump_eff;
                const F3 mdot = s.Mdot * inv_Ms;
                Jc.x += k * (m * (mdot ^ d.dx));
                Jc.y += k * (m * (mdot ^ d.dy));
            }
        }
    }
    J.quantity[idx] = cuReal3(Jc);
}

}  // namespace transport_spin_kernels

//////////////////////////////////////////////////////////////////////////////////////////////////
// Launchers

void TransportCUDA_SpinChargeCurrent(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, cu_ptr<cuVEC_VC<cuReal3>> J)
{
    cu_launch(transport_spin_kernels::spin_charge_current, cells, funcs, J);
}

void TransportCUDA_IterateSpinCharge(cu_ptr<cuVEC_VC<float>> V, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, float damping,
                                     const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity)
{
    IteratePoisson_NNeu_SOR(V, funcs, damping, shape, maxima, parity);
}

void TransportCUDA_UnbalancedSpinCharge(std::size_t cells, cu_ptr<cuVEC_VC<float>> V, cu_ptr<cuVEC_VC<float>> elC,
                                        cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, cu_ptr<float> sum)
{
    cu_launch(transport_cuda_kernels::unbalanced_current<TransportCUDA_Spin_V_Funcs>, cells, V, elC, funcs, sum.device_address());
}

void TransportCUDA_SpinElectricField(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, cu_ptr<cuVEC_VC<cuReal3>> E)
{
    cu_launch(transport_spin_kernels::spin_electric_field, cells, funcs, E);
}

void TransportCUDA_PrimeDMDT(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs)
{
    cu_launch(transport_spin_kernels::prime_dmdt, cells, funcs);
}

void TransportCUDA_PrimeTopologicalV(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs)
{
    cu_launch(transport_spin_kernels::prime_topological_V, cells, funcs);
}

void TransportCUDA_PrimeSpinCharge(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs)
{
    cu_launch(transport_spin_kernels::prime_spin_charge, cells, funcs);
}
