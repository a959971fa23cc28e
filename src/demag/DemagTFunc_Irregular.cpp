// DemagTFunc: tensors between one-cell-thick meshes of different cell sizes (in particular of
// different thickness), without and with periodic images.
//
// The in-plane grid is the destination's; the source cell enters by its thickness t_src, the
// destination's by t_dst, and shift.z is the distance between their lower faces. The exact
// elements are the source cell's tensor averaged over the destination cell (36-point stencil of
// DemagTFuncFormulas.h), so that Nxx + Nyy + Nzz is 0 between cells that do not overlap. Beyond the
// asymptotic distance the destination cell's series is scaled by t_src / t_dst, the ratio of the
// source volume to the destination volume, and evaluated at the distance between the cell centres,
// shift.z + (t_dst - t_src) / 2: at the lower-face distance the odd-in-z elements Nxz and Nyz
// would be off by the ratio of the two distances (50% at 40 cells for thicknesses 1 and 0.5).

#include <cstdlib>

#include "demag/DemagTFunc.h"
#include "demag/DemagTFuncPasses.h"

using namespace demag_formula;

namespace {

// Cell sizes closer than about 1e-3 (in the units passed) count as equal.
bool equal_cells(const DBL3& a, const DBL3& b)
{
    // The factor 1e-9 turns the absolute tolerance TOL (1e-12) into a tolerance of 1e-3 on the
    // sizes themselves: 1 and 1.0005 differ by 5e-13 after scaling and match, 1 and 1.002 differ
    // by 2e-12 and do not.
    auto eq = [](double u, double v) {
        double d = u * 1e-9 - v * 1e-9;
        return d > -TOL && d < TOL;
    };
    return eq(a.x, b.x) && eq(a.y, b.y) && eq(a.z, b.z);
}

} // namespace

///////////////////////////////////////////////////////////////////////////////////////////////////
// Element functions

// Stencil around table entry (a, b, c), whose coordinate along the plane axis is the centre plane.
double DemagTFunc::stencil36(const VEC<double>& table, const VEC<double>& irr_table, int a, int b, int c, int plane_axis,
                             double V)
{
    // Room for 36 terms, handed to slot together with irregular_sum. Whichever buffer is used must
    // belong to the calling thread alone, because the passes call this from parallel loops.
    double local[IRREGULAR_TERMS];
    // Both tables are stored with the first axis running fastest, so one step along an axis is 1,
    // n.x or n.x * n.y entries. The two tables have different extents and need their own strides.
    const long s[3] = {1, (long)table.n.x, (long)(table.n.x * table.n.y)};
    const long is[3] = {1, (long)irr_table.n.x, (long)(irr_table.n.x * irr_table.n.y)};
    long e[3] = {a, b, c};
    // The two in-plane axes in argument order: plane axis 0 gives (1, 2), 1 gives (0, 2) and 2
    // gives (0, 1).
    const int u = plane_axis == 0 ? 1 : 0, v = plane_axis == 2 ? 1 : 2;
    // stencil36_table counts its planes from c - t_src, one below the centre plane the caller
    // names. The centre must therefore be at least 1 along this axis, and at least one entry must
    // lie on either side of it in-plane.
    e[plane_axis] -= 1;
    long plane0 = e[0] * s[0] + e[1] * s[1] + e[2] * s[2];
    // The irregular table has a single plane, so its coordinate along the thickness axis is 0
    // whatever the main table's centre is.
    e[plane_axis] = 0;
    long irr = e[0] * is[0] + e[1] * is[1] + e[2] * is[2];
    return stencil36_table(table.data(), plane0, s[u], s[v], s[plane_axis], irr_table.data(), irr, is[u], is[v], V,
                           slot(irregular_sum, local));
}

// The offsets are signed and the table is centred on entry nA, nB. With nA = 4, offsets -3 .. 3
// land on entries 1 .. 7 and the stencil reaches 0 .. 8, so the table needs 2 nA + 1 entries along
// that axis. Thickness is the third argument; nC = 1 with cC = 0 selects the middle one of three
// planes. Nyy comes from the same function with the roles of x and y exchanged.
double DemagTFunc::Ldia_shifted_irregular_xx_yy(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                                const VEC<double>& f_vals, const VEC<double>& f_vals_irr)
{
    return stencil36(f_vals, f_vals_irr, cA + nA, cB + nB, cC + nC, 2, V);
}

// Nzz is f with z as its first argument, so the three thickness planes are stacked along table
// axis 0.
double DemagTFunc::Ldia_shifted_irregular_zz(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                             const VEC<double>& f_vals, const VEC<double>& f_vals_irr)
{
    return stencil36(f_vals, f_vals_irr, cA + nA, cB + nB, cC + nC, 0, V);
}

// Nxy is g(x, y, z), with thickness as the third argument, hence plane axis 2.
double DemagTFunc::Lodia_shifted_irregular_xy(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                              const VEC<double>& g_vals, const VEC<double>& g_vals_irr)
{
    return stencil36(g_vals, g_vals_irr, cA + nA, cB + nB, cC + nC, 2, V);
}

// Nxz is g(x, z, y) and Nyz is g(y, z, x): thickness is the second argument in both, hence plane
// axis 1.
double DemagTFunc::Lodia_shifted_irregular_xz_yz(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                                 const VEC<double>& g_vals, const VEC<double>& g_vals_irr)
{
    return stencil36(g_vals, g_vals_irr, cA + nA, cB + nB, cC + nC, 1, V);
}

// Without an in-plane shift the offsets are non-negative, so the table starts at offset -1 instead
// of -n. Offset 0 sits at entry 1 and its neighbours at 0 and 2. The in-plane counts are not
// needed for the lookup and stay unnamed; only the thickness count moves the centre.
double DemagTFunc::Ldia_zshifted_irregular_xx_yy(int cA, int cB, int cC, int, int, int nC, double V,
                                                 const VEC<double>& f_vals, const VEC<double>& f_vals_irr)
{
    return stencil36(f_vals, f_vals_irr, cA + 1, cB + 1, cC + nC, 2, V);
}

// Here nA belongs to the thickness axis, while the in-plane offsets cB and cC take the fixed + 1.
double DemagTFunc::Ldia_zshifted_irregular_zz(int cA, int cB, int cC, int nA, int, int, double V,
                                              const VEC<double>& f_vals, const VEC<double>& f_vals_irr)
{
    return stencil36(f_vals, f_vals_irr, cA + nA, cB + 1, cC + 1, 0, V);
}

double DemagTFunc::Lodia_zshifted_irregular_xy(int cA, int cB, int cC, int, int, int nC, double V,
                                               const VEC<double>& g_vals, const VEC<double>& g_vals_irr)
{
    return stencil36(g_vals, g_vals_irr, cA + 1, cB + 1, cC + nC, 2, V);
}

// Thickness is the middle argument, so nB places the centre plane and the in-plane offsets cA and
// cC take the + 1.
double DemagTFunc::Lodia_zshifted_irregular_xz_yz(int cA, int cB, int cC, int, int nB, int, double V,
                                                  const VEC<double>& g_vals, const VEC<double>& g_vals_irr)
{
    return stencil36(g_vals, g_vals_irr, cA + 1, cB + nB, cC + 1, 1, V);
}

// Needs no table: f is evaluated at all 36 points, which costs far more per element but accepts
// any displacement. c is the distance between the lower faces. For c = 2, t_src = 1 and t_dst =
// 0.5 the planes are 2 and 1.5 with positive sign, 1 and 2.5 with negative sign.
double DemagTFunc::Ldia_shifted_irregular_xx_yy_single(double a, double b, double c, double hA, double hB,
                                                       double t_src, double t_dst)
{
    double local[IRREGULAR_TERMS], local_fg[FG_TERMS];
    return stencil36_point<Newell::F, ThicknessAxis::Third>(a, b, c, hA, hB, t_src, t_dst, slot(irregular_sum, local),
                                                             slot(f_sum, local_fg));
}

double DemagTFunc::Lodia_shifted_irregular_xy_single(double a, double b, double c, double hA, double hB,
                                                     double t_src, double t_dst)
{
    double local[IRREGULAR_TERMS], local_fg[FG_TERMS];
    return stencil36_point<Newell::G, ThicknessAxis::Third>(a, b, c, hA, hB, t_src, t_dst, slot(irregular_sum, local),
                                                             slot(g_sum, local_fg));
}

// The parameters follow the argument order of f(z, y, x). The in-plane pair is handed on as (b, a)
// with spacings (hB, hA), since b is the second argument of f and a the third; exchanging one pair
// without the other would mix up the spacings.
double DemagTFunc::Ldia_shifted_irregular_zz_single(double c, double b, double a, double t_src, double t_dst,
                                                    double hB, double hA)
{
    double local[IRREGULAR_TERMS], local_fg[FG_TERMS];
    return stencil36_point<Newell::F, ThicknessAxis::First>(b, a, c, hB, hA, t_src, t_dst, slot(irregular_sum, local),
                                                             slot(f_sum, local_fg));
}

// The parameters follow g(a, c, b), with thickness in the middle; a and b remain the in-plane
// pair, each with its own spacing.
double DemagTFunc::Lodia_shifted_irregular_xz_yz_single(double a, double c, double b, double hA, double t_src,
                                                        double t_dst, double hB)
{
    double local[IRREGULAR_TERMS], local_fg[FG_TERMS];
    return stencil36_point<Newell::G, ThicknessAxis::Second>(a, b, c, hA, hB, t_src, t_dst, slot(irregular_sum, local),
                                                              slot(g_sum, local_fg));
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Calculations

namespace {

// Only the thickness of h_src is used here, as in the exact elements, so the two cells must share
// their in-plane sides. shift and images are left to the callers; irregular() sets no images and
// relies on the default meaning none.
demag_pass::Geometry irregular_geometry(const INT3& N, const DBL3& h_src, const DBL3& h_dst, bool minus, int d)
{
    demag_pass::Geometry geo;
    geo.N = N;
    geo.h = h_dst;
    geo.sign = minus ? -1.0 : 1.0;
    // For t_src = 1 and t_dst = 0.5 the scale is 2 and the z correction -0.25: the source centre
    // lies 0.5 above its lower face, the destination centre only 0.25 above its own. Both apply to
    // the asymptotic terms alone, as the exact stencil works from the lower faces.
    geo.asymptotic_scale = h_src.z / h_dst.z;
    geo.asymptotic_dz = (h_dst.z - h_src.z) / 2;
    geo.asymptotic_distance = d;
    return geo;
}

} // namespace

// Fills out with the tensor for offsets up to n - 1 cells either way in-plane, without images.
template <bool Diag>
bool DemagTFunc::irregular(VEC<DBL3>& out, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d)
{
    fit_scratch();
    // Clearing first matters twice: the passes do not write the unused padding (n = 4 on N = 8
    // leaves position 4 untouched), and the failure returns below leave zeros behind.
    out.set(DBL3());
    // The 36-point stencil is not needed for equal cells. This comes before n.z is set to 1, so
    // shifted receives the caller's counts.
    if (equal_cells(h_src, h_dst)) return shifted<Diag>(out, n, N, h_src, shift, minus, d, false);
    n.z = 1;
    // With n = 4 and N = 6, offsets -3 and 3 would both wrap to position 3, and one would
    // overwrite the other.
    if (!demag_pass::grid_fits(out.linear_size(), N) || !demag_pass::counts_fit(n, N, false)) return false;

    demag_pass::Geometry geo = irregular_geometry(N, h_src, h_dst, minus, d);
    // The destination volume, because the element is an average over the destination cell.
    const double V = h_dst.x * h_dst.y * h_dst.z;

    if (demag_pass::in_plane_zero(shift)) {
        INT3 m = n;
        bool filled = Diag ? fill_f_vals_zshifted_irregular(m, h_src, h_dst, shift, d)
                           : fill_g_vals_zshifted_irregular(m, h_src, h_dst, shift, d);
        // No pass has run yet, so out is still all zero when this returns.
        if (!filled) {
            clear_tables();
            return false;
        }
        geo.shift = DBL3(0, 0, shift.z);
        if constexpr (Diag) {
            // With mirror_z false and n.z = 1 the pass covers the single layer k = 0, so the
            // lambda ignores its third argument. The tables are only read while the threads run.
            demag_pass::mirror_pass<true>(out.data(), geo, n, false, DemagAsymptoticDiagElements(h_dst), [&](int x, int y, int) {
                return DBL3(Ldia_zshifted_irregular_xx_yy(x, y, 0, n.x, n.y, 1, V, f_vals_xx, f_vals_xx_irr),
                            Ldia_zshifted_irregular_xx_yy(y, x, 0, n.y, n.x, 1, V, f_vals_yy, f_vals_yy_irr),
                            Ldia_zshifted_irregular_zz(0, y, x, 1, n.y, n.x, V, f_vals_zz, f_vals_zz_irr));
            });
        }
        else {
            // The lambda gets magnitudes, and mirror_item applies the in-plane signs. The sign
            // along z must come from the table values, since the pass does not mirror z here.
            demag_pass::mirror_pass<false>(out.data(), geo, n, false, DemagAsymptoticOffDiagElements(h_dst), [&](int x, int y, int) {
                return DBL3(Lodia_zshifted_irregular_xy(x, y, 0, n.x, n.y, 1, V, g_vals_xy, g_vals_xy_irr),
                            Lodia_zshifted_irregular_xz_yz(x, 0, y, n.x, 1, n.y, V, g_vals_xz, g_vals_xz_irr),
                            Lodia_zshifted_irregular_xz_yz(y, 0, x, n.y, 1, n.x, V, g_vals_yz, g_vals_yz_irr));
            });
        }
    }
    else {
        // These tables are indexed by signed offsets and take in the whole shift, so no parity is
        // applied afterwards.
        bool filled = Diag ? fill_f_vals_shifted_irregular(n, h_src, h_dst, shift)
                           : fill_g_vals_shifted_irregular(n, h_src, h_dst, shift);
        if (!filled) {
            clear_tables();
            return false;
        }
        geo.shift = shift;
        INT3 hi(n.x - 1, n.y - 1, 0);
        if constexpr (Diag) {
            // The displacement arguments are unused: the shift is already in the tables, and the
            // cell offsets alone pick the entry.
            demag_pass::general_pass(out.data(), geo, -hi, hi, DemagAsymptoticDiagElements(h_dst),
                                     [&](int X, int Y, int, double, double, double) {
                return DBL3(Ldia_shifted_irregular_xx_yy(X, Y, 0, n.x, n.y, 1, V, f_vals_xx, f_vals_xx_irr),
                            Ldia_shifted_irregular_xx_yy(Y, X, 0, n.y, n.x, 1, V, f_vals_yy, f_vals_yy_irr),
                            Ldia_shifted_irregular_zz(0, Y, X, 1, n.y, n.x, V, f_vals_zz, f_vals_zz_irr));
            });
        }
        else {
            demag_pass::general_pass(out.data(), geo, -hi, hi, DemagAsymptoticOffDiagElements(h_dst),
                                     [&](int X, int Y, int, double, double, double) {
                return DBL3(Lodia_shifted_irregular_xy(X, Y, 0, n.x, n.y, 1, V, g_vals_xy, g_vals_xy_irr),
                            Lodia_shifted_irregular_xz_yz(X, 0, Y, n.x, 1, n.y, V, g_vals_xz, g_vals_xz_irr),
                            Lodia_shifted_irregular_xz_yz(Y, 0, X, n.y, 1, n.x, V, g_vals_yz, g_vals_yz_irr));
            });
        }
    }
    clear_tables();
    return true;
}

// Periodic counterpart of irregular(). It takes no cell counts: they follow from N, along image
// axes as half or full periods and elsewhere as N / 2.
template <bool Diag>
bool DemagTFunc::irregular_pbc(VEC<DBL3>& out, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d,
                               INT3 images)
{
    fit_scratch();
    // The image loops run from -images to images, so a negative count would make them empty and
    // the sum zero.
    images = INT3(std::abs(images.x), std::abs(images.y), std::abs(images.z));
    out.set(DBL3());
    // the diagonal elements hand over the destination cell, the off-diagonal ones the source cell
    if (equal_cells(h_src, h_dst)) return shifted_pbc<Diag>(out, N, Diag ? h_dst : h_src, shift, minus, d, images, false);
    if (!demag_pass::grid_fits(out.linear_size(), N)) return false;

    demag_pass::Geometry geo = irregular_geometry(N, h_src, h_dst, minus, d);
    geo.images = images;
    const double V = h_dst.x * h_dst.y * h_dst.z;
    // Used only along axes without images. counts_fit is not needed, since 2 (N / 2) - 1 never
    // exceeds N.
    const INT3 L(N.x / 2, N.y / 2, 1);

    // The tables serve only this case: a mirror pass without mirror_z sums no z images, so z
    // images go to the general pass even when there is no in-plane shift.
    if (demag_pass::in_plane_zero(shift) && images.z == 0) {
        // The tables reach d cells along an image axis. d <= 0 would make every image term exact,
        // at offsets no such table covers.
        if ((images.x || images.y) && d <= 0) return false;
        // Exact terms have in-plane offsets below d, so d cells suffice however many images are
        // summed: for d = 40 the largest offset, 39, uses entries 39 to 41. Without images the
        // offsets end at L - 1.
        INT3 m(images.x ? d : L.x, images.y ? d : L.y, 1);
        bool filled = Diag ? fill_f_vals_zshifted_irregular(m, h_src, h_dst, shift, d)
                           : fill_g_vals_zshifted_irregular(m, h_src, h_dst, shift, d);
        if (!filled) {
            clear_tables();
            return false;
        }
        geo.shift = DBL3(0, 0, shift.z);
        if constexpr (Diag) {
            // L sets the loop range and m the extent of the tables; the two differ along image
            // axes.
            demag_pass::mirror_pass<true>(out.data(), geo, L, false, DemagAsymptoticDiagElements(h_dst), [&](int x, int y, int) {
                return DBL3(Ldia_zshifted_irregular_xx_yy(x, y, 0, m.x, m.y, 1, V, f_vals_xx, f_vals_xx_irr),
                            Ldia_zshifted_irregular_xx_yy(y, x, 0, m.y, m.x, 1, V, f_vals_yy, f_vals_yy_irr),
                            Ldia_zshifted_irregular_zz(0, y, x, 1, m.y, m.x, V, f_vals_zz, f_vals_zz_irr));
            });
        }
        else {
            demag_pass::mirror_pass<false>(out.data(), geo, L, false, DemagAsymptoticOffDiagElements(h_dst), [&](int x, int y, int) {
                return DBL3(Lodia_zshifted_irregular_xy(x, y, 0, m.x, m.y, 1, V, g_vals_xy, g_vals_xy_irr),
                            Lodia_zshifted_irregular_xz_yz(x, 0, y, m.x, 1, m.y, V, g_vals_xz, g_vals_xz_irr),
                            Lodia_zshifted_irregular_xz_yz(y, 0, x, m.y, 1, m.x, V, g_vals_yz, g_vals_yz_irr));
            });
        }
        clear_tables();
        return true;
    }

    // From here the elements are evaluated point by point, so no tables are filled or cleared, and
    // d <= 0 is accepted because any displacement can be evaluated.
    geo.shift = shift;
    // With N = 8, an image axis runs over positions 0 .. 7, which general_item turns into centred
    // offsets; an axis without images runs over offsets -3 .. 3 and leaves position 4 at zero.
    INT3 lo(images.x ? 0 : -(L.x - 1), images.y ? 0 : -(L.y - 1), 0);
    INT3 hi(images.x ? N.x - 1 : L.x - 1, images.y ? N.y - 1 : L.y - 1, 0);
    const double ts = h_src.z, td = h_dst.z, hx = h_dst.x, hy = h_dst.y;
    if constexpr (Diag) {
        // x, y and z already contain the shift and the image offset. z is still the lower-face
        // distance the stencil expects, as general_item adds asymptotic_dz only for the series.
        demag_pass::general_pass(out.data(), geo, lo, hi, DemagAsymptoticDiagElements(h_dst),
                                 [&](int, int, int, double x, double y, double z) {
            return DBL3(Ldia_shifted_irregular_xx_yy_single(x, y, z, hx, hy, ts, td),
                        Ldia_shifted_irregular_xx_yy_single(y, x, z, hy, hx, ts, td),
                        Ldia_shifted_irregular_zz_single(z, y, x, ts, td, hy, hx));
        });
    }
    else {
        // Signed displacements go straight into g, so the signs of the elements come out of the
        // evaluation itself.
        demag_pass::general_pass(out.data(), geo, lo, hi, DemagAsymptoticOffDiagElements(h_dst),
                                 [&](int, int, int, double x, double y, double z) {
            return DBL3(Lodia_shifted_irregular_xy_single(x, y, z, hx, hy, ts, td),
                        Lodia_shifted_irregular_xz_yz_single(x, z, y, hx, ts, td, hy),
                        Lodia_shifted_irregular_xz_yz_single(y, z, x, hy, ts, td, hx));
        });
    }
    return true;
}

// Stores (Nxx, Nyy, Nzz), negated when minus is set. The result must be checked: false means the
// sizes did not fit or the tables could not be filled.
bool DemagTFunc::CalcTens2D_Shifted_Irregular_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst,
                                                   DBL3 shift, bool minus, int d)
{
    return irregular<true>(Ddiag, n, N, h_src, h_dst, shift, minus, d);
}

// Stores (Nxy, Nxz, Nyz) in that order, under the same conditions as the diagonal call.
bool DemagTFunc::CalcTens2D_Shifted_Irregular_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst,
                                                    DBL3 shift, bool minus, int d)
{
    return irregular<false>(Dodiag, n, N, h_src, h_dst, shift, minus, d);
}

// Also returns false for d <= 0 when there are in-plane images, no z images and no in-plane shift,
// provided the cells differ.
bool DemagTFunc::CalcTens2D_Shifted_Irregular_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift,
                                                       bool minus, int d, int x_images, int y_images, int z_images)
{
    return irregular_pbc<true>(Ddiag, N, h_src, h_dst, shift, minus, d, INT3(x_images, y_images, z_images));
}

bool DemagTFunc::CalcTens2D_Shifted_Irregular_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h_src, DBL3 h_dst,
                                                        DBL3 shift, bool minus, int d, int x_images, int y_images,
                                                        int z_images)
{
    return irregular_pbc<false>(Dodiag, N, h_src, h_dst, shift, minus, d, INT3(x_images, y_images, z_images));
}
