#pragma once

// Bilinear interpolation between four corner values, used by the jagged surfaces and the jagged
// spatial generator. f11 belongs to (x1, y1), f12 to (x1, y2), f21 to (x2, y1), f22 to (x2, y2). A side
// of the rectangle shorter than the tolerance counts as zero, and the interpolation then runs along the
// remaining axis only (both zero: f11).

#include "core/VAL.h"

inline double bilinear_interpolation_value(double x1, double y1, double x2, double y2, double f11, double f12, double f21,
                                           double f22, const DBL2& p)
{
    double dx = x2 - x1, dy = y2 - y1;
    bool has_dx = !val_detail::is_zero(dx), has_dy = !val_detail::is_zero(dy);
    if (has_dx && has_dy)
        return ((f11 * (y2 - p.y) + f12 * (p.y - y1)) * (x2 - p.x) + (f21 * (y2 - p.y) + f22 * (p.y - y1)) * (p.x - x1)) /
               (dx * dy);
    if (has_dx) return ((x2 - p.x) * f11 + (p.x - x1) * f21) / dx;
    if (has_dy) return ((y2 - p.y) * f11 + (p.y - y1) * f12) / dy;
    return f11;
}

// Integer form: the interpolated value truncated towards zero.
inline int bilinear_interpolation(double x1, double y1, double x2, double y2, int f11, int f12, int f21, int f22, const DBL2& p)
{
    return (int)bilinear_interpolation_value(x1, y1, x2, y2, f11, f12, f21, f22, p);
}
