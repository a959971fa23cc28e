#pragma once

// Closed forms of the demagnetising tensor between cuboid cells, written once as inline functions
// of plain values: Newell's f and g (A. J. Newell, W. Williams, D. J. Dunlop, J. Geophys. Res. 98,
// 9551 (1993)), the compensated sum, the 27-point second-difference stencil of two equal cells, the
// 36-point stencil of two one-cell-thick cells of different thickness, and the rule that decides
// between an exact element and the asymptotic series.
//
// The tensor is the ordinary demagnetising tensor N (H = -N M), each element divided by 4*pi times
// the (destination) cell volume. The functions take a caller-supplied buffer for their terms, so
// that the CPU calculator can hand them a per-thread slot and a device twin a local array.
// The functions are host and device code: the GPU tensor calculator evaluates the same
// expressions in the same order.
// Lengths are expected in units of order 1 (cell sizes divided by their largest component): the
// zero tests below use an absolute tolerance.

#include <cmath>

#include "core/HostDevice.h"

namespace demag_formula {

// A quantity counts as non-zero when its magnitude exceeds this (1e-12 held in single precision).
inline constexpr double TOL = 9.999999960041972e-13;
inline constexpr double FOUR_PI = 12.566370614359172;

// Term counts of the buffers.
inline constexpr int F_TERMS = 4;
inline constexpr int G_TERMS = 7;
inline constexpr int STENCIL_TERMS = 27;
inline constexpr int IRREGULAR_TERMS = 36;

TAVIK_HD inline bool nonzero(double v) { return v > TOL || v < -TOL; }

// Kahan-Babuska-Neumaier compensated sum of v[0 .. count-1], in stored order.
TAVIK_HD inline double sum_KahanNeumaier(const double* v, int count)
{
    double s = 0.0, c = 0.0;
    for (int idx = 0; idx < count; idx++) {
        double t = s + v[idx];
        if (std::fabs(s) > std::fabs(v[idx])) c += (s - t) + v[idx];
        else c += (v[idx] - t) + s;
        s = t;
    }
    return s + c;
}

// log1p(q), or 0 when q is not above -1 (the term is then zero rather than not finite).
TAVIK_HD inline double log1p_term(double q) { return q > -1.0 ? std::log1p(q) : 0.0; }

// log1p(2 a (R + a) / s2) = 2 asinh(a / sqrt(s2)), odd in a. Evaluated at |a| and given the sign of
// a: for negative a, R + a cancels (R is close to |a| when s2 is small) and the log would lose
// most of its digits; the table entries at negative offsets of a general shift need it accurate.
TAVIK_HD inline double log_term(double a, double R, double s2)
{
    double v = log1p_term(2.0 * std::fabs(a) * (R + std::fabs(a)) / s2);
    return a < 0.0 ? -v : v;
}

// Newell's f at (x, y, z): the diagonal (Nxx) function. terms holds F_TERMS doubles.
TAVIK_HD inline double newell_f(double x, double y, double z, double* terms)
{
    double x2 = x * x, y2 = y * y, z2 = z * z;
    double R = std::sqrt(x2 + y2 + z2);
    terms[0] = (2.0 * x2 - y2 - z2) * R / 6.0;
    terms[1] = 0.0;
    if (nonzero(x2 + z2)) terms[1] = log_term(y, R, x2 + z2) * (z2 - x2) * y / 4.0;
    terms[2] = 0.0;
    if (nonzero(x2 + y2)) terms[2] = log_term(z, R, x2 + y2) * (y2 - x2) * z / 4.0;
    terms[3] = 0.0;
    if (nonzero(x)) terms[3] = -x * y * z * std::atan(y * z / (R * x));
    return sum_KahanNeumaier(terms, F_TERMS);
}

// Newell's g at (x, y, z): the off-diagonal (Nxy) function. terms holds G_TERMS doubles.
TAVIK_HD inline double newell_g(double x, double y, double z, double* terms)
{
    double x2 = x * x, y2 = y * y, z2 = z * z;
    double R = std::sqrt(x2 + y2 + z2);
    for (int t = 0; t < G_TERMS; t++) terms[t] = 0.0;
    terms[0] = -x * y * R / 3.0;
    if (nonzero(x2 + y2)) terms[1] = log_term(z, R, x2 + y2) * x * y * z / 2.0;
    if (nonzero(y2 + z2)) terms[2] = log_term(x, R, y2 + z2) * (3.0 * z2 - y2) * y / 12.0;
    if (nonzero(x2 + z2)) terms[3] = log_term(y, R, x2 + z2) * (3.0 * z2 - x2) * x / 12.0;
    if (nonzero(z)) terms[4] = -std::atan(x * y / (R * z)) * z2 * z / 6.0;
    if (nonzero(y)) terms[5] = -std::atan(x * z / (R * y)) * y2 * z / 2.0;
    if (nonzero(x)) terms[6] = -std::atan(y * z / (R * x)) * x2 * z / 2.0;
    return sum_KahanNeumaier(terms, G_TERMS);
}

// Which of the two functions a stencil evaluates.
enum class Newell { F, G };

template <Newell K>
TAVIK_HD inline double newell(double x, double y, double z, double* terms)
{
    if constexpr (K == Newell::F) return newell_f(x, y, z, terms);
    else return newell_g(x, y, z, terms);
}

// Buffer large enough for the terms of either function.
inline constexpr int FG_TERMS = G_TERMS;

// The 27 stencil points in summation order: the centre (weight 8), the six face neighbours (-4),
// the twelve edge neighbours (2) and the eight corners (-1). The weight of a point is the product
// of the one-dimensional second-difference weights 2, -1, -1.
inline constexpr signed char STENCIL27[27][3] = {
    {0, 0, 0},
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
    {-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 0, -1}, {-1, 0, 1},
    {1, 0, -1}, {1, 0, 1}, {0, -1, -1}, {0, -1, 1}, {0, 1, -1}, {0, 1, 1},
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {1, 1, 1}};

TAVIK_HD inline constexpr double w1(int d) { return d == 0 ? 2.0 : -1.0; }

// The table above packed into one word per axis, two bits per point (offset + 1), so that device
// code, which cannot read a host array, reads the same points.
constexpr unsigned long long pack_stencil27_axis(int axis)
{
    unsigned long long v = 0;
    for (int t = 0; t < 27; t++) v |= (unsigned long long)(STENCIL27[t][axis] + 1) << (2 * t);
    return v;
}
inline constexpr unsigned long long STENCIL27_X = pack_stencil27_axis(0);
inline constexpr unsigned long long STENCIL27_Y = pack_stencil27_axis(1);
inline constexpr unsigned long long STENCIL27_Z = pack_stencil27_axis(2);

// offset along axis (0 x, 1 y, 2 z) of stencil point t
TAVIK_HD inline int stencil27_offset(int t, int axis)
{
    const unsigned long long v = axis == 0 ? STENCIL27_X : (axis == 1 ? STENCIL27_Y : STENCIL27_Z);
    return (int)((v >> (2 * t)) & 3ULL) - 1;
}

TAVIK_HD inline double stencil_weight(int t)
{
    return w1(stencil27_offset(t, 0)) * w1(stencil27_offset(t, 1)) * w1(stencil27_offset(t, 2));
}

// One element between two equal cells from a table of f or g values: the table's entry of stencil
// point (da, db, dc) lies at centre + da + db*sb + dc*sc. terms holds STENCIL_TERMS doubles.
TAVIK_HD inline double stencil27_table(const double* table, long centre, long sb, long sc, double h1, double h2, double h3,
                              double* terms)
{
    for (int t = 0; t < STENCIL_TERMS; t++)
        terms[t] = stencil_weight(t) * table[centre + stencil27_offset(t, 0) + stencil27_offset(t, 1) * sb + stencil27_offset(t, 2) * sc];
    return sum_KahanNeumaier(terms, STENCIL_TERMS) / (FOUR_PI * h1 * h2 * h3);
}

// One element between two equal cells of sides (h1, h2, h3) whose centres are displaced by
// (x, y, z), evaluating f or g at the 27 points directly. terms holds STENCIL_TERMS doubles,
// fg FG_TERMS doubles.
template <Newell K>
TAVIK_HD inline double stencil27_point(double x, double y, double z, double h1, double h2, double h3, double* terms, double* fg)
{
    for (int t = 0; t < STENCIL_TERMS; t++)
        terms[t] = stencil_weight(t) *
                   newell<K>(x + stencil27_offset(t, 0) * h1, y + stencil27_offset(t, 1) * h2, z + stencil27_offset(t, 2) * h3, fg);
    return sum_KahanNeumaier(terms, STENCIL_TERMS) / (FOUR_PI * h1 * h2 * h3);
}

// Two one-cell-thick cells with the same in-plane sides and different thicknesses: the source cell
// spans [0, t_src] along the thickness axis, the destination cell [c, c + t_dst]. Integrating the
// second derivative of f (or g) over both thicknesses gives the four planes
//   + F(c) + F(c - t_src + t_dst) - F(c - t_src) - F(c + t_dst),
// which for equal thicknesses is the second difference 2F(c) - F(c - t) - F(c + t) of the 27-point
// stencil. The in-plane second differences are unchanged; the element is averaged over the
// destination cell (divided by its volume).
//
// Table form: main table plane P (0: c - t_src, 1: c, 2: c + t_dst) of in-plane point (p, q) lies
// at plane0 + p*su + q*sv + P*sp; the one-plane table of c - t_src + t_dst at irr + p*iu + q*iv.
// terms holds IRREGULAR_TERMS doubles.
TAVIK_HD inline double stencil36_table(const double* table, long plane0, long su, long sv, long sp, const double* irr_table,
                              long irr, long iu, long iv, double volume, double* terms)
{
    int t = 0;
    for (int q = -1; q <= 1; q++) {
        for (int p = -1; p <= 1; p++) {
            double w = w1(p) * w1(q);
            long m = plane0 + p * su + q * sv;
            terms[t++] = w * table[m + sp];
            terms[t++] = w * irr_table[irr + p * iu + q * iv];
            terms[t++] = -w * table[m];
            terms[t++] = -w * table[m + 2 * sp];
        }
    }
    return sum_KahanNeumaier(terms, IRREGULAR_TERMS) / (FOUR_PI * volume);
}

// Where the thickness axis sits among the three arguments of f or g.
enum class ThicknessAxis { First, Second, Third };

template <Newell K, ThicknessAxis A>
TAVIK_HD inline double newell_at(double u, double v, double c, double* fg)
{
    if constexpr (A == ThicknessAxis::First) return newell<K>(c, u, v, fg);
    else if constexpr (A == ThicknessAxis::Second) return newell<K>(u, c, v, fg);
    else return newell<K>(u, v, c, fg);
}

// Point form of stencil36_table: (u, v) the in-plane displacement along the two in-plane
// arguments (in argument order) with spacings (hu, hv), c the displacement of the lower faces
// along the thickness axis. terms holds IRREGULAR_TERMS doubles, fg FG_TERMS doubles.
template <Newell K, ThicknessAxis A>
TAVIK_HD inline double stencil36_point(double u, double v, double c, double hu, double hv, double t_src, double t_dst,
                              double* terms, double* fg)
{
    int t = 0;
    for (int q = -1; q <= 1; q++) {
        for (int p = -1; p <= 1; p++) {
            double w = w1(p) * w1(q);
            double a = u + p * hu, b = v + q * hv;
            terms[t++] = w * newell_at<K, A>(a, b, c, fg);
            terms[t++] = w * newell_at<K, A>(a, b, c - t_src + t_dst, fg);
            terms[t++] = -w * newell_at<K, A>(a, b, c - t_src, fg);
            terms[t++] = -w * newell_at<K, A>(a, b, c + t_dst, fg);
        }
    }
    return sum_KahanNeumaier(terms, IRREGULAR_TERMS) / (FOUR_PI * hu * hv * t_dst);
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Exact or asymptotic

// Floor of a displacement in cells that tolerates a value a rounding error below an integer.
TAVIK_HD inline double floor_cells(double v) { return std::floor(v + std::fmin(std::fabs(v) * 1e-7, 1e-4)); }

// Whole-cell offset: exact when d <= 0, or every |component| is below d and the squared distance
// below d^2.
TAVIK_HD inline bool exact_cells(long long x, long long y, long long z, int d)
{
    if (d <= 0) return true;
    long long ax = x < 0 ? -x : x, ay = y < 0 ? -y : y, az = z < 0 ? -z : z;
    long long dd = d;
    return ax < dd && ay < dd && az < dd && ax * ax + ay * ay + az * az < dd * dd;
}

// Displacement u in cells, not a whole number of cells.
TAVIK_HD inline bool exact_displacement(double ux, double uy, double uz, int d)
{
    if (d <= 0) return true;
    double dd = d;
    return floor_cells(std::fabs(ux)) < dd && floor_cells(std::fabs(uy)) < dd && floor_cells(std::fabs(uz)) < dd &&
           floor_cells(ux * ux + uy * uy + uz * uz) < dd * dd;
}

// Whole-cell in-plane offset (i, j) with a displacement uz in cells along z.
TAVIK_HD inline bool exact_zshifted(long long i, long long j, double uz, int d)
{
    if (d <= 0) return true;
    long long ai = i < 0 ? -i : i, aj = j < 0 ? -j : j;
    double dd = d;
    return ai < (long long)d && aj < (long long)d && floor_cells(std::fabs(uz)) < dd &&
           floor_cells((double)(ai * ai + aj * aj) + uz * uz) < dd * dd;
}

// Sign of an offset: +1, 0, -1.
TAVIK_HD inline double sign_of(long long v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

} // namespace demag_formula
