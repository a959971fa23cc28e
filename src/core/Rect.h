#pragma once

// An axis-aligned box in space (metres), and the rule that turns a cell size into cell counts.

#include "core/VAL.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Complete P on the plane x = P.x through the line A-B; false, P unchanged, when the line is parallel to it.
inline bool line_plane_intersection_x(const DBL3& A, const DBL3& B, DBL3& P)
{
    if (!(std::fabs(B.x - A.x) > TOLERANCE_D)) return false;
    double f = (P.x - A.x) / (B.x - A.x);
    P = A + (B - A) * f;
    return true;
}
inline bool line_plane_intersection_y(const DBL3& A, const DBL3& B, DBL3& P)
{
    if (!(std::fabs(B.y - A.y) > TOLERANCE_D)) return false;
    double f = (P.y - A.y) / (B.y - A.y);
    P = A + (B - A) * f;
    return true;
}
inline bool line_plane_intersection_z(const DBL3& A, const DBL3& B, DBL3& P)
{
    if (!(std::fabs(B.z - A.z) > TOLERANCE_D)) return false;
    double f = (P.z - A.z) / (B.z - A.z);
    P = A + (B - A) * f;
    return true;
}
// On every axis P - E is below the tolerance.
inline bool leq_within_tolerance(const DBL3& P, const DBL3& E)
{
    return P.x - E.x < TOLERANCE_D && P.y - E.y < TOLERANCE_D && P.z - E.z < TOLERANCE_D;
}

struct Rect {
    DBL3 s, e;

    constexpr Rect() = default;
    constexpr Rect(const DBL3& s_, const DBL3& e_) : s(s_), e(e_) {}
    constexpr explicit Rect(const DBL3& e_) : e(e_) {}

    constexpr DBL3 size() const { return e - s; }
    constexpr DBL3 get_center() const { return (s + e) * 0.5; }
    double length() const { return size().x; }
    double width() const { return size().y; }
    double height() const { return size().z; }
    double volume() const { DBL3 d = size(); return d.x * d.y * d.z; }

    // this rectangle moved by a displacement
    constexpr Rect operator+(const DBL3& d) const { return Rect(s + d, e + d); }
    constexpr Rect operator-(const DBL3& d) const { return Rect(s - d, e - d); }

    // all six coordinates within the tolerance of the other's
    constexpr bool operator==(const Rect& o) const { return s == o.s && e == o.e; }
    // any coordinate differs by more than the tolerance
    constexpr bool operator!=(const Rect& o) const { return s != o.s || e != o.e; }
    constexpr bool is_null() const { return s.is_null() && e.is_null(); }

    // Upper bound test: end not beyond the bound's end and size not beyond the bound's size.
    constexpr bool operator<=(const Rect& bound) const
    {
        DBL3 d = size(), db = bound.size();
        return e.x - bound.e.x < TOLERANCE_D && e.y - bound.e.y < TOLERANCE_D && e.z - bound.e.z < TOLERANCE_D &&
               d.x - db.x < TOLERANCE_D && d.y - db.y < TOLERANCE_D && d.z - db.z < TOLERANCE_D;
    }
    // Lower bound test: start not below the bound's start and size not below the bound's size.
    constexpr bool operator>=(const Rect& bound) const
    {
        DBL3 d = size(), db = bound.size();
        return s.x - bound.s.x > -TOLERANCE_D && s.y - bound.s.y > -TOLERANCE_D && s.z - bound.s.z > -TOLERANCE_D &&
               d.x - db.x > -TOLERANCE_D && d.y - db.y > -TOLERANCE_D && d.z - db.z > -TOLERANCE_D;
    }

    // Common part of two rectangles; touching rectangles (and gaps within the tolerance) overlap,
    // giving a flat result. The null Rect when they do not overlap on some axis.
    Rect get_intersection(const Rect& o) const
    {
        DBL3 lo(std::max(s.x, o.s.x), std::max(s.y, o.s.y), std::max(s.z, o.s.z));
        DBL3 hi(std::min(e.x, o.e.x), std::min(e.y, o.e.y), std::min(e.z, o.e.z));
        DBL3 d = hi - lo;
        if (d.x > -TOLERANCE_D && d.y > -TOLERANCE_D && d.z > -TOLERANCE_D) return Rect(lo, hi);
        return Rect();
    }
    bool intersects(const Rect& o) const { return !get_intersection(o).is_null(); }

    // point inside or on the boundary, within the tolerance
    bool contains(const DBL3& p) const
    {
        return p.x - s.x > -TOLERANCE_D && p.y - s.y > -TOLERANCE_D && p.z - s.z > -TOLERANCE_D &&
               leq_within_tolerance(p, e);
    }

    // Where the line through A and B, coming from A's side, enters this box. Only faces that look
    // towards A are tried, in the order -x, +x, -y, +y, -z, +z; false when none accepts (P holds the last try).
    bool get_line_intersection(const DBL3& A, const DBL3& B, DBL3& P) const
    {
        auto accept = [&](const DBL3& q) {
            return q.x - s.x > -TOLERANCE_D && q.y - s.y > -TOLERANCE_D && q.z - s.z > -TOLERANCE_D &&
                   leq_within_tolerance(q, e);
        };
        if (s.x >= A.x) { P.x = s.x; if (line_plane_intersection_x(A, B, P) && accept(P)) return true; }
        if (e.x <= A.x) { P.x = e.x; if (line_plane_intersection_x(A, B, P) && accept(P)) return true; }
        if (s.y >= A.y) { P.y = s.y; if (line_plane_intersection_y(A, B, P) && accept(P)) return true; }
        if (e.y <= A.y) { P.y = e.y; if (line_plane_intersection_y(A, B, P) && accept(P)) return true; }
        if (s.z >= A.z) { P.z = s.z; if (line_plane_intersection_z(A, B, P) && accept(P)) return true; }
        if (e.z <= A.z) { P.z = e.z; if (line_plane_intersection_z(A, B, P) && accept(P)) return true; }
        return false;
    }
};

// Cell counts that cell size h gives over rect: round(extent / h) per axis, halves away from zero,
// at least 1 (h > 0 and e >= s expected).
inline SZ3 get_n_from_h_and_rect(const DBL3& h, const Rect& rect)
{
    DBL3 d = rect.size();
    auto count = [](double extent, double hc) -> size_t {
        double r = std::round(extent / hc);
        if (!(r >= 1.0)) return 1;  // also catches NaN from a zero cell size
        // beyond the range of size_t the conversion is undefined: the largest count stands for
        // it, and the cell arrays refuse it
        if (!(r < 18446744073709551616.0)) return std::numeric_limits<size_t>::max();
        return static_cast<size_t>(r);
    };
    return SZ3(count(d.x, h.x), count(d.y, h.y), count(d.z, h.z));
}
