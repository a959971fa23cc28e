// The spin-transport kernels of the potential on the device: its red/black passes with the spin
// terms, the charge pumping and topological Hall sources, the electric field of a metal with the
// inverse spin Hall boundary values.

#include "transport/TransportSpinCUDA_Device.cuh"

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
        if (with_betaD) {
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

}  // namespace transport_spin_kernels

//////////////////////////////////////////////////////////////////////////////////////////////////
// Launchers

cuVAL2<float> TransportCUDA_IterateSpinCharge(cu_ptr<cuVEC_VC<float>> V, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, float damping)
{
    return IteratePoisson_NNeu_SOR(V, funcs, damping);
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
