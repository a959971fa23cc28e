#pragma once

// Reference physics and helpers of the tensor tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"
#include "demag/demag_test_support.h"

namespace tensor_test {

// the prism factors of Aharoni (1998), as the kernel and module tests use them
using demag_test::aharoni_Nz;
using demag_test::prism_factors;

// the diagonal (xx, yy, zz) and off-diagonal (xy, xz, yz) tensor elements of one computation
struct Pair {
    VEC<DBL3> D, O;
};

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
