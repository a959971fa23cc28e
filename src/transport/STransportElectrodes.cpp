// STransport: where a current can go. The electrodes' face cells (the cells that hold their
// potentials, one decision for the solver and the readers, on the CPU and the device) lie on the
// conducting bodies of the meshes; a current passes through the electrodes only along a body that
// holds two of them at different potentials (or, in the spin solve, between two electrodes of one
// body where charge or spin pumping drives it). Where none does, the readers say so at any
// tolerance the solve stopped at, and the solution is known without passes.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshOwner.h"
#include "text/ValueToText.h"
#include "transport/STransport.h"
#include "transport/STransportCUDA.h"
#include "transport/Transport.h"
#include "transport/TransportCUDA.h"
#include "transport/TransportCell.h"

namespace stransport_electrodes {

// A source of the spin solve that drives V and S from dm/dt, with no current through the
// electrodes: charge pumping in a ferromagnet, and spin pumping at its interfaces
bool pumps(const Transport& t)
{
    if (t.spinSolverKind != SPINSOLVE_FERROMAGNET) return false;
    const Mesh& m = *t.pMesh;
    return transport_cell::nonzero(m.cpump_eff.value_at_0K) || transport_cell::nonzero(m.cpump_eff.current_value) ||
           transport_cell::nonzero(m.pump_eff.value_at_0K) || transport_cell::nonzero(m.pump_eff.current_value);
}

}  // namespace stransport_electrodes

const STransport::ElectrodeBodies& STransport::find_electrode_bodies() const
{
    ElectrodeBodies& eb = electrode_bodies;
    std::vector<char> conducting;
    std::vector<std::size_t> cells;
    for (const Transport* t : meshTransports) {
        conducting.push_back(transport_cell::nonzero(t->pMesh->elecCond.current_value) ? 1 : 0);
        cells.push_back(t->pMesh->V.linear_size());
    }
    if (eb.made_for == configuration_count && eb.conducting == conducting && eb.cells == cells &&
        eb.of_electrode.size() == static_cast<std::size_t>(electrode_rects.size()))
        return eb;

    std::vector<const VEC_VC<double>*> grids(meshPotentials.begin(), meshPotentials.end());
    eb.bodies.build(grids, conducting);
    eb.of_electrode.assign(electrode_rects.size(), {});
    for (int e = 0; e < electrode_rects.size(); e++) {
        const std::vector<Rect> later = later_electrodes(e);
        std::vector<int>& on = eb.of_electrode[e];
        for (std::size_t m = 0; m < meshTransports.size(); m++) {
            const VEC_VC<double>& V = meshTransports[m]->pMesh->V;
            if (V.ngbrFlags2.size() != V.linear_size() || V.ngbrFlags.size() != V.linear_size()) continue;
            for (const transport_cell::ElectrodeFace& f : meshTransports[m]->ElectrodeFaces(electrode_rects[e], later))
                for (int c = 0; c < f.faces(); c++) {
                    const int cell = f.cell(c);
                    if (!f.holds_potential(V.ngbrFlags[cell], V.ngbrFlags2[cell])) continue;
                    const int b = eb.bodies.body(m, cell);
                    if (b >= 0 && std::find(on.begin(), on.end(), b) == on.end()) on.push_back(b);
                }
        }
    }
    eb.conducting = std::move(conducting);
    eb.cells = std::move(cells);
    eb.made_for = configuration_count;
    eb.builds++;
    return eb;
}

const std::vector<double>& STransport::held_potentials() const
{
    return potentials_pending && applied_potentials.size() == electrode_potentials.size() ? applied_potentials : electrode_potentials;
}

STransport::CurrentPaths STransport::current_paths() const
{
    CurrentPaths paths;
    const ElectrodeBodies& eb = find_electrode_bodies();
    const std::vector<double>& held = held_potentials();
    if (held.size() != eb.of_electrode.size()) {
        // (no decision: the solve and the measurement as they are)
        paths.drives = paths.flows = true;
        paths.uniform = false;
        return paths;
    }
    const int nb = eb.bodies.count();
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> body_potential(nb, none);
    std::vector<int> electrodes_on(nb, 0);
    std::vector<char> two_potentials(nb, 0);
    for (std::size_t e = 0; e < held.size(); e++) {
        bool on_conductor = false;
        for (const int b : eb.of_electrode[e]) {
            on_conductor = on_conductor || eb.bodies.conducts(b);
            electrodes_on[b]++;
            if (std::isnan(body_potential[b])) body_potential[b] = held[e];
            else if (body_potential[b] != held[e]) two_potentials[b] = 1;
        }
        if (on_conductor) paths.holding++;
        else if (paths.first_holding_none < 0) paths.first_holding_none = static_cast<int>(e);
    }
    bool pumping = false;
    if (pSMesh && pSMesh->IsSAEquation())
        for (const Transport* t : meshTransports) pumping = pumping || stransport_electrodes::pumps(*t);
    bool pumped_between = false;
    for (int b = 0; b < nb; b++) {
        if (two_potentials[b]) paths.uniform = false;
        if (!eb.bodies.conducts(b)) continue;
        paths.drives = paths.drives || two_potentials[b];
        pumped_between = pumped_between || (pumping && electrodes_on[b] >= 2);
    }
    paths.flows = paths.drives || pumped_between;
    // (pumped currents circle inside a body with one electrode or none, and pumped spin
    // accumulations diffuse: the potential is not one value, nor is S none)
    if (pumping) paths.uniform = false;
    return paths;
}

std::string STransport::no_drive_reason(const CurrentPaths& paths) const
{
    std::string detail;
    if (paths.holding == 0) detail = electrode_rects.size() ? "no electrode holds its potential on a conductor" : "there are no electrodes";
    else if (paths.first_holding_none >= 0)
        detail = "electrode " + std::to_string(paths.first_holding_none) + " holds its potential on no conductor" +
                 (paths.holding == 1 ? "; only one electrode holds one" : "");
    else if (paths.holding == 1) detail = "one electrode alone holds its potential on a conductor";
    else detail = "the electrodes on each conductor are at one potential";
    return "no current flows between the electrodes at any tolerance: no conductor joins two electrodes at different potentials (" +
           detail + ")";
}

bool STransport::settle_without_current()
{
    if (meshTransports.empty()) return false;
    const CurrentPaths paths = current_paths();
    if (paths.flows || !paths.uniform) return false;
    const ElectrodeBodies& eb = find_electrode_bodies();
    const std::vector<double>& held = held_potentials();
    const bool spin = pSMesh && pSMesh->IsSAEquation();
    charge_iterations = 0;
    spin_iterations = 0;
    if (settled.builds == eb.builds && settled.spin == spin && settled.potentials == held) return true;

    // each body's potential: that of its electrodes, or (none there) the mean of what it holds
    const int nb = eb.bodies.count();
    std::vector<double> value(nb, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t e = 0; e < held.size(); e++)
        for (const int b : eb.of_electrode[e]) value[b] = held[e];
    // (the device holds the live values: brought here, set, given back)
    for (Transport* t : meshTransports)
        if (TransportCUDA* g = t->twin()) g->pull_arrays(false);
    std::vector<double> sum(nb, 0.0);
    std::vector<std::size_t> count(nb, 0);
    for (std::size_t m = 0; m < meshTransports.size(); m++) {
        const VEC_VC<double>& V = meshTransports[m]->pMesh->V;
        for (std::size_t idx = 0; idx < V.linear_size(); idx++) {
            const int b = eb.bodies.body(m, static_cast<int>(idx));
            if (b < 0 || !std::isnan(value[b])) continue;
            sum[b] += V[idx];
            count[b]++;
        }
    }
    for (int b = 0; b < nb; b++)
        if (std::isnan(value[b])) value[b] = count[b] ? sum[b] / static_cast<double>(count[b]) : 0.0;

    for (std::size_t m = 0; m < meshTransports.size(); m++) {
        Transport& t = *meshTransports[m];
        Mesh& mesh = *t.pMesh;
        VEC_VC<double>& V = mesh.V;
        for (std::size_t idx = 0; idx < V.linear_size(); idx++) {
            const int b = eb.bodies.body(m, static_cast<int>(idx));
            if (b >= 0) V[idx] = value[b];
        }
        if (mesh.S.linear_size()) mesh.S.set(DBL3());
        if (TransportCUDA* g = t.twin()) {
            MeshCUDA& gm = *g->pMeshCUDA;
            if (!gm.V.is_null() && device_cells(gm.V) == V.linear_size())
                (void)cuVEC<float>::copy_from_vector(cuVEC_VC<float>::base(gm.V.dev()), V.quantity);
            if (!gm.S.is_null() && device_cells(gm.S))
                cuVEC<cuReal3>::set(cuVEC_VC<cuReal3>::base(gm.S.dev()), device_cells(gm.S), cuReal3(0.0f, 0.0f, 0.0f));
        }
        t.CalculateElectricField();
    }
    if (twin()) twin()->report_error(0.0);
    else energy = 0.0;
    settled.builds = eb.builds;
    settled.spin = spin;
    settled.potentials = held;
    return true;
}
