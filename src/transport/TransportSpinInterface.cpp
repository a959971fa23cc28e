// Transport: the interfacial spin-accumulation field of a ferromagnet at a contact with a normal
// metal joined through interface conductances, and its torque for display. Both read one contact
// geometry seen from the ferromagnet, so the field and the displayed torque cannot drift apart.

#include <algorithm>
#include <cmath>

#include "meshes/Mesh.h"
#include "transport/Transport.h"
#include "transport/TransportCell.h"
#include "transport/TransportSpinSite.h"

using namespace transport_cell;

namespace {

// 2 muB / e, the factor of the mixing conductance acting on the spin chemical potential jump
constexpr double SPIN_MIXING_FACTOR = 1.1590188e-4;

// A contact seen from the ferromagnet (this side) facing a normal metal (the other side): the box
// of magnetic cells along the interface, the cellsize hn along the normal and, for a magnetic
// cell j, the jump of the spin chemical potential across the interface and the mixing conductance
// of the top mesh.
struct InterfaceSpinGeometry {
    const Transport& fm;
    const Transport& nm;
    const CMBNDInfo& contact;
    bool valid = false;
    INT3 first, last;  // magnetic cells, both included
    double hn = 0.0;
    DBL3 n, stencil, offset_nm;
    // a point of the interface (relative to the ferromagnet's rectangle): the face of its
    // boundary cells on the electric grid, which may be coarser than the magnetic one
    DBL3 interface;
    bool nm_on_top = false;

    InterfaceSpinGeometry(const Transport& fm_, const Transport& nm_, const CMBNDInfo& contact_) : fm(fm_), nm(nm_), contact(contact_)
    {
        const Mesh& mf = *fm.pMesh;
        const Mesh& mn = *nm.pMesh;
        const INT3 cs = contact.cell_shift;
        nm_on_top = cs.x < 0 || cs.y < 0 || cs.z < 0;
        const bool top_mixing = nm_on_top ? nm.pMesh->SpinMixingEnabled() : fm.pMesh->SpinMixingEnabled();
        if (!top_mixing || fm.spinSolverKind != SPINSOLVE_FERROMAGNET || nm.spinSolverKind != SPINSOLVE_NORMALMETAL) return;
        if (!mf.M.linear_size() || !mf.S.linear_size() || !mn.S.linear_size() || !mf.V.linear_size()) return;
        const Box& b = contact.cells_box;
        if (b.count() <= 0) return;

        const DBL3 hM = mf.M.h;
        const DBL3 hs = contact.hshift_secondary;
        const double hs_n = hs.norm();
        if (!(hs_n > 0.0)) return;
        n = hs / hs_n;
        hn = DBL3(std::abs(cs.x) * hM.x, std::abs(cs.y) * hM.y, std::abs(cs.z) * hM.z).norm();
        if (!(hn > 0.0)) return;
        stencil = DBL3(n.x != 0.0 ? hs_n : hM.x, n.y != 0.0 ? hs_n : hM.y, n.z != 0.0 ? hs_n : hM.z);
        offset_nm = mf.M.rect.s - mn.S.rect.s;

        // the magnetic cells holding the centres of the first and the last electric cell of the box
        auto mcell = [&](const INT3& e) {
            const DBL3 p = mf.V.cellidx_to_position(e);
            const int idx = cell_at(mf.M, p);
            const int nx = static_cast<int>(mf.M.n.x), ny = static_cast<int>(mf.M.n.y);
            return INT3(idx % nx, (idx / nx) % ny, idx / (nx * ny));
        };
        interface = mf.V.cellidx_to_position(b.s) + contact.hshift_primary * 0.5;
        first = mcell(b.s);
        last = mcell(b.e - INT3(1, 1, 1));
        valid = true;
    }

    // calls f(j) for every non-empty magnetic cell of the box, in parallel
    template <typename F>
    void for_each_cell(F&& f) const
    {
        if (!valid) return;
        const VEC_VC<DBL3>& M = fm.pMesh->M;
        const int bx = last.x - first.x + 1, by = last.y - first.y + 1, bz = last.z - first.z + 1;
        if (bx <= 0 || by <= 0 || bz <= 0) return;
        const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
        const int N = bx * by * bz;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int t = 0; t < N; t++) {
            const int i = first.x + t % bx, j = first.y + (t / bx) % by, k = first.z + t / (bx * by);
            const int idx = i + nx * (j + ny * k);
            if (M.is_not_empty(idx)) f(idx);
        }
    }

    // the jump of the spin chemical potential (ferromagnet minus metal, each extrapolated to the
    // interface) in front of magnetic cell j, and "Gmix" of the top mesh there
    void at(int j, DBL3& dmu, DBL2& gmix) const
    {
        const Mesh& mf = *fm.pMesh;
        const Mesh& mn = *nm.pMesh;
        // the interface in front of the cell (the first electric cells on each side are the
        // cells next to it, whatever the magnetic cell size)
        const DBL3 c = mf.M.cellidx_to_position(j);
        const DBL3 q = c + n * ((interface - c) * n);
        const DBL3 F1 = q - contact.hshift_primary * 0.5, F2 = F1 - contact.hshift_primary;
        const DBL3 N1 = q + contact.hshift_secondary * 0.5 + offset_nm, N2 = N1 + contact.hshift_secondary;
        auto mu_f = [&](const DBL3& p) { return mf.S.weighted_average(p, stencil) * fm.SpinPotentialFactor_Sec(p, stencil); };
        auto mu_n = [&](const DBL3& p) { return mn.S.weighted_average(p, stencil) * nm.SpinPotentialFactor_Sec(p, stencil); };
        dmu = (mu_f(F1) * 1.5 - mu_f(F2) * 0.5) - (mu_n(N1) * 1.5 - mu_n(N2) * 0.5);
        if (nm_on_top) {
            gmix = mn.Gmix.current_value;
            mn.update_parameters_at_position(N1, mn.Gmix, gmix);
        }
        else {
            gmix = mf.Gmix.current_value;
            mf.update_parameters_mcoarse(j, mf.Gmix, gmix);
        }
    }
};

}  // namespace

void Transport::CalculateSAInterfaceField(const Transport& other, const CMBNDInfo& contact)
{
    Mesh& mesh = *pMesh;
    VEC<DBL3>& Heff = mesh.Heff;
    const VEC_VC<DBL3>& M = mesh.M;
    const InterfaceSpinGeometry g(*this, other, contact);
    if (!g.valid || Heff.linear_size() != M.linear_size()) return;
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    const auto grel_c = mesh.cell_parameter_mcoarse(mesh.grel);
    const auto tsi_c = mesh.cell_parameter_mcoarse(mesh.tsi_eff);
    const double K = SPIN_MIXING_FACTOR / g.hn;
    g.for_each_cell([&](int j) {
        const double grel = grel_c(j);
        if (!nonzero(grel)) return;
        const double Ms = Ms_c(j), tsi_eff = tsi_c(j);
        DBL3 dmu;
        DBL2 gmix;
        g.at(j, dmu, gmix);
        const double c = div_or_zero(K, -GAMMA * grel * Ms);
        const DBL3 m = M[j] * div_or_zero(1.0, Ms);
        Heff[j] += ((m ^ dmu) * (c * gmix.x) + dmu * (c * gmix.y)) * tsi_eff;
    });
}

void Transport::CalculateDisplaySAInterfaceTorque(const Transport& other, const CMBNDInfo& contact)
{
    const Mesh& mesh = *pMesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const InterfaceSpinGeometry g(*this, other, contact);
    if (!g.valid || spinDisplay.linear_size() != M.linear_size()) return;
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    const auto tsi_c = mesh.cell_parameter_mcoarse(mesh.tsi_eff);
    const double c = SPIN_MIXING_FACTOR / g.hn;
    g.for_each_cell([&](int j) {
        const double Ms = Ms_c(j), tsi_eff = tsi_c(j);
        DBL3 dmu;
        DBL2 gmix;
        g.at(j, dmu, gmix);
        const DBL3 m = M[j] * div_or_zero(1.0, Ms);
        const DBL3 mxd = m ^ dmu;
        spinDisplay[j] += ((m ^ mxd) * gmix.x + mxd * gmix.y) * (tsi_eff * c);
    });
}
