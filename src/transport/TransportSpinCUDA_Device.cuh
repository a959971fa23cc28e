// The device code shared by the spin-transport kernels of one mesh (TransportSpinCUDA*.cu): the
// spin parameters and places of a mesh, the spin fluxes, the contact and interface formulas, the
// contact kernels, and the member functions of the potential and spin-accumulation equations.
// The formulas are the CPU module's (TransportCell.h) in single precision. The files that include
// it compile apart from the unity units: the using-directives below, which the member definitions
// need, would make names of the files after them ambiguous.
#pragma once

#include "transport/TransportSpinCUDA.h"

#include "gpu/cuVEC_VC_poisson.h"
#include "transport/TransportCUDA.h"
#include "transport/TransportCUDAKernels.h"
#include "transport/TransportCell.h"
#include "transport/SpinInterfaceFormulas.h"
#include "solvers/ManagedDiffEqCUDA.h"

using namespace transport_cuda_kernels;
using namespace transport_cell;

namespace transport_spin_kernels {


// the spin parameters at one place (the CPU's SpinParams)
struct SpinParamsCUDA {
    float Ms, P, De, betaD, SHA, iSHA, n;

    __device__ explicit SpinParamsCUDA(const ManagedMeshCUDA& m)
        : Ms(m.pMs->current_value), P(m.pP->current_value), De(m.pDe->current_value), betaD(m.pbetaD->current_value),
          SHA(m.pSHA->current_value), iSHA(m.piSHA->current_value), n(m.pn_density->current_value)
    {}
    __device__ static SpinParamsCUDA at_cell(const ManagedMeshCUDA& m, int e)
    {
        SpinParamsCUDA p(m);
        m.update_parameters_ecoarse(e, m.pMs, p.Ms, m.pP, p.P, m.pDe, p.De, m.pbetaD, p.betaD, m.pSHA, p.SHA, m.piSHA, p.iSHA, m.pn_density,
                                    p.n);
        return p;
    }
    __device__ static SpinParamsCUDA at_position(const ManagedMeshCUDA& m, const cuReal3& r)
    {
        SpinParamsCUDA p(m);
        update_parameters_at_position(m, r, m.pMs, p.Ms, m.pP, p.P, m.pDe, p.De, m.pbetaD, p.betaD, m.pSHA, p.SHA, m.piSHA, p.iSHA,
                                      m.pn_density, p.n);
        return p;
    }
};

// dM/dt at magnetic cell j from the equation twin's record: (M - M saved at the step's start) /
// the last time step (the CPU equation's dMdt); zero without the record or its saved M
__device__ inline F3 equation_dmdt(const ManagedDiffEqFMCUDA* eq, const cuVEC_VC<cuReal3>& M, int j)
{
    if (!eq || !eq->psM1 || !eq->pdT_last || j < 0 || static_cast<std::size_t>(j) >= eq->psM1->n.dim()) return F3();
    return (F3(M.quantity[j]) - F3(eq->psM1->quantity[j])) * (1.0f / *eq->pdT_last);
}

// one place of a mesh (the CPU's SpinSite): the electric cell, the magnetic cell (-1 without M),
// the conductivity, M and E there (averaged over the stencil at a position)
struct SpinSiteCUDA {
    int e = 0, j = -1;
    float sigma = 0.0f;
    F3 M, Mdot, E;

    __device__ static SpinSiteCUDA at_cell(const ManagedMeshCUDA& m, const SpinTerms& t, const cuVEC_VC<cuReal3>* dM_dt, int e)
    {
        SpinSiteCUDA s;
        s.e = e;
        s.sigma = m.pelC->quantity[e];
        if (m.pE->n.dim() == m.pelC->n.dim()) s.E = m.pE->quantity[e];
        if (t.magnetic) {
            s.j = grid_cell_of(*m.pV, *m.pM, e);
            s.M = m.pM->quantity[s.j];
            if (t.pumping) s.Mdot = dM_dt->quantity[s.j];
        }
        return s;
    }
    __device__ static SpinSiteCUDA at_position(const ManagedMeshCUDA& m, const SpinTerms& t, const cuVEC_VC<cuReal3>* dM_dt, const cuReal3& r,
                                               const cuReal3& stencil)
    {
        SpinSiteCUDA s;
        s.e = cell_at(*m.pV, r);
        s.sigma = weighted_average(*m.pelC, r, stencil);
        if (m.pE->n.dim() == m.pelC->n.dim()) s.E = weighted_average(*m.pE, r, stencil);
        if (t.magnetic) {
            s.j = cell_at(*m.pM, r);
            s.M = weighted_average(*m.pM, r, stencil);
            if (t.pumping) s.Mdot = weighted_average(*dM_dt, r, stencil);
        }
        return s;
    }
};

__device__ inline bool has_S(const ManagedMeshCUDA& m) { return m.pS->n.dim() != 0 && m.pS->n.dim() == m.pV->n.dim(); }

// the spin-dependent flux source of the potential equation between two places
__device__ inline float spin_V_flux(const TransportCUDA_Spin_V_Funcs& f, const SpinSiteCUDA& s1, const SpinSiteCUDA& s2,
                                    const SpinParamsCUDA& p, const cuReal3& shift)
{
    const ManagedMeshCUDA& mesh = *f.pmesh;
    const SpinTerms& t = f.terms;
    if (t.spinSolverKind == spin_kind::none || !has_S(mesh)) return 0.0f;
    const float hn = shift.norm();
    if (!(hn > 0.0f)) return 0.0f;
    const F3 mn = F3(shift) * (-1.0f / hn);
    const cuVEC_VC<cuReal3>& S = *mesh.pS;

    const bool in_plane = !nonzero(mn.z);
    const bool with_pumping = nonzero(t.cpump_eff) && in_plane, with_topo = t.topological && in_plane;
    if (t.spinSolverKind == spin_kind::ferromagnet && (t.betaD0 || with_pumping || with_topo)) {
        if (s1.j < 0 || s2.j < 0) return 0.0f;
        const cuVEC_VC<cuReal3>& M = *mesh.pM;
        const float inv_Ms = div_or_zero(1.0f, p.Ms);
        const bool pumping = with_pumping && t.pumping;
        // the topological term: everything at the first place but the conductivity
        float topo = 0.0f;
        if (with_topo) {
            const InPlaneDerivatives<float> d = inplane_derivatives(M, s1.j, inv_Ms);
            const cuReal3 gV = gradient<vc_detail::Bnd::neu, true>(*mesh.pV, s1.e);
            topo = topological_V_factor<float>(p.P, t.the_eff, 1.0f, p.n) * ((s1.M * inv_Ms) * d.T()) * (gV.x * mn.y - gV.y * mn.x);
        }
        auto a = [&](const SpinSiteCUDA& s) {
            const F3 m = s.M * inv_Ms;
            float v = 0.0f;
            if (t.betaD0) {
                const F33 gS = gradient3(S, s.e);
                v += spin_diffusion_V_flux<float>(gS.x * mn.x + gS.y * mn.y + gS.z * mn.z, m, p.betaD, p.De);
            }
            if (with_topo) v += s.sigma * s.sigma * topo;
            if (pumping) {
                const F33 gm = gradient3(M, s.j);
                v += pumping_V_flux<float>(m, s.Mdot * inv_Ms, gm.x * inv_Ms, gm.y * inv_Ms, mn, t.cpump_eff, s.sigma, p.P);
            }
            return v;
        };
        return 1.5f * a(s1) - 0.5f * a(s2);
    }

    // the inverse spin Hall flux
    if (!t.iSHA0) return 0.0f;
    auto a = [&](const SpinSiteCUDA& s) {
        const F3 b = curl_of(gradient3(S, s.e)) * inverse_spin_hall_factor(p.iSHA, p.De, s.sigma);
        const F3 g = gradient_nneu(*mesh.pV, s.e, b);
        const F33 Z = spin_hall_bdiff<float>(-g, p.SHA * div_or_zero(s.sigma * float(MUB_E), p.De));
        return float(E_MUB) * p.iSHA * p.De * (curl_of(gradient3_nneu(S, s.e, Z)) * mn);
    };
    return 1.5f * a(s1) - 0.5f * a(s2);
}

// the flux source of the spin-accumulation equation between two places
__device__ inline F3 spin_S_flux(const TransportCUDA_Spin_S_Funcs& f, const SpinSiteCUDA& s1, const SpinSiteCUDA& s2,
                                 const SpinParamsCUDA& p, const cuReal3& shift)
{
    const float hn = shift.norm();
    if (!(hn > 0.0f)) return F3();
    const F3 mn = F3(shift) * (-1.0f / hn);
    if (f.terms.spinSolverKind == spin_kind::ferromagnet) {
        if (s1.j < 0 || s2.j < 0) return F3();
        const SpinTerms& t = f.terms;
        const float inv_Ms = div_or_zero(1.0f, p.Ms);
        const bool in_plane = !nonzero(mn.z);
        const bool with_topo = t.topological && in_plane, with_pumping = t.pumping && in_plane;
        const cuVEC_VC<cuReal3>& M = *f.pmesh->pM;
        auto a = [&](const SpinSiteCUDA& s) {
            F3 v = polarised_spin_flux<float>(s.M * inv_Ms, s.E, mn, p.P, s.sigma);
            if (with_topo || with_pumping) {
                const InPlaneDerivatives<float> d = inplane_derivatives(M, s.j, inv_Ms);
                if (with_topo) v += topological_S_flux<float>(d.T(), s.E, mn, t.the_eff, s.sigma, p.n);
                if (with_pumping) v += pumping_S_flux<float>(s.Mdot * inv_Ms, d.dx, d.dy, mn, t.cpump_eff, s.sigma);
            }
            return v;
        };
        return a(s1) * 1.5f - a(s2) * 0.5f;
    }
    auto a = [&](const SpinSiteCUDA& s) { return spin_hall_flux<float>(s.E, mn, p.SHA, s.sigma); };
    return a(s1) * 1.5f - a(s2) * 0.5f;
}

// m at an electric cell of a ferromagnet and the lengths of its spin equation there
struct SpinCellTerms {
    F3 m;
    float inv_lsf2 = 0.0f, inv_lJ2 = 0.0f, inv_lphi2 = 0.0f;
};

__device__ inline SpinCellTerms spin_cell_terms(const ManagedMeshCUDA& mesh, bool ferromagnet, int idx)
{
    SpinCellTerms c;
    float l_sf = mesh.pl_sf->current_value;
    if (!ferromagnet) {
        mesh.update_parameters_ecoarse(idx, mesh.pl_sf, l_sf);
        c.inv_lsf2 = inv_length2(l_sf);
        return c;
    }
    float Ms = mesh.pMs->current_value, l_J = mesh.pl_ex->current_value, l_phi = mesh.pl_ph->current_value;
    mesh.update_parameters_ecoarse(idx, mesh.pl_sf, l_sf, mesh.pMs, Ms, mesh.pl_ex, l_J, mesh.pl_ph, l_phi);
    c.m = F3(mesh.pM->quantity[grid_cell_of(*mesh.pS, *mesh.pM, idx)]) * div_or_zero(1.0f, Ms);
    c.inv_lsf2 = inv_length2(l_sf);
    c.inv_lJ2 = inv_length2(l_J);
    c.inv_lphi2 = inv_length2(l_phi);
    return c;
}

__device__ inline F3 fixed_S(const TransportCUDA_Spin_S_Funcs& f, int idx)
{
    return f.terms.fixed_S ? F3(f.pfixedSource_S->quantity[idx]) : F3();
}

// One boundary cell of a contact: the new value of the primary's cell c1 by the continuity of
// the value and of its flux, false where the cell keeps its value (the CPU's set_cmbnd_continuous)
template <typename VType, typename Funcs>
__device__ inline bool contact_value(const cuVEC_VC<VType>& V, const cuVEC_VC<VType>& Vs, const Funcs& pri, const Funcs& sec,
                                     const TransportContactCUDA& c, int t, VType& out)
{
    ContactCellGeometry g;
    if (!contact_cell_geometry(V, Vs, c, t, g)) return false;
    const int c1 = g.c1, c2 = g.c2;
    const cuReal3 &hs = g.hs, &stencil = g.stencil, &relpos = g.relpos, &relpos_s = g.relpos_s;
    const float hpn = g.hpn, hsn = g.hsn, hmax = g.hmax;

    const auto Vp2 = V.quantity[c2];
    const auto U2 = weighted_average(Vs, relpos_s, stencil);
    const auto a_sec = sec.a_func_sec(relpos, hs, stencil);
    const auto a_pri = pri.a_func_pri(c1, c2, hs);
    const float b_sec = sec.b_func_sec(relpos, hs, stencil) * c.ratio_secondary;
    const float b_pri = pri.b_func_pri(c1, c2) * c.ratio_primary;
    const auto c_sec = sec.diff2_sec(relpos, stencil, hs);
    const float denom = b_sec + b_pri;
    if (denom == 0.0f || !(denom - denom == 0.0f)) return false;
    if constexpr (std::is_same_v<VType, float>) {
        // the boundary cells of both meshes as cells of one grid, with what they pass on along the
        // contact plane (the CPU's set_cmbnd_continuous)
        // (on the boundary derivatives of each side's pass at its faces)
        const int normal = vc_cmbnd_normal_axis(hs);
        const int sc = cell_at(Vs, relpos);
        const cuReal3 bp = pri.bdiff(c1), bs = sec.bdiff(sc);
        const float b_p[3] = {bp.x, bp.y, bp.z}, b_s[3] = {bs.x, bs.y, bs.z};
        out = cmbnd_plane_flux_value(Vp2, U2, pri.diff2_pri(c1, hs), c_sec, (a_pri - a_sec) * hmax, b_sec / 3.0f + b_pri, (2.0f / 3.0f) * b_sec,
                                     denom, hpn, hsn, vc_cmbnd_plane_terms(V.view(), c1, normal, b_p),
                                     vc_cmbnd_plane_delsq_under(V.view(), c1, Vs.view(), sc, normal, contact_origin_shift(V, Vs), 2.0f * b_pri / denom,
                                                                hsn, b_s));
        return true;
    }
    else {
        // the same for the spin accumulation, its own equation at the new value (the CPU's
        // set_cmbnd_spintransport_S)
        const int normal = vc_cmbnd_normal_axis(hs);
        const int sc = cell_at(Vs, relpos);
        const VAL3<VAL3<float>> bp = pri.bdiff(c1), bs = sec.bdiff(sc);
        const cuReal3 b_p[3] = {cuReal3(bp.x), cuReal3(bp.y), cuReal3(bp.z)}, b_s[3] = {cuReal3(bs.x), cuReal3(bs.y), cuReal3(bs.z)};
        const CmbndPlaneTerms<cuReal3, float> plane = vc_cmbnd_plane_terms(V.view(), c1, normal, b_p);
        const F3 D_s = F3(c_sec) - F3(vc_cmbnd_plane_delsq(Vs.view(), sc, normal, b_s));
        const float w_p = b_sec / 3.0f + b_pri, w_s = (2.0f / 3.0f) * b_sec;
        const F3 X = F3(Vp2) * w_p + (F3(U2) - D_s * (hsn * hsn)) * w_s + F3(a_pri - a_sec) * hmax;
        out = cuReal3(spin_interface::plane_contact_S<float>(X, denom, w_p, hpn, pri.equation(c1), F3(plane.off), plane.self, F3(V.quantity[c1])));
        return true;
    }
}

__device__ inline float keep_marker(float) { return __int_as_float(0x7fc00000); }
__device__ inline cuReal3 keep_marker(const cuReal3&)
{
    const float nan = __int_as_float(0x7fc00000);
    return cuReal3(nan, nan, nan);
}
__device__ inline bool is_marker(float v) { return v != v; }
__device__ inline bool is_marker(const cuReal3& v) { return v.x != v.x; }

template <typename VType, typename Funcs>
__global__ void contact_values(cuVEC_VC<VType>& V, cuVEC_VC<VType>& Vs, Funcs& pri, Funcs& sec, TransportContactCUDA c, VType* scratch, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    VType value{};
    scratch[t] = contact_value(V, Vs, pri, sec, c, t, value) ? value : keep_marker(value);
}

template <typename VType>
__global__ void contact_write(cuVEC_VC<VType>& V, TransportContactCUDA c, const VType* scratch, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    const VType value = scratch[t];
    if (is_marker(value)) return;
    const int bx = c.box_ex - c.box_sx, by = c.box_ey - c.box_sy;
    const int i = c.box_sx + t % bx, j = c.box_sy + (t / bx) % by, k = c.box_sz + t / (bx * by);
    V.quantity[i + static_cast<int>(V.n.x) * (j + static_cast<int>(V.n.y) * k)] = value;
}


//////////////////////////////////////////////////////////////////////////////////////////////////
// Interface conductances

// what the interface formulas read at one boundary cell (the CPU's interface_values); dm/dt from
// the ferromagnet's equation twin (eq_s, eq_p: the records of the secondary's and the primary's)
struct InterfaceValuesCUDA {
    VAL2<float> Gi, Gmix;
    float pump_eff = 0.0f;
    F3 m, mdot;
};

__device__ inline InterfaceValuesCUDA interface_values(int c1, int c2, const cuReal3& p1, const cuReal3& d, const cuReal3& stencil,
                                                       const ManagedMeshCUDA& sec, const SpinTerms& ts, const ManagedMeshCUDA& pri,
                                                       const SpinTerms& tp, const ManagedDiffEqFMCUDA* eq_s = nullptr,
                                                       const ManagedDiffEqFMCUDA* eq_p = nullptr)
{
    InterfaceValuesCUDA v;
    const float eps = 9.999999960041972e-13f;
    // the top mesh gives the conductances: the secondary unless the shift points down an axis
    if (d.x > -eps && d.y > -eps && d.z > -eps) {
        cuVAL2<float> Gi = sec.pGi->current_value, Gmix = sec.pGmix->current_value;
        update_parameters_at_position(sec, p1, sec.pGi, Gi, sec.pGmix, Gmix);
        v.Gi = Gi;
        v.Gmix = Gmix;
    }
    else {
        cuVAL2<float> Gi = pri.pGi->current_value, Gmix = pri.pGmix->current_value;
        pri.update_parameters_ecoarse(c1, pri.pGi, Gi, pri.pGmix, Gmix);
        v.Gi = Gi;
        v.Gmix = Gmix;
    }
    if (tp.spinSolverKind == spin_kind::ferromagnet) {
        if (!tp.magnetic) return v;
        float Ms = pri.pMs->current_value, pump = pri.ppump_eff->current_value;
        pri.update_parameters_ecoarse(c1, pri.pMs, Ms, pri.ppump_eff, pump);
        v.pump_eff = pump;
        const int j1 = grid_cell_of(*pri.pV, *pri.pM, c1), j2 = grid_cell_of(*pri.pV, *pri.pM, c2);
        v.m = (F3(pri.pM->quantity[j1]) * 1.5f - F3(pri.pM->quantity[j2]) * 0.5f) * div_or_zero(1.0f, Ms);
        v.mdot = (equation_dmdt(eq_p, *pri.pM, j1) * 1.5f - equation_dmdt(eq_p, *pri.pM, j2) * 0.5f) * div_or_zero(1.0f, Ms);
    }
    else {
        if (!ts.magnetic) return v;
        float Ms = sec.pMs->current_value, pump = sec.ppump_eff->current_value;
        update_parameters_at_position(sec, p1, sec.pMs, Ms, sec.ppump_eff, pump);
        v.pump_eff = pump;
        v.m = (weighted_average(*sec.pM, p1, stencil) * 1.5f - weighted_average(*sec.pM, p1 + d, stencil) * 0.5f) * div_or_zero(1.0f, Ms);
        v.mdot = (equation_dmdt(eq_s, *sec.pM, cell_at(*sec.pM, p1)) * 1.5f - equation_dmdt(eq_s, *sec.pM, cell_at(*sec.pM, p1 + d)) * 0.5f) *
                 div_or_zero(1.0f, Ms);
    }
    return v;
}

// the jump of the potential across the interface, primary minus secondary
__device__ inline float potential_jump(int c1, int c2, const cuReal3& p1, const cuReal3& d, const cuReal3& stencil,
                                       const ManagedMeshCUDA& sec, const ManagedMeshCUDA& pri)
{
    const cuVEC_VC<float>& Vp = *pri.pV;
    const cuVEC_VC<float>& Vs = *sec.pV;
    return (1.5f * Vp.quantity[c1] - 0.5f * Vp.quantity[c2]) - (1.5f * weighted_average(Vs, p1, stencil) - 0.5f * weighted_average(Vs, p1 + d, stencil));
}

// the interface spin flux source of the potential (the CPU's A_func_V)
__device__ inline float interface_A_V(int c1, int c2, const cuReal3& p1, const cuReal3& d, const cuReal3& stencil,
                                      const TransportCUDA_Spin_V_Funcs& sec, const TransportCUDA_Spin_V_Funcs& pri)
{
    const ManagedMeshCUDA& mp = *pri.pmesh;
    const ManagedMeshCUDA& ms = *sec.pmesh;
    const InterfaceValuesCUDA v = interface_values(c1, c2, p1, d, stencil, ms, sec.terms, mp, pri.terms);
    if (!has_S(mp) || !has_S(ms)) return 0.0f;
    float De_p = mp.pDe->current_value, De_s = ms.pDe->current_value;
    mp.update_parameters_ecoarse(c1, mp.pDe, De_p);
    update_parameters_at_position(ms, p1, ms.pDe, De_s);
    const F3 S_p = F3(mp.pS->quantity[c1]) * 1.5f - F3(mp.pS->quantity[c2]) * 0.5f;
    const float elC_p = 1.5f * mp.pelC->quantity[c1] - 0.5f * mp.pelC->quantity[c2];
    const F3 S_s = weighted_average(*ms.pS, p1, stencil) * 1.5f - weighted_average(*ms.pS, p1 + d, stencil) * 0.5f;
    const float elC_s = 1.5f * weighted_average(*ms.pelC, p1, stencil) - 0.5f * weighted_average(*ms.pelC, p1 + d, stencil);
    const F3 dmu = S_p * div_or_zero(De_p, elC_p) - S_s * div_or_zero(De_s, elC_s);
    return spin_interface::V_flux_source<float>(v.Gi, v.m, dmu);
}

// the spin-current terms and conductance matrices of the two sides, the primary's of its own material
struct InterfaceS {
    F3 j_pri, j_sec;
    F33 G_pri, G_sec;
};

__device__ inline InterfaceS interface_S(int c1, int c2, const cuReal3& p1, const cuReal3& d, const cuReal3& stencil,
                                         const TransportCUDA_Spin_S_Funcs& sec, const TransportCUDA_Spin_S_Funcs& pri, bool primary_is_magnet)
{
    const ManagedMeshCUDA& mp = *pri.pmesh;
    const ManagedMeshCUDA& ms = *sec.pmesh;
    const InterfaceValuesCUDA v = interface_values(c1, c2, p1, d, stencil, ms, sec.terms, mp, pri.terms, sec.pdiffeq, pri.pdiffeq);
    const float dV = potential_jump(c1, c2, p1, d, stencil, ms, mp);
    const F3 j_fm = spin_interface::S_term_ferromagnet<float>(v.Gi, v.m, dV);
    const F3 j_nm = spin_interface::S_term_normalmetal<float>(v.Gi, v.Gmix, v.m, v.mdot, dV, v.pump_eff);
    const F33 G_fm = spin_interface::S_conductance_ferromagnet<float>(v.Gi, v.m);
    const F33 G_nm = spin_interface::S_conductance_normalmetal<float>(v.Gi, v.Gmix, v.m);
    InterfaceS r;
    r.j_pri = primary_is_magnet ? j_fm : j_nm;
    r.j_sec = primary_is_magnet ? j_nm : j_fm;
    r.G_pri = primary_is_magnet ? G_fm : G_nm;
    r.G_sec = primary_is_magnet ? G_nm : G_fm;
    return r;
}

// the factor (e/muB) De / sigma that turns S into a spin chemical potential
__device__ inline float factor_pri(const ManagedMeshCUDA& m, int c)
{
    float De = m.pDe->current_value;
    m.update_parameters_ecoarse(c, m.pDe, De);
    return float(E_MUB) * div_or_zero(De, m.pelC->quantity[c]);
}

__device__ inline float factor_sec(const ManagedMeshCUDA& m, const cuReal3& p, const cuReal3& stencil)
{
    float De = m.pDe->current_value;
    update_parameters_at_position(m, p, m.pDe, De);
    return float(E_MUB) * div_or_zero(De, weighted_average(*m.pelC, p, stencil));
}

// the geometry of one boundary cell of a contact (the CPU's for_each_cmbnd_cell)
struct ContactCell {
    int c1, c2;
    cuReal3 relpos, stencil;
    float hp, hs, h;
};

template <typename VType>
__device__ inline bool contact_cell(const cuVEC_VC<VType>& V, const cuVEC_VC<VType>& Vs, const TransportContactCUDA& c, int t, ContactCell& g)
{
    const int bx = c.box_ex - c.box_sx, by = c.box_ey - c.box_sy;
    const int i = c.box_sx + t % bx, j = c.box_sy + (t / bx) % by, k = c.box_sz + t / (bx * by);
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    if (i < 0 || i >= nx || j < 0 || j >= ny || k < 0 || k >= nz) return false;
    g.c1 = i + nx * (j + ny * k);
    if (static_cast<std::size_t>(g.c1) >= V.ngbrFlags_size) return false;
    const int32_t f = V.ngbrFlags[g.c1];
    if (!(f & NGBR_NOTEMPTY) || !(f & NGBR_CMBND)) return false;
    const int i2 = i + c.shift_x, j2 = j + c.shift_y, k2 = k + c.shift_z;
    if (i2 < 0 || i2 >= nx || j2 < 0 || j2 >= ny || k2 < 0 || k2 >= nz) return false;
    g.c2 = i2 + nx * (j2 + ny * k2);
    const cuReal3 hp = c.hshift_primary, hs = c.hshift_secondary;
    g.stencil = cuReal3(V.h.x - fabsf(hp.x) + fabsf(hs.x), V.h.y - fabsf(hp.y) + fabsf(hs.y), V.h.z - fabsf(hp.z) + fabsf(hs.z));
    const cuReal3 offset((V.rect.s.x - Vs.rect.s.x) + (hp.x + hs.x) * 0.5f, (V.rect.s.y - Vs.rect.s.y) + (hp.y + hs.y) * 0.5f,
                         (V.rect.s.z - Vs.rect.s.z) + (hp.z + hs.z) * 0.5f);
    g.relpos = cuReal3((i + 0.5f) * V.h.x + offset.x, (j + 0.5f) * V.h.y + offset.y, (k + 0.5f) * V.h.z + offset.z);
    g.hp = hp.norm();
    g.hs = hs.norm();
    g.h = g.hp > g.hs ? g.hp : g.hs;
    return true;
}

// the potential at a contact with interface conductances (the CPU's set_cmbnd_continuousflux)
__device__ inline bool flux_value(const cuVEC_VC<float>& V, const cuVEC_VC<float>& Vs, const TransportCUDA_Spin_V_Funcs& pri,
                                  const TransportCUDA_Spin_V_Funcs& sec, const TransportContactCUDA& c, int t, float& out)
{
    ContactCell g;
    if (!contact_cell(V, Vs, c, t, g)) return false;
    const cuReal3 hs = c.hshift_secondary;
    const float Vp2 = V.quantity[g.c2];
    const float U2 = weighted_average(Vs, g.relpos + hs, g.stencil);
    const float a_sec = sec.a_func_sec(g.relpos, hs, g.stencil), a_pri = pri.a_func_pri(g.c1, g.c2, hs);
    const float b_sec = sec.b_func_sec(g.relpos, hs, g.stencil) * c.ratio_secondary, b_pri = pri.b_func_pri(g.c1, g.c2) * c.ratio_primary;
    const float c_sec = sec.diff2_sec(g.relpos, g.stencil, hs), c_pri = pri.diff2_pri(g.c1, hs);
    const float a_G = interface_A_V(g.c1, g.c2, g.relpos, hs, g.stencil, sec, pri);
    const ManagedMeshCUDA& ms = *sec.pmesh;
    const ManagedMeshCUDA& mp = *pri.pmesh;
    const float b_G = spin_interface::V_conductance<float>(interface_values(g.c1, g.c2, g.relpos, hs, g.stencil, ms, sec.terms, mp, pri.terms).Gi);
    // the boundary cells of both meshes as cells of one grid (cmbnd_plane_flux_value)
    // (on the boundary derivatives of each side's pass at its faces)
    const int normal = vc_cmbnd_normal_axis(hs);
    const int sc = cell_at(Vs, g.relpos);
    const cuReal3 bp = pri.bdiff(g.c1), bs = sec.bdiff(sc);
    const float b_p[3] = {bp.x, bp.y, bp.z}, b_s[3] = {bs.x, bs.y, bs.z};
    const CmbndPlaneTerms<float, float> plane = vc_cmbnd_plane_terms(V.view(), g.c1, normal, b_p);
    const cuReal3 origin = contact_origin_shift(V, Vs);
    if (b_G == 0.0f) {
        const float denom = b_sec + b_pri;
        if (denom == 0.0f || !(denom - denom == 0.0f)) return false;
        out = cmbnd_plane_flux_value(Vp2, U2, c_pri, c_sec, (a_pri - a_sec) * g.h, b_sec / 3.0f + b_pri, (2.0f / 3.0f) * b_sec, denom, g.hp,
                                     g.hs, plane, vc_cmbnd_plane_delsq_under(V.view(), g.c1, Vs.view(), sc, normal, origin, 2.0f * b_pri / denom, g.hs, b_s));
        return true;
    }
    const float plane_s = vc_cmbnd_plane_delsq_under(V.view(), g.c1, Vs.view(), sc, normal, origin, 0.0f, g.hs, b_s);
    const float o_cp = 2.0f * b_sec / (3.0f * b_G * g.h);
    const float o = o_cp * b_pri;
    const float denom = b_sec + b_pri + o;
    if (denom == 0.0f || !(denom - denom == 0.0f)) return false;
    out = cmbnd_plane_flux_value(Vp2, U2, c_pri, c_sec, ((o_cp + 1.0f) * a_pri - a_sec) * g.h - o_cp * a_G * g.h, b_sec / 3.0f + b_pri + o,
                                 (2.0f / 3.0f) * b_sec, denom, g.hp, g.hs, plane, plane_s);
    return true;
}

// the spin accumulation at a contact with interface conductances (the CPU's set_cmbnd_discontinuous)
__device__ inline bool discontinuous_value(const cuVEC_VC<cuReal3>& S, const cuVEC_VC<cuReal3>& Ss, const TransportCUDA_Spin_S_Funcs& pri,
                                           const TransportCUDA_Spin_S_Funcs& sec, const TransportContactCUDA& c, int t, bool primary_is_magnet,
                                           cuReal3& out)
{
    ContactCell g;
    if (!contact_cell(S, Ss, c, t, g)) return false;
    const cuReal3 hs = c.hshift_secondary;
    const float h_ = g.h;
    const F3 S2 = S.quantity[g.c2];
    const F3 U2 = weighted_average(Ss, g.relpos + hs, g.stencil);
    const F3 A_s = sec.a_func_sec(g.relpos, hs, g.stencil), A_p = pri.a_func_pri(g.c1, g.c2, hs);
    const float cs = sec.b_func_sec(g.relpos, hs, g.stencil) * c.ratio_secondary, cp = pri.b_func_pri(g.c1, g.c2) * c.ratio_primary;
    const F3 D_s = sec.diff2_sec(g.relpos, g.stencil, hs);
    const InterfaceS js = interface_S(g.c1, g.c2, g.relpos, hs, g.stencil, sec, pri, primary_is_magnet);
    spin_interface::DiscontinuousContact<float> d;
    d.G_p = js.G_pri;
    d.G_s = js.G_sec;
    d.j_p = js.j_pri;
    d.j_s = js.j_sec;
    d.A_p = A_p;
    d.A_s = A_s;
    d.S2 = S2;
    d.U2 = U2;
    d.D_s = D_s;
    d.cs = cs;
    d.cp = cp;
    d.hs = g.hs;
    d.hp = g.hp;
    d.h = h_;
    d.as1 = factor_sec(*sec.pmesh, g.relpos, g.stencil);
    d.as2 = factor_sec(*sec.pmesh, g.relpos + hs, g.stencil);
    d.ap1 = factor_pri(*pri.pmesh, g.c1);
    d.ap2 = factor_pri(*pri.pmesh, g.c2);
    out = cuReal3(spin_interface::discontinuous_contact_S<float>(d, pri.equation(g.c1), 9.999999960041972e-12f));
    return true;
}
// 2 muB / e, the factor of the mixing conductance acting on the spin chemical potential jump
constexpr float SPIN_MIXING_FACTOR = 1.1590188e-4f;

}  // namespace transport_spin_kernels

using namespace transport_spin_kernels;


//////////////////////////////////////////////////////////////////////////////////////////////////
// Potential

inline __device__ cuReal3 TransportCUDA_Spin_V_Funcs::bdiff_V(int idx) const
{
    const ManagedMeshCUDA& mesh = *pmesh;
    if (terms.spinSolverKind == spin_kind::ferromagnet || terms.spinSolverKind == spin_kind::none || !terms.iSHA0 || !has_S(mesh))
        return cuReal3(0.0f, 0.0f, 0.0f);
    float iSHA = mesh.piSHA->current_value, De = mesh.pDe->current_value;
    mesh.update_parameters_ecoarse(idx, mesh.piSHA, iSHA, mesh.pDe, De);
    return cuReal3(curl_of(gradient3(*mesh.pS, idx)) * inverse_spin_hall_factor(iSHA, De, mesh.pelC->quantity[idx]));
}

inline __device__ cuReal3 TransportCUDA_Spin_V_Funcs::bdiff(int idx) const
{
    return terms.V_nneu ? bdiff_V(idx) : cuReal3(0.0f, 0.0f, 0.0f);
}

inline __device__ float TransportCUDA_Spin_V_Funcs::Poisson_RHS(int idx) const
{
    const ManagedMeshCUDA& mesh = *pmesh;
    const cuVEC_VC<float>& V = *mesh.pV;
    const cuVEC_VC<float>& elC = *mesh.pelC;
    const cuReal3 gV = terms.spinSolverKind == spin_kind::normal_metal && terms.iSHA0 ? gradient_nneu(V, idx, bdiff_V(idx))
                                                                                    : gradient<vc_detail::Bnd::neu, true>(V, idx);
    float f = charge_rhs<float>(gV, gradient<vc_detail::Bnd::sided, false>(elC, idx), elC.quantity[idx]);
    if (terms.topo_V && !(terms.spinSolverKind == spin_kind::normal_metal && terms.iSHA0)) {
        const cuReal3 t = ptopoFactor_V->quantity[idx];
        f += gV.x * t.x - gV.y * t.y;
    }
    if (terms.fixed_V) f += pfixedSource_V->quantity[idx];
    return f;
}

inline __device__ float TransportCUDA_Spin_V_Funcs::a_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const
{
    const ManagedMeshCUDA& m = *pmesh;
    return spin_V_flux(*this, SpinSiteCUDA::at_position(m, terms, pdM_dt, relpos, stencil),
                       SpinSiteCUDA::at_position(m, terms, pdM_dt, relpos + shift, stencil), SpinParamsCUDA::at_position(m, relpos), shift);
}

inline __device__ float TransportCUDA_Spin_V_Funcs::a_func_pri(int cell1, int cell2, const cuReal3& shift) const
{
    const ManagedMeshCUDA& m = *pmesh;
    return spin_V_flux(*this, SpinSiteCUDA::at_cell(m, terms, pdM_dt, cell1), SpinSiteCUDA::at_cell(m, terms, pdM_dt, cell2), SpinParamsCUDA::at_cell(m, cell1),
                       shift);
}

inline __device__ float TransportCUDA_Spin_V_Funcs::b_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const
{
    const cuVEC_VC<float>& elC = *pmesh->pelC;
    return 0.5f * weighted_average(elC, relpos + shift, stencil) - 1.5f * weighted_average(elC, relpos, stencil);
}

inline __device__ float TransportCUDA_Spin_V_Funcs::b_func_pri(int cell1, int cell2) const
{
    const cuVEC_VC<float>& elC = *pmesh->pelC;
    return 0.5f * elC.quantity[cell2] - 1.5f * elC.quantity[cell1];
}

inline __device__ float TransportCUDA_Spin_V_Funcs::diff2_sec(const cuReal3& relpos, const cuReal3&, const cuReal3&) const
{
    return Poisson_RHS(cell_at(*pmesh->pV, relpos));
}

inline __device__ float TransportCUDA_Spin_V_Funcs::diff2_pri(int cell1, const cuReal3&) const { return Poisson_RHS(cell1); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spin accumulation

inline __device__ SpinCellEquation<float> TransportCUDA_Spin_S_Funcs::equation(int idx) const
{
    const bool fm = terms.spinSolverKind == spin_kind::ferromagnet && terms.magnetic;
    const SpinCellTerms c = spin_cell_terms(*pmesh, fm, idx);
    SpinCellEquation<float> eq;
    eq.m = c.m;
    eq.inv_lsf2 = c.inv_lsf2;
    eq.inv_lJ2 = c.inv_lJ2;
    eq.inv_lphi2 = c.inv_lphi2;
    eq.F = fixed_S(*this, idx);
    return eq;
}

inline __device__ cuReal3 TransportCUDA_Spin_S_Funcs::Poisson_RHS(int idx) const
{
    return cuReal3(equation(idx).rhs(F3(pmesh->pS->quantity[idx])));
}

inline __device__ VAL3<VAL3<float>> TransportCUDA_Spin_S_Funcs::bdiff(int idx) const
{
    const ManagedMeshCUDA& mesh = *pmesh;
    if (!terms.S_nneu) return VAL3<VAL3<float>>();
    float SHA = mesh.pSHA->current_value, De = mesh.pDe->current_value;
    mesh.update_parameters_ecoarse(idx, mesh.pSHA, SHA, mesh.pDe, De);
    const F33 b = spin_hall_bdiff<float>(mesh.pE->quantity[idx], SHA * div_or_zero(mesh.pelC->quantity[idx] * float(MUB_E), De));
    return b;
}

inline __device__ cuReal3 TransportCUDA_Spin_S_Funcs::a_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const
{
    const ManagedMeshCUDA& m = *pmesh;
    return cuReal3(spin_S_flux(*this, SpinSiteCUDA::at_position(m, terms, pdM_dt, relpos, stencil),
                               SpinSiteCUDA::at_position(m, terms, pdM_dt, relpos + shift, stencil), SpinParamsCUDA::at_position(m, relpos), shift));
}

inline __device__ cuReal3 TransportCUDA_Spin_S_Funcs::a_func_pri(int cell1, int cell2, const cuReal3& shift) const
{
    const ManagedMeshCUDA& m = *pmesh;
    return cuReal3(spin_S_flux(*this, SpinSiteCUDA::at_cell(m, terms, pdM_dt, cell1), SpinSiteCUDA::at_cell(m, terms, pdM_dt, cell2),
                               SpinParamsCUDA::at_cell(m, cell1), shift));
}

inline __device__ float TransportCUDA_Spin_S_Funcs::b_func_sec(const cuReal3& relpos, const cuReal3&, const cuReal3&) const
{
    const ManagedMeshCUDA& m = *pmesh;
    float De = m.pDe->current_value;
    update_parameters_at_position(m, relpos, m.pDe, De);
    return -De;
}

inline __device__ float TransportCUDA_Spin_S_Funcs::b_func_pri(int cell1, int) const
{
    const ManagedMeshCUDA& m = *pmesh;
    float De = m.pDe->current_value;
    m.update_parameters_ecoarse(cell1, m.pDe, De);
    return -De;
}

inline __device__ cuReal3 TransportCUDA_Spin_S_Funcs::diff2_sec(const cuReal3& relpos, const cuReal3&, const cuReal3&) const
{
    return Poisson_RHS(cell_at(*pmesh->pS, relpos));
}

inline __device__ cuReal3 TransportCUDA_Spin_S_Funcs::diff2_pri(int cell1, const cuReal3&) const { return Poisson_RHS(cell1); }

inline __device__ cuReal3 TransportCUDA_Spin_S_LocalFuncs::Poisson_RHS(int idx) const { return cuReal3(fixed_S(*this, idx)); }

inline __device__ VAL3<VAL3<float>> TransportCUDA_Spin_S_LocalFuncs::bdiff(int) const { return VAL3<VAL3<float>>(); }

inline __device__ cuReal3 TransportCUDA_Spin_S_LocalFuncs::cell_solve(int idx, const VAL3<float>& B, float W, float h2) const
{
    const SpinCellTerms c = spin_cell_terms(*pmesh, true, idx);
    return cuReal3(spin_cell_ferromagnet<float>(B, c.m, W, h2, c.inv_lsf2, c.inv_lJ2, c.inv_lphi2));
}
