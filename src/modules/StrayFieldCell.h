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

#include "core/VAL.h"

namespace strayfield_cell {

inline constexpr double one_over_4pi = 0.07957747154594767;

// Neumaier's compensated sum of eight terms
inline double compensated_sum(const double (&t)[8])
{
    double sum = 0.0, c = 0.0;
    for (double x : t) {
        const double s = sum + x;
        c += std::fabs(sum) > std::fabs(x) ? (sum - s) + x : (x - s) + sum;
        sum = s;
    }
    return sum + c;
}

// The eight corner terms of one element: f(a, b, c, R) with (a, b, c) the corner coordinates in
// the element's order, each multiplied by the sign product.
template <typename F>
inline double corner_sum(const DBL3& d, const DBL3& S, int order, F&& f)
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
                double value;
                if (order == 0) value = f(u, v, w, R);
                else if (order == 1) value = f(v, u, w, R);
                else value = f(w, u, v, R);
                t[n++] = sigma * value;
            }
    return compensated_sum(t) * one_over_4pi;
}

// atan(b c/(a R)), 0 for 0/0
inline double atan_term(double a, double b, double c, double R)
{
    const double num = b * c, den = a * R;
    if (num == 0.0) return 0.0;
    return std::atan(num / den);
}

// ln(R − c), 0 for a zero argument
inline double log_term(double c, double R)
{
    const double arg = R - c;
    return arg > 0.0 ? std::log(arg) : 0.0;
}

inline double Nxx_cuboid(const DBL3& d, const DBL3& S)
{
    return corner_sum(d, S, 0, [](double u, double v, double w, double R) { return atan_term(u, v, w, R); });
}
inline double Nyy_cuboid(const DBL3& d, const DBL3& S)
{
    return corner_sum(d, S, 1, [](double v, double u, double w, double R) { return atan_term(v, u, w, R); });
}
inline double Nzz_cuboid(const DBL3& d, const DBL3& S)
{
    return corner_sum(d, S, 2, [](double w, double u, double v, double R) { return atan_term(w, u, v, R); });
}
inline double Nxy_cuboid(const DBL3& d, const DBL3& S)
{
    return corner_sum(d, S, 0, [](double, double, double w, double R) { return log_term(w, R); });
}
inline double Nxz_cuboid(const DBL3& d, const DBL3& S)
{
    return corner_sum(d, S, 0, [](double, double v, double, double R) { return log_term(v, R); });
}
inline double Nyz_cuboid(const DBL3& d, const DBL3& S)
{
    return corner_sum(d, S, 0, [](double u, double, double, double R) { return log_term(u, R); });
}

// the field −N m of the cuboid at the point
inline DBL3 cuboid_field(const DBL3& d, const DBL3& S, const DBL3& m)
{
    const double xx = Nxx_cuboid(d, S), yy = Nyy_cuboid(d, S), zz = Nzz_cuboid(d, S);
    const double xy = Nxy_cuboid(d, S), xz = Nxz_cuboid(d, S), yz = Nyz_cuboid(d, S);
    return DBL3(-(xx * m.x + xy * m.y + xz * m.z), -(xy * m.x + yy * m.y + yz * m.z), -(xz * m.x + yz * m.y + zz * m.z));
}

}  // namespace strayfield_cell
