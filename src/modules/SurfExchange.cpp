/*
 * Couples the surface layers of a mesh to the meshes stacked along z and turns each contact into a
 * field and an energy density. Initialize rebuilds the lists of coupled meshes and the contact
 * count; the field update and the energy change read those lists, so it has to run before them.
 * Both go from a surface column to its first contact, fetch the interface's J1 and J2, and use the
 * same contact term. The update averages over the contacts, while the energy change multiplies by
 * the volume of one column.
 */
#include "modules/SurfExchange.h"

#include <algorithm>
#include <cmath>

#include "meshes/MeshOwner.h"
#include "modules/LocalModuleLoops.h"
#include "modules/SurfExchangeCUDA.h"
#include "modules/SurfExchangeCell.h"

namespace {

// Slack for the coordinate comparisons below, so that faces meeting up to rounding count as
// touching.
constexpr double tol = static_cast<double>(1e-12f);
constexpr int DATA_E_SURFEXCH = 22, DATA_T_SURFEXCH = 54;

// the x-y footprints of two rectangles intersected (z = 0); empty when they do not meet
Rect footprint_intersection(const Rect& a, const Rect& b)
{
    const Rect a0(DBL3(a.s.x, a.s.y, 0), DBL3(a.e.x, a.e.y, 0)), b0(DBL3(b.s.x, b.s.y, 0), DBL3(b.e.x, b.e.y, 0));
    const double sx = std::max(a0.s.x, b0.s.x), ex = std::min(a0.e.x, b0.e.x);
    const double sy = std::max(a0.s.y, b0.s.y), ey = std::min(a0.e.y, b0.e.y);
    // Footprints that merely share an edge are kept: if one ends at x = 50 nm where the other
    // starts, the width is 0, which is above -tol, and the result is a rectangle of no width.
    if (ex - sx <= -tol || ey - sy <= -tol) return Rect();
    return Rect(DBL3(sx, sy, 0), DBL3(ex, ey, 0));
}

// Used as the test for an empty intersection, so it relies on Rect() having its coordinates at
// zero.
bool is_null_rect(const Rect& r)
{
    auto zero = [](double v) { return std::fabs(v) < tol; };
    return zero(r.s.x) && zero(r.s.y) && zero(r.s.z) && zero(r.e.x) && zero(r.e.y) && zero(r.e.z);
}

bool contains(const Rect& r, const DBL3& p)
{
    return p.x - r.s.x > -tol && p.x - r.e.x < tol && p.y - r.s.y > -tol && p.y - r.e.y < tol && p.z - r.s.z > -tol &&
           p.z - r.e.z < tol;
}

// the cell of B's M containing a point relative to B's rectangle
int cell_at(const Mesh& B, const DBL3& r)
{
    const VEC_VC<DBL3>& M = B.M;
    auto axis = [](double x, double h, size_t n) {
        // A point on the far face would index one past the end: with h = 5 nm and n = 10, x = 50
        // nm gives 10, which the clamp brings back to 9. The clamp needs at least one cell along
        // the axis.
        const int i = static_cast<int>(x / h);
        return std::clamp(i, 0, static_cast<int>(n) - 1);
    };
    return M.index(axis(r.x, M.h.x, M.n.x), axis(r.y, M.h.y, M.n.y), axis(r.z, M.h.z, M.n.z));
}

bool carries_surface_exchange(MeshBase& m) { return m.MagneticComputationEnabled() && m.IsModuleSet(MOD_SURFEXCHANGE); }

}  // namespace

bool SurfExchange_NoMeshBetween(const MeshOwner& owner, const Rect& footprint, double z1, double z2)
{
    for (int i = 0; i < owner.GetNumMeshes(); i++) {
        MeshBase* C = owner.GetMesh(i);
        if (!C || !carries_surface_exchange(*C)) continue;
        const Rect r = C->GetMeshRect();
        // Covering a part of the footprint is enough for C to block the whole pair.
        if (is_null_rect(footprint_intersection(r, footprint))) continue;
        // For a gap from 10 to 20 nm, a mesh from 12 to 15 nm blocks. The pair's own lower mesh,
        // say from 5 to 10 nm, starts below z1 and so does not block its own contact.
        if (r.s.z > z1 - tol && r.e.z < z2 + tol) return false;
    }
    return true;
}

//////////////////////////////////////////////////////////////////////////////////////////////////

void SurfExchangeBase::find_coupled_meshes()
{
    meshes_below.clear();
    meshes_above.clear();
    coupled_cells_count = 0;
    Mesh& mesh = *surface_mesh;
    MeshOwner* owner = mesh.pSMesh;
    if (!owner) return;

    const Rect& R = mesh.meshRect;
    for (int idx = 0; idx < owner->GetNumMeshes(); idx++) {
        Mesh* B = dynamic_cast<Mesh*>(owner->GetMesh(idx));
        if (!B || B == &mesh || B->is_atomistic() || !carries_surface_exchange(*B)) continue;
        const Rect& RB = B->meshRect;
        // Stacked meshes that touch pass thanks to tol. A mesh overlapping this one in z is
        // neither above nor below and is skipped.
        const bool above = RB.s.z > R.e.z - tol;
        const bool below = !above && RB.e.z < R.s.z + tol;
        if (!above && !below) continue;
        const Rect footprint = footprint_intersection(R, RB);
        if (is_null_rect(footprint)) continue;
        if (above && SurfExchange_NoMeshBetween(*owner, footprint, R.e.z, RB.s.z)) meshes_above.push_back(B);
        if (below && SurfExchange_NoMeshBetween(*owner, footprint, RB.e.z, R.s.z)) meshes_below.push_back(B);
    }

    const VEC_VC<DBL3>& M = mesh.M;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    auto count = [&](int k, const std::vector<Mesh*>& list, bool up) {
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                if (M.is_empty(M.index(i, j, k))) continue;
                const DBL3 xy(R.s.x + (i + 0.5) * M.h.x, R.s.y + (j + 0.5) * M.h.y, 0);
                for (Mesh* B : list) {
                    const Rect& RB = B->meshRect;
                    // The probe sits under the column's centre, half a cell inside B, so it picks
                    // B's facing layer and not the boundary. With B starting at 12 nm and h.z = 2
                    // nm, it is at 13 nm, in layer 0.
                    const DBL3 p(xy.x, xy.y, up ? RB.s.z + B->M.h.z / 2 : RB.e.z - B->M.h.z / 2);
                    // This test has to agree with the one in first_contact, because the count
                    // divides the energies summed over the contacts found there.
                    if (contains(RB, p) && B->M.is_not_empty(cell_at(*B, p - RB.s))) coupled_cells_count++;
                }
            }
    };
    // In a mesh one cell thick both calls scan the same layer, and a cell can count once for each
    // side.
    count(nz - 1, meshes_above, true);
    count(0, meshes_below, false);
}

namespace {

// The list order decides which mesh wins. The outputs cell and position may be overwritten by a
// candidate that is then rejected for an empty cell, so they are meaningful only when the result
// is not null.
Mesh* first_contact(const Mesh& mesh, const std::vector<Mesh*>& list, bool up, int i, int j, int& cell, DBL3& position)
{
    const Rect& R = mesh.meshRect;
    const DBL3 xy(R.s.x + (i + 0.5) * mesh.M.h.x, R.s.y + (j + 0.5) * mesh.M.h.y, 0);
    for (Mesh* B : list) {
        const Rect& RB = B->meshRect;
        const DBL3 p(xy.x, xy.y, up ? RB.s.z + B->M.h.z / 2 : RB.e.z - B->M.h.z / 2);
        if (!contains(RB, p)) continue;
        position = p - RB.s;
        cell = cell_at(*B, position);
        if (B->M.is_not_empty(cell)) return B;
    }
    return nullptr;
}

}  // namespace

Mesh* SurfExchangeBase::contact_above(int i, int j, int& cell, DBL3& position) const
{
    return first_contact(*surface_mesh, meshes_above, true, i, j, cell, position);
}

Mesh* SurfExchangeBase::contact_below(int i, int j, int& cell, DBL3& position) const
{
    return first_contact(*surface_mesh, meshes_below, false, i, j, cell, position);
}

// The position is relative to B and matters only for up; the cell index c matters only for the
// lower interface.
DBL2 SurfExchangeBase::interface_constants(bool up, int c, const Mesh& B, const DBL3& position) const
{
    if (up) {
        double J1 = B.J1.current_value, J2 = B.J2.current_value;
        B.update_parameters_at_position(position, B.J1, J1, B.J2, J2);
        return DBL2(J1, J2);
    }
    const Mesh& mesh = *surface_mesh;
    double J1 = mesh.J1.current_value, J2 = mesh.J2.current_value;
    mesh.update_parameters_mcoarse(c, mesh.J1, J1, mesh.J2, J2);
    return DBL2(J1, J2);
}

ErrorRecord SurfExchangeBase::Initialize()
{
    ErrorRecord error(class_name);
    find_coupled_meshes();
    const Mesh& mesh = *owner_mesh;
    // The energy output over a rectangle requests both display arrays, whereas DATA_T_SURFEXCH
    // requests the field alone.
    const bool e_rect = mesh.IsOutputDataSet_withRect(DATA_E_SURFEXCH);
    const bool show_field = mesh.Module_Heff_Display == MOD_SURFEXCHANGE || e_rect || mesh.IsOutputDataSet(DATA_T_SURFEXCH) ||
                            mesh.IsOutputDataSet_withRect(DATA_T_SURFEXCH);
    const bool show_energy = mesh.Module_Energy_Display == MOD_SURFEXCHANGE || e_rect;
    error = UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, show_field, show_energy, two_sublattices);
    if (!error) initialized = true;
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////

SurfExchange::SurfExchange(Mesh* pMesh) : SurfExchangeBase(pMesh, "SurfExchange", false), ProgramState(this, {})
{
    finish_construction();
}

// Mc is divided by the cell's Ms, which must not be zero, while the facing moments are normalised.
// A mesh B of any other type yields zero field and energy.
void SurfExchange::contact_term(const Mesh& B, int cell, double Ms, const DBL3& Mc, const DBL2& J, DBL3& H, double& e) const
{
    using namespace surfexchange_cell;
    const double t = thickness();
    Contact<double> c{DBL3(), 0.0};
    if (B.GetMeshType() == MESHTYPE_FERROMAGNETIC) c = with_ferromagnet(J.x, J.y, Ms, t, Mc / Ms, B.M[cell].normalized());
    else if (B.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC)
        c = with_antiferromagnet(J.x, J.y, Ms, t, Mc / Ms, B.M[cell].normalized(), B.M2[cell].normalized());
    H = c.H;
    e = c.e;
}

double SurfExchange::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    ZeroModuleVECs();
    VEC_VC<DBL3>& M = mesh.M;
    const int nz = static_cast<int>(M.n.z);
    const size_t n = M.linear_size();
    if (mesh.Heff.linear_size() != n) return energy = 0.0;
    DBL3* Hm = Module_Heff.linear_size() == n ? Module_Heff.data() : nullptr;
    double* em = Module_energy.linear_size() == n ? Module_energy.data() : nullptr;

    energy = contact_energy([&](bool up, int i, int j, int c, const Mesh& B, int cell, const DBL3& position) {
        double Ms = mesh.Ms.current_value;
        mesh.update_parameters_mcoarse(c, mesh.Ms, Ms);
        DBL3 H;
        double e = 0.0;
        contact_term(B, cell, Ms, M[c], interface_constants(up, c, B, position), H, e);
        // Threads share no column, and the top and bottom surfaces are summed one after the other,
        // so these additions do not race. The energy density is returned once per contact, not per
        // cell, to match the divisor.
        for (int k = 0; k < nz; k++) {
            const int ck = M.index(i, j, k);
            mesh.Heff[ck] += H;
            if (Hm) Hm[ck] += H;
            if (em) em[ck] += e;
        }
        return e;
    });
    return energy;
}

double SurfExchange::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    if (spin_index < 0 || spin_index >= static_cast<int>(M.linear_size()) || M.is_empty(spin_index)) return 0.0;
    // Undoes the x-fastest cell index: with nx = 4 and ny = 3, index 17 gives k = 1, j = 1, i = 1,
    // as 1 + 1*4 + 1*12 = 17.
    const int k = spin_index / (nx * ny), j = (spin_index / nx) % ny, i = spin_index % nx;
    const bool zero = is_zero_moment(Mnew);

    double e_old = 0.0, e_new = 0.0;
    auto add = [&](bool up, const Mesh& B, int cell, const DBL3& position) {
        double Ms = mesh.Ms.current_value;
        mesh.update_parameters_mcoarse(spin_index, mesh.Ms, Ms);
        const DBL2 J = interface_constants(up, spin_index, B, position);
        DBL3 H;
        double e = 0.0;
        contact_term(B, cell, Ms, M[spin_index], J, H, e);
        e_old += e;
        if (!zero) {
            contact_term(B, cell, Ms, Mnew, J, H, e);
            e_new += e;
        }
    };
    int cell = 0;
    DBL3 position;
    // The two tests are independent because the cell of a one-layer mesh belongs to both surfaces.
    if (k == nz - 1 && !meshes_above.empty())
        if (Mesh* B = contact_above(i, j, cell, position)) add(true, *B, cell, position);
    if (k == 0 && !meshes_below.empty())
        if (Mesh* B = contact_below(i, j, cell, position)) add(false, *B, cell, position);
    // The contact's energy density applies to the whole column, hence the factor nz even though a
    // single surface cell changes.
    const double Vcol = mesh.h.x * mesh.h.y * mesh.h.z * nz;
    return zero ? e_old * Vcol : (e_new - e_old) * Vcol;
}

ErrorRecord SurfExchange::CreateCUDAModule() { return create_twin<SurfExchangeCUDA>(this); }
