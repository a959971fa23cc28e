// STransport: the coupled solve of the potential and the spin accumulation of every mesh with a
// Transport module, while a spin-accumulation equation is chosen, and its contact steps.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/CellThreads.h"

#include "meshes/Mesh.h"
#include "transport/STransport.h"
#include "transport/Transport.h"
#include "transport/STransportCUDA.h"
#include "transport/TransportCUDA.h"
#include "transport/SpinInterfaceFormulas.h"

namespace {

// the error of one iteration over all meshes: the largest change relative to the largest value
double relative_error(double maxChange, double maxValue) { return maxValue > 0.0 ? maxChange / maxValue : maxChange; }

// the callbacks of one side of a contact, bound to its Transport module
struct SpinVSide {
    const Transport& t;
    double a_func_sec(DBL3 p, DBL3 d, DBL3 st) const { return t.CMBND_SpinV_FluxSource_Sec(p, d, st); }
    double a_func_pri(int c1, int c2, DBL3 d) const { return t.CMBND_SpinV_FluxSource_Pri(c1, c2, d); }
    double b_func_sec(DBL3 p, DBL3 d, DBL3 st) const { return t.CMBND_SpinV_Coefficient_Sec(p, d, st); }
    double b_func_pri(int c1, int c2) const { return t.CMBND_SpinV_Coefficient_Pri(c1, c2); }
    double diff2_sec(DBL3 p, DBL3 st, DBL3 d) const { return t.CMBND_SpinV_SecondDerivative_Sec(p, st, d); }
    double diff2_pri(int c1, DBL3 d) const { return t.CMBND_SpinV_SecondDerivative_Pri(c1, d); }
    DBL3 bdiff(int cell) const { return cell >= 0 ? t.bdiff_V(cell) : DBL3(); }
};

// a contact without interface conductances: the continuous step
struct NoInterfaceV {
    double A_func(int, int, DBL3, DBL3, DBL3) const { return 0.0; }
    double B_func(int, int, DBL3, DBL3, DBL3) const { return 0.0; }
};

// the interface functions of the potential
struct InterfaceV {
    const STransport& st;
    const Transport &sec, &pri;
    double A_func(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const { return st.A_func_V(c1, c2, p, d, s, sec, pri); }
    double B_func(int c1, int c2, DBL3 p, DBL3 d, DBL3 s) const { return st.B_func_V(c1, c2, p, d, s, sec, pri); }
};

}  // namespace

bool STransport::SpinContactsAsFaces() const
{
    // Nothing drives S (no polarisation, charge pumping or topological term in a ferromagnet, no
    // spin Hall angle elsewhere, no contact with interface conductances): S is none, and with it
    // every spin term of the potential (spin diffusion, the inverse spin Hall effect), so V is
    // the charge potential, solved by the contact faces as in the charge solve.
    using transport_cell::nonzero;
    for (const Transport* t : meshTransports) {
        const Mesh& m = *t->pMesh;
        if (t->spinSolverKind == SPINSOLVE_NONE) continue;
        if (t->spinSolverKind == SPINSOLVE_FERROMAGNET) {
            if (nonzero(m.P.value_at_0K) || nonzero(m.cpump_eff.value_at_0K) || nonzero(m.the_eff.value_at_0K)) return false;
        }
        else if (t->spinSolverKind != SPINSOLVE_NORMALMETAL || nonzero(m.SHA.value_at_0K))
            return false;
    }
    for (const auto& list : contactLists)
        for (const CMBNDInfo& c : list)
            if (UsesInterfaceConductances(c)) return false;
    return true;
}

bool STransport::UsesInterfaceConductances(const CMBNDInfo& contact) const
{
    const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
    if (sec >= meshTransports.size() || pri >= meshTransports.size()) return false;
    const int kp = meshTransports[pri]->spinSolverKind, ks = meshTransports[sec]->spinSolverKind;
    const bool pair = (kp == SPINSOLVE_NORMALMETAL && ks == SPINSOLVE_FERROMAGNET) || (kp == SPINSOLVE_FERROMAGNET && ks == SPINSOLVE_NORMALMETAL);
    if (!pair) return false;
    const INT3 cs = contact.cell_shift;
    const bool secondary_on_top = cs.x < 0 || cs.y < 0 || cs.z < 0;
    return meshTransports[secondary_on_top ? sec : pri]->pMesh->SpinMixingEnabled();
}

void STransport::set_cmbnd_spintransport_V()
{
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const int sec = static_cast<int>(contact.mesh_idx.x), pri = static_cast<int>(contact.mesh_idx.y);
            const Transport &ts = *meshTransports[sec], &tp = *meshTransports[pri];
            if (UsesInterfaceConductances(contact))
                meshPotentials[pri]->set_cmbnd_continuousflux(*meshPotentials[sec], contact, SpinVSide{ts}, SpinVSide{tp},
                                                              InterfaceV{*this, ts, tp});
            else meshPotentials[pri]->set_cmbnd_continuousflux(*meshPotentials[sec], contact, SpinVSide{ts}, SpinVSide{tp}, NoInterfaceV{});
        }
}

namespace {

// The boundary cells of the primary's S at one contact, with the geometry of the continuity step:
// c1, the next cell inward c2, the first secondary position (relative to the secondary's
// rectangle) and the stencil the secondary values are averaged over. step(c1, c2, p1, stencil)
// gives the new S of c1; a step may read the boundary cells beside c1, so the new values of the
// whole box are found first, then written.
template <typename Step>
void for_each_spin_contact_cell(VEC_VC<DBL3>& S, const VEC_VC<DBL3>& S_sec, const CMBNDInfo& contact, Step&& step)
{
    const DBL3 hp = contact.hshift_primary, hs = contact.hshift_secondary;
    const Box& box = contact.cells_box;
    const INT3 bsize = box.size();
    if (bsize.x <= 0 || bsize.y <= 0 || bsize.z <= 0) return;
    const int bx = bsize.x, by = bsize.y, bz = bsize.z;
    const int nx = static_cast<int>(S.n.x), ny = static_cast<int>(S.n.y), nz = static_cast<int>(S.n.z);
    const DBL3 h = S.h;
    const DBL3 stencil(h.x - std::fabs(hp.x) + std::fabs(hs.x), h.y - std::fabs(hp.y) + std::fabs(hs.y), h.z - std::fabs(hp.z) + std::fabs(hs.z));
    const DBL3 offset = (S.rect.s - S_sec.rect.s) + (hp + hs) * 0.5;
    const INT3 cs = contact.cell_shift;
    const int count = bx * by * bz;
    thread_local std::vector<DBL3> fresh;
    thread_local std::vector<int> cells;
    if (fresh.size() < static_cast<size_t>(count)) {
        fresh.resize(count);
        cells.resize(count);
    }
    DBL3* const fresh_v = fresh.data();
    int* const cells_v = cells.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
    for (int t = 0; t < count; t++) {
        cells_v[t] = -1;
        const int i = box.s.x + t % bx, j = box.s.y + (t / bx) % by, k = box.s.z + t / (bx * by);
        if (i < 0 || i >= nx || j < 0 || j >= ny || k < 0 || k >= nz) continue;
        const int cell = i + nx * (j + ny * k);
        if (!S.is_not_empty(cell) || !S.is_cmbnd(cell)) continue;
        const int i2 = i + cs.x, j2 = j + cs.y, k2 = k + cs.z;
        if (i2 < 0 || i2 >= nx || j2 < 0 || j2 >= ny || k2 < 0 || k2 >= nz) continue;
        if (step(cell, i2 + nx * (j2 + ny * k2), DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z) + offset, stencil, fresh_v[t]))
            cells_v[t] = cell;
    }
    // (one layer of cells: no second parallel loop)
    for (int t = 0; t < count; t++)
        if (cells_v[t] >= 0) S[cells_v[t]] = fresh_v[t];
}

}  // namespace

// The spin accumulation at the contacts: the continuity of S and of its flux, or with interface
// conductances their interface maps. The boundary cell's own del^2 S (for a ferromagnet with its
// precession about m) is taken at the new value, the cell's 3x3 equation solved.
void STransport::set_cmbnd_spintransport_S()
{
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const int sec = static_cast<int>(contact.mesh_idx.x), pri = static_cast<int>(contact.mesh_idx.y);
            const Transport &ts = *meshTransports[sec], &tp = *meshTransports[pri];
            if (ts.spinSolverKind == SPINSOLVE_NONE || tp.spinSolverKind == SPINSOLVE_NONE) continue;
            VEC_VC<DBL3>& S = *meshSpinAccumulations[pri];
            const VEC_VC<DBL3>& S_sec = *meshSpinAccumulations[sec];
            if (!S.linear_size() || !S_sec.linear_size()) continue;
            const DBL3 hshift_s = contact.hshift_secondary;
            const double hp = contact.hshift_primary.norm(), hs = hshift_s.norm(), h = std::max(hp, hs);

            if (UsesInterfaceConductances(contact)) {
                const bool primary_is_magnet = tp.spinSolverKind == SPINSOLVE_FERROMAGNET;
                for_each_spin_contact_cell(S, S_sec, contact, [&](int cell, int cell2, const DBL3& relpos, const DBL3& stencil, DBL3& fresh) {
                    spin_interface::DiscontinuousContact<double> c;
                    c.S2 = S[cell2];
                    c.U2 = S_sec.weighted_average(relpos + hshift_s, stencil);
                    c.A_s = ts.CMBND_SpinS_FluxSource_Sec(relpos, hshift_s, stencil);
                    c.A_p = tp.CMBND_SpinS_FluxSource_Pri(cell, cell2, hshift_s);
                    c.cs = ts.CMBND_SpinS_Coefficient_Sec(relpos, hshift_s, stencil) * contact.ratio_secondary;
                    c.cp = tp.CMBND_SpinS_Coefficient_Pri(cell, cell2) * contact.ratio_primary;
                    c.D_s = ts.CMBND_SpinS_SecondDerivative_Sec(relpos, stencil, hshift_s);
                    const DBL3 j_fm = A_func_S_Ferromagnet(cell, cell2, relpos, hshift_s, stencil, ts, tp);
                    const DBL3 j_nm = A_func_S_NormalMetal(cell, cell2, relpos, hshift_s, stencil, ts, tp);
                    const DBL33 G_fm = B_func_S_Ferromagnet(cell, cell2, relpos, hshift_s, stencil, ts, tp);
                    const DBL33 G_nm = B_func_S_NormalMetal(cell, cell2, relpos, hshift_s, stencil, ts, tp);
                    c.j_p = primary_is_magnet ? j_fm : j_nm;
                    c.j_s = primary_is_magnet ? j_nm : j_fm;
                    c.G_p = primary_is_magnet ? G_fm : G_nm;
                    c.G_s = primary_is_magnet ? G_nm : G_fm;
                    c.as1 = ts.SpinPotentialFactor_Sec(relpos, stencil);
                    c.as2 = ts.SpinPotentialFactor_Sec(relpos + hshift_s, stencil);
                    c.ap1 = tp.SpinPotentialFactor_Pri(cell);
                    c.ap2 = tp.SpinPotentialFactor_Pri(cell2);
                    c.hs = hs;
                    c.hp = hp;
                    c.h = h;
                    fresh = spin_interface::discontinuous_contact_S(c, tp.SpinCellEquationAt(cell), 9.999999960041972e-13);
                    return true;
                });
                continue;
            }

            // the boundary cells of both meshes as cells of one grid, with what they pass on along
            // the contact plane
            const int normal = vc_cmbnd_normal_axis(hshift_s);
            for_each_spin_contact_cell(S, S_sec, contact, [&](int cell, int cell2, const DBL3& relpos, const DBL3& stencil, DBL3& fresh) {
                const DBL3 S2 = S[cell2];
                const DBL3 U2 = S_sec.weighted_average(relpos + hshift_s, stencil);
                const DBL3 a_sec = ts.CMBND_SpinS_FluxSource_Sec(relpos, hshift_s, stencil);
                const DBL3 a_pri = tp.CMBND_SpinS_FluxSource_Pri(cell, cell2, hshift_s);
                const double b_sec = ts.CMBND_SpinS_Coefficient_Sec(relpos, hshift_s, stencil) * contact.ratio_secondary;
                const double b_pri = tp.CMBND_SpinS_Coefficient_Pri(cell, cell2) * contact.ratio_primary;
                // (on the boundary derivatives of each side's pass at its faces)
                const int sec_cell = S_sec.cmbnd_cell_at(relpos);
                const DBL33 bp = tp.bdiff_S(cell), bs = sec_cell >= 0 ? ts.bdiff_S(sec_cell) : DBL33();
                const DBL3 b_p[3] = {bp.x, bp.y, bp.z}, b_s[3] = {bs.x, bs.y, bs.z};
                const DBL3 c_sec = ts.CMBND_SpinS_SecondDerivative_Sec(relpos, stencil, hshift_s) - S_sec.cmbnd_plane_delsq_at(relpos, normal, b_s);
                const double denom = b_sec + b_pri;
                // no defined value without coupling: the cell keeps its value
                if (denom == 0.0 || !std::isfinite(denom)) return false;
                const double w_p = b_sec / 3.0 + b_pri, w_s = (2.0 / 3.0) * b_sec;
                const DBL3 X = S2 * w_p + (U2 - c_sec * (hs * hs)) * w_s + (a_pri - a_sec) * h;
                const CmbndPlaneTerms<DBL3, double> plane = S.cmbnd_plane_terms(cell, normal, b_p);
                fresh = spin_interface::plane_contact_S(X, denom, w_p, hp, tp.SpinCellEquationAt(cell), plane.off, plane.self, S[cell]);
                return true;
            });
        }
}

void STransport::SolvePoisson_Spin()
{
    // The error of a pass does not see the contact step that follows it: with contacts a pass must
    // follow one contact step before a loop may stop (as in the charge solve).
    bool contacts = false, spin_contacts = false;
    for (const auto& list : contactLists)
        for (const CMBNDInfo& c : list) {
            contacts = true;
            spin_contacts |= meshTransports[c.mesh_idx.x]->spinSolverKind != SPINSOLVE_NONE &&
                             meshTransports[c.mesh_idx.y]->spinSolverKind != SPINSOLVE_NONE;
        }

    // Contact faces of the potential are part of its passes, no contact step following them,
    // where V is the charge potential (SpinContactsAsFaces). Otherwise every contact of V keeps
    // its continuity step, whose cells no pass holds (the cells one step writes may face cells
    // of another contact).
    const bool steps = !SpinContactsAsFaces();
    for (Transport* t : meshTransports) t->TakeContactSteps(steps);

    charge_iterations = 0;
    for (Transport* t : meshTransports) {
        t->UpdateConductivityUniformity();
        if (t->spinSolverKind != SPINSOLVE_NONE) t->PrimeSpinSolver_Charge();
    }
    bool faces = false;
    if (!steps)
        for (Transport* t : meshTransports) faces |= t->HasContactFaces() && t->RefreshContactWeights(meshTransports);
    if (faces) contacts = false;
    double err = 0.0;
    do {
        double maxChange = 0.0, maxValue = 0.0;
        if (faces)
            for (Transport* t : meshTransports) t->RefreshContactShifts(meshTransports);
        for (Transport* t : meshTransports) {
            const DBL2 cv = t->spinSolverKind != SPINSOLVE_NONE ? t->IterateSpinSolver_Charge_SOR(SOR_damping.x)
                                                                : t->IterateChargeSolver_SOR(SOR_damping.x);
            if (takes_over_max(cv.x, maxChange)) maxChange = cv.x;
            if (takes_over_max(cv.y, maxValue)) maxValue = cv.y;
        }
        err = relative_error(maxChange, maxValue);
        if (!faces) set_cmbnd_spintransport_V();
        charge_iterations++;
    } while ((err > errorMaxLaplace || (contacts && charge_iterations < 2)) && charge_iterations < maxLaplaceIterations);

    for (Transport* t : meshTransports) t->CalculateElectricField();

    spin_iterations = 0;
    for (Transport* t : meshTransports)
        if (t->spinSolverKind != SPINSOLVE_NONE) t->PrimeSpinSolver_Spin();
    do {
        double maxChange = 0.0, maxValue = 0.0;
        for (Transport* t : meshTransports) {
            if (t->spinSolverKind == SPINSOLVE_NONE) continue;
            const DBL2 cv = t->IterateSpinSolver_Spin_SOR(SOR_damping.y);
            if (takes_over_max(cv.x, maxChange)) maxChange = cv.x;
            if (takes_over_max(cv.y, maxValue)) maxValue = cv.y;
        }
        err = relative_error(maxChange, maxValue);
        set_cmbnd_spintransport_S();
        spin_iterations++;
    } while ((err > s_errorMax || (spin_contacts && spin_iterations < 2)) && spin_iterations < s_maxIterations);

    energy = err;
    // S and the fields it drives follow M: the next completed step solves again
    recalculate_solution = true;
}

void STransport::CalculateSAInterfaceField()
{
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
            if (sec >= meshTransports.size() || pri >= meshTransports.size()) continue;
            meshTransports[pri]->CalculateSAInterfaceField(*meshTransports[sec], contact);
        }
}

VEC<DBL3>& STransport::GetInterfacialSpinTorque(Transport* t)
{
    if (!t->PrepareSpinDisplay(t->pMesh->h)) return t->spinDisplay;
    // on the device: its torque of its M and S, brought here
    if (twin() && t->twin()) {
        if (cu_obj<cuVEC<cuReal3>>* d = twin()->GetInterfacialSpinTorque(t->twin())) (void)cuVEC<cuReal3>::copy_to_cpu(d->dev(), t->spinDisplay);
        return t->spinDisplay;
    }
    for (const auto& contacts : contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
            if (sec >= meshTransports.size() || pri >= meshTransports.size() || meshTransports[pri] != t) continue;
            t->CalculateDisplaySAInterfaceTorque(*meshTransports[sec], contact);
        }
    return t->spinDisplay;
}
