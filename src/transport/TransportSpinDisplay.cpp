// Transport: the display quantities of spin transport, computed on request into the module's
// buffers: the charge current density with its spin terms, one row of the spin current density
// and the bulk spin torque, and their averages.

#include <cmath>

#include "core/CellThreads.h"
#include "core/VEC_shapes.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "transport/Transport.h"
#include "transport/TransportCUDA.h"
#include "transport/TransportCell.h"
#include "transport/TransportSpinSite.h"

using namespace transport_cell;

namespace {

// the average of a display buffer over shapes, or over the cells of a rectangle (relative; null:
// all) whose value is not zero; (0, 0, 0) for an empty buffer
DBL3 display_average(VEC<DBL3>& buffer, const Rect& rel_rect, const std::vector<ShapeSpec>& shapes)
{
    if (!buffer.linear_size()) return DBL3();
    // Shapes take precedence: when any are given, the rectangle is not looked at.
    if (!shapes.empty()) return shape_getaverage(buffer, shapes);
    return buffer.average_nonempty(rel_rect);
}

}  // namespace

// Fills chargeCurrentDisplay cell by cell with the index of V, so the buffer must already have V's
// size. Nothing is resized or cleared here, and cells where V is empty keep whatever the buffer
// held.
void Transport::spin_charge_current()
{
    const Mesh& mesh = *pMesh;
    const VEC_VC<double>& V = mesh.V;
    const VEC_VC<double>& elC = mesh.elC;
    const VEC_VC<DBL3>& S = mesh.S;
    const VEC_VC<DBL3>& M = mesh.M;
    const int N = static_cast<int>(V.linear_size());
    // S is read with V's cell index below, so any size mismatch drops the terms built on S instead
    // of reading the wrong cell.
    const bool with_S = S.linear_size() == V.linear_size();

    const auto De_c = mesh.cell_parameter_ecoarse(mesh.De);
    if (spinSolverKind == SPINSOLVE_NORMALMETAL) {
        // The switch looks at the 0 K value once for the whole mesh; when it is off, each cell
        // reduces to the plain ohmic current -sigma grad V.
        const bool with_iSHA = nonzero(mesh.iSHA.value_at_0K) && with_S;
        const auto SHA_c = mesh.cell_parameter_ecoarse(mesh.SHA);
        const auto iSHA_c = mesh.cell_parameter_ecoarse(mesh.iSHA);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            if (!V.is_not_empty(idx)) continue;
            const double sigma = elC[idx];
            if (!with_iSHA) {
                chargeCurrentDisplay[idx] = V.grad_neu(idx) * -sigma;
                continue;
            }
            const double SHA = SHA_c(idx), iSHA = iSHA_c(idx), De = De_c(idx);
            const DBL3 b = S.curl_neu(idx) * inverse_spin_hall_factor(iSHA, De, sigma);
            // Here g already carries -sigma and is a current, unlike the g of spin_V_flux, which
            // is a bare gradient of V.
            const DBL3 g = V.grad_nneu(idx, b) * -sigma;
            // The field is read from mesh.E and not rebuilt from g, so E has to be up to date with
            // V before this runs.
            const DBL33 Z = spin_hall_bdiff(mesh.E[idx], SHA * div_or_zero(sigma * MUB_E, De));
            chargeCurrentDisplay[idx] = g + S.curl_nneu(idx, Z) * (E_MUB * De * iSHA);
        }
        return;
    }

    const double betaD0 = mesh.betaD.value_at_0K, cpump_eff = mesh.cpump_eff.value_at_0K, the_eff = mesh.the_eff.value_at_0K;
    // Every solver kind except the normal metal arrives here. Without M, all three switches below
    // are false and the result is the ohmic current alone.
    const bool magnetic = M.linear_size() != 0;
    const bool with_betaD = nonzero(betaD0) && magnetic && with_S;
    const bool with_topo = nonzero(the_eff) && magnetic;
    const bool with_pumping = nonzero(cpump_eff) && magnetic && dM_dt.linear_size() == M.linear_size();
    const auto Ms_c = mesh.cell_parameter_ecoarse(mesh.Ms);
    const auto P_c = mesh.cell_parameter_ecoarse(mesh.P);
    const auto betaD_c = mesh.cell_parameter_ecoarse(mesh.betaD);
    const auto n_c = mesh.cell_parameter_ecoarse(mesh.n_density);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!V.is_not_empty(idx)) continue;
        const double sigma = elC[idx];
        const DBL3 gV = V.grad_neu(idx);
        DBL3 Jc = gV * -sigma;
        if (with_betaD || with_topo || with_pumping) {
            const SpinSite s = SpinSite::at_cell(mesh, dM_dt, idx);
            const double inv_Ms = div_or_zero(1.0, Ms_c(idx)), P = P_c(idx);
            const DBL3 m = s.M * inv_Ms;
            if (with_betaD) {
                const DBL33 gS = S.grad_neu(idx);
                // Each row of grad S is projected on m, so only the spin component along the
                // magnetisation drives charge, giving one current component per direction of the
                // gradient.
                Jc += DBL3(gS.x * m, gS.y * m, gS.z * m) * (E_MUB * betaD_c(idx) * De_c(idx));
            }
            if (with_topo || with_pumping) {
                const InPlaneDerivatives<double> d = inplane_derivatives(M, s.j, inv_Ms);
                if (with_topo) {
                    // The added current is q f (gV.y, -gV.x), at right angles to the in-plane
                    // gradient. With q = f = 1 and gV = (1, 0, 0) it is (0, -1, 0), and with gV =
                    // (0, 1, 0) it is (1, 0, 0). The z component is untouched.
                    const double f = sigma * sigma * P * div_or_zero(HBAR_E, n_c(idx) * ECHARGE) * the_eff;
                    const double q = m * d.T();
                    Jc.x += q * gV.y * f;
                    Jc.y -= q * gV.x * f;
                }
                if (with_pumping) {
                    const double f = P * sigma * HBAR_2E * cpump_eff;
                    const DBL3 mdot = s.Mdot * inv_Ms;
                    // A triple product of m, its time derivative and its derivative along the
                    // current direction; it vanishes where the magnetisation is static or uniform
                    // along that direction.
                    Jc.x += f * (m * (mdot ^ d.dx));
                    Jc.y += f * (m * (mdot ^ d.dy));
                }
            }
        }
        chargeCurrentDisplay[idx] = Jc;
    }
}

// Shapes spinDisplay for a new request and tells whether it can be used. On failure the buffer is
// cleared, so callers hand back an empty buffer and its average comes out as zero.
bool Transport::PrepareSpinDisplay(DBL3 cellsize)
{
    const Mesh& mesh = *pMesh;
    if (pSMesh && pSMesh->IsSAEquation() && mesh.V.linear_size() && cellsize.x > 0 && cellsize.y > 0 && cellsize.z > 0) {
        const DBL3 size = mesh.meshRect.size();
        // A whole number of cells, at least one, is fitted to each side so that they fill the mesh
        // exactly. An extent of 10 with cellsize 3 gives round(3.33) = 3 cells of 3.33; an extent
        // of 1 with cellsize 5 rounds to 0 and is raised to one cell of 1.
        auto count = [](double extent, double hc) { return std::max(1.0, std::round(extent / hc)); };
        const DBL3 h(size.x / count(size.x, cellsize.x), size.y / count(size.y, cellsize.y), size.z / count(size.z, cellsize.z));
        if (spinDisplay.assign(h, mesh.meshRect, DBL3())) return true;
    }
    spinDisplay.clear();
    return false;
}

// Component 0, 1 or 2 picks the direction of flow; the value in each cell is the spin vector
// carried that way. The reference is to the shared spinDisplay, so the next spin current or torque
// request overwrites it.
VEC<DBL3>& Transport::GetSpinCurrent(int component)
{
    Mesh& mesh = *pMesh;
    if (!PrepareSpinDisplay(mesh.h_e)) return spinDisplay;
    // on the device: its spin current of its arrays, brought here
    if (twin()) {
        if (cu_obj<cuVEC<cuReal3>>* d = twin()->GetSpinCurrent(component)) (void)cuVEC<cuReal3>::copy_to_cpu(d->dev(), spinDisplay);
        return spinDisplay;
    }
    const VEC_VC<double>& elC = mesh.elC;
    const VEC_VC<DBL3>& S = mesh.S;
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& E = mesh.E;
    const int N = static_cast<int>(S.linear_size());
    // One index runs over S, elC, E and spinDisplay, so all four sizes must agree. If not, or if
    // the component is out of range, the buffer is returned as prepared.
    if (spinSolverKind == SPINSOLVE_NONE || spinDisplay.linear_size() != S.linear_size() || elC.linear_size() != S.linear_size() ||
        E.linear_size() != S.linear_size() || component < 0 || component > 2)
        return spinDisplay;
    // Both selectors treat anything but 0 and 1 as z, which is why the component is checked before
    // this point.
    auto row = [component](const DBL33& g) { return component == 0 ? g.x : component == 1 ? g.y : g.z; };
    auto axis = [component](const DBL3& v) { return component == 0 ? v.x : component == 1 ? v.y : v.z; };

    // A ferromagnet without M enters neither branch, and the buffer is returned as prepared.
    if (spinSolverKind == SPINSOLVE_FERROMAGNET && M.linear_size()) {
        const double cpump_eff = mesh.cpump_eff.value_at_0K, the_eff = mesh.the_eff.value_at_0K;
        // The topological and pumping terms rest on in-plane derivatives of M, so they contribute
        // only to flow along x and y.
        const bool in_plane = component != 2;
        const bool with_topo = in_plane && nonzero(the_eff);
        const bool with_pumping = in_plane && nonzero(cpump_eff) && dM_dt.linear_size() == M.linear_size();
        const auto Ms_c = mesh.cell_parameter_ecoarse(mesh.Ms);
        const auto P_c = mesh.cell_parameter_ecoarse(mesh.P);
        const auto De_c = mesh.cell_parameter_ecoarse(mesh.De);
        const auto n_c = mesh.cell_parameter_ecoarse(mesh.n_density);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            if (!S.is_not_empty(idx)) continue;
            const SpinSite s = SpinSite::at_cell(mesh, dM_dt, idx);
            const double sigma = s.sigma, Ms = Ms_c(idx);
            // This helper takes M as stored together with Ms, while the terms below need the
            // derivatives and dM/dt already divided by Ms.
            DBL3 J = spin_current_ferromagnet(s.M, axis(s.E), row(S.grad_neu(idx)), P_c(idx), sigma, Ms, De_c(idx));
            if (with_topo || with_pumping) {
                const double inv_Ms = div_or_zero(1.0, Ms);
                const InPlaneDerivatives<double> d = inplane_derivatives(M, s.j, inv_Ms);
                if (with_topo) {
                    const double f = sigma * sigma * MUB_HBAR_E2 * div_or_zero(1.0, n_c(idx) * ECHARGE) * the_eff;
                    const DBL3 w = d.T();
                    // The else branch means y only, because with_topo is false for component 2.
                    // Flow along x takes -E.y and flow along y takes +E.x.
                    if (component == 0) J -= w * (s.E.y * f);
                    else J += w * (s.E.x * f);
                }
                if (with_pumping) {
                    const double f = sigma * MUB_HBAR_2E2 * cpump_eff;
                    const DBL3 mdot = s.Mdot * inv_Ms;
                    J += (mdot ^ (component == 0 ? d.dx : d.dy)) * f;
                }
            }
            spinDisplay[idx] = J;
        }
    }
    else if (spinSolverKind != SPINSOLVE_FERROMAGNET) {
        const DBL3 unit = component == 0 ? DBL3(1, 0, 0) : component == 1 ? DBL3(0, 1, 0) : DBL3(0, 0, 1);
        const auto De_c = mesh.cell_parameter_ecoarse(mesh.De);
        const auto SHA_c = mesh.cell_parameter_ecoarse(mesh.SHA);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            if (!S.is_not_empty(idx)) continue;
            const double De = De_c(idx), SHA = SHA_c(idx), sigma = elC[idx];
            // The gradient of S is taken with the spin Hall boundary differential, the same
            // expression that spin_charge_current passes to the curl of S.
            const DBL33 gS = S.grad_nneu(idx, spin_hall_bdiff(E[idx], SHA * div_or_zero(sigma * MUB_E, De)));
            // The cross product sets the spin direction of the spin Hall part: for component 0, E
            // = (0, 0, 1) gives E ^ unit = (0, 1, 0), a spin along y.
            spinDisplay[idx] = spin_current_metal(row(gS), E[idx] ^ unit, SHA, sigma, De);
        }
    }
    return spinDisplay;
}

// Unlike the spin current, the torque lives on the magnetic cellsize h, so this call reshapes the
// shared buffer. Solver kinds other than the ferromagnet get it back as prepared.
VEC<DBL3>& Transport::GetSpinTorque()
{
    const Mesh& mesh = *pMesh;
    if (!PrepareSpinDisplay(mesh.h)) return spinDisplay;
    // on the device: its torque of its M and S, brought here
    if (twin()) {
        if (cu_obj<cuVEC<cuReal3>>* d = twin()->GetSpinTorque()) (void)cuVEC<cuReal3>::copy_to_cpu(d->dev(), spinDisplay);
        return spinDisplay;
    }
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& S = mesh.S;
    if (spinSolverKind != SPINSOLVE_FERROMAGNET || !M.linear_size() || spinDisplay.linear_size() != M.linear_size() || !S.linear_size())
        return spinDisplay;
    const int N = static_cast<int>(M.linear_size());
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    const auto De_c = mesh.cell_parameter_mcoarse(mesh.De);
    const auto ts_c = mesh.cell_parameter_mcoarse(mesh.ts_eff);
    const auto lJ_c = mesh.cell_parameter_mcoarse(mesh.l_ex);
    const auto lphi_c = mesh.cell_parameter_mcoarse(mesh.l_ph);
    const DBL3 h = M.h;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int j = 0; j < N; j++) {
        if (!M.is_not_empty(j)) continue;
        // S is on the electric grid, whose cells may differ from the magnetic ones, so it is
        // averaged over a box of one magnetic cell around the centre of cell j instead of being
        // indexed with j.
        const DBL3 Sv = S.weighted_average(M.cellidx_to_position(j), h);
        spinDisplay[j] = spin_torque(Sv, M[j], ts_c(j), De_c(j), Ms_c(j), inv_length2(lJ_c(j)), inv_length2(lphi_c(j)));
    }
    return spinDisplay;
}

DBL3 Transport::GetAverageSpinCurrent(int component, Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    // on the device: computed and averaged there, over the rectangle
    if (twin()) {
        // This path does not go through PrepareSpinDisplay, so the host's spinDisplay is not
        // refreshed by it.
        cu_obj<cuVEC<cuReal3>>* d = twin()->GetSpinCurrent(component);
        if (!d) return DBL3();
        const cuReal3 average = cuVEC<cuReal3>::average_nonempty(d->dev(), cuRect(rel_rect));
        return DBL3(average.x, average.y, average.z);
    }
    return display_average(GetSpinCurrent(component), rel_rect, shapes);
}

DBL3 Transport::GetAverageSpinTorque(Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    // The torque is recomputed on every call; with a device twin it is first copied to the host
    // and averaged here.
    return display_average(GetSpinTorque(), rel_rect, shapes);
}

DBL3 Transport::GetAverageInterfacialSpinTorque(Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    // Nothing is computed here: the average is of what spinDisplay holds now.
    // CalculateDisplaySAInterfaceTorque must have added the contacts beforehand, into a buffer of
    // M's size, with no GetSpinCurrent or GetSpinTorque in between, since both refill the same
    // buffer.
    return display_average(spinDisplay, rel_rect, shapes);
}
