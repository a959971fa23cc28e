// DemagTFunc: construction, Newell functions and element functions, the f and g tables, and the
// single-mesh tensors without and with periodic images.

#include "demag/DemagTFunc.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "demag/DemagTFuncPasses.h"

using namespace demag_formula;

namespace {

// Axis order of the three tables of each kind, element by element: f tables for Nxx (x, y, z),
// Nyy (y, x, z), Nzz (z, y, x); g tables for Nxy (x, y, z), Nxz (x, z, y), Nyz (y, z, x).
constexpr int PERM_F[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}};
// Each row lists the physical axis that every table axis runs along. Row {1, 2, 0} means that
// entry (e0, e1, e2) of the Nyz table lies at y index e0, z index e1 and x index e2.
constexpr int PERM_G[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};

// The choice is made at compile time, so F and G share one body of fill_tables.
template <Newell K>
constexpr const int (*perm_of())[3]
{
    if constexpr (K == Newell::F) return PERM_F;
    else return PERM_G;
}

// Takes the larger of the thread limit and the processor count, so a thread limit raised later, up
// to the processor count, still finds a scratch array for each thread.
int thread_slots() { return std::max({1, omp_get_max_threads(), omp_get_num_procs()}); }

// The coordinates of two table axes agree where both are defined (within the tolerance).
bool same_coords(const std::vector<double>& a, const std::vector<double>& b)
{
    // Only the common length is compared. Axes of different extent can therefore still match, and
    // fill_tables evaluates the entries beyond the overlap itself. A NaN coordinate fails the
    // comparison and so prevents copying.
    size_t m = std::min(a.size(), b.size());
    for (size_t idx = 0; idx < m; idx++)
        if (!(std::fabs(a[idx] - b[idx]) < TOL)) return false;
    return true;
}

} // namespace

///////////////////////////////////////////////////////////////////////////////////////////////////
// Construction and scratch

DemagTFunc::DemagTFunc() { fit_scratch(); }

DemagTFunc::~DemagTFunc() { clear_tables(); }

// Called by the constructor and again at the start of each tensor calculation, since the thread
// limit may have grown in between. It replaces the arrays that slot() hands out pointers to, so it
// must run outside the parallel loops.
void DemagTFunc::fit_scratch()
{
    size_t t = (size_t)thread_slots();
    // The four sets are always sized together, so the size of one stands for all. They grow but
    // never shrink.
    if (main_sum.size() >= t) return;
    main_sum.assign(t, std::vector<double>(STENCIL_TERMS));
    f_sum.assign(t, std::vector<double>(F_TERMS));
    g_sum.assign(t, std::vector<double>(G_TERMS));
    irregular_sum.assign(t, std::vector<double>(IRREGULAR_TERMS));
}

// Gives the calling thread its own scratch array, so that threads never share one. A thread
// numbered beyond the set gets the caller's stack array instead, which must be long enough for the
// same number of terms.
double* DemagTFunc::slot(std::vector<std::vector<double>>& set, double* fallback)
{
    size_t t = (size_t)omp_get_thread_num();
    return t < set.size() ? set[t].data() : fallback;
}

// The tables are only needed while a tensor is being computed; single_mesh calls this on success
// and on failure alike.
void DemagTFunc::clear_tables()
{
    for (VEC<double>* t : {&g_vals_yz_irr, &g_vals_xz_irr, &g_vals_xy_irr, &f_vals_zz_irr, &f_vals_yy_irr,
                           &f_vals_xx_irr, &g_vals_yz, &g_vals_xz, &g_vals_xy, &f_vals_zz, &f_vals_yy, &f_vals_xx})
        t->clear();
}

// Rests on the maximum over all twelve tables and their three axes: it is zero only when no table
// has an extent left.
bool DemagTFunc::tables_empty() const { return largest_table_extent() == 0; }

int DemagTFunc::largest_table_extent() const
{
    size_t m = 0;
    for (const VEC<double>* t : {&f_vals_xx, &f_vals_yy, &f_vals_zz, &g_vals_xy, &g_vals_xz, &g_vals_yz,
                                 &f_vals_xx_irr, &f_vals_yy_irr, &f_vals_zz_irr, &g_vals_xy_irr, &g_vals_xz_irr,
                                 &g_vals_yz_irr})
        m = std::max({m, t->n.x, t->n.y, t->n.z});
    return (int)m;
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Newell functions and element functions

double DemagTFunc::f(double x, double y, double z)
{
    double local[F_TERMS];
    return newell_f(x, y, z, slot(f_sum, local));
}

double DemagTFunc::g(double x, double y, double z)
{
    double local[G_TERMS];
    return newell_g(x, y, z, slot(g_sum, local));
}

// Evaluates the stencil directly from the Newell function, without any table. This suits single
// displacements; the tensor passes use stencil27 instead, where neighbouring cells share table
// entries. The local array has FG_TERMS entries because it may stand in for either the f or the g
// scratch.
template <Newell K>
double DemagTFunc::point27(double x, double y, double z, double hx, double hy, double hz)
{
    double local[STENCIL_TERMS], local_fg[FG_TERMS];
    double* fg = K == Newell::F ? slot(f_sum, local_fg) : slot(g_sum, local_fg);
    return stencil27_point<K>(x, y, z, hx, hy, hz, slot(main_sum, local), fg);
}

// The self term is the diagonal element at zero displacement, the same value as Ldia_single(0, 0,
// 0, hx, hy, hz).
double DemagTFunc::SelfFactors(double hx, double hy, double hz) { return point27<Newell::F>(0, 0, 0, hx, hy, hz); }

// One function yields all three factors by putting the element's own axis first: for h = (1, 2, 3)
// it is called with (1, 2, 3), (2, 1, 3) and (3, 2, 1). With minus set the factors are negated.
DBL3 DemagTFunc::SelfFactors(const DBL3& h, bool minus)
{
    double s = minus ? -1.0 : 1.0;
    return DBL3(s * SelfFactors(h.x, h.y, h.z), s * SelfFactors(h.y, h.x, h.z), s * SelfFactors(h.z, h.y, h.x));
}

double DemagTFunc::Ldia_single(double x, double y, double z, double hx, double hy, double hz)
{
    return point27<Newell::F>(x, y, z, hx, hy, hz);
}

double DemagTFunc::Lodia_single(double x, double y, double z, double hx, double hy, double hz)
{
    return point27<Newell::G>(x, y, z, hx, hy, hz);
}

// Displacement and cell size have to be permuted alike, with the element's own axis first, in the
// same order as PERM_F.
DBL3 DemagTFunc::Ldia_single(const DBL3& R, const DBL3& h, bool minus)
{
    double s = minus ? -1.0 : 1.0;
    return DBL3(s * Ldia_single(R.x, R.y, R.z, h.x, h.y, h.z), s * Ldia_single(R.y, R.x, R.z, h.y, h.x, h.z),
                s * Ldia_single(R.z, R.y, R.x, h.z, h.y, h.x));
}

// The two axes of the element come first and the remaining one last, as in PERM_G: Nxz is
// evaluated with (x, z, y).
DBL3 DemagTFunc::Lodia_single(const DBL3& R, const DBL3& h, bool minus)
{
    double s = minus ? -1.0 : 1.0;
    return DBL3(s * Lodia_single(R.x, R.y, R.z, h.x, h.y, h.z), s * Lodia_single(R.x, R.z, R.y, h.x, h.z, h.y),
                s * Lodia_single(R.y, R.z, R.x, h.y, h.z, h.x));
}

// 27-point stencil around table entry (a, b, c)
template <Newell K>
double DemagTFunc::stencil27(const VEC<double>& table, int a, int b, int c, double h1, double h2, double h3)
{
    // The strides turn a step along the second or third table axis into an index offset: a 10 x 6
    // x 3 table has sb = 10 and sc = 60. The stencil reads one entry to either side, so (a, b, c)
    // must not lie on the table's border.
    double local[STENCIL_TERMS];
    long sb = (long)table.n.x, sc = (long)(table.n.x * table.n.y);
    return stencil27_table(table.data(), a + b * sb + c * sc, sb, sc, h1, h2, h3, slot(main_sum, local));
}

// The single-mesh tables start at offset -1, hence the + 1: displacement 0 is entry 1, and its
// stencil reads entries 0 to 2. The indices, cell sizes and table must all follow the same axis
// order.
double DemagTFunc::Ldia(int i, int j, int k, double h1, double h2, double h3, const VEC<double>& f_vals)
{
    return stencil27<Newell::F>(f_vals, i + 1, j + 1, k + 1, h1, h2, h3);
}

double DemagTFunc::Lodia(int i, int j, int k, double h1, double h2, double h3, const VEC<double>& g_vals)
{
    return stencil27<Newell::G>(g_vals, i + 1, j + 1, k + 1, h1, h2, h3);
}

// These tables run over -n .. n, so displacement 0 is entry n. With nA = 4 the table has 9
// entries, and cA may go from -3, which reads entries 0 to 2, up to 3, which reads 6 to 8.
double DemagTFunc::Ldia_shifted(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                                const VEC<double>& f_vals)
{
    return stencil27<Newell::F>(f_vals, cA + nA, cB + nB, cC + nC, hA, hB, hC);
}

double DemagTFunc::Lodia_shifted(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                                 const VEC<double>& g_vals)
{
    return stencil27<Newell::G>(g_vals, cA + nA, cB + nB, cC + nC, hA, hB, hC);
}

// With a shift along z only, the in-plane axes start at -1 and z starts at -nC. In the Nxx and Nyy
// tables z is the third axis, so that one takes the offset nC.
double DemagTFunc::Ldia_zshifted_xx_yy(int cA, int cB, int cC, int, int, int nC, double hA, double hB, double hC,
                                       const VEC<double>& f_vals)
{
    return stencil27<Newell::F>(f_vals, cA + 1, cB + 1, cC + nC, hA, hB, hC);
}

// The Nzz table has z as its first axis, so here the first index takes the full offset.
double DemagTFunc::Ldia_zshifted_zz(int cA, int cB, int cC, int nA, int, int, double hA, double hB, double hC,
                                    const VEC<double>& f_vals)
{
    return stencil27<Newell::F>(f_vals, cA + nA, cB + 1, cC + 1, hA, hB, hC);
}

// As for Nxx and Nyy, z is the third axis of the Nxy table.
double DemagTFunc::Lodia_zshifted_xy(int cA, int cB, int cC, int, int, int nC, double hA, double hB, double hC,
                                     const VEC<double>& g_vals)
{
    return stencil27<Newell::G>(g_vals, cA + 1, cB + 1, cC + nC, hA, hB, hC);
}

// In both the Nxz and the Nyz table z is the second axis, which is why one function serves the
// two.
double DemagTFunc::Lodia_zshifted_xz_yz(int cA, int cB, int cC, int, int nB, int, double hA, double hB, double hC,
                                        const VEC<double>& g_vals)
{
    return stencil27<Newell::G>(g_vals, cA + 1, cB + nB, cC + 1, hA, hB, hC);
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Tables

// Size the tables (every entry 0) and fill them: table t holds, at entry (e0, e1, e2), f or g of
// the coordinates (coords[p0][e0], coords[p1][e1], coords[p2][e2]) with (p0, p1, p2) its axis
// order. A table whose axes carry the coordinates of the first table's axes (a cube, or a square
// cell in the plane of the two axes) copies the first table's entries where the two overlap.
template <Newell K>
bool DemagTFunc::fill_tables(VEC<double>* const* tables, int count, const std::vector<double>* coords)
{
    // All tables are sized before any is filled. A failure part way leaves the earlier ones
    // allocated, and single_mesh then clears them.
    const int(*perm)[3] = perm_of<K>();
    for (int t = 0; t < count; t++) {
        SZ3 sizes(coords[perm[t][0]].size(), coords[perm[t][1]].size(), coords[perm[t][2]].size());
        if (!tables[t]->assign_n(sizes, 0.0)) return false;
    }

    // Table 0 is the source and is never marked. For a cubic cell with x and y extents of 10 and a
    // z extent of 3, Nyy is copied whole, while the 3 x 10 x 10 Nzz table takes its first 3 planes
    // from the 10 x 10 x 3 Nxx table and evaluates the other 7.
    bool copy[3] = {false, false, false};
    for (int t = 1; t < count; t++)
        copy[t] = same_coords(coords[perm[t][0]], coords[0]) && same_coords(coords[perm[t][1]], coords[1]) &&
                  same_coords(coords[perm[t][2]], coords[2]);

    // every table evaluated at the physical points it needs, the copying ones left out
    const int ex = (int)coords[0].size(), ey = (int)coords[1].size(), ez = (int)coords[2].size();
#pragma omp parallel for schedule(static)
    // The threads divide the physical y index. Each physical point maps to one entry of each
    // table, and no two points to the same entry, so the writes need no locking.
    for (int j = 0; j < ey; j++) {
        double local[FG_TERMS];
        // Fetched inside the loop because it depends on the thread running the iteration; a
        // pointer taken outside would be shared by all of them.
        double* fg = K == Newell::F ? slot(f_sum, local) : slot(g_sum, local);
        for (int k = 0; k < ez; k++) {
            for (int i = 0; i < ex; i++) {
                const int e[3] = {i, j, k};
                const double c[3] = {coords[0][i], coords[1][j], coords[2][k]};
                for (int t = 0; t < count; t++) {
                    if (copy[t]) continue;
                    const int* p = perm[t];
                    VEC<double>& T = *tables[t];
                    // The same permutation is applied to the indices and to the coordinates. For
                    // Nyz, point (i, j, k) is stored at entry (j, k, i) and holds g(y, z, x).
                    T.quantity[e[p[0]] + e[p[1]] * T.n.x + e[p[2]] * T.n.x * T.n.y] = newell<K>(c[p[0]], c[p[1]], c[p[2]], fg);
                }
            }
        }
    }

    const VEC<double>& T0 = *tables[0];
    // Runs after the loop above has finished, because it reads table 0, which must be complete by
    // then.
    for (int t = 1; t < count; t++) {
        if (!copy[t]) continue;
        VEC<double>& T = *tables[t];
        const int* p = perm[t];
        const int sa = (int)T.n.x, sb = (int)T.n.y, sc = (int)T.n.z;
#pragma omp parallel for schedule(static)
        for (int b = 0; b < sb; b++) {
            double local[FG_TERMS];
            double* fg = K == Newell::F ? slot(f_sum, local) : slot(g_sum, local);
            for (int c = 0; c < sc; c++) {
                for (int a = 0; a < sa; a++) {
                    double& v = T.quantity[a + b * T.n.x + c * T.n.x * T.n.y];
                    // The entry is looked up in table 0 with that table's own strides, since the
                    // extents may differ. Outside the overlap the value is evaluated as usual.
                    if ((size_t)a < T0.n.x && (size_t)b < T0.n.y && (size_t)c < T0.n.z)
                        v = T0.quantity[a + b * T0.n.x + c * T0.n.x * T0.n.y];
                    else
                        v = newell<K>(coords[p[0]][a], coords[p[1]][b], coords[p[2]][c], fg);
                }
            }
        }
    }
    return true;
}

// Tables over the offsets lo .. hi (inclusive) along each axis, at the coordinates
// offset * h + shift.
template <Newell K>
bool DemagTFunc::fill_regular(VEC<double>* const* tables, int count, INT3 lo, INT3 hi, DBL3 h, DBL3 shift)
{
    std::vector<double> coords[3];
    const int l[3] = {lo.x, lo.y, lo.z}, u[3] = {hi.x, hi.y, hi.z};
    const double hh[3] = {h.x, h.y, h.z}, s[3] = {shift.x, shift.y, shift.z};
    for (int a = 0; a < 3; a++) {
        // Computed in 64 bits so that the difference of two ints cannot overflow. An empty range
        // counts as a failure.
        long long extent = (long long)u[a] - l[a] + 1;
        if (extent < 1 || !try_resize_vector(coords[a], (size_t)extent)) return false;
        // Each coordinate comes from its integer offset rather than from repeated addition, so
        // rounding errors do not build up and offset 0 with no shift gives exactly 0. From lo = -1
        // with h = 0.5 the values are -0.5, 0, 0.5 and so on.
        for (long long e = 0; e < extent; e++) coords[a][(size_t)e] = (double)(l[a] + e) * hh[a] + s[a];
    }
    return fill_tables<K>(tables, count, coords);
}

namespace {

// single-mesh table extents: the counts cut at the asymptotic distance
INT3 cut_counts(INT3 n, int d)
{
    // A distance of zero or less means no cut. With d = 40, counts of (100, 20, 1) become (40, 20,
    // 1).
    if (d > 0) n = INT3(std::min(n.x, d), std::min(n.y, d), std::min(n.z, d));
    return n;
}

} // namespace

// Offsets -1 .. m give m + 2 entries per axis, just enough for the stencils of displacements 0 ..
// m - 1. Counts of (40, 20, 1) need an Nxx table of 42 x 22 x 3. Negative displacements are not
// tabulated beyond the one border entry.
bool DemagTFunc::fill_f_vals(INT3 n, DBL3 hRatios, int asymptotic_distance)
{
    INT3 m = cut_counts(n, asymptotic_distance);
    VEC<double>* t[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
    return fill_regular<Newell::F>(t, 3, INT3(-1), m, hRatios, DBL3());
}

bool DemagTFunc::fill_g_vals(INT3 n, DBL3 hRatios, int asymptotic_distance)
{
    INT3 m = cut_counts(n, asymptotic_distance);
    VEC<double>* t[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
    return fill_regular<Newell::G>(t, 3, INT3(-1), m, hRatios, DBL3());
}

// Only Nxy is needed for a single layer, so the other two g tables are left untouched.
bool DemagTFunc::fill_g2D_vals(INT3 n, DBL3 hRatios, int asymptotic_distance)
{
    INT3 m = cut_counts(n, asymptotic_distance);
    VEC<double>* t[1] = {&g_vals_xy};
    return fill_regular<Newell::G>(t, 1, INT3(-1), m, hRatios, DBL3());
}

// A general shift removes the mirror symmetry between positive and negative displacements, so both
// signs are tabulated, 2n + 1 entries per axis, without an asymptotic cut.
bool DemagTFunc::fill_f_vals_shifted(INT3 n, DBL3 h, DBL3 shift)
{
    VEC<double>* t[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
    return fill_regular<Newell::F>(t, 3, -n, n, h, shift);
}

bool DemagTFunc::fill_g_vals_shifted(INT3 n, DBL3 h, DBL3 shift)
{
    VEC<double>* t[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
    return fill_regular<Newell::G>(t, 3, -n, n, h, shift);
}

// Only z is shifted, so x and y keep the one-sided range and the cut, while z covers both signs in
// full. The x and y parts of the shift are ignored.
bool DemagTFunc::fill_f_vals_zshifted(INT3 n, DBL3 h, DBL3 shift, int asymptotic_distance)
{
    INT3 m = cut_counts(INT3(n.x, n.y, 0), asymptotic_distance);
    VEC<double>* t[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
    return fill_regular<Newell::F>(t, 3, INT3(-1, -1, -n.z), INT3(m.x, m.y, n.z), h, DBL3(0, 0, shift.z));
}

// Same ranges as the f version, so both kinds can be read with the same offsets.
bool DemagTFunc::fill_g_vals_zshifted(INT3 n, DBL3 h, DBL3 shift, int asymptotic_distance)
{
    INT3 m = cut_counts(INT3(n.x, n.y, 0), asymptotic_distance);
    VEC<double>* t[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
    return fill_regular<Newell::G>(t, 3, INT3(-1, -1, -n.z), INT3(m.x, m.y, n.z), h, DBL3(0, 0, shift.z));
}

// Different thicknesses: the main tables hold the planes z - t_src, z, z + t_dst of the lower-face
// displacement z = shift.z, the one-plane tables z - t_src + t_dst.
template <Newell K>
bool DemagTFunc::fill_irregular(INT3 lo, INT3 hi, DBL3 h_src, DBL3 h_dst, DBL3 shift)
{
    // Only the x and y parts of lo and hi are used, because the z coordinates are not evenly
    // spaced and are listed explicitly below.
    std::vector<double> coords[3];
    const int l[2] = {lo.x, lo.y}, u[2] = {hi.x, hi.y};
    const double hh[2] = {h_dst.x, h_dst.y}, s[2] = {shift.x, shift.y};
    for (int a = 0; a < 2; a++) {
        long long extent = (long long)u[a] - l[a] + 1;
        if (extent < 1 || !try_resize_vector(coords[a], (size_t)extent)) return false;
        for (long long e = 0; e < extent; e++) coords[a][(size_t)e] = (double)(l[a] + e) * hh[a] + s[a];
    }
    const double z = shift.z, t_src = h_src.z, t_dst = h_dst.z;
    // These are differences between the faces of the two cells. With z = 5, t_src = 2 and t_dst =
    // 3 the main planes are 3, 5 and 8, and the extra plane, upper face to upper face, is 6. For
    // equal thicknesses that extra plane would coincide with z, so regular tables do not need it.
    coords[2] = {z - t_src, z, z + t_dst};
    VEC<double>* main_f[3] = {&f_vals_xx, &f_vals_yy, &f_vals_zz};
    VEC<double>* main_g[3] = {&g_vals_xy, &g_vals_xz, &g_vals_yz};
    if (!fill_tables<K>(K == Newell::F ? main_f : main_g, 3, coords)) return false;
    // Only the z list is replaced; the x and y coordinates are reused, so main and one-plane
    // tables line up in the plane.
    coords[2] = {z - t_src + t_dst};
    VEC<double>* irr_f[3] = {&f_vals_xx_irr, &f_vals_yy_irr, &f_vals_zz_irr};
    VEC<double>* irr_g[3] = {&g_vals_xy_irr, &g_vals_xz_irr, &g_vals_yz_irr};
    return fill_tables<K>(K == Newell::F ? irr_f : irr_g, 3, coords);
}

bool DemagTFunc::fill_f_vals_shifted_irregular(INT3 n, DBL3 h_src, DBL3 h_dst, DBL3 shift)
{
    return fill_irregular<Newell::F>(-n, n, h_src, h_dst, shift);
}

bool DemagTFunc::fill_g_vals_shifted_irregular(INT3 n, DBL3 h_src, DBL3 h_dst, DBL3 shift)
{
    return fill_irregular<Newell::G>(-n, n, h_src, h_dst, shift);
}

// n is also an output: it returns the counts after the cut, with z set to 1, so that the caller
// knows which displacements the tables cover.
bool DemagTFunc::fill_f_vals_zshifted_irregular(INT3& n, DBL3 h_src, DBL3 h_dst, DBL3 shift, int asymptotic_distance)
{
    n = cut_counts(INT3(n.x, n.y, 1), asymptotic_distance);
    return fill_irregular<Newell::F>(INT3(-1), n, h_src, h_dst, DBL3(0, 0, shift.z));
}

bool DemagTFunc::fill_g_vals_zshifted_irregular(INT3& n, DBL3 h_src, DBL3 h_dst, DBL3 shift, int asymptotic_distance)
{
    n = cut_counts(INT3(n.x, n.y, 1), asymptotic_distance);
    return fill_irregular<Newell::G>(INT3(-1), n, h_src, h_dst, DBL3(0, 0, shift.z));
}

// The template body is in this source file, so these instantiations let other source files link
// against both kinds.
template bool DemagTFunc::fill_regular<Newell::F>(VEC<double>* const*, int, INT3, INT3, DBL3, DBL3);
template bool DemagTFunc::fill_regular<Newell::G>(VEC<double>* const*, int, INT3, INT3, DBL3, DBL3);

///////////////////////////////////////////////////////////////////////////////////////////////////
// Single mesh, without and with periodic images

// n: loop counts along the axes without images (the table extents there); along an axis with
// images all N positions are computed and the tables reach the asymptotic distance.
template <bool Diag, typename Out>
bool DemagTFunc::single_mesh(Out* out, INT3 n, INT3 N, DBL3 h, bool minus, int d, INT3 images, bool xy_only)
{
    // With d = 40, counts (64, 64, 1) and images along x only, E is (40, 64, 1), which the fill
    // then cuts to (40, 40, 1). The periodic callers have already refused images without a
    // positive distance, so d is a usable extent here.
    INT3 E(images.x ? d : n.x, images.y ? d : n.y, images.z ? d : n.z);
    bool filled = Diag ? fill_f_vals(E, h, d) : (xy_only ? fill_g2D_vals(E, h, d) : fill_g_vals(E, h, d));
    if (!filled) {
        // A failed fill can leave some tables allocated, so they are released before returning.
        clear_tables();
        return false;
    }

    demag_pass::Geometry geo;
    geo.N = N;
    geo.images = images;
    geo.h = h;
    geo.sign = minus ? -1.0 : 1.0;
    geo.asymptotic_distance = d;

    if constexpr (Diag) {
        DemagAsymptoticDiagElements asym(h);
        demag_pass::mirror_pass<true>(out, geo, n, true, asym, [&](int x, int y, int z) {
            // Indices, cell sizes and table change order together: Nyy is read at (y, x, z) with
            // (h.y, h.x, h.z) because its table was filled in that order. Permuting only one of
            // them would silently give wrong values.
            return DBL3(Ldia(x, y, z, h.x, h.y, h.z, f_vals_xx), Ldia(y, x, z, h.y, h.x, h.z, f_vals_yy),
                        Ldia(z, y, x, h.z, h.y, h.x, f_vals_zz));
        });
    }
    else if (xy_only) {
        // Out is double here, but the pass works with triples, so Nxy travels in the x component
        // and the other two are zero.
        DemagAsymptoticOffDiag xy(h.x, h.y, h.z);
        auto asym = [&](double x, double y, double z) { return DBL3(xy.AsymptoticLodia(x, y, z), 0, 0); };
        demag_pass::mirror_pass<false>(out, geo, n, true, asym, [&](int x, int y, int z) {
            return DBL3(Lodia(x, y, z, h.x, h.y, h.z, g_vals_xy), 0, 0);
        });
    }
    else {
        DemagAsymptoticOffDiagElements asym(h);
        demag_pass::mirror_pass<false>(out, geo, n, true, asym, [&](int x, int y, int z) {
            // The orders match PERM_G, with the axis missing from the element last.
            return DBL3(Lodia(x, y, z, h.x, h.y, h.z, g_vals_xy), Lodia(x, z, y, h.x, h.z, h.y, g_vals_xz),
                        Lodia(y, z, x, h.y, h.z, h.x, g_vals_yz));
        });
    }
    // Each tensor call fills its own tables and leaves none behind, so a later call with another
    // cell size cannot read stale values.
    clear_tables();
    return true;
}

bool DemagTFunc::CalcTens2D_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 hRatios, bool include_self_demag, bool minus,
                                 int asymptotic_distance)
{
    fit_scratch();
    Ddiag.set(DBL3());
    n.z = 1;
    // Checked before the raw pointer is passed on, because from there the pass has only N to tell
    // it the size of the array.
    if (!demag_pass::grid_fits(Ddiag.linear_size(), N) || !demag_pass::counts_fit(n, N, false)) return false;
    if (!single_mesh<true>(Ddiag.data(), n, N, hRatios, minus, asymptotic_distance, INT3(), false)) return false;
    // Entry 0 is the zero displacement. It is cleared after the pass, which would otherwise write
    // the self factors back.
    if (!include_self_demag) Ddiag[0] = DBL3();
    return true;
}

// Unlike the 2D form, n.z is taken as given.
bool DemagTFunc::CalcTens3D_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 hRatios, bool include_self_demag, bool minus,
                                 int asymptotic_distance)
{
    fit_scratch();
    Ddiag.set(DBL3());
    if (!demag_pass::grid_fits(Ddiag.linear_size(), N) || !demag_pass::counts_fit(n, N, true)) return false;
    if (!single_mesh<true>(Ddiag.data(), n, N, hRatios, minus, asymptotic_distance, INT3(), false)) return false;
    if (!include_self_demag) Ddiag[0] = DBL3();
    return true;
}

bool DemagTFunc::CalcTens2D_Lodia(std::vector<double>& Dodiag, INT3 n, INT3 N, DBL3 hRatios, bool minus,
                                  int asymptotic_distance)
{
    fit_scratch();
    // Cleared ahead of the checks, so a refused call leaves zeros rather than the values of an
    // earlier one.
    std::fill(Dodiag.begin(), Dodiag.end(), 0.0);
    n.z = 1;
    N.z = 1;
    if (!demag_pass::grid_fits(Dodiag.size(), N) || !demag_pass::counts_fit(n, N, false)) return false;
    return single_mesh<false>(Dodiag.data(), n, N, hRatios, minus, asymptotic_distance, INT3(), true);
}

// There is no self-demag switch here: the off-diagonal elements are odd in two axes and vanish at
// zero displacement anyway.
bool DemagTFunc::CalcTens3D_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 hRatios, bool minus, int asymptotic_distance)
{
    fit_scratch();
    Dodiag.set(DBL3());
    if (!demag_pass::grid_fits(Dodiag.linear_size(), N) || !demag_pass::counts_fit(n, N, true)) return false;
    return single_mesh<false>(Dodiag.data(), n, N, hRatios, minus, asymptotic_distance, INT3(), false);
}

namespace {

// Image counts are used as magnitudes, so -3 and 3 images mean the same.
INT3 image_magnitudes(int x, int y, int z) { return INT3(std::abs(x), std::abs(y), std::abs(z)); }

// Periodic images need the asymptotic series beyond the tables.
bool images_allowed(const INT3& images, int d) { return d > 0 || (images.x == 0 && images.y == 0 && images.z == 0); }

} // namespace

// No cell count is passed: the loop counts come from half the grid, so N.x = 128 gives 64 along an
// axis without images. The self factors are always kept.
bool DemagTFunc::CalcTens2D_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, bool minus, int asymptotic_distance,
                                     int x_images, int y_images, int z_images)
{
    fit_scratch();
    INT3 im = image_magnitudes(x_images, y_images, z_images);
    Ddiag.set(DBL3());
    if (!images_allowed(im, asymptotic_distance) || !demag_pass::grid_fits(Ddiag.linear_size(), N)) return false;
    return single_mesh<true>(Ddiag.data(), INT3(N.x / 2, N.y / 2, 1), N, h, minus, asymptotic_distance, im, false);
}

bool DemagTFunc::CalcTens2D_Lodia_PBC(std::vector<double>& Dodiag, INT3 N, DBL3 h, bool minus,
                                      int asymptotic_distance, int x_images, int y_images, int z_images)
{
    fit_scratch();
    INT3 im = image_magnitudes(x_images, y_images, z_images);
    std::fill(Dodiag.begin(), Dodiag.end(), 0.0);
    // The caller's N.z is overridden, so the array has to match a single plane of N.x x N.y
    // values.
    N.z = 1;
    if (!images_allowed(im, asymptotic_distance) || !demag_pass::grid_fits(Dodiag.size(), N)) return false;
    return single_mesh<false>(Dodiag.data(), INT3(N.x / 2, N.y / 2, 1), N, h, minus, asymptotic_distance, im, true);
}

bool DemagTFunc::CalcTens3D_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, bool minus, int asymptotic_distance,
                                     int x_images, int y_images, int z_images)
{
    fit_scratch();
    INT3 im = image_magnitudes(x_images, y_images, z_images);
    Ddiag.set(DBL3());
    if (!images_allowed(im, asymptotic_distance) || !demag_pass::grid_fits(Ddiag.linear_size(), N)) return false;
    // In 3D the z count is halved like the others, where the 2D form fixes it at 1.
    return single_mesh<true>(Ddiag.data(), N / 2, N, h, minus, asymptotic_distance, im, false);
}

bool DemagTFunc::CalcTens3D_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h, bool minus, int asymptotic_distance,
                                      int x_images, int y_images, int z_images)
{
    fit_scratch();
    INT3 im = image_magnitudes(x_images, y_images, z_images);
    Dodiag.set(DBL3());
    if (!images_allowed(im, asymptotic_distance) || !demag_pass::grid_fits(Dodiag.linear_size(), N)) return false;
    return single_mesh<false>(Dodiag.data(), N / 2, N, h, minus, asymptotic_distance, im, false);
}

DBL3 DemagTFunc::SelfFactorsPeriodic(DBL3 h, DBL3 n, INT3 images, bool minus)
{
    // f's zero tests are absolute: evaluate at the cell size scaled to a largest side of 1 (the
    // factors are dimensionless), so that cells given in metres keep their logarithmic terms.
    double hmax = std::max({h.x, h.y, h.z});
    // A cell of (5e-9, 5e-9, 2e-9) becomes (1, 1, 0.4). The test avoids dividing by zero for an
    // empty cell.
    if (hmax > 0.0) h = h / hmax;
    images = image_magnitudes(images.x, images.y, images.z);

    double s = minus ? -1.0 : 1.0;
    DBL3 result;
    DemagAsymptoticDiag xx(h.x, h.y, h.z), yy(h.y, h.x, h.z), zz(h.z, h.y, h.x);
    // Sums over (2 images.x + 1)(2 images.y + 1)(2 images.z + 1) repetitions, the centre one
    // included: images of (10, 10, 0) give 441 terms.
    for (int p = -images.x; p <= images.x; p++) {
        for (int q = -images.y; q <= images.y; q++) {
            for (int r = -images.z; r <= images.z; r++) {
                // Distances are rounded down to whole cells, so n.x = 10.5 puts the first image 10
                // cells away. The sign can be dropped because the diagonal elements are even along
                // each axis.
                double ox = std::floor(std::fabs(p * n.x)), oy = std::floor(std::fabs(q * n.y)),
                       oz = std::floor(std::fabs(r * n.z));
                // At zero distance the exact formula is needed, since an expansion in inverse
                // distance has no value there.
                if (ox == 0.0 && oy == 0.0 && oz == 0.0) {
                    result.x += s * SelfFactors(h.x, h.y, h.z);
                    result.y += s * SelfFactors(h.y, h.x, h.z);
                    result.z += s * SelfFactors(h.z, h.y, h.x);
                }
                else {
                    // The series objects were built with permuted cell sizes, so each takes its
                    // distances in that same order. Their inputs are scaled by the same factor as
                    // h.
                    result.z += s * zz.AsymptoticLdia(oz * h.z, oy * h.y, ox * h.x);
                    result.y += s * yy.AsymptoticLdia(oy * h.y, ox * h.x, oz * h.z);
                    result.x += s * xx.AsymptoticLdia(ox * h.x, oy * h.y, oz * h.z);
                }
            }
        }
    }
    return result;
}
