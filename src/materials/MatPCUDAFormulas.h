#pragma once

// The per-cell formulas of a material parameter, shared by MatP (double) and its GPU mirror
// (float): the lookup in a temperature table on the 1 K grid, the map cell of a position and the
// rotation of a vector by a map direction.

#include <climits>
#include <cmath>
#include <cstddef>

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace matp_detail {

// whole-kelvin index of a temperature: floor(t + min(|t| 1e-7, 1e-4)); -1 when it does not fit an int
TAVIK_HD inline int kelvin_index(double t)
{
    const double f = std::floor(t + std::fmin(std::fabs(t) * 1e-7, 1e-4));
    if (!(f >= static_cast<double>(INT_MIN) && f <= static_cast<double>(INT_MAX))) return -1;
    return static_cast<int>(f);
}

// The factor of a table a of n > 0 elements (element k at k kelvin) at temperature T, whose
// whole-kelvin index is i: linear interpolation inside the table, the last element elsewhere.
template <typename A, typename R>
TAVIK_HD inline R table_factor(const A* a, int n, int i, R T)
{
    const bool inside = i >= 0 && i < n - 1;  // i + 1 would overflow at INT_MAX
    return inside ? (T - i) * a[i + 1] + (i + 1 - T) * a[i] : a[n - 1];
}

// the map cell along one axis of a position x relative to the map (cells of size hc, nc of them);
// a position on the far face belongs to the last cell
template <typename R>
TAVIK_HD inline int map_cell(R x, R hc, std::size_t nc)
{
    const R f = x / hc;
    if (!(f > R(0))) return 0;
    if (f >= static_cast<R>(nc)) return static_cast<int>(nc) - 1;
    return static_cast<int>(f);
}

// v read in the right-handed frame whose first axis is d (d not normalised)
template <typename R>
TAVIK_HD inline VAL3<R> rotate_vector(const VAL3<R>& v, const VAL3<R>& d)
{
    const R c = std::sqrt(d.x * d.x + d.y * d.y);
    if (c > R(0)) {
        return VAL3<R>(v.x * d.x - v.y * d.y / c - v.z * d.z * d.x / c,
                       v.x * d.y + v.y * d.x / c - v.z * d.z * d.y / c,
                       v.x * d.z + v.z * c);
    }
    if (d.z > R(0)) return VAL3<R>(-v.z, v.y, v.x);
    return VAL3<R>(v.z, v.y, -v.x);
}

}  // namespace matp_detail
