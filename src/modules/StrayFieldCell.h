#pragma once

// The demagnetising tensor of a uniformly magnetised cuboid of size S seen from a point P, with
// d = C − P the displacement to the cuboid centre (CPU and GPU twin). Over the eight corners
// u = d.x ± S.x/2, v = d.y ± S.y/2, w = d.z ± S.z/2, R = √(u² + v² + w²), σ = the product of the
// three signs:
//   Nxx = (1/4π) Σ σ atan(v w/(u R)),  Nyy, Nzz alike;   Nxy = (1/4π) Σ σ ln(R − w),  Nxz, Nyz alike.
// The trace is 1 inside and 0 outside; the field of the cuboid is H = −N m. The corner terms
// are summed with Neumaier's compensation. A term whose arctangent is 0/0 (P on the extension of
// an edge) or whose logarithm has a zero argument contributes nothing.

#include <cmath>

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace strayfield_cell {

inline constexpr double one_over_4pi = 0.07957747154594767;

// Neumaier's compensated sum of eight terms
TAVIK_HD inline double compensated_sum(const double (&t)[8])
{
    double sum = 0.0, c = 0.0;
    for (int i = 0; i < 8; i++) {
        const double x = t[i];
        const double s = sum + x;
        c += std::fabs(sum) > std::fabs(x) ? (sum - s) + x : (x - s) + sum;
        sum = s;
    }
    return sum + c;
}

// atan(b c/(a R)), 0 for 0/0
TAVIK_HD inline double atan_term(double a, double b, double c, double R)
{
    const double num = b * c, den = a * R;
    if (num == 0.0) return 0.0;
    return std::atan(num / den);
}

// ln(R − c), 0 for a zero argument
TAVIK_HD inline double log_term(double c, double R)
{
    const double arg = R - c;
    return arg > 0.0 ? std::log(arg) : 0.0;
}

// The six tensor elements, in the order of the functions below.
enum CuboidElement { ELEMENT_XX, ELEMENT_YY, ELEMENT_ZZ, ELEMENT_XY, ELEMENT_XZ, ELEMENT_YZ };

// One corner term of an element (before its sign) from the corner coordinates (u, v, w) and R.
TAVIK_HD inline double corner_term(int element, double u, double v, double w, double R)
{
    switch (element) {
    case ELEMENT_XX: return atan_term(u, v, w, R);
    case ELEMENT_YY: return atan_term(v, u, w, R);
    case ELEMENT_ZZ: return atan_term(w, u, v, R);
    case ELEMENT_XY: return log_term(w, R);
    case ELEMENT_XZ: return log_term(v, R);
    default: return log_term(u, R);
    }
}

// The eight corner terms of one element, each multiplied by the sign product, summed with
// compensation and divided by 4π.
TAVIK_HD inline double corner_sum(const DBL3& d, const DBL3& S, int element)
{
    double t[8];
    int n = 0;
    for (int i = -1; i <= 1; i += 2)
        for (int j = -1; j <= 1; j += 2)
            for (int k = -1; k <= 1; k += 2) {
                const double u = i > 0 ? d.x + S.x / 2 : -(S.x / 2 - d.x);
                const double v = j > 0 ? d.y + S.y / 2 : -(S.y / 2 - d.y);
                const double w = k > 0 ? d.z + S.z / 2 : -(S.z / 2 - d.z);
                const double R = std::sqrt(u * u + v * v + w * w);
                const double sigma = i * j * k;
                t[n++] = sigma * corner_term(element, u, v, w, R);
            }
    return compensated_sum(t) * one_over_4pi;
}

TAVIK_HD inline double Nxx_cuboid(const DBL3& d, const DBL3& S) { return corner_sum(d, S, ELEMENT_XX); }
TAVIK_HD inline double Nyy_cuboid(const DBL3& d, const DBL3& S) { return corner_sum(d, S, ELEMENT_YY); }
TAVIK_HD inline double Nzz_cuboid(const DBL3& d, const DBL3& S) { return corner_sum(d, S, ELEMENT_ZZ); }
TAVIK_HD inline double Nxy_cuboid(const DBL3& d, const DBL3& S) { return corner_sum(d, S, ELEMENT_XY); }
TAVIK_HD inline double Nxz_cuboid(const DBL3& d, const DBL3& S) { return corner_sum(d, S, ELEMENT_XZ); }
TAVIK_HD inline double Nyz_cuboid(const DBL3& d, const DBL3& S) { return corner_sum(d, S, ELEMENT_YZ); }

// the field −N m of the cuboid at the point
TAVIK_HD inline DBL3 cuboid_field(const DBL3& d, const DBL3& S, const DBL3& m)
{
    const double xx = Nxx_cuboid(d, S), yy = Nyy_cuboid(d, S), zz = Nzz_cuboid(d, S);
    const double xy = Nxy_cuboid(d, S), xz = Nxz_cuboid(d, S), yz = Nyz_cuboid(d, S);
    return DBL3(-(xx * m.x + xy * m.y + xz * m.z), -(xy * m.x + yy * m.y + yz * m.z), -(xz * m.x + yz * m.y + zz * m.z));
}

}  // namespace strayfield_cell
