/*
 * Builds the grids of a long-range field and moves moments and fields between the moment cells and
 * the macrocells. build_grids chooses between direct index loops and transfer tables and records
 * the choice in tiled; gather_moments, before a convolution, and add_macrocell_field, after it,
 * both follow that choice. The stored fields are sized here too, and usable_level tells whether
 * they can serve. energy_change reads a finished field for one trial moment.
 */
#include "atomistic/Atom_LongRangeField.h"

#include <algorithm>
#include <new>

#include "atomistic/Atom_LocalModule.h"

namespace {

// Running out of memory becomes a false result here, so build_grids reports it like any other
// failed sizing.
bool resize_on(VEC<DBL3>& v, const DBL3& h, const Rect& rect)
{
    try {
        return v.resize(h, rect);
    }
    catch (const std::bad_alloc&) {
        return false;
    }
}

bool transfer_into(VEC<DBL3>& v, VEC<DBL3>& out)
{
    try {
        return v.Initialize_MeshTransfer({}, {&out}, 2, 1.0);
    }
    catch (const std::bad_alloc&) {
        return false;
    }
}

void release(VEC<DBL3>& v)
{
    v.transfer.clear();
    v.clear_and_shrink();
}

}  // namespace

bool Atom_LongRangeField::build_grids(Atom_Mesh& mesh, bool macrocells, const DBL3& h_grid, int in_type, double in_factor,
                                      int level)
{
    // Emptied before any resizing, so that an early return cannot leave stored fields counted as
    // usable on half-built grids; tiled is cleared for the same reason.
    empty_store();
    tiled = false;
    if (macrocells) {
        if (!resize_on(M_dm, mesh.h_dm, mesh.meshRect) || !resize_on(H_dm, mesh.h_dm, mesh.meshRect)) return false;
        try {
            if (!M_dm.Initialize_MeshTransfer({&mesh.M1}, {}, in_type, in_factor)) return false;
        }
        catch (const std::bad_alloc&) {
            return false;
        }
        if (!transfer_into(H_dm, mesh.Heff1)) return false;

        // whole numbers of moment cells per macrocell, the grids aligned on the mesh rectangle
        const SZ3 n = mesh.M1.n, nm = M_dm.n;
        // The zero tests come first because they guard the remainders. Heff1 must match M1 in size
        // since add_macrocell_field writes it by moment index.
        tiled = nm.x && nm.y && nm.z && n.x % nm.x == 0 && n.y % nm.y == 0 && n.z % nm.z == 0 &&
                mesh.Heff1.linear_size() == mesh.M1.linear_size();
        if (tiled) {
            // For example, 8 x 8 x 4 moments on 4 x 4 x 2 macrocells give the ratio (2, 2, 2), so
            // type 5 divides by 8 here and by the moment cell volume below, together the macrocell
            // volume.
            tiled_ratio = SZ3(n.x / nm.x, n.y / nm.y, n.z / nm.z);
            // correction type 5: the moments over the macrocell volume; type 3: their sum
            tiled_factor = in_type == 5 ? in_factor / (double)tiled_ratio.dim() : in_factor;
            if (in_type == 5) {
                const DBL3 h = mesh.M1.h;
                tiled_factor /= h.x * h.y * h.z;
            }
            else if (in_type != 3) tiled = false;
        }
    }
    else {
        release(M_dm);
        release(H_dm);
    }

    // Going down from the highest level frees the fields no longer wanted before the wanted ones
    // are allocated, which keeps the peak memory lower.
    for (int k = MAX_SAVED_FIELDS; k >= 1; k--) {
        VEC<DBL3>& F = saved_fields[k - 1];
        if (k > level) {
            release(F);
            continue;
        }
        if (!resize_on(F, h_grid, mesh.meshRect) || !transfer_into(F, mesh.Heff1)) return false;
    }
    empty_store();
    return true;
}

void Atom_LongRangeField::gather_moments(const Atom_Mesh& mesh)
{
    if (!tiled) {
        M_dm.transfer.transfer_in(true);
        return;
    }
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const SZ3 r = tiled_ratio, nm = M_dm.n, n = M1.n;
    DBL3* out = M_dm.data();
    const double f = tiled_factor;
    // one macrocell row (cy, cz) per iteration, its moment rows read whole
    const int macro_rows = (int)(nm.y * nm.z);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((int)n.dim()))
    // Each iteration writes only its own macrocell row, so the threads share no sum. With nm.y =
    // 4, q = 6 is the row cy = 2, cz = 1.
    for (int q = 0; q < macro_rows; q++) {
        const int cy = q % (int)nm.y, cz = q / (int)nm.y;
        DBL3* acc = out + (size_t)q * nm.x;
        for (size_t c = 0; c < nm.x; c++) acc[c] = DBL3();
        for (int k = 0; k < (int)r.z; k++)
            for (int j = 0; j < (int)r.y; j++) {
                const int row = M1.index(0, cy * (int)r.y + j, cz * (int)r.z + k);
                for (int i = 0; i < (int)n.x; i++)
                    if (M1.is_not_empty(row + i)) acc[i / r.x] += M1[row + i];
            }
        for (size_t c = 0; c < nm.x; c++) acc[c] *= f;
    }
}

void Atom_LongRangeField::add_macrocell_field(Atom_Mesh& mesh, VEC<DBL3>& H) const
{
    if (!tiled) {
        // the stored fields and H_dm carry the same transfer into Heff1
        H.transfer.transfer_out(false);
        return;
    }
    const SZ3 n = mesh.M1.n, r = tiled_ratio, nm = M_dm.n;
    DBL3* heff = mesh.Heff1.data();
    const DBL3* h = H.data();
    const int planes = (int)(n.y * n.z);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((int)n.dim()))
    for (int p = 0; p < planes; p++) {
        const int j = p % (int)n.y, k = p / (int)n.y;
        // With 4 x 4 x 2 macrocells, ratio (2, 2, 2) and n.y = 8, plane row p = 13 has j = 5, k =
        // 1 and reads from macrocell 4 * (2 + 4 * 0) = 8 onwards.
        const size_t macro_row = nm.x * (j / r.y + nm.y * (k / r.z));
        DBL3* row = heff + (size_t)p * n.x;
        for (int i = 0; i < (int)n.x; i++) row[i] += h[macro_row + i / r.x];
    }
}

void Atom_LongRangeField::detach_from_mesh(Atom_Mesh* mesh)
{
    if (!mesh) return;
    mesh->Set_Magnetic_PBC(INT3());
    mesh->Set_Demag_MonteCarlo_Flag(false);
}

void Atom_LongRangeField::release_grids()
{
    // The direct loops index M_dm and H_dm by tiled_ratio, so the flag must not outlive the
    // arrays.
    tiled = false;
    release(M_dm);
    release(H_dm);
    for (VEC<DBL3>& F : saved_fields) release(F);
    empty_store();
}

int Atom_LongRangeField::usable_level(const Atom_Mesh& mesh, size_t cells) const
{
    int level = mesh.pSMesh ? mesh.pSMesh->GetEvaluationSpeedup() : 0;
    if (level <= 0) return 0;
    level = std::min(level, MAX_SAVED_FIELDS);
    // All or nothing: a store not ready for the full level gives 0, and evaluate then convolves
    // plainly.
    return saved_fields_ready(level, cells) ? level : 0;
}

void Atom_LongRangeField::subtract_self(VEC<DBL3>& F, const VEC<DBL3>& source)
{
    DBL3* f = F.data();
    const DBL3* M = source.data();
    const DBL3 self = self_demag_factors;
    const int cells = (int)F.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
    // evaluate calls this after the whole field has gone into Heff1, so only the history loses its
    // self part; an extrapolation is given the same factors with the moments of its own time.
    for (int i = 0; i < cells; i++) f[i] -= demag_self_field(self, M[i]);
}

double Atom_LongRangeField::energy_change(const Atom_Mesh& mesh, const VEC<DBL3>& field, int i, const DBL3& m_new)
{
    if (!field.linear_size()) return 0.0;
    const VEC_VC<DBL3>& M1 = mesh.M1;
    const DBL3 p = M1.cellidx_to_position(i);
    const SZ3 n = field.n;
    // With moment cells of 1 nm and field cells of 2 nm, the sixth moment along x has its centre
    // at 5.5 nm and falls in field cell 2.
    const int cx = (int)(p.x / field.h.x), cy = (int)(p.y / field.h.y), cz = (int)(p.z / field.h.z);
    // each axis on its own: a field kept for an older rectangle would otherwise give a cell of
    // another row for a position past its edge
    if (cx < 0 || cy < 0 || cz < 0 || (size_t)cx >= n.x || (size_t)cy >= n.y || (size_t)cz >= n.z) return 0.0;
    const DBL3 H = field[(size_t)cx + n.x * ((size_t)cy + n.y * (size_t)cz)];
    const DBL3 m = M1[i];
    // A zero trial moment returns the present energy, the opposite sign to what the general
    // formula would give for m_new = 0.
    if (atom_module::is_zero_moment(m_new)) return -atom_module::muB_mu0<double> * (H * m);
    return -atom_module::muB_mu0<double> * (H * (m_new - m));
}
