// Transport: the callbacks of the contact step of the spin solver, for V and for S. The primary
// forms take the boundary cell c1 and the next cell inward c2, the secondary forms a position on
// this mesh (relative to its rectangle) and the next one a shift further, with the stencil over
// which M, elC, E and dM/dt are averaged there. Parameters are taken at the first place and used
// for both; every flux source is the extrapolation 1.5 a(1) - 0.5 a(2) of a local term a to the
// interface, with n the unit normal from the primary mesh toward the secondary one.

#include <cmath>

#include "meshes/Mesh.h"
#include "transport/Transport.h"
#include "transport/TransportCell.h"
#include "transport/TransportSpinSite.h"

using namespace transport_cell;

namespace {

// the spin-dependent flux source of the potential equation between two places
double spin_V_flux(const Transport& t, const SpinSite& s1, const SpinSite& s2, const SpinParams& p, const DBL3& shift)
{
    const Mesh& mesh = *t.pMesh;
    const VEC_VC<DBL3>& S = mesh.S;
    const VEC_VC<DBL3>& M = mesh.M;
    if (t.spinSolverKind == SPINSOLVE_NONE || !S.linear_size()) return 0.0;
    const double hn = shift.norm();
    if (!(hn > 0.0)) return 0.0;
    const DBL3 n = shift / hn, mn = -n;
    const bool in_plane = !nonzero(n.z);

    const double cpump_eff = mesh.cpump_eff.value_at_0K, the_eff = mesh.the_eff.value_at_0K;
    const bool with_betaD = nonzero(mesh.betaD.value_at_0K);
    const bool with_pumping = nonzero(cpump_eff) && in_plane;
    const bool with_topo = nonzero(the_eff) && in_plane;

    if (t.spinSolverKind == SPINSOLVE_FERROMAGNET && (with_betaD || with_pumping || with_topo)) {
        if (s1.j < 0 || s2.j < 0) return 0.0;
        const double inv_Ms = div_or_zero(1.0, p.Ms);
        const bool pumping = with_pumping && t.dM_dt.linear_size() == M.linear_size();
        // the topological term: everything at the first place but the conductivity
        double topo = 0.0;
        if (with_topo) {
            const InPlaneDerivatives<double> d = inplane_derivatives(M, s1.j, inv_Ms);
            const DBL3 gV = mesh.V.grad_neu(s1.e);
            topo = topological_V_factor(p.P, the_eff, 1.0, p.n) * ((s1.M * inv_Ms) * d.T()) * (gV.x * mn.y - gV.y * mn.x);
        }
        auto a = [&](const SpinSite& s) {
            const DBL3 m = s.M * inv_Ms;
            double v = 0.0;
            if (with_betaD) {
                const DBL33 gS = S.grad_neu(s.e);
                v += spin_diffusion_V_flux(gS.x * mn.x + gS.y * mn.y + gS.z * mn.z, m, p.betaD, p.De);
            }
            if (with_topo) v += s.sigma * s.sigma * topo;
            if (pumping) {
                const DBL33 gm = M.grad_neu(s.j) * inv_Ms;
                const DBL3 mdot = s.Mdot * inv_Ms;
                v += pumping_V_flux(m, mdot, gm.x, gm.y, mn, cpump_eff, s.sigma, p.P);
            }
            return v;
        };
        return 1.5 * a(s1) - 0.5 * a(s2);
    }

    // the inverse spin Hall flux
    if (!nonzero(mesh.iSHA.value_at_0K)) return 0.0;
    auto a = [&](const SpinSite& s) {
        const DBL3 b = S.curl_neu(s.e) * inverse_spin_hall_factor(p.iSHA, p.De, s.sigma);
        const DBL3 g = mesh.V.grad_nneu(s.e, b);
        const DBL33 Z = spin_hall_bdiff(-g, p.SHA * div_or_zero(s.sigma * MUB_E, p.De));
        return E_MUB * p.iSHA * p.De * (S.curl_nneu(s.e, Z) * mn);
    };
    return 1.5 * a(s1) - 0.5 * a(s2);
}

// the flux source of the spin-accumulation equation between two places
DBL3 spin_S_flux(const Transport& t, const SpinSite& s1, const SpinSite& s2, const SpinParams& p, const DBL3& shift)
{
    const Mesh& mesh = *t.pMesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const double hn = shift.norm();
    if (!(hn > 0.0)) return DBL3();
    const DBL3 n = shift / hn, mn = -n;
    const bool in_plane = !nonzero(n.z);

    if (t.spinSolverKind == SPINSOLVE_FERROMAGNET) {
        if (s1.j < 0 || s2.j < 0) return DBL3();
        const double inv_Ms = div_or_zero(1.0, p.Ms);
        const double cpump_eff = mesh.cpump_eff.value_at_0K, the_eff = mesh.the_eff.value_at_0K;
        const bool with_topo = nonzero(the_eff) && in_plane;
        const bool with_pumping = nonzero(cpump_eff) && in_plane && t.dM_dt.linear_size() == M.linear_size();
        auto a = [&](const SpinSite& s) {
            DBL3 v = polarised_spin_flux(s.M * inv_Ms, s.E, mn, p.P, s.sigma);
            if (with_topo || with_pumping) {
                const InPlaneDerivatives<double> d = inplane_derivatives(M, s.j, inv_Ms);
                if (with_topo) v += topological_S_flux(d.T(), s.E, mn, the_eff, s.sigma, p.n);
                if (with_pumping) v += pumping_S_flux(s.Mdot * inv_Ms, d.dx, d.dy, mn, cpump_eff, s.sigma);
            }
            return v;
        };
        return a(s1) * 1.5 - a(s2) * 0.5;
    }

    // the spin Hall flux
    auto a = [&](const SpinSite& s) { return spin_hall_flux(s.E, mn, p.SHA, s.sigma); };
    return a(s1) * 1.5 - a(s2) * 0.5;
}

}  // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Potential

double Transport::CMBND_SpinV_FluxSource_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const
{
    const Mesh& mesh = *pMesh;
    return spin_V_flux(*this, SpinSite::at_position(mesh, dM_dt, relpos, stencil), SpinSite::at_position(mesh, dM_dt, relpos + shift, stencil),
                       SpinParams::at_position(mesh, relpos), shift);
}

double Transport::CMBND_SpinV_FluxSource_Pri(int cell1, int cell2, DBL3 shift) const
{
    const Mesh& mesh = *pMesh;
    return spin_V_flux(*this, SpinSite::at_cell(mesh, dM_dt, cell1), SpinSite::at_cell(mesh, dM_dt, cell2), SpinParams::at_cell(mesh, cell1),
                       shift);
}

double Transport::CMBND_SpinV_Coefficient_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const
{
    return CMBND_Coefficient_Sec(relpos, shift, stencil);
}

double Transport::CMBND_SpinV_Coefficient_Pri(int cell1, int cell2) const { return CMBND_Coefficient_Pri(cell1, cell2); }

double Transport::CMBND_SpinV_SecondDerivative_Sec(DBL3 relpos, DBL3, DBL3) const { return SpinChargePoissonRHS(cell_at(pMesh->V, relpos)); }

double Transport::CMBND_SpinV_SecondDerivative_Pri(int cell, DBL3) const { return SpinChargePoissonRHS(cell); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spin accumulation

DBL3 Transport::CMBND_SpinS_FluxSource_Sec(DBL3 relpos, DBL3 shift, DBL3 stencil) const
{
    const Mesh& mesh = *pMesh;
    return spin_S_flux(*this, SpinSite::at_position(mesh, dM_dt, relpos, stencil), SpinSite::at_position(mesh, dM_dt, relpos + shift, stencil),
                       SpinParams::at_position(mesh, relpos), shift);
}

DBL3 Transport::CMBND_SpinS_FluxSource_Pri(int cell1, int cell2, DBL3 shift) const
{
    const Mesh& mesh = *pMesh;
    return spin_S_flux(*this, SpinSite::at_cell(mesh, dM_dt, cell1), SpinSite::at_cell(mesh, dM_dt, cell2), SpinParams::at_cell(mesh, cell1),
                       shift);
}

double Transport::CMBND_SpinS_Coefficient_Sec(DBL3 relpos, DBL3, DBL3) const
{
    const Mesh& mesh = *pMesh;
    double De = mesh.De.current_value;
    mesh.update_parameters_at_position(relpos, mesh.De, De);
    return -De;
}

double Transport::CMBND_SpinS_Coefficient_Pri(int cell1, int) const
{
    const Mesh& mesh = *pMesh;
    double De = mesh.De.current_value;
    mesh.update_parameters_ecoarse(cell1, mesh.De, De);
    return -De;
}

DBL3 Transport::CMBND_SpinS_SecondDerivative_Sec(DBL3 relpos, DBL3, DBL3) const { return SpinPoissonRHS(cell_at(pMesh->S, relpos)); }

DBL3 Transport::CMBND_SpinS_SecondDerivative_Pri(int cell, DBL3) const { return SpinPoissonRHS(cell); }

double Transport::SpinPotentialFactor_Pri(int cell) const
{
    const Mesh& mesh = *pMesh;
    double De = mesh.De.current_value;
    mesh.update_parameters_ecoarse(cell, mesh.De, De);
    return E_MUB * div_or_zero(De, mesh.elC[cell]);
}

double Transport::SpinPotentialFactor_Sec(DBL3 relpos, DBL3 stencil) const
{
    const Mesh& mesh = *pMesh;
    double De = mesh.De.current_value;
    mesh.update_parameters_at_position(relpos, mesh.De, De);
    return E_MUB * div_or_zero(De, mesh.elC.weighted_average(relpos, stencil));
}
