// Transport: the mesh's part of the coupled problem of the potential V and the spin accumulation S
// (with a spin-accumulation equation): the right-hand sides and boundary values of both Poisson
// equations, their fixed parts refreshed once per solve, one red-black pass of each, the contact
// callbacks, and the bulk spin-accumulation field on the magnetisation.
//
// Notation: m = M / Ms at the magnetic cell holding the centre of the electric cell, its
// derivatives those of M there over Ms; a length of 0 leaves its term out, and a conductivity,
// diffusion constant, Ms or carrier density of 0 makes every term divided by it 0.

#include <algorithm>
#include <cmath>

#include "core/CellThreads.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "transport/Transport.h"
#include "transport/TransportCell.h"
#include "transport/TransportSpinSite.h"

using namespace transport_cell;

//////////////////////////////////////////////////////////////////////////////////////////////////
// Potential equation

DBL3 Transport::bdiff_V(int idx) const
{
    const Mesh& mesh = *pMesh;
    if (spinSolverKind == SPINSOLVE_FERROMAGNET || spinSolverKind == SPINSOLVE_NONE || !nonzero(mesh.iSHA.value_at_0K) ||
        !mesh.S.linear_size())
        return DBL3();
    double iSHA = mesh.iSHA.current_value, De = mesh.De.current_value;
    mesh.update_parameters_ecoarse(idx, mesh.iSHA, iSHA, mesh.De, De);
    return mesh.S.curl_neu(idx) * inverse_spin_hall_factor(iSHA, De, mesh.elC[idx]);
}

double Transport::SpinChargePoissonRHS(int idx) const
{
    const Mesh& mesh = *pMesh;
    const VEC_VC<double>& V = mesh.V;
    const VEC_VC<double>& elC = mesh.elC;
    double f;
    if (spinSolverKind == SPINSOLVE_NORMALMETAL && nonzero(mesh.iSHA.value_at_0K))
        f = charge_rhs(V.grad_nneu(idx, bdiff_V(idx)), elC.grad_sided(idx), elC[idx]);
    else {
        const DBL3 gV = V.grad_neu(idx);
        f = charge_rhs(gV, elC.grad_sided(idx), elC[idx]);
        if (topoFactor_V.linear_size() == V.linear_size()) {
            const DBL2 t = topoFactor_V[idx];
            f += gV.x * t.x - gV.y * t.y;
        }
    }
    if (fixedSource_V.linear_size() == V.linear_size()) f += fixedSource_V[idx];
    return f;
}

void Transport::PrimeSpinSolver_Charge()
{
    Mesh& mesh = *pMesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<double>& V = mesh.V;
    const VEC_VC<double>& elC = mesh.elC;
    const int NM = static_cast<int>(M.linear_size());

    if (IsChargePumping() && dM_dt.linear_size() == M.linear_size()) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(NM))
        for (int j = 0; j < NM; j++) dM_dt[j] = M.is_not_empty(j) ? mesh.dMdt(j) : DBL3();
    }

    const int N = static_cast<int>(V.linear_size());
    const bool magnetic = NM > 0 && elC.linear_size() == V.linear_size();
    const GridCellOf mcell = magnetic ? GridCellOf(V.n, V.h, M.n, M.h) : GridCellOf();
    const auto Ms_c = mesh.cell_parameter_ecoarse(mesh.Ms);
    const auto P_c = mesh.cell_parameter_ecoarse(mesh.P);

    // the topological Hall factors of the potential equation (they multiply grad V)
    const double the_eff = mesh.the_eff.value_at_0K;
    if (magnetic && (spinSolverKind == SPINSOLVE_FERROMAGNET || spinSolverKind == SPINSOLVE_INSULATOR) && nonzero(the_eff) &&
        topoFactor_V.assign(V.h, V.rect, DBL2())) {
        const auto n_c = mesh.cell_parameter_ecoarse(mesh.n_density);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            if (!V.is_not_empty(idx)) continue;
            const int j = mcell(idx);
            const double inv_Ms = div_or_zero(1.0, Ms_c(idx));
            const DBL3 m = M[j] * inv_Ms;
            const InPlaneDerivatives<double> d = inplane_derivatives(M, j, inv_Ms);
            const double K = topological_V_factor(P_c(idx), the_eff, elC[idx], n_c(idx));
            topoFactor_V[idx] = DBL2(K * (m * d.dyT()), K * (m * d.dxT()));
        }
    }
    else topoFactor_V.clear();

    // a source no longer needed (a parameter set to 0 since the last initialisation) is dropped
    if (!NeedsFixedSource_V()) fixedSource_V.clear();
    if (fixedSource_V.linear_size() != V.linear_size()) return;
    if (!magnetic) {
        fixedSource_V.set(0.0);
        return;
    }
    const double betaD0 = mesh.betaD.value_at_0K, cpump_eff = mesh.cpump_eff.value_at_0K;
    const bool with_betaD = nonzero(betaD0), with_pumping = nonzero(cpump_eff) && dM_dt.linear_size() == M.linear_size();
    const VEC_VC<DBL3>& S = mesh.S;
    const bool with_S = S.linear_size() == V.linear_size();
    const auto De_c = mesh.cell_parameter_ecoarse(mesh.De);
    const auto betaD_c = mesh.cell_parameter_ecoarse(mesh.betaD);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        double fs = 0.0;
        if (V.is_not_empty(idx)) {
            const int j = mcell(idx);
            const double inv_Ms = div_or_zero(1.0, Ms_c(idx));
            const DBL3 m = M[j] * inv_Ms;
            // A composite-media boundary cell is not iterated: its right-hand side is the second
            // derivative along the normal that the contact step extrapolates V with. Of the spin
            // diffusion term only the part across the normal is known there (S has no neighbour
            // beyond the interface), and across the normal V curves with it, a curvature the step
            // leaves out: that part alone fed the step the spin accumulation of the last solve,
            // through V back into S at the interface (with interface conductances through the
            // potential step), which grew from solve to solve. The spin diffusion current crosses
            // the interface by the contact flux.
            if (with_betaD && with_S && !V.is_cmbnd(idx)) {
                const DBL33 gm = M.grad_neu(j) * inv_Ms;
                const DBL33 gS = S.grad_neu(idx);
                fs += spin_diffusion_V_source(gm.x * gS.x + gm.y * gS.y + gm.z * gS.z, m, S.delsq_neu(idx), betaD_c(idx), De_c(idx), elC[idx]);
            }
            if (with_pumping) {
                const InPlaneDerivatives<double> d = inplane_derivatives(M, j, inv_Ms);
                const DBL33 gmd = dM_dt.grad_neu(j) * inv_Ms;
                fs += pumping_V_source(m, pumping_vector(dM_dt[j] * inv_Ms, gmd.x, gmd.y, d), P_c(idx), cpump_eff);
            }
        }
        fixedSource_V[idx] = fs;
    }
}

void Transport::KeepContactStepBits()
{
    const VEC_VC<double>& V = pMesh->V;
    contactStepBits.assign(V.ngbrFlags.size(), 0);
    for (size_t i = 0; i < V.ngbrFlags.size(); i++) contactStepBits[i] = V.ngbrFlags[i] & NGBR_CMBND;
}

bool Transport::TakeContactSteps(bool steps)
{
    VEC_VC<double>& V = pMesh->V;
    if (!HasContactFaces() || contactStepBits.size() != V.ngbrFlags.size()) return false;
    if (steps) contactWeights.clear();
    if (steps == contactStepsTaken) return false;
    contactStepsTaken = steps;
    if (!steps) set_cmbnd_flags_from_faces(V, contactFaces);
    else
        for (size_t i = 0; i < V.ngbrFlags.size(); i++) V.ngbrFlags[i] = (V.ngbrFlags[i] & ~NGBR_CMBND) | contactStepBits[i];
    return true;
}

DBL2 Transport::IterateSpinSolver_Charge_SOR(double damping)
{
    const Mesh& mesh = *pMesh;
    VEC_VC<double>& V = pMesh->V;
    // with contact faces, each contact cell's equation takes the current through them
    const bool faces = HasContactFaces() && contactWeights.size() == contactFaces.links.size();
    auto pass = [&](const auto& rhs) {
        return faces ? V.IteratePoisson_SOR_contact(rhs, damping, contact_terms()) : V.IteratePoisson_SOR_inline(rhs, damping);
    };
    if (spinSolverKind != SPINSOLVE_NONE && spinSolverKind != SPINSOLVE_FERROMAGNET && nonzero(mesh.iSHA.current_value)) {
        auto rhs = [this](int idx) { return SpinChargePoissonRHS(idx); };
        auto bd = [this](int idx) { return bdiff_V(idx); };
        return faces ? V.IteratePoisson_NNeu_SOR_contact(rhs, bd, damping, contact_terms()) : V.IteratePoisson_NNeu_SOR_inline(rhs, bd, damping);
    }

    const bool metal_ish = spinSolverKind == SPINSOLVE_NORMALMETAL && nonzero(mesh.iSHA.value_at_0K);
    const bool topo = topoFactor_V.linear_size() == V.linear_size();
    const bool fixed = fixedSource_V.linear_size() == V.linear_size();
    // no spin term in the bulk: the charge pass itself
    if (!metal_ish && !topo && !fixed) return IterateChargeSolver_SOR(damping);
    if (!metal_ish && !topo && uniform_conductivity) {
        const double* fs = fixedSource_V.data();
        return pass([fs](int idx) { return fs[idx]; });
    }
    return pass([this](int idx) { return SpinChargePoissonRHS(idx); });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spin-accumulation equation

DBL33 Transport::bdiff_S(int idx) const
{
    const Mesh& mesh = *pMesh;
    if (spinSolverKind == SPINSOLVE_FERROMAGNET || spinSolverKind == SPINSOLVE_NONE || !nonzero(mesh.SHA.value_at_0K) ||
        mesh.E.linear_size() != mesh.elC.linear_size())
        return DBL33();
    double SHA = mesh.SHA.current_value, De = mesh.De.current_value;
    mesh.update_parameters_ecoarse(idx, mesh.SHA, SHA, mesh.De, De);
    return spin_hall_bdiff(mesh.E[idx], SHA * div_or_zero(mesh.elC[idx] * MUB_E, De));
}

SpinCellEquation<double> Transport::SpinCellEquationAt(int idx) const
{
    const Mesh& mesh = *pMesh;
    const VEC_VC<DBL3>& S = mesh.S;
    const VEC_VC<DBL3>& M = mesh.M;
    SpinCellEquation<double> eq;
    double l_sf = mesh.l_sf.current_value;
    mesh.update_parameters_ecoarse(idx, mesh.l_sf, l_sf);
    eq.inv_lsf2 = inv_length2(l_sf);
    if (spinSolverKind == SPINSOLVE_FERROMAGNET && M.linear_size()) {
        double Ms = mesh.Ms.current_value, l_J = mesh.l_ex.current_value, l_phi = mesh.l_ph.current_value;
        mesh.update_parameters_ecoarse(idx, mesh.Ms, Ms, mesh.l_ex, l_J, mesh.l_ph, l_phi);
        eq.m = M[GridCellOf(S.n, S.h, M.n, M.h)(idx)] * div_or_zero(1.0, Ms);
        eq.inv_lJ2 = inv_length2(l_J);
        eq.inv_lphi2 = inv_length2(l_phi);
    }
    if (fixedSource_S.linear_size() == S.linear_size()) eq.F = fixedSource_S[idx];
    return eq;
}

DBL3 Transport::SpinPoissonRHS(int idx) const { return SpinCellEquationAt(idx).rhs(pMesh->S[idx]); }

void Transport::PrimeSpinSolver_Spin()
{
    Mesh& mesh = *pMesh;
    const VEC_VC<double>& V = mesh.V;
    const VEC_VC<double>& elC = mesh.elC;
    const VEC_VC<DBL3>& E = mesh.E;
    const VEC_VC<DBL3>& M = mesh.M;
    const int N = static_cast<int>(V.linear_size());
    if (!NeedsFixedSource_S()) fixedSource_S.clear();
    if (fixedSource_S.linear_size() != V.linear_size()) return;
    if (elC.linear_size() != V.linear_size() || E.linear_size() != V.linear_size()) {
        fixedSource_S.set(DBL3());
        return;
    }

    const auto De_c = mesh.cell_parameter_ecoarse(mesh.De);
    if (spinSolverKind == SPINSOLVE_FERROMAGNET) {
        if (!M.linear_size()) {
            fixedSource_S.set(DBL3());
            return;
        }
        const GridCellOf mcell(V.n, V.h, M.n, M.h);
        const auto Ms_c = mesh.cell_parameter_ecoarse(mesh.Ms);
        const auto P_c = mesh.cell_parameter_ecoarse(mesh.P);
        const auto n_c = mesh.cell_parameter_ecoarse(mesh.n_density);
        const double cpump_eff = mesh.cpump_eff.value_at_0K, the_eff = mesh.the_eff.value_at_0K;
        const bool with_pumping = nonzero(cpump_eff) && dM_dt.linear_size() == M.linear_size();
        const bool with_topo = nonzero(the_eff);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            DBL3 fs;
            if (V.is_not_empty(idx)) {
                const int j = mcell(idx);
                const double inv_Ms = div_or_zero(1.0, Ms_c(idx));
                const double sigma = elC[idx], De = De_c(idx);
                const DBL3 m = M[j] * inv_Ms;
                const DBL33 gm = M.grad_neu(j) * inv_Ms;
                const DBL3 Ec = E[idx];
                const DBL3 E_grad_m = gm.x * Ec.x + gm.y * Ec.y + gm.z * Ec.z;
                fs = polarised_spin_source(m, SpinChargePoissonRHS(idx), E_grad_m, P_c(idx), sigma, De);
                if (with_pumping || with_topo) {
                    const InPlaneDerivatives<double> d = inplane_derivatives(M, j, inv_Ms);
                    if (with_pumping) {
                        const DBL33 gmd = dM_dt.grad_neu(j) * inv_Ms;
                        fs += pumping_S_source(pumping_vector(dM_dt[j] * inv_Ms, gmd.x, gmd.y, d), cpump_eff, sigma, De);
                    }
                    if (with_topo) fs += topological_S_source(d.dxT(), d.dyT(), Ec, the_eff, sigma, n_c(idx), De);
                }
            }
            fixedSource_S[idx] = fs;
        }
    }
    else {
        const bool with_SHA = nonzero(mesh.SHA.value_at_0K);
        const auto SHA_c = mesh.cell_parameter_ecoarse(mesh.SHA);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            DBL3 fs;
            if (with_SHA && V.is_not_empty(idx)) fs = spin_hall_source(E.curl_sided(idx), SHA_c(idx), elC[idx], De_c(idx));
            fixedSource_S[idx] = fs;
        }
    }
}

DBL2 Transport::IterateSpinSolver_Spin_SOR(double damping)
{
    Mesh& mesh = *pMesh;
    VEC_VC<DBL3>& S = mesh.S;
    const VEC_VC<DBL3>& M = mesh.M;
    if (!S.linear_size()) return DBL2();
    const DBL3* fs = fixedSource_S.linear_size() == S.linear_size() ? fixedSource_S.data() : nullptr;
    const auto lsf_c = mesh.cell_parameter_ecoarse(mesh.l_sf);

    if (spinSolverKind == SPINSOLVE_FERROMAGNET && M.linear_size()) {
        const GridCellOf mcell(S.n, S.h, M.n, M.h);
        const auto Ms_c = mesh.cell_parameter_ecoarse(mesh.Ms);
        const auto lJ_c = mesh.cell_parameter_ecoarse(mesh.l_ex);
        const auto lphi_c = mesh.cell_parameter_ecoarse(mesh.l_ph);
        const DBL3* Mv = M.data();
        // The terms in S itself go into each cell's own 3x3 equation: taken at the old S, the
        // precession term S x m / l_J^2 makes the smooth modes of the pass grow unless the
        // damping is far below 1 (a domain wall at the default damping went to NaN).
        auto fixed = [fs](int idx) { return fs ? fs[idx] : DBL3(); };
        // the rotating cell term bounds the over-relaxation that converges (a metal takes any)
        const double w = std::min(damping, SPIN_SOR_FERROMAGNET_DAMPING_MAX);
        if (!lsf_c.varies() && !Ms_c.varies() && !lJ_c.varies() && !lphi_c.varies()) {
            // uniform parameters: the factors once per pass
            const double a = inv_length2(lsf_c(0)), b = inv_length2(lJ_c(0)), c = inv_length2(lphi_c(0));
            const double inv_Ms = div_or_zero(1.0, Ms_c(0));
            return S.IteratePoisson_SOR_local(
                fixed,
                [=](int idx, const DBL3& B, double W, double h2) {
                    return spin_cell_ferromagnet(B, Mv[mcell(idx)] * inv_Ms, W, h2, a, b, c);
                },
                w);
        }
        return S.IteratePoisson_SOR_local(
            fixed,
            [&](int idx, const DBL3& B, double W, double h2) {
                const DBL3 m = Mv[mcell(idx)] * div_or_zero(1.0, Ms_c(idx));
                return spin_cell_ferromagnet(B, m, W, h2, inv_length2(lsf_c(idx)), inv_length2(lJ_c(idx)), inv_length2(lphi_c(idx)));
            },
            w);
    }

    const DBL3* s = S.data();
    const bool spin_hall = spinSolverKind != SPINSOLVE_FERROMAGNET && nonzero(mesh.SHA.current_value);
    auto pass = [&](const auto& rhs) {
        if (!spin_hall) return S.IteratePoisson_SOR_inline(rhs, damping);
        const auto SHA_c = mesh.cell_parameter_ecoarse(mesh.SHA);
        const auto De_c = mesh.cell_parameter_ecoarse(mesh.De);
        if (SHA_c.varies() || De_c.varies() || !nonzero(mesh.SHA.value_at_0K) || mesh.E.linear_size() != S.linear_size())
            return S.IteratePoisson_NNeu_SOR_inline(rhs, [this](int idx) { return bdiff_S(idx); }, damping);
        // uniform SHA and De: the boundary derivative K sigma E x (rows) with K once per pass
        const double K = SHA_c(0) * div_or_zero(MUB_E, De_c(0));
        const double* sigma = mesh.elC.data();
        const DBL3* E = mesh.E.data();
        return S.IteratePoisson_NNeu_SOR_inline(rhs, [=](int idx) { return spin_hall_bdiff(E[idx], K * sigma[idx]); }, damping);
    };
    if (!lsf_c.varies()) {
        const double a = inv_length2(lsf_c(0));
        return pass([=](int idx) {
            const DBL3 F = spin_rhs_metal(s[idx], a);
            return fs ? F + fs[idx] : F;
        });
    }
    return pass([&, s, fs](int idx) {
        const DBL3 F = spin_rhs_metal(s[idx], inv_length2(lsf_c(idx)));
        return fs ? F + fs[idx] : F;
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Bulk spin-accumulation field

void Transport::CalculateSAField()
{
    Mesh& mesh = *pMesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& S = mesh.S;
    VEC<DBL3>& Heff = mesh.Heff;
    if (spinSolverKind != SPINSOLVE_FERROMAGNET || !M.linear_size() || Heff.linear_size() != M.linear_size() || !S.linear_size()) return;
    const int N = static_cast<int>(M.linear_size());
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    const auto grel_c = mesh.cell_parameter_mcoarse(mesh.grel);
    const auto De_c = mesh.cell_parameter_mcoarse(mesh.De);
    const auto ts_c = mesh.cell_parameter_mcoarse(mesh.ts_eff);
    const auto lJ_c = mesh.cell_parameter_mcoarse(mesh.l_ex);
    const auto lphi_c = mesh.cell_parameter_mcoarse(mesh.l_ph);
    const DBL3 h = M.h;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int j = 0; j < N; j++) {
        if (!M.is_not_empty(j)) continue;
        const double grel = grel_c(j);
        if (!nonzero(grel)) continue;
        const double Ms = Ms_c(j);
        const DBL3 Sbar = S.weighted_average(M.cellidx_to_position(j), h);
        Heff[j] += sa_field(Sbar, M[j] * div_or_zero(1.0, Ms), ts_c(j), De_c(j), grel, Ms, inv_length2(lJ_c(j)), inv_length2(lphi_c(j)));
    }
}
