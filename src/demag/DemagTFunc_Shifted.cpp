// DemagTFunc: tensors between two meshes of equal cells displaced by a shift, without and with
// periodic images.
//
// A shift along z alone keeps the mirror symmetry in x and y: only the non-negative in-plane
// offsets are computed, from tables cut at the asymptotic distance in the plane. A shift with an
// in-plane component has no symmetry: every offset is computed, from tables spanning the whole
// mesh (or, with periodic images, from single-point elements).

#include <cstdlib>

#include "demag/DemagTFunc.h"
#include "demag/DemagTFuncPasses.h"

using namespace demag_formula;

// Diag selects at compile time between the f tables with the diagonal elements (xx, yy, zz) and
// the g tables with the off-diagonal ones (xy, xz, yz). The output is zeroed before the checks, so
// a false return leaves an all-zero tensor, not old values. The caller must have sized it for N,
// since it is not resized here.
template <bool Diag>
bool DemagTFunc::shifted(VEC<DBL3>& out, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int d, bool three_d)
{
    fit_scratch();
    out.set(DBL3());
    // One layer in two dimensions, whatever n.z the caller gave: the tables get a single z count
    // and the general pass below gets the z range 0 to 0.
    if (!three_d) n.z = 1;
    // Must come before the tables are filled and before the passes write through out.data(), a raw
    // pointer that carries no size.
    if (!demag_pass::grid_fits(out.linear_size(), N) || !demag_pass::counts_fit(n, N, three_d)) return false;

    demag_pass::Geometry geo;
    geo.N = N;
    geo.h = h;
    geo.sign = minus ? -1.0 : 1.0;
    geo.asymptotic_distance = d;

    if (demag_pass::in_plane_zero(shift)) {
        bool filled = Diag ? fill_f_vals_zshifted(n, h, shift, d) : fill_g_vals_zshifted(n, h, shift, d);
        if (!filled) {
            // Tables are member state shared by the calls, so a partly finished fill is dropped
            // here just as a used one is at the end.
            clear_tables();
            return false;
        }
        // The in-plane parts are passed on as exact zeros, which is what the mirrored pass relies
        // on.
        geo.shift = DBL3(0, 0, shift.z);
        if constexpr (Diag) {
            demag_pass::mirror_pass<true>(out.data(), geo, n, false, DemagAsymptoticDiagElements(h), [&](int x, int y, int z) {
                // One formula serves xx and yy by exchanging the roles of x and y, and zz
                // exchanges x and z. Indices, counts and cell sizes must be permuted together and
                // in the order of the table they read; changing one of the three alone would pick
                // the wrong entries.
                return DBL3(Ldia_zshifted_xx_yy(x, y, z, n.x, n.y, n.z, h.x, h.y, h.z, f_vals_xx),
                            Ldia_zshifted_xx_yy(y, x, z, n.y, n.x, n.z, h.y, h.x, h.z, f_vals_yy),
                            Ldia_zshifted_zz(z, y, x, n.z, n.y, n.x, h.z, h.y, h.x, f_vals_zz));
            });
        }
        else {
            demag_pass::mirror_pass<false>(out.data(), geo, n, false, DemagAsymptoticOffDiagElements(h), [&](int x, int y, int z) {
                // The shift axis is singled out: xy keeps z as its third argument, while xz and yz
                // share a formula that takes z second.
                return DBL3(Lodia_zshifted_xy(x, y, z, n.x, n.y, n.z, h.x, h.y, h.z, g_vals_xy),
                            Lodia_zshifted_xz_yz(x, z, y, n.x, n.z, n.y, h.x, h.z, h.y, g_vals_xz),
                            Lodia_zshifted_xz_yz(y, z, x, n.y, n.z, n.x, h.y, h.z, h.x, g_vals_yz));
            });
        }
    }
    else {
        bool filled = Diag ? fill_f_vals_shifted(n, h, shift) : fill_g_vals_shifted(n, h, shift);
        if (!filled) {
            clear_tables();
            return false;
        }
        geo.shift = shift;
        // Offsets run over both signs: n.x = 4 gives -3 to 3, seven values, and n.z = 1 gives only
        // 0.
        INT3 hi = n - INT3(1);
        if constexpr (Diag) {
            demag_pass::general_pass(out.data(), geo, -hi, hi, DemagAsymptoticDiagElements(h),
                                     [&](int X, int Y, int Z, double, double, double) {
                // Only the integer offsets are used, because the elements come from tables indexed
                // by cell; the three unnamed doubles are the position that the periodic variant
                // needs instead.
                return DBL3(Ldia_shifted(X, Y, Z, n.x, n.y, n.z, h.x, h.y, h.z, f_vals_xx),
                            Ldia_shifted(Y, X, Z, n.y, n.x, n.z, h.y, h.x, h.z, f_vals_yy),
                            Ldia_shifted(Z, Y, X, n.z, n.y, n.x, h.z, h.y, h.x, f_vals_zz));
            });
        }
        else {
            demag_pass::general_pass(out.data(), geo, -hi, hi, DemagAsymptoticOffDiagElements(h),
                                     [&](int X, int Y, int Z, double, double, double) {
                return DBL3(Lodia_shifted(X, Y, Z, n.x, n.y, n.z, h.x, h.y, h.z, g_vals_xy),
                            Lodia_shifted(X, Z, Y, n.x, n.z, n.y, h.x, h.z, h.y, g_vals_xz),
                            Lodia_shifted(Y, Z, X, n.y, n.z, n.x, h.y, h.z, h.x, g_vals_yz));
            });
        }
    }
    // Only now, as the lambdas above read the tables while the pass runs.
    clear_tables();
    return true;
}

// Takes no mesh size n: the extents follow from N, half of it along an axis without images. As in
// the variant without images, a false return leaves the output zeroed.
template <bool Diag>
bool DemagTFunc::shifted_pbc(VEC<DBL3>& out, INT3 N, DBL3 h, DBL3 shift, bool minus, int d, INT3 images, bool three_d)
{
    fit_scratch();
    // Only the magnitude of an image count matters; the tests below need just zero or nonzero, and
    // the pass receives non-negative counts.
    images = INT3(std::abs(images.x), std::abs(images.y), std::abs(images.z));
    out.set(DBL3());
    if (!demag_pass::grid_fits(out.linear_size(), N)) return false;

    demag_pass::Geometry geo;
    geo.N = N;
    geo.images = images;
    geo.h = h;
    geo.sign = minus ? -1.0 : 1.0;
    geo.asymptotic_distance = d;
    // cells along the axes without images
    const INT3 L(N.x / 2, N.y / 2, three_d ? N.z / 2 : 1);

    // Images along z rule out the tables even for a shift along z alone; that case goes on to the
    // single-point elements further down.
    if (demag_pass::in_plane_zero(shift) && images.z == 0) {
        // the in-plane tables stop at the asymptotic distance along a periodic axis
        if ((images.x || images.y) && d <= 0) return false;
        // The check above keeps d positive wherever it becomes a table extent. With d = 40, images
        // along x only and a 2D grid of N = (256, 128, 1), the tables span (40, 64, 1).
        INT3 m(images.x ? d : L.x, images.y ? d : L.y, L.z);
        bool filled = Diag ? fill_f_vals_zshifted(m, h, shift, d) : fill_g_vals_zshifted(m, h, shift, d);
        if (!filled) {
            clear_tables();
            return false;
        }
        geo.shift = DBL3(0, 0, shift.z);
        if constexpr (Diag) {
            // The pass is given L but the lookups are given m, the size the tables were filled
            // with. The two differ along a periodic axis, so they must not be interchanged.
            demag_pass::mirror_pass<true>(out.data(), geo, L, false, DemagAsymptoticDiagElements(h), [&](int x, int y, int z) {
                return DBL3(Ldia_zshifted_xx_yy(x, y, z, m.x, m.y, m.z, h.x, h.y, h.z, f_vals_xx),
                            Ldia_zshifted_xx_yy(y, x, z, m.y, m.x, m.z, h.y, h.x, h.z, f_vals_yy),
                            Ldia_zshifted_zz(z, y, x, m.z, m.y, m.x, h.z, h.y, h.x, f_vals_zz));
            });
        }
        else {
            demag_pass::mirror_pass<false>(out.data(), geo, L, false, DemagAsymptoticOffDiagElements(h), [&](int x, int y, int z) {
                return DBL3(Lodia_zshifted_xy(x, y, z, m.x, m.y, m.z, h.x, h.y, h.z, g_vals_xy),
                            Lodia_zshifted_xz_yz(x, z, y, m.x, m.z, m.y, h.x, h.z, h.y, g_vals_xz),
                            Lodia_zshifted_xz_yz(y, z, x, m.y, m.z, m.x, h.y, h.z, h.x, g_vals_yz));
            });
        }
        clear_tables();
        return true;
    }

    geo.shift = shift;
    // A periodic axis is computed once per grid point, the others over both signs of the offset.
    // For N.x = 8 that is 0 to 7 with images, and -3 to 3 without, as L.x is 4.
    INT3 lo(images.x ? 0 : -(L.x - 1), images.y ? 0 : -(L.y - 1), three_d ? (images.z ? 0 : -(L.z - 1)) : 0);
    INT3 hi(images.x ? N.x - 1 : L.x - 1, images.y ? N.y - 1 : L.y - 1, three_d ? (images.z ? N.z - 1 : L.z - 1) : 0);
    if constexpr (Diag) {
        // Each element is evaluated directly at its position in space, so no table extent limits
        // how far away an image may lie.
        demag_pass::general_pass(out.data(), geo, lo, hi, DemagAsymptoticDiagElements(h),
                                 [&](int, int, int, double x, double y, double z) { return Ldia_single(DBL3(x, y, z), h, false); });
    }
    else {
        demag_pass::general_pass(out.data(), geo, lo, hi, DemagAsymptoticOffDiagElements(h),
                                 [&](int, int, int, double x, double y, double z) { return Lodia_single(DBL3(x, y, z), h, false); });
    }
    // Nothing to clear on this path, which fills no tables.
    return true;
}

// n.z has no effect here, as the 2D form replaces it with 1.
bool DemagTFunc::CalcTens2D_Shifted_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int d)
{
    return shifted<true>(Ddiag, n, N, h, shift, minus, d, false);
}

bool DemagTFunc::CalcTens2D_Shifted_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int d)
{
    return shifted<false>(Dodiag, n, N, h, shift, minus, d, false);
}

// Here n.z counts, and sets the z extent of the tables and of the offsets.
bool DemagTFunc::CalcTens3D_Shifted_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int d)
{
    return shifted<true>(Ddiag, n, N, h, shift, minus, d, true);
}

bool DemagTFunc::CalcTens3D_Shifted_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int d)
{
    return shifted<false>(Dodiag, n, N, h, shift, minus, d, true);
}

// z_images matters even in two dimensions: a nonzero count selects the single-point elements,
// although the only offset along z is 0.
bool DemagTFunc::CalcTens2D_Shifted_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, DBL3 shift, bool minus, int d,
                                             int x_images, int y_images, int z_images)
{
    return shifted_pbc<true>(Ddiag, N, h, shift, minus, d, INT3(x_images, y_images, z_images), false);
}

bool DemagTFunc::CalcTens2D_Shifted_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h, DBL3 shift, bool minus, int d,
                                              int x_images, int y_images, int z_images)
{
    return shifted_pbc<false>(Dodiag, N, h, shift, minus, d, INT3(x_images, y_images, z_images), false);
}

bool DemagTFunc::CalcTens3D_Shifted_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, DBL3 shift, bool minus, int d,
                                             int x_images, int y_images, int z_images)
{
    return shifted_pbc<true>(Ddiag, N, h, shift, minus, d, INT3(x_images, y_images, z_images), true);
}

bool DemagTFunc::CalcTens3D_Shifted_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h, DBL3 shift, bool minus, int d,
                                              int x_images, int y_images, int z_images)
{
    return shifted_pbc<false>(Dodiag, N, h, shift, minus, d, INT3(x_images, y_images, z_images), true);
}

// The template bodies are in this source file, so other translation units can link only to the
// instances named here, one for each value of Diag.
template bool DemagTFunc::shifted<true>(VEC<DBL3>&, INT3, INT3, DBL3, DBL3, bool, int, bool);
template bool DemagTFunc::shifted<false>(VEC<DBL3>&, INT3, INT3, DBL3, DBL3, bool, int, bool);
template bool DemagTFunc::shifted_pbc<true>(VEC<DBL3>&, INT3, DBL3, DBL3, bool, int, INT3, bool);
template bool DemagTFunc::shifted_pbc<false>(VEC<DBL3>&, INT3, DBL3, DBL3, bool, int, INT3, bool);
