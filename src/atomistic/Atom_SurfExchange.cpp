/*
 * Couples the surface spins of an atomistic mesh to those of the atomistic meshes stacked above
 * and below it. Initialize builds the two mesh lists and the count of coupled cells, which
 * UpdateField and GetEnergyChange then rely on, so it must run again when the meshes or their
 * shapes change. For a surface cell, contact finds the partner cell and pair_constant its
 * coupling; UpdateField turns these into field and energy density, GetEnergyChange into the energy
 * difference of one trial move.
 */
#include "atomistic/Atom_SurfExchange.h"

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_SurfExchangeCUDA.h"
#include "atomistic/Atom_SurfExchangeCell.h"
#include "meshes/MeshOwner.h"
#include "modules/SurfExchange.h"

using namespace atom_module;

namespace {

// Absolute slack for comparing coordinates, so that rounding does not part faces that should
// coincide.
constexpr double tol = 1e-12;
constexpr int DATA_E_SURFEXCH = 22, DATA_T_SURFEXCH = 54;

// the x-y overlap of two rectangles (z = 0); null when they do not meet
Rect xy_overlap(const Rect& a, const Rect& b)
{
    // The overlap runs from the larger start to the smaller end: 0 to 80 and 40 to 120 share 40 to
    // 80. An end before the start by more than the tolerance means that the rectangles are apart.
    const double sx = std::max(a.s.x, b.s.x), ex = std::min(a.e.x, b.e.x);
    const double sy = std::max(a.s.y, b.s.y), ey = std::min(a.e.y, b.e.y);
    if (ex - sx < -tol || ey - sy < -tol) return Rect();
    return Rect(DBL3(sx, sy, 0), DBL3(ex, ey, 0));
}

bool is_null(const Rect& r)
{
    auto z = [](double v) { return std::fabs(v) < tol; };
    return z(r.s.x) && z(r.s.y) && z(r.s.z) && z(r.e.x) && z(r.e.y) && z(r.e.z);
}

bool contains(const Rect& r, const DBL3& p)
{
    return p.x >= r.s.x - tol && p.x <= r.e.x + tol && p.y >= r.s.y - tol && p.y <= r.e.y + tol && p.z >= r.s.z - tol &&
           p.z <= r.e.z + tol;
}

// the cell of B's moments holding a point relative to B's rectangle
int cell_at(const Atom_Mesh& B, const DBL3& r)
{
    const VEC_VC<DBL3>& M = B.M1;
    // The clamp catches points on or just past a face, which contains lets through: with h = 2 and
    // n = 5, x = 10 gives 5 and is brought back to cell 4.
    auto axis = [](double x, double h, size_t n) { return std::clamp(static_cast<int>(x / h), 0, static_cast<int>(n) - 1); };
    return M.index(axis(r.x, M.h.x, M.n.x), axis(r.y, M.h.y, M.n.y), axis(r.z, M.h.z, M.n.z));
}

// the contact height of a coupled mesh: the middle of its bottom layer (mesh above) or top layer
double contact_z(const Atom_Mesh& B, bool up) { return up ? B.meshRect.s.z + B.M1.h.z / 2 : B.meshRect.e.z - B.M1.h.z / 2; }

}  // namespace

Atom_SurfExchange::Atom_SurfExchange(Atom_Mesh* pMesh) : Atom_LocalModule(pMesh, "Atom_SurfExchange", false), ProgramState(this, {})
{
    finish_construction();
}

void Atom_SurfExchange::find_coupled_meshes()
{
    // Cleared before the owner is checked, so a mesh without an owner ends with no partners
    // instead of stale pointers.
    meshes_above.clear();
    meshes_below.clear();
    coupled_cells_count = 0;
    Atom_Mesh& mesh = *atom_mesh;
    MeshOwner* owner = mesh.pSMesh;
    if (!owner) return;

    const Rect& R = mesh.meshRect;
    for (int idx = 0; idx < owner->GetNumMeshes(); idx++) {
        Atom_Mesh* B = dynamic_cast<Atom_Mesh*>(owner->GetMesh(idx));
        // Coupling takes two atomistic meshes that both have the module set; one whose partner
        // lacks it gets no contribution from that partner.
        if (!B || B == &mesh || !B->M1.linear_size() || !B->IsModuleSet(MOD_SURFEXCHANGE)) continue;
        const Rect& RB = B->meshRect;
        const Rect O = xy_overlap(R, RB);
        // For a mesh from z = 0 to 10, a partner at 10 to 20 gives 0 here and counts as above. One
        // at -5 to 0 gives 15, then 0 in the next test, and counts as below. One at 5 to 15 gives
        // 5 and then 15, and is left out.
        if (R.e.z - RB.s.z >= tol) {
            // overlapping in z: not stacked
            if (RB.e.z - R.s.z >= tol) continue;
            if (!is_null(O) && SurfExchange_NoMeshBetween(*owner, O, RB.e.z, R.s.z)) meshes_below.push_back(B);
        }
        else if (!is_null(O) && SurfExchange_NoMeshBetween(*owner, O, R.e.z, RB.s.z)) meshes_above.push_back(B);
    }

    const VEC_VC<DBL3>& M = mesh.M1;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    // Counts contacts, not cells: a cell of a one-layer mesh coupled on both sides counts twice,
    // matching the two energy terms UpdateField adds for it.
    auto count = [&](bool up, const std::vector<Atom_Mesh*>& list) {
        const int k = up ? nz - 1 : 0;
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                if (M.is_empty(M.index(i, j, k))) continue;
                for (Atom_Mesh* B : list) {
                    const DBL3 p(R.s.x + (i + 0.5) * M.h.x, R.s.y + (j + 0.5) * M.h.y, contact_z(*B, up));
                    if (contains(B->meshRect, p) && B->M1.is_not_empty(cell_at(*B, p - B->meshRect.s))) coupled_cells_count++;
                }
            }
    };
    count(true, meshes_above);
    count(false, meshes_below);
}

Atom_Mesh* Atom_SurfExchange::contact(bool up, int i, int j, int& cell, DBL3& position) const
{
    const Atom_Mesh& mesh = *atom_mesh;
    const Rect& R = mesh.meshRect;
    // The first listed mesh with a non-empty cell at the contact point wins; an empty cell there
    // lets the search go on. Use cell and position only when the result is not null, as a rejected
    // candidate may have written to them.
    for (Atom_Mesh* B : up ? meshes_above : meshes_below) {
        const DBL3 p(R.s.x + (i + 0.5) * mesh.M1.h.x, R.s.y + (j + 0.5) * mesh.M1.h.y, contact_z(*B, up));
        if (!contains(B->meshRect, p)) continue;
        position = p - B->meshRect.s;
        cell = cell_at(*B, position);
        if (B->M1.is_not_empty(cell)) return B;
    }
    return nullptr;
}

double Atom_SurfExchange::pair_constant(bool up, int c, const Atom_Mesh& B, const DBL3& position) const
{
    // The constant always comes from the upper mesh of the pair: the partner's when it lies above,
    // this mesh's own otherwise. Both meshes thus use the same Js for their shared contact.
    if (up) {
        double Js = B.Js.current_value;
        B.update_parameters_at_position(position, B.Js, Js);
        return Js;
    }
    const Atom_Mesh& mesh = *atom_mesh;
    double Js = mesh.Js.current_value;
    mesh.update_parameters_mcoarse(c, mesh.Js, Js);
    return Js;
}

ErrorRecord Atom_SurfExchange::CreateCUDAModule()
{
    return make_twin<Atom_SurfExchangeCUDA>(ErrorRecord(class_name), atom_mesh->paMeshCUDA, this);
}

ErrorRecord Atom_SurfExchange::Initialize()
{
    // Done before the display arrays are set up, and needed before the first UpdateField, which
    // does not search for partners itself.
    find_coupled_meshes();
    const Atom_Mesh& mesh = *atom_mesh;
    const bool e_rect = mesh.IsOutputDataSet_withRect(DATA_E_SURFEXCH);
    // Energy output over a rectangle needs both arrays, while DATA_T_SURFEXCH asks for the field
    // alone.
    const bool show_field = mesh.Module_Heff_Display == MOD_SURFEXCHANGE || e_rect || mesh.IsOutputDataSet(DATA_T_SURFEXCH);
    const bool show_energy = mesh.Module_Energy_Display == MOD_SURFEXCHANGE || e_rect;
    return initialize_display(show_field, show_energy);
}

double Atom_SurfExchange::UpdateField()
{
    Atom_Mesh& mesh = *atom_mesh;
    ZeroModuleVECs();
    const VEC_VC<DBL3>& M = mesh.M1;
    const size_t N = M.linear_size();
    // The field is added by cell index, so Heff1 must have as many cells as M1.
    if (mesh.Heff1.linear_size() != N) return energy = 0.0;
    // The display arrays are optional: a size that differs from the mesh gives a null pointer, and
    // the loop skips that output.
    DBL3* Hm = Module_Heff.linear_size() == N ? Module_Heff.data() : nullptr;
    double* em = Module_energy.linear_size() == N ? Module_energy.data() : nullptr;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    const double inv_V = 1.0 / (M.h.x * M.h.y * M.h.z);

    double S = 0.0;
    // the upper pass completes before the lower one: a one-layer mesh adds both without conflict
    for (bool up : {true, false}) {
        if ((up ? meshes_above : meshes_below).empty()) continue;
        // Only the layer facing the partner is coupled, the top one for meshes above and the
        // bottom one for those below.
        const int k = up ? nz - 1 : 0;
        double s = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : s) num_threads(cell_loop_threads(nx * ny))
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const int c = M.index(i, j, k);
                if (M.is_empty(c)) continue;
                int cell = 0;
                DBL3 position;
                const Atom_Mesh* B = contact(up, i, j, cell, position);
                if (!B) continue;
                double mu_s = mesh.mu_s.current_value;
                mesh.update_parameters_mcoarse(c, mesh.mu_s, mu_s);
                const double Js = pair_constant(up, c, *B, position);
                const DBL3 mp = B->M1[cell].normalized();
                const DBL3 H = atom_surfexchange_cell::field(Js, mu_s, mp);
                const double e = atom_surfexchange_cell::energy(Js, M[c].normalized(), mp) * inv_V;
                // Added, not assigned, so contributions already in Heff1 are kept. Each iteration
                // writes only to its own cell c, so the threads do not meet.
                mesh.Heff1[c] += H;
                if (Hm) Hm[c] += H;
                if (em) em[c] += e;
                s += e;
            }
        S += s;
    }
    // The mean energy density per contact; the test avoids dividing by zero when nothing is
    // coupled.
    energy = coupled_cells_count ? S / coupled_cells_count : 0.0;
    return energy;
}

double Atom_SurfExchange::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Atom_Mesh& mesh = *atom_mesh;
    const VEC_VC<DBL3>& M = mesh.M1;
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    if (spin_index < 0 || spin_index >= (int)M.linear_size() || M.is_empty(spin_index)) return 0.0;
    // Undoes the x-fastest cell index: with nx = 4 and ny = 3, index 17 gives k = 1, j = 1 and i =
    // 1, since 1 + 4 + 12 = 17.
    const int k = spin_index / (nx * ny), j = (spin_index / nx) % ny, i = spin_index % nx;
    // A zero Mnew has no direction to normalise and asks for the present energy instead of a
    // change.
    const bool zero = is_zero_moment(Mnew);

    double e_old = 0.0, e_new = 0.0;
    for (bool up : {true, false}) {
        // A cell inside the mesh passes neither turn and yields 0; in a one-layer mesh k = 0
        // passes both, so the two contacts add up.
        if (k != (up ? nz - 1 : 0) || (up ? meshes_above : meshes_below).empty()) continue;
        int cell = 0;
        DBL3 position;
        const Atom_Mesh* B = contact(up, i, j, cell, position);
        if (!B) continue;
        const double Js = pair_constant(up, spin_index, *B, position);
        const DBL3 mp = B->M1[cell].normalized();
        e_old += atom_surfexchange_cell::energy(Js, M[spin_index].normalized(), mp);
        if (!zero) e_new += atom_surfexchange_cell::energy(Js, Mnew.normalized(), mp);
    }
    // Unlike in UpdateField, the energies are not multiplied by 1/V, so this is the energy of the
    // spin and not a density.
    return zero ? e_old : e_new - e_old;
}
