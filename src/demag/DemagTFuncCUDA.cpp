// DemagTFuncCUDA: the host side of the GPU tensor calculator. It sizes the tables, decides which
// tables copy the first one (exactly as the CPU calculator decides), checks the outputs against
// the grid and launches the kernels of DemagTFuncCUDA.cu.

#include "demag/DemagTFuncCUDA.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "demag/DemagTFuncPasses.h"

using namespace demag_formula;

namespace tfunc_cuda {

// Axis order of the three tables of each kind, as in the CPU calculator: f tables for Nxx
// (x, y, z), Nyy (y, x, z), Nzz (z, y, x); g tables for Nxy (x, y, z), Nxz (x, z, y), Nyz (y, z, x).
constexpr int PERM_F[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}};
// The rows must stay in step with the stencil centres built further down, which list their indices
// in the same table order. Row {0, 2, 1} makes the second table axis run over z, so extents (10,
// 3, 6) along x, y, z give a 10 x 6 x 3 table.
constexpr int PERM_G[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};

// The coordinates of two table axes agree where both are defined (within the tolerance).
bool same_coords(const std::vector<double>& a, const std::vector<double>& b)
{
    // Comparing only the shared length lets tables of different extents still match: axes of 6 and
    // 10 entries agree when their first 6 coordinates do, as happens for a non-square mesh of
    // square cells.
    size_t m = std::min(a.size(), b.size());
    // The negated comparison makes a NaN coordinate count as a mismatch, so such a table is not
    // marked as a copy.
    for (size_t idx = 0; idx < m; idx++)
        if (!(std::fabs(a[idx] - b[idx]) < TOL)) return false;
    return true;
}

// single-mesh table extents: the counts cut at the asymptotic distance
INT3 cut_counts(INT3 n, int d)
{
    // With n = (100, 100, 5) and d = 40 the result is (40, 40, 5). A d of zero or less means no
    // cut, so the tables then span the whole mesh.
    if (d > 0) n = INT3(std::min(n.x, d), std::min(n.y, d), std::min(n.z, d));
    return n;
}

// Callers may pass negative image numbers; -10 and 10 give the same calculation.
INT3 image_magnitudes(int x, int y, int z) { return INT3(std::abs(x), std::abs(y), std::abs(z)); }

// Periodic images need the asymptotic series beyond the tables.
bool images_allowed(const INT3& images, int d) { return d > 0 || (images.x == 0 && images.y == 0 && images.z == 0); }

// Largest value of a signed 32-bit int. It bounds both table entries and output sizes, and being a
// long long it can be compared with products that would overflow an int.
constexpr long long INDEX_LIMIT = 0x7fffffffLL;

} // namespace tfunc_cuda

using tfunc_cuda::INDEX_LIMIT;

// Reads the current extents back from device memory; a table object that does not exist reports
// the default size instead of being dereferenced.
SZ3 DemagTFuncCUDA::table_size(const cu_obj<cuVEC<double>>& table)
{
    if (table.is_null()) return SZ3();
    const cuSZ3 n = cuVEC<double>::get_n(table.dev());
    return SZ3(n.x, n.y, n.z);
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Tables

bool DemagTFuncCUDA::fill_tables(Newell K, cu_obj<cuVEC<double>>* const* tables, int count, INT3 lo, INT3 hi, DBL3 h,
                                 DBL3 shift, int z_count, const double* z_values)
{
    // Tables are marked as copies only from index 1 on, because table 0 is the one the others are
    // compared with.
    FillSpec spec {};
    spec.count = count;
    std::vector<double> coords[3];
    const int l[3] = {lo.x, lo.y, lo.z}, u[3] = {hi.x, hi.y, hi.z};
    const double hh[3] = {h.x, h.y, h.z}, s[3] = {shift.x, shift.y, shift.z};
    long long entries = 1;
    for (int a = 0; a < 3; a++) {
        // Both bounds are inclusive, so -1 .. 4 gives 6 entries. The subtraction is done in 64
        // bits so that wide bounds cannot wrap before the range test.
        long long extent = (long long)u[a] - l[a] + 1;
        if (extent < 1 || extent > INDEX_LIMIT) return false;
        // Each factor is at most INDEX_LIMIT here, so the 64-bit product cannot overflow before
        // the next line tests it.
        entries *= extent;
        if (entries > INDEX_LIMIT) return false;
        coords[a].resize((size_t)extent);
        // Entry e lies at (lo + e) * h + shift: with lo = -1, h = 0.5 and no shift the axis reads
        // -0.5, 0, 0.5 and so on. This host array serves for sizing the tables and comparing axes;
        // the kernels are handed lo, h and shift instead.
        for (long long e = 0; e < extent; e++) coords[a][(size_t)e] = (double)(l[a] + e) * hh[a] + s[a];
        spec.lo[a] = l[a];
        spec.extent[a] = (int)extent;
        spec.h[a] = hh[a];
        spec.shift[a] = s[a];
    }
    // An explicit list of planes replaces the regular z axis. The different-thickness tables need
    // this because their planes are not evenly spaced. The caller passes equal z bounds, so the
    // axis built above has one entry and is overwritten here.
    if (z_count > 0) {
        // More than three planes are refused before the list is copied into the spec.
        if (z_count > 3) return false;
        entries = entries / spec.extent[2] * z_count;
        spec.z_count = z_count;
        spec.extent[2] = z_count;
        coords[2].assign(z_values, z_values + z_count);
        for (int e = 0; e < z_count; e++) spec.z_values[e] = z_values[e];
    }

    const int(*perm)[3] = K == Newell::F ? tfunc_cuda::PERM_F : tfunc_cuda::PERM_G;
    // The tables share the three coordinate axes and differ only in their order. All of them are
    // sized and zeroed before the fill is launched, and a missing table object or a failed
    // allocation ends the calculation here.
    for (int t = 0; t < count; t++) {
        for (int a = 0; a < 3; a++) spec.perm[t][a] = perm[t][a];
        const cuSZ3 sizes(coords[perm[t][0]].size(), coords[perm[t][1]].size(), coords[perm[t][2]].size());
        if (tables[t]->is_null() || !cuVEC<double>::assign_n(tables[t]->dev(), sizes, 0.0)) return false;
    }
    // A table can take its values from table 0 when its axes, in their own order, run through the
    // same coordinates. With hx = hy and equal x and y shifts, the Nyy table (y, x, z) matches the
    // Nxx table (x, y, z), so the same function would be evaluated at the same points.
    for (int t = 1; t < count; t++)
        spec.copy[t] = tfunc_cuda::same_coords(coords[perm[t][0]], coords[0]) && tfunc_cuda::same_coords(coords[perm[t][1]], coords[1]) &&
                       tfunc_cuda::same_coords(coords[perm[t][2]], coords[2]);
    return launch_fill(K, tables, spec);
}

// The range starts at -1 and ends at the count itself because an element at offset i reads corners
// i - 1, i and i + 1. For n = 4 the offsets 0 .. 3 need corners -1 .. 4, which is 6 entries; with
// an asymptotic distance of 2 the corners stop at 2.
bool DemagTFuncCUDA::fill_f_vals(INT3 n, DBL3 hRatios, int asymptotic_distance)
{
    cu_obj<cuVEC<double>>* t[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
    return fill_tables(Newell::F, t, 3, INT3(-1), tfunc_cuda::cut_counts(n, asymptotic_distance), hRatios, DBL3());
}

// Same corner range as the f tables, but the second and third tables follow the axis orders of Nxz
// and Nyz.
bool DemagTFuncCUDA::fill_g_vals(INT3 n, DBL3 hRatios, int asymptotic_distance)
{
    cu_obj<cuVEC<double>>* t[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
    return fill_tables(Newell::G, t, 3, INT3(-1), tfunc_cuda::cut_counts(n, asymptotic_distance), hRatios, DBL3());
}

// Only the Nxy table is sized and filled; the xz and yz tables are left as they are, so a pass
// that reads them must not follow this fill.
bool DemagTFuncCUDA::fill_g2D_vals(INT3 n, DBL3 hRatios, int asymptotic_distance)
{
    cu_obj<cuVEC<double>>* t[1] = {&g_vals_xy};
    return fill_tables(Newell::G, t, 1, INT3(-1), tfunc_cuda::cut_counts(n, asymptotic_distance), hRatios, DBL3());
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Single mesh, without and with periodic images

bool DemagTFuncCUDA::setup_evaluators(Elements kind, DBL3 h)
{
    // The kernels work on evaluator objects held on the device, so the ones this kind of element
    // needs must exist before launch. The Nxy-only kind asks for a single evaluator and works
    // without the other two.
    switch (kind) {
    case Elements::Diagonal:
        if (asymptotic_xx.is_null() || asymptotic_yy.is_null() || asymptotic_zz.is_null()) return false;
        break;
    case Elements::OffDiagonal:
        if (asymptotic_xy.is_null() || asymptotic_xz.is_null() || asymptotic_yz.is_null()) return false;
        break;
    case Elements::OffDiagonalXY:
        if (asymptotic_xy.is_null()) return false;
        break;
    }
    // The evaluators are set for cell size h, so this has to run before a pass and again whenever
    // the cell size changes.
    return launch_setup(kind, h);
}

bool DemagTFuncCUDA::zero_outputs(cu_arr<double>* const* outputs, int count, const INT3& N)
{
    // Failures are collected rather than returned at once, so that one bad output does not keep
    // the remaining ones from being zeroed.
    bool ok = true;
    for (int c = 0; c < count; c++) {
        cu_arr<double>& a = *outputs[c];
        // An empty array is skipped, and the size check below decides whether it is acceptable.
        // Zero bytes form the double value 0.0, so a byte-wise memset is enough.
        if (a.size() && cudaMemset(a.data().device_address(), 0, a.size() * sizeof(double)) != cudaSuccess) ok = false;
        if (!demag_pass::grid_fits(a.size(), N) || a.size() > (size_t)INDEX_LIMIT) ok = false;
    }
    return ok;
}

bool DemagTFuncCUDA::single_mesh(Elements kind, cu_arr<double>* const* outputs, INT3 n, INT3 N, DBL3 h, bool minus, int d,
                                 INT3 images)
{
    // Along a periodic axis the images bring in offsets beyond the mesh, so the table must reach
    // the asymptotic distance whatever the cell count. With 32 cells, d = 40 and images along x
    // only, the table covers 40 cells along x and 32 along y. The fill then applies the cut to the
    // axes without images.
    INT3 E(images.x ? d : n.x, images.y ? d : n.y, images.z ? d : n.z);
    const bool filled = kind == Elements::Diagonal ? fill_f_vals(E, h, d)
                                                   : (kind == Elements::OffDiagonalXY ? fill_g2D_vals(E, h, d) : fill_g_vals(E, h, d));
    // Both the tables and the evaluators must be ready before the pass, since near elements come
    // from the former and far ones from the latter.
    if (!filled || !setup_evaluators(kind, h)) return false;
    // The sign for `minus` is applied as a factor of -1 or 1 in the pass, so the tables are the
    // same for N and -N.
    return launch_mirror_pass(kind, outputs, N, images, h, minus ? -1.0 : 1.0, d, n);
}

bool DemagTFuncCUDA::CalcTens2D_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N,
                                     DBL3 hRatios, bool include_self_demag, bool minus, int asymptotic_distance)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    // A one-cell-thick mesh is forced whatever z count the caller passed, so the z axis of the f
    // tables spans only corners -1 .. 1.
    n.z = 1;
    // The order matters: the outputs are zeroed first, so a grid that fails the second test still
    // leaves zeros behind.
    if (!zero_outputs(out, 3, N) || !demag_pass::counts_fit(n, N, false)) return false;
    if (!single_mesh(Elements::Diagonal, out, n, N, hRatios, minus, asymptotic_distance, INT3())) return false;
    // The first value of an output belongs to offset (0, 0, 0), the cell acting on itself. It is
    // cleared after the pass, which would otherwise write it again.
    if (!include_self_demag)
        for (cu_arr<double>* a : out)
            if (set_gpu_value(a->data(), 0.0) != cudaSuccess) return false;
    return true;
}

bool DemagTFuncCUDA::CalcTens3D_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N,
                                     DBL3 hRatios, bool include_self_demag, bool minus, int asymptotic_distance)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    // Unlike the one-cell-thick form, the z count is kept and the z extent of the grid takes part
    // in the fit test.
    if (!zero_outputs(out, 3, N) || !demag_pass::counts_fit(n, N, true)) return false;
    if (!single_mesh(Elements::Diagonal, out, n, N, hRatios, minus, asymptotic_distance, INT3())) return false;
    if (!include_self_demag)
        for (cu_arr<double>* a : out)
            if (set_gpu_value(a->data(), 0.0) != cudaSuccess) return false;
    return true;
}

bool DemagTFuncCUDA::CalcTens2D_Lodia(cu_arr<double>& Nxy, INT3 n, INT3 N, DBL3 hRatios, bool minus, int asymptotic_distance)
{
    cu_arr<double>* out[1] = {&Nxy};
    n.z = 1;
    // The output holds a single plane, so the size test must be against N.x * N.y even if the
    // caller's grid has more planes. There is no self option because the off-diagonal elements of
    // a cuboid with itself are zero by symmetry.
    N.z = 1;
    if (!zero_outputs(out, 1, N) || !demag_pass::counts_fit(n, N, false)) return false;
    return single_mesh(Elements::OffDiagonalXY, out, n, N, hRatios, minus, asymptotic_distance, INT3());
}

bool DemagTFuncCUDA::CalcTens3D_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N,
                                      DBL3 hRatios, bool minus, int asymptotic_distance)
{
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    if (!zero_outputs(out, 3, N) || !demag_pass::counts_fit(n, N, true)) return false;
    return single_mesh(Elements::OffDiagonal, out, n, N, hRatios, minus, asymptotic_distance, INT3());
}

bool DemagTFuncCUDA::CalcTens2D_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 hRatios,
                                         bool minus, int asymptotic_distance, int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    const INT3 im = tfunc_cuda::image_magnitudes(x_images, y_images, z_images);
    // Rejecting images without an asymptotic distance here also protects the table sizing, which
    // uses that distance as the table length along a periodic axis.
    if (!zero_outputs(out, 3, N) || !tfunc_cuda::images_allowed(im, asymptotic_distance)) return false;
    // The cell count is recovered from the grid: without images an axis is padded to twice its
    // cells, so N.x = 64 means 32 cells. Along an axis with images the half value does not size
    // the table, because single_mesh substitutes d.
    return single_mesh(Elements::Diagonal, out, INT3(N.x / 2, N.y / 2, 1), N, hRatios, minus, asymptotic_distance, im);
}

bool DemagTFuncCUDA::CalcTens2D_Lodia_PBC(cu_arr<double>& Nxy, INT3 N, DBL3 hRatios, bool minus, int asymptotic_distance,
                                          int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[1] = {&Nxy};
    const INT3 im = tfunc_cuda::image_magnitudes(x_images, y_images, z_images);
    N.z = 1;
    if (!zero_outputs(out, 1, N) || !tfunc_cuda::images_allowed(im, asymptotic_distance)) return false;
    return single_mesh(Elements::OffDiagonalXY, out, INT3(N.x / 2, N.y / 2, 1), N, hRatios, minus, asymptotic_distance, im);
}

bool DemagTFuncCUDA::CalcTens3D_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 hRatios,
                                         bool minus, int asymptotic_distance, int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    const INT3 im = tfunc_cuda::image_magnitudes(x_images, y_images, z_images);
    if (!zero_outputs(out, 3, N) || !tfunc_cuda::images_allowed(im, asymptotic_distance)) return false;
    // All three axes are halved here, z included, whereas the one-cell-thick forms pass a fixed z
    // count of 1.
    return single_mesh(Elements::Diagonal, out, N / 2, N, hRatios, minus, asymptotic_distance, im);
}

bool DemagTFuncCUDA::CalcTens3D_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N, DBL3 hRatios,
                                          bool minus, int asymptotic_distance, int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    const INT3 im = tfunc_cuda::image_magnitudes(x_images, y_images, z_images);
    if (!zero_outputs(out, 3, N) || !tfunc_cuda::images_allowed(im, asymptotic_distance)) return false;
    return single_mesh(Elements::OffDiagonal, out, N / 2, N, hRatios, minus, asymptotic_distance, im);
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Shifted meshes of equal cells

namespace tfunc_cuda {

// the stencil centres of the tables of a z shift (cell counts m of the tables' plane, m.z the
// number of z offsets on each side) and of a general shift (cell counts n)
DemagTFuncCUDA::Centres zshift_centres(bool diag, const INT3& m)
{
    // A centre is the table index of offset zero. The in-plane axes start at -1, so zero sits at
    // index 1; the z axis starts at -m.z, so zero sits at index m.z. The Nzz table has z as its
    // first axis, which is why its entry moves to the front.
    if (diag) return {{{1, 1, m.z}, {1, 1, m.z}, {m.z, 1, 1}}};
    return {{{1, 1, m.z}, {1, m.z, 1}, {1, m.z, 1}}};
}

DemagTFuncCUDA::Centres general_centres(bool diag, const INT3& n)
{
    // These tables start at -n along every axis, so offset zero sits at index n. For n = (4, 3, 1)
    // the Nxz table, ordered (x, z, y), has its centre at (4, 1, 3).
    if (diag) return {{{n.x, n.y, n.z}, {n.y, n.x, n.z}, {n.z, n.y, n.x}}};
    return {{{n.x, n.y, n.z}, {n.x, n.z, n.y}, {n.y, n.z, n.x}}};
}

} // namespace tfunc_cuda

bool DemagTFuncCUDA::shifted(bool diag, cu_arr<double>* const* outputs, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int d,
                             bool three_d)
{
    if (!three_d) n.z = 1;
    if (!zero_outputs(outputs, 3, N) || !demag_pass::counts_fit(n, N, three_d)) return false;
    PassSpec spec {N, INT3(), h, DBL3(), minus ? -1.0 : 1.0, d};
    cu_obj<cuVEC<double>>* f[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
    cu_obj<cuVEC<double>>* g[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
    const Newell K = diag ? Newell::F : Newell::G;

    // With no in-plane shift the elements at +x and -x, and at +y and -y, are equal up to sign, so
    // the tables cover only non-negative in-plane offsets plus the margin. The z shift breaks that
    // symmetry along z, where both signs are kept.
    if (demag_pass::in_plane_zero(shift)) {
        // The z count is set to 0 because only x and y are cut; the z range is passed separately
        // and always spans the full -n.z .. n.z.
        const INT3 m = tfunc_cuda::cut_counts(INT3(n.x, n.y, 0), d);
        if (!fill_tables(K, diag ? f : g, 3, INT3(-1, -1, -n.z), INT3(m.x, m.y, n.z), h, DBL3(0, 0, shift.z))) return false;
        if (!setup_evaluators(diag ? Elements::Diagonal : Elements::OffDiagonal, h)) return false;
        spec.shift = DBL3(0, 0, shift.z);
        return launch_zshifted_pass(diag, outputs, spec, n, tfunc_cuda::zshift_centres(diag, n));
    }
    // A general shift has no mirror symmetry to use, so corners on both sides are tabulated,
    // uncut: n = (4, 3, 1) gives 9 x 7 x 3 entries.
    if (!fill_tables(K, diag ? f : g, 3, -n, n, h, shift)) return false;
    if (!setup_evaluators(diag ? Elements::Diagonal : Elements::OffDiagonal, h)) return false;
    spec.shift = shift;
    // Offsets run from -(n - 1) to n - 1, one short of the table bounds on each side, so the
    // stencil's neighbours at +1 and -1 still fall inside the table.
    const INT3 hi = n - INT3(1);
    return launch_general_pass(diag, true, outputs, spec, -hi, hi, tfunc_cuda::general_centres(diag, n));
}

bool DemagTFuncCUDA::shifted_pbc(bool diag, cu_arr<double>* const* outputs, INT3 N, DBL3 h, DBL3 shift, bool minus, int d,
                                 INT3 images, bool three_d)
{
    images = tfunc_cuda::image_magnitudes(images.x, images.y, images.z);
    if (!zero_outputs(outputs, 3, N)) return false;
    PassSpec spec {N, images, h, DBL3(), minus ? -1.0 : 1.0, d};
    // cells along the axes without images
    const INT3 L(N.x / 2, N.y / 2, three_d ? N.z / 2 : 1);
    if (!setup_evaluators(diag ? Elements::Diagonal : Elements::OffDiagonal, h)) return false;

    // Images along z also rule out this branch, because the tables hold only the z offsets of the
    // mesh itself, -L.z .. L.z.
    if (demag_pass::in_plane_zero(shift) && images.z == 0) {
        // the in-plane tables stop at the asymptotic distance along a periodic axis
        if ((images.x || images.y) && d <= 0) return false;
        // A periodic in-plane axis is tabulated up to d, the others up to their cell count. m.z
        // equals L.z, so the centres computed from m also fit the loop over L.
        const INT3 m(images.x ? d : L.x, images.y ? d : L.y, L.z);
        cu_obj<cuVEC<double>>* f[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
        cu_obj<cuVEC<double>>* g[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
        const INT3 c = tfunc_cuda::cut_counts(INT3(m.x, m.y, 0), d);
        if (!fill_tables(diag ? Newell::F : Newell::G, diag ? f : g, 3, INT3(-1, -1, -m.z), INT3(c.x, c.y, m.z), h,
                         DBL3(0, 0, shift.z)))
            return false;
        spec.shift = DBL3(0, 0, shift.z);
        return launch_zshifted_pass(diag, outputs, spec, L, tfunc_cuda::zshift_centres(diag, m));
    }

    // This branch fills no tables: the pass gets false for the table flag and an empty set of
    // centres.
    spec.shift = shift;
    // An axis with images runs over grid positions 0 .. N - 1, the others over signed offsets. For
    // N.x = 8 that is 0 .. 7 with images, and -3 .. 3 without, which leaves position 4 at its
    // zero.
    const INT3 lo(images.x ? 0 : -(L.x - 1), images.y ? 0 : -(L.y - 1), three_d ? (images.z ? 0 : -(L.z - 1)) : 0);
    const INT3 hi(images.x ? N.x - 1 : L.x - 1, images.y ? N.y - 1 : L.y - 1, three_d ? (images.z ? N.z - 1 : L.z - 1) : 0);
    return launch_general_pass(diag, false, outputs, spec, lo, hi, Centres {});
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N, DBL3 h,
                                             DBL3 shift, bool minus, int d)
{
    // The output order must match the table order of the diagonal elements, since output, table
    // and evaluator are paired by position.
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    return shifted(true, out, n, N, h, shift, minus, d, false);
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N, DBL3 h,
                                              DBL3 shift, bool minus, int d)
{
    // Off-diagonal outputs go in the order xy, xz, yz, the order of the g tables.
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    return shifted(false, out, n, N, h, shift, minus, d, false);
}

bool DemagTFuncCUDA::CalcTens3D_Shifted_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N, DBL3 h,
                                             DBL3 shift, bool minus, int d)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    return shifted(true, out, n, N, h, shift, minus, d, true);
}

bool DemagTFuncCUDA::CalcTens3D_Shifted_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N, DBL3 h,
                                              DBL3 shift, bool minus, int d)
{
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    return shifted(false, out, n, N, h, shift, minus, d, true);
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 h,
                                                 DBL3 shift, bool minus, int d, int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    // Signs of the image numbers are dropped inside shifted_pbc, so they can be handed on as
    // given.
    return shifted_pbc(true, out, N, h, shift, minus, d, INT3(x_images, y_images, z_images), false);
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N, DBL3 h,
                                                  DBL3 shift, bool minus, int d, int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    return shifted_pbc(false, out, N, h, shift, minus, d, INT3(x_images, y_images, z_images), false);
}

bool DemagTFuncCUDA::CalcTens3D_Shifted_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 h,
                                                 DBL3 shift, bool minus, int d, int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    return shifted_pbc(true, out, N, h, shift, minus, d, INT3(x_images, y_images, z_images), true);
}

bool DemagTFuncCUDA::CalcTens3D_Shifted_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N, DBL3 h,
                                                  DBL3 shift, bool minus, int d, int x_images, int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    return shifted_pbc(false, out, N, h, shift, minus, d, INT3(x_images, y_images, z_images), true);
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// One-cell-thick meshes of different cell sizes

namespace tfunc_cuda {

// Cell sizes closer than about 1e-3 (in the units passed) count as equal (as on the CPU).
bool equal_cells(const DBL3& a, const DBL3& b)
{
    // Both sides are scaled down before being compared with TOL, which is what makes the limit so
    // coarse. Lengths of 5 and 5.0005 count as equal, 5 and 5.01 do not.
    auto eq = [](double u, double v) {
        double d = u * 1e-9 - v * 1e-9;
        return d > -TOL && d < TOL;
    };
    return eq(a.x, b.x) && eq(a.y, b.y) && eq(a.z, b.z);
}

DemagTFuncCUDA::PassSpec irregular_spec(const INT3& N, const DBL3& h_src, const DBL3& h_dst, bool minus, int d)
{
    // The spec carries the destination cell, which must agree with the cell the evaluators are set
    // up for.
    DemagTFuncCUDA::PassSpec spec {N, INT3(), h_dst, DBL3(), minus ? -1.0 : 1.0, d};
    // The far field is that of a source as thick as the destination cell, so it is scaled by the
    // ratio of thicknesses: a source of 2 and a destination of 1 give a factor of 2, the source
    // having twice the moment.
    spec.asymptotic_scale = h_src.z / h_dst.z;
    // The shift joins lower faces while the series needs the distance between centres. For
    // thicknesses 2 (source) and 1 (destination) the correction is -0.5: the centres lie at 1 and
    // at shift + 0.5.
    spec.asymptotic_dz = (h_dst.z - h_src.z) / 2;
    return spec;
}

// the stencil centres of the different-thickness tables: a z shift (one entry of margin) or a
// general shift over the offsets -n .. n
DemagTFuncCUDA::Centres irregular_centres(bool diag, bool general, const INT3& n)
{
    // Index 1 is offset zero in plane, and along z it is the middle of the three planes, the one
    // at the shift itself.
    if (!general) return {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
    if (diag) return {{{n.x, n.y, 1}, {n.y, n.x, 1}, {1, n.y, n.x}}};
    return {{{n.x, n.y, 1}, {n.x, 1, n.y}, {n.y, 1, n.x}}};
}

} // namespace tfunc_cuda

bool DemagTFuncCUDA::fill_irregular(Newell K, INT3 lo, INT3 hi, DBL3 h_src, DBL3 h_dst, DBL3 shift)
{
    const double z = shift.z, t_src = h_src.z, t_dst = h_dst.z;
    // The planes are the differences between destination faces (z, z + t_dst) and source faces (0,
    // t_src). For z = 3, t_src = 2, t_dst = 1 the main tables hold 1, 3, 4 and the extra one holds
    // 2. With equal thicknesses the extra plane would coincide with z, which is why equal cells
    // need no second table.
    const double planes[3] = {z - t_src, z, z + t_dst}, irr_plane[1] = {z - t_src + t_dst};
    cu_obj<cuVEC<double>>* main_f[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
    cu_obj<cuVEC<double>>* main_g[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
    cu_obj<cuVEC<double>>* irr_f[3] = {&f_vals_xx_irr, &f_vals_yy_irr, &f_vals_zz_irr};
    cu_obj<cuVEC<double>>* irr_g[3] = {&g_vals_xy_irr, &g_vals_xz_irr, &g_vals_yz_irr};
    const bool f = K == Newell::F;
    // The z bounds collapse to one entry, and the z spacing and shift below are placeholders,
    // because the plane list takes over that axis.
    const INT3 l(lo.x, lo.y, 0), u(hi.x, hi.y, 0);
    const DBL3 hh(h_dst.x, h_dst.y, 1.0), s(shift.x, shift.y, 0.0);
    return fill_tables(K, f ? main_f : main_g, 3, l, u, hh, s, 3, planes) &&
           fill_tables(K, f ? irr_f : irr_g, 3, l, u, hh, s, 1, irr_plane);
}

bool DemagTFuncCUDA::irregular(bool diag, cu_arr<double>* const* outputs, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift,
                               bool minus, int d)
{
    // Equal cells go to the ordinary shifted calculation before anything is zeroed here, since
    // that function does its own zeroing and checks.
    if (tfunc_cuda::equal_cells(h_src, h_dst)) return shifted(diag, outputs, n, N, h_src, shift, minus, d, false);
    n.z = 1;
    if (!zero_outputs(outputs, 3, N) || !demag_pass::counts_fit(n, N, false)) return false;
    PassSpec spec = tfunc_cuda::irregular_spec(N, h_src, h_dst, minus, d);
    const double V = h_dst.x * h_dst.y * h_dst.z;
    const Newell K = diag ? Newell::F : Newell::G;
    // The destination cell is used here because the thickness scale and centre correction in the
    // spec are relative to it.
    if (!setup_evaluators(diag ? Elements::Diagonal : Elements::OffDiagonal, h_dst)) return false;

    if (demag_pass::in_plane_zero(shift)) {
        // Only the x and y parts of this count matter, since fill_irregular discards the z bounds.
        const INT3 m = tfunc_cuda::cut_counts(INT3(n.x, n.y, 1), d);
        if (!fill_irregular(K, INT3(-1), m, h_src, h_dst, DBL3(0, 0, shift.z))) return false;
        spec.shift = DBL3(0, 0, shift.z);
        return launch_irregular_pass(diag, true, true, outputs, spec, INT3(), n, tfunc_cuda::irregular_centres(diag, false, n), V,
                                     h_src.z, h_dst.z);
    }
    // As for equal cells, a general shift needs in-plane corners of both signs, -n .. n, without a
    // cut.
    if (!fill_irregular(K, -n, n, h_src, h_dst, shift)) return false;
    spec.shift = shift;
    const INT3 hi(n.x - 1, n.y - 1, 0);
    return launch_irregular_pass(diag, false, true, outputs, spec, -hi, hi, tfunc_cuda::irregular_centres(diag, true, n), V, h_src.z,
                                 h_dst.z);
}

bool DemagTFuncCUDA::irregular_pbc(bool diag, cu_arr<double>* const* outputs, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus,
                                   int d, INT3 images)
{
    images = tfunc_cuda::image_magnitudes(images.x, images.y, images.z);
    // the diagonal elements hand over the destination cell, the off-diagonal ones the source cell
    if (tfunc_cuda::equal_cells(h_src, h_dst)) return shifted_pbc(diag, outputs, N, diag ? h_dst : h_src, shift, minus, d, images, false);
    if (!zero_outputs(outputs, 3, N)) return false;
    PassSpec spec = tfunc_cuda::irregular_spec(N, h_src, h_dst, minus, d);
    spec.images = images;
    const double V = h_dst.x * h_dst.y * h_dst.z;
    const INT3 L(N.x / 2, N.y / 2, 1);
    if (!setup_evaluators(diag ? Elements::Diagonal : Elements::OffDiagonal, h_dst)) return false;

    if (demag_pass::in_plane_zero(shift) && images.z == 0) {
        // The table length along a periodic axis is d itself, so without a positive distance there
        // is nothing to size it by.
        if ((images.x || images.y) && d <= 0) return false;
        const INT3 m(images.x ? d : L.x, images.y ? d : L.y, 1);
        const INT3 c = tfunc_cuda::cut_counts(m, d);
        if (!fill_irregular(diag ? Newell::F : Newell::G, INT3(-1), c, h_src, h_dst, DBL3(0, 0, shift.z))) return false;
        spec.shift = DBL3(0, 0, shift.z);
        // The loops run over the cell counts L while the tables may be longer or shorter. The
        // centres do not depend on m here, as every z-shift table has its zero at index 1.
        return launch_irregular_pass(diag, true, true, outputs, spec, INT3(), L, tfunc_cuda::irregular_centres(diag, false, m), V,
                                     h_src.z, h_dst.z);
    }
    spec.shift = shift;
    // One plane only, so z stays at 0; in-plane ranges follow the same rule as for equal cells,
    // grid positions with images and signed offsets without.
    const INT3 lo(images.x ? 0 : -(L.x - 1), images.y ? 0 : -(L.y - 1), 0);
    const INT3 hi(images.x ? N.x - 1 : L.x - 1, images.y ? N.y - 1 : L.y - 1, 0);
    return launch_irregular_pass(diag, false, false, outputs, spec, lo, hi, Centres {}, V, h_src.z, h_dst.z);
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Irregular_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N,
                                                       DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d)
{
    // n and N describe the destination's in-plane grid; the source cell contributes its thickness,
    // and its in-plane sizes matter only in the equal-cell test.
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    return irregular(true, out, n, N, h_src, h_dst, shift, minus, d);
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Irregular_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N,
                                                        DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d)
{
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    return irregular(false, out, n, N, h_src, h_dst, shift, minus, d);
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Irregular_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N,
                                                           DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d, int x_images,
                                                           int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxx, &Nyy, &Nzz};
    // Images along z are accepted even for these one-cell-thick meshes; they send the calculation
    // to the branch without tables.
    return irregular_pbc(true, out, N, h_src, h_dst, shift, minus, d, INT3(x_images, y_images, z_images));
}

bool DemagTFuncCUDA::CalcTens2D_Shifted_Irregular_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N,
                                                            DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d, int x_images,
                                                            int y_images, int z_images)
{
    cu_arr<double>* out[3] = {&Nxy, &Nxz, &Nyz};
    return irregular_pbc(false, out, N, h_src, h_dst, shift, minus, d, INT3(x_images, y_images, z_images));
}
