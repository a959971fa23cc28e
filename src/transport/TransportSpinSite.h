#pragma once

// What the spin-transport formulas read at one place of a mesh: the electric cell, the magnetic
// cell holding its centre (or the position), the conductivity, M, dM/dt and E there (at a
// position averaged over a stencil box), and the parameters. Shared by the contact callbacks and
// the display quantities of Transport.

#include <algorithm>
#include <cmath>

#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "meshes/Mesh.h"
#include "transport/TransportCell.h"

namespace transport_cell {

// the in-plane derivatives of m at magnetic cell j (M's derivatives times 1/Ms)
inline InPlaneDerivatives<double> inplane_derivatives(const VEC_VC<DBL3>& M, int j, double inv_Ms)
{
    const DBL33 g = M.grad_neu(j);
    return {g.x * inv_Ms, g.y * inv_Ms, M.dxx_neu(j) * inv_Ms, M.dyy_neu(j) * inv_Ms, M.dxy_neu(j) * inv_Ms};
}

// the cell of a grid holding a position relative to its rectangle, clamped into the grid
template <typename Grid>
int cell_at(const Grid& g, const DBL3& p)
{
    auto axis = [](double x, double hc, size_t n) {
        const double f = x / hc;
        const double c = std::floor(f + std::min(std::fabs(f) * 1e-7, 1e-4));
        return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(n) - 1.0));
    };
    return axis(p.x, g.h.x, g.n.x) + static_cast<int>(g.n.x) * (axis(p.y, g.h.y, g.n.y) + static_cast<int>(g.n.y) * axis(p.z, g.h.z, g.n.z));
}

// the parameters of the spin formulas at one place
struct SpinParams {
    double Ms, P, De, betaD, SHA, iSHA, n;

    explicit SpinParams(const Mesh& mesh)
        : Ms(mesh.Ms.current_value), P(mesh.P.current_value), De(mesh.De.current_value), betaD(mesh.betaD.current_value),
          SHA(mesh.SHA.current_value), iSHA(mesh.iSHA.current_value), n(mesh.n_density.current_value)
    {}
    static SpinParams at_cell(const Mesh& mesh, int ecell)
    {
        SpinParams p(mesh);
        mesh.update_parameters_ecoarse(ecell, mesh.Ms, p.Ms, mesh.P, p.P, mesh.De, p.De, mesh.betaD, p.betaD, mesh.SHA, p.SHA,
                                       mesh.iSHA, p.iSHA, mesh.n_density, p.n);
        return p;
    }
    static SpinParams at_position(const Mesh& mesh, const DBL3& relpos)
    {
        SpinParams p(mesh);
        mesh.update_parameters_at_position(relpos, mesh.Ms, p.Ms, mesh.P, p.P, mesh.De, p.De, mesh.betaD, p.betaD, mesh.SHA, p.SHA,
                                           mesh.iSHA, p.iSHA, mesh.n_density, p.n);
        return p;
    }
};

// one place: an electric cell (primary forms) or a position with its stencil (secondary forms)
struct SpinSite {
    int e = 0;        // electric cell (holding the position)
    int j = -1;       // magnetic cell, -1 without M
    double sigma = 0.0;
    DBL3 M, Mdot, E;

    static SpinSite at_cell(const Mesh& mesh, const VEC_VC<DBL3>& dM_dt, int ecell)
    {
        SpinSite s;
        s.e = ecell;
        s.sigma = mesh.elC[ecell];
        if (mesh.E.linear_size() == mesh.elC.linear_size()) s.E = mesh.E[ecell];
        if (mesh.M.linear_size()) {
            s.j = GridCellOf(mesh.V.n, mesh.V.h, mesh.M.n, mesh.M.h)(ecell);
            s.M = mesh.M[s.j];
            if (dM_dt.linear_size() == mesh.M.linear_size()) s.Mdot = dM_dt[s.j];
        }
        return s;
    }
    static SpinSite at_position(const Mesh& mesh, const VEC_VC<DBL3>& dM_dt, const DBL3& relpos, const DBL3& stencil)
    {
        SpinSite s;
        s.e = cell_at(mesh.V, relpos);
        s.sigma = mesh.elC.weighted_average(relpos, stencil);
        if (mesh.E.linear_size() == mesh.elC.linear_size()) s.E = mesh.E.weighted_average(relpos, stencil);
        if (mesh.M.linear_size()) {
            s.j = cell_at(mesh.M, relpos);
            s.M = mesh.M.weighted_average(relpos, stencil);
            if (dM_dt.linear_size() == mesh.M.linear_size()) s.Mdot = dM_dt.weighted_average(relpos, stencil);
        }
        return s;
    }
};

}  // namespace transport_cell
