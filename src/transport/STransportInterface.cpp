// STransport: the interface functions of a contact between a normal metal and a ferromagnet joined
// through interface conductances. Values on the primary side are extrapolated to the interface
// from the boundary cell and the next one inwards (1.5 X1 - 0.5 X2), on the secondary side from
// the stencil averages at the first two secondary positions.

#include "meshes/Mesh.h"
#include "transport/STransport.h"
#include "transport/SpinInterfaceFormulas.h"
#include "transport/Transport.h"
#include "transport/TransportCell.h"
#include "transport/TransportSpinSite.h"

using namespace transport_cell;

namespace {

// Only the sign test on the shift uses this. A component of -1e-13 counts as zero, one of -1e-9 as
// pointing down.
constexpr double interface_eps = 9.999999960041972e-13;

// what the interface formulas read at one boundary cell
struct InterfaceValues {
    DBL2 Gi, Gmix;
    // Stays zero when the magnetic side holds no M, which switches the pumped current off in the
    // normal-metal term.
    double pump_eff = 0.0;
    DBL3 m, mdot;
};

// Gathers the inputs for one boundary cell. c1 and c2 index the primary's V grid, while p1 and p1
// + d are positions in the secondary's own rectangle, so the primary is read by cell and the
// secondary by position.
InterfaceValues interface_values(int c1, int c2, const DBL3& p1, const DBL3& d, const DBL3& stencil, const Transport& sec,
                                 const Transport& pri)
{
    InterfaceValues v;
    // the top mesh gives the conductances: the secondary unless the shift points down an axis
    const bool secondary_on_top = d.x > -interface_eps && d.y > -interface_eps && d.z > -interface_eps;
    // d leads from the interface into the secondary, so no negative component means the secondary
    // lies above. UsesInterfaceConductances makes the same choice from cell_shift, which leads
    // into the primary and has the opposite sign: cell_shift (0, 0, -1) goes with d (0, 0, 2e-9).
    // Both tests must pick the same mesh, or the conductances come from a mesh that was not
    // checked for them.
    if (secondary_on_top) {
        const Mesh& m = *sec.pMesh;
        v.Gi = m.Gi.current_value;
        v.Gmix = m.Gmix.current_value;
        m.update_parameters_at_position(p1, m.Gi, v.Gi, m.Gmix, v.Gmix);
    }
    else {
        const Mesh& m = *pri.pMesh;
        v.Gi = m.Gi.current_value;
        v.Gmix = m.Gmix.current_value;
        m.update_parameters_ecoarse(c1, m.Gi, v.Gi, m.Gmix, v.Gmix);
    }

    // The magnet may be on either side; m and its rate come from it whichever mesh gave the
    // conductances. The contact steps call this only for a normal metal paired with a ferromagnet,
    // so a primary that is no ferromagnet means the secondary is one.
    if (pri.spinSolverKind == SPINSOLVE_FERROMAGNET) {
        Mesh& mesh = *pri.pMesh;
        if (!mesh.M.linear_size()) return v;
        double Ms = mesh.Ms.current_value;
        v.pump_eff = mesh.pump_eff.current_value;
        mesh.update_parameters_ecoarse(c1, mesh.Ms, Ms, mesh.pump_eff, v.pump_eff);
        // M has its own grid, so the V cells are mapped to magnetic cells first. With 1 nm
        // electric and 4 nm magnetic cells, c1 and c2 can fall in one magnetic cell, and 1.5 - 0.5
        // then leaves just that cell's M.
        const GridCellOf mc(mesh.V.n, mesh.V.h, mesh.M.n, mesh.M.h);
        const int j1 = mc(c1), j2 = mc(c2);
        const double inv_Ms = div_or_zero(1.0, Ms);
        // Not normalised again: neighbours along x and y, both of length Ms, give (1.5, -0.5, 0),
        // of length 1.58.
        v.m = (mesh.M[j1] * 1.5 - mesh.M[j2] * 0.5) * inv_Ms;
        v.mdot = (mesh.dMdt(j1) * 1.5 - mesh.dMdt(j2) * 0.5) * inv_Ms;
    }
    else {
        Mesh& mesh = *sec.pMesh;
        if (!mesh.M.linear_size()) return v;
        double Ms = mesh.Ms.current_value;
        v.pump_eff = mesh.pump_eff.current_value;
        mesh.update_parameters_at_position(p1, mesh.Ms, Ms, mesh.pump_eff, v.pump_eff);
        const double inv_Ms = div_or_zero(1.0, Ms);
        v.m = (mesh.M.weighted_average(p1, stencil) * 1.5 - mesh.M.weighted_average(p1 + d, stencil) * 0.5) * inv_Ms;
        // Unlike M, the rate is not averaged over the stencil but read at the single magnetic
        // cells found at the two positions.
        v.mdot = (mesh.dMdt(cell_at(mesh.M, p1)) * 1.5 - mesh.dMdt(cell_at(mesh.M, p1 + d)) * 0.5) * inv_Ms;
    }
    return v;
}

// the jump of the potential across the interface, primary minus secondary
double potential_jump(int c1, int c2, const DBL3& p1, const DBL3& d, const DBL3& stencil, const Transport& sec, const Transport& pri)
{
    const VEC_VC<double>& Vp = pri.pMesh->V;
    const VEC_VC<double>& Vs = sec.pMesh->V;
    // The centre of c1 is half a cell from the interface, so a linear run through both cells is
    // continued by that half: values 2 at c1 and 4 at c2 give 1.
    const double V_pri = 1.5 * Vp[c1] - 0.5 * Vp[c2];
    const double V_sec = 1.5 * Vs.weighted_average(p1, stencil) - 0.5 * Vs.weighted_average(p1 + d, stencil);
    return V_pri - V_sec;
}

}  // namespace

double STransport::A_func_V(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const
{
    const InterfaceValues v = interface_values(c1, c2, p1, d, stencil, sec, pri);
    const Mesh& mp = *pri.pMesh;
    const Mesh& ms = *sec.pMesh;
    // S is indexed below, so both meshes need one; without it there is no spin term in the
    // potential's flux.
    if (!mp.S.linear_size() || !ms.S.linear_size()) return 0.0;
    double De_p = mp.De.current_value, De_s = ms.De.current_value;
    mp.update_parameters_ecoarse(c1, mp.De, De_p);
    ms.update_parameters_at_position(p1, ms.De, De_s);
    const DBL3 S_p = mp.S[c1] * 1.5 - mp.S[c2] * 0.5;
    const double elC_p = 1.5 * mp.elC[c1] - 0.5 * mp.elC[c2];
    const DBL3 S_s = ms.S.weighted_average(p1, stencil) * 1.5 - ms.S.weighted_average(p1 + d, stencil) * 0.5;
    const double elC_s = 1.5 * ms.elC.weighted_average(p1, stencil) - 0.5 * ms.elC.weighted_average(p1 + d, stencil);
    // The jump is taken primary minus secondary, like that of the potential; the formulas count on
    // one sign convention for both.
    const DBL3 dmu = S_p * div_or_zero(De_p, elC_p) - S_s * div_or_zero(De_s, elC_s);
    return spin_interface::V_flux_source(v.Gi, v.m, dmu);
}

double STransport::B_func_V(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const
{
    return spin_interface::V_conductance(interface_values(c1, c2, p1, d, stencil, sec, pri).Gi);
}

// The contact step calls this and the ferromagnet version with the same arguments for each cell,
// then assigns the results to primary and secondary by which one is the magnet.
DBL3 STransport::A_func_S_NormalMetal(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const
{
    const InterfaceValues v = interface_values(c1, c2, p1, d, stencil, sec, pri);
    return spin_interface::S_term_normalmetal(v.Gi, v.Gmix, v.m, v.mdot, potential_jump(c1, c2, p1, d, stencil, sec, pri), v.pump_eff);
}

DBL3 STransport::A_func_S_Ferromagnet(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const
{
    const InterfaceValues v = interface_values(c1, c2, p1, d, stencil, sec, pri);
    return spin_interface::S_term_ferromagnet(v.Gi, v.m, potential_jump(c1, c2, p1, d, stencil, sec, pri));
}

// Along m this equals the ferromagnet's map; the part of a vector across m is also absorbed and
// rotated, through the two components of Gmix.
DBL33 STransport::B_func_S_NormalMetal(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const
{
    const InterfaceValues v = interface_values(c1, c2, p1, d, stencil, sec, pri);
    return spin_interface::S_conductance_normalmetal(v.Gi, v.Gmix, v.m);
}

// Built from m alone, so a jump at right angles to m drives no current into the magnet through
// this map.
DBL33 STransport::B_func_S_Ferromagnet(int c1, int c2, DBL3 p1, DBL3 d, DBL3 stencil, const Transport& sec, const Transport& pri) const
{
    const InterfaceValues v = interface_values(c1, c2, p1, d, stencil, sec, pri);
    return spin_interface::S_conductance_ferromagnet(v.Gi, v.m);
}
