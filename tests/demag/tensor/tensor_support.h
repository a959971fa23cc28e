#pragma once

// Reference physics and helpers of the tensor tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"

namespace tensor_test {

// Demagnetising factor along z of a uniformly magnetised rectangular prism of sides 2a, 2b, 2c
// (a along x, b along y, c along z): A. Aharoni, J. Appl. Phys. 83, 3432 (1998), eq. (1).
inline double aharoni_Nz(double a, double b, double c)
{
    const double pi = 3.14159265358979323846;
    double abc = std::sqrt(a * a + b * b + c * c), ab = std::sqrt(a * a + b * b), bc = std::sqrt(b * b + c * c),
           ac = std::sqrt(a * a + c * c);
    double s = (b * b - c * c) / (2 * b * c) * std::log((abc - a) / (abc + a)) +
               (a * a - c * c) / (2 * a * c) * std::log((abc - b) / (abc + b)) +
               b / (2 * c) * std::log((ab + a) / (ab - a)) + a / (2 * c) * std::log((ab + b) / (ab - b)) +
               c / (2 * a) * std::log((bc - b) / (bc + b)) + c / (2 * b) * std::log((ac - a) / (ac + a)) +
               2 * std::atan(a * b / (c * abc)) + (a * a * a + b * b * b - 2 * c * c * c) / (3 * a * b * c) +
               (a * a + b * b - 2 * c * c) / (3 * a * b * c) * abc + c / (a * b) * (ac + bc) -
               (ab * ab * ab + bc * bc * bc + ac * ac * ac) / (3 * a * b * c);
    return s / pi;
}

// (Nxx, Nyy, Nzz) of a prism of sides L
inline DBL3 prism_factors(const DBL3& L)
{
    double a = L.x / 2, b = L.y / 2, c = L.z / 2;
    return DBL3(aharoni_Nz(b, c, a), aharoni_Nz(c, a, b), aharoni_Nz(a, b, c));
}

inline size_t wrap(int v, int n) { return (size_t)(((v % n) + n) % n); }

inline size_t at(int i, int j, int k, const INT3& N) { return wrap(i, N.x) + wrap(j, N.y) * N.x + wrap(k, N.z) * N.x * N.y; }

inline VEC<DBL3> grid(const INT3& N)
{
    VEC<DBL3> v;
    v.assign_n(SZ3(N.x, N.y, N.z), DBL3(7.0, 7.0, 7.0));
    return v;
}

inline double largest(const VEC<DBL3>& v)
{
    double m = 0;
    for (const DBL3& e : v.quantity) m = std::max({m, std::fabs(e.x), std::fabs(e.y), std::fabs(e.z)});
    return m;
}

inline double max_diff(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    double m = 0;
    for (size_t idx = 0; idx < a.quantity.size(); idx++) {
        DBL3 d = a.quantity[idx] - b.quantity[idx];
        m = std::max({m, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    return m;
}

inline bool bitwise_equal(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    if (a.quantity.size() != b.quantity.size()) return false;
    for (size_t idx = 0; idx < a.quantity.size(); idx++)
        if (a.quantity[idx].x != b.quantity[idx].x || a.quantity[idx].y != b.quantity[idx].y ||
            a.quantity[idx].z != b.quantity[idx].z)
            return false;
    return true;
}

// Length of the overlap of [a0, a0 + la] and [b0, b0 + lb].
inline double overlap(double a0, double la, double b0, double lb)
{
    return std::max(0.0, std::min(a0 + la, b0 + lb) - std::max(a0, b0));
}

// Nxx + Nyy + Nzz is the overlap volume of the two cells over the destination volume (0 for cells
// apart). The exact elements near the asymptotic distance carry the rounding errors of f values
// of order R^3 through their second differences, about 1e-5 of the elements there (as in the
// comparison with the series); hence a floor of 1e-12 of the largest element plus 1e-5 of the
// elements at the position.
inline void expect_trace_rule(const VEC<DBL3>& D, const std::vector<double>& overlap)
{
    double m = largest(D);
    for (size_t idx = 0; idx < D.quantity.size(); idx++) {
        const DBL3& v = D.quantity[idx];
        double scale = std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
        ASSERT_NEAR(v.x + v.y + v.z, overlap[idx], 1e-12 * m + 1e-5 * scale) << "position " << idx;
    }
}

} // namespace tensor_test
