#pragma once

// Shape records: one elementary solid (disk, rect, triangle, ellipsoid, pyramid, tetrahedron, cone,
// torus), its rotation, its repetitions over the mesh and the way it combines with what a cell array
// already holds. Also the point-in-shape test of each kind and the placement of a record's copies over
// a cell array, shared by the shape operations of VEC_shapes.h.
//
// Frame of a test: the point is given relative to the centre of the solid in the solid's own unrotated
// frame, together with the solid's full extents. Every inequality is strict, so a point on a face is
// outside (the right slanted face of the triangle is the one exception: it is inside).

#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Box.h"
#include "core/Rect.h"
#include "core/VAL.h"

// kinds of solid
inline constexpr int SHAPEKIND_NONE = -1;
inline constexpr int SHAPEKIND_DISK = 0;
inline constexpr int SHAPEKIND_RECT = 1;
inline constexpr int SHAPEKIND_TRIANGLE = 2;
inline constexpr int SHAPEKIND_ELLIPSOID = 3;
inline constexpr int SHAPEKIND_PYRAMID = 4;
inline constexpr int SHAPEKIND_TETRAHEDRON = 5;
inline constexpr int SHAPEKIND_CONE = 6;
inline constexpr int SHAPEKIND_TORUS = 7;

// how a solid combines with what is there
inline constexpr int SHAPEMETHOD_NONE = -1;
inline constexpr int SHAPEMETHOD_ADD = 0;
inline constexpr int SHAPEMETHOD_SUB = 1;
inline constexpr int SHAPEMETHOD_AND = 2;
inline constexpr int SHAPEMETHOD_XOR = 3;

// Names of the kinds as the shape commands know them, indexed by kind (0 to 7).
inline const char* const SHAPEKIND_NAMES[8] = {"disk", "rect", "triangle", "ellipsoid", "pyramid", "tetrahedron", "cone", "torus"};

// Kind of a kind name; SHAPEKIND_NONE for a name outside the list.
inline int shape_kind_from_name(const std::string& name)
{
    for (int k = 0; k < 8; k++)
        if (name == SHAPEKIND_NAMES[k]) return k;
    return SHAPEKIND_NONE;
}

// Name of a kind; the empty text outside 0 to 7.
inline std::string shape_kind_name(int kind) { return (kind >= 0 && kind < 8) ? SHAPEKIND_NAMES[kind] : std::string(); }

struct ShapeSpec {
    // kind of solid, one of SHAPEKIND_
    int kind = SHAPEKIND_NONE;
    // full extents along the solid's own x, y, z axes (m)
    DBL3 dimensions;
    // centre of the first copy, relative to rect.s of the mesh (m)
    DBL3 position;
    // rotation angles (rad): psi about y, theta about x, phi about z
    DBL3 rotation;
    // number of copies along x, y, z
    INT3 repetitions = INT3(1, 1, 1);
    // distance between neighbouring copies along x, y, z (m)
    DBL3 displacement;
    // one of SHAPEMETHOD_
    int method = SHAPEMETHOD_NONE;

    ShapeSpec() = default;
    explicit ShapeSpec(int method_) : method(method_) {}
    ShapeSpec(int kind_, DBL3 dimensions_, DBL3 position_, DBL3 rotation_, INT3 repetitions_, DBL3 displacement_, int method_)
        : kind(kind_), dimensions(dimensions_), position(position_), rotation(rotation_), repetitions(repetitions_),
          displacement(displacement_), method(method_)
    {
    }

    std::string get_method_name() const
    {
        switch (method) {
        case SHAPEMETHOD_ADD: return "add";
        case SHAPEMETHOD_SUB: return "sub";
        case SHAPEMETHOD_AND: return "and";
        case SHAPEMETHOD_XOR: return "xor";
        default: return "";
        }
    }

    // Exact, case-sensitive match; any other text leaves method at -1. Returns the stored method.
    int set_method(const std::string& name)
    {
        if (name == "add") method = SHAPEMETHOD_ADD;
        else if (name == "sub") method = SHAPEMETHOD_SUB;
        else if (name == "and") method = SHAPEMETHOD_AND;
        else if (name == "xor") method = SHAPEMETHOD_XOR;
        else method = SHAPEMETHOD_NONE;
        return method;
    }
};

// Point-in-shape test: (point relative to the solid centre in its own frame, dimensions) -> inside.
using ShapeTest = std::function<bool(DBL3, DBL3)>;

// (magnitude, angle in degrees) of (x, y); the negative x axis gives -180.
inline DBL2 Cartesian_to_Polar2D(double x, double y)
{
    constexpr double deg = 57.29577951308232;
    double mag = std::sqrt(x * x + y * y);
    if (x > 0.0) return DBL2(mag, std::atan(y / x) * deg);
    if (x < 0.0) {
        if (y > 0.0) return DBL2(mag, 90.0 + std::atan(-x / y) * deg);
        return DBL2(mag, std::atan(y / x) * deg - 180.0);
    }
    if (y > 0.0) return DBL2(mag, 90.0);
    if (y < 0.0) return DBL2(mag, -90.0);
    return DBL2(0.0, 0.0);
}

namespace shape_detail {

// A solid of zero extent along an axis it divides by contains no point.

inline bool test_disk(DBL3 p, DBL3 s)
{
    if (!(s.x > 0.0) || !(s.y > 0.0)) return false;
    double u = 2.0 * p.x / s.x, v = 2.0 * p.y / s.y;
    return u * u + v * v < 1.0 && std::fabs(p.z) < s.z / 2;
}

inline bool test_rect(DBL3 p, DBL3 s) { return std::fabs(p.x) < s.x / 2 && std::fabs(p.y) < s.y / 2 && std::fabs(p.z) < s.z / 2; }

inline bool test_triangle(DBL3 p, DBL3 s)
{
    double a = s.x / 2, b = s.y / 2, c = s.z / 2;
    return a * (p.y + b) < 2 * b * (p.x + a) && a * (p.y + b) <= 2 * b * (a - p.x) && std::fabs(p.x) < a &&
           std::fabs(p.y) < b && std::fabs(p.z) < c;
}

inline bool test_ellipsoid(DBL3 p, DBL3 s)
{
    if (!(s.x > 0.0) || !(s.y > 0.0) || !(s.z > 0.0)) return false;
    double u = 2.0 * p.x / s.x, v = 2.0 * p.y / s.y, w = 2.0 * p.z / s.z;
    return u * u + v * v + w * w < 1.0;
}

inline bool test_pyramid(DBL3 p, DBL3 s)
{
    double a = s.x / 2, b = s.y / 2, c = s.z / 2;
    return 2 * c * (p.x + a) > a * (p.z + c) && 2 * c * (a - p.x) > a * (p.z + c) && 2 * c * (p.y + b) > b * (p.z + c) &&
           2 * c * (b - p.y) > b * (p.z + c) && std::fabs(p.x) < a && std::fabs(p.y) < b && std::fabs(p.z) < c;
}

inline bool test_tetrahedron(DBL3 p, DBL3 s)
{
    double a = s.x / 2, b = s.y / 2, c = s.z / 2;
    return 4 * b * c * (p.x + a) > 2 * a * c * (p.y + b) + a * b * (p.z + c) &&
           2 * a * c * (b - p.y) > 4 * b * c * p.x + a * b * (p.z + c) && 2 * c * (p.y + b) > b * (p.z + c) &&
           std::fabs(p.x) < a && std::fabs(p.y) < b && std::fabs(p.z) < c;
}

inline bool test_cone(DBL3 p, DBL3 s)
{
    if (!(std::fabs(p.z) < s.z / 2)) return false;
    if (!(s.x > 0.0) || !(s.y > 0.0)) return false;
    double f = 0.5 - p.z / s.z;
    double u = 2.0 * p.x / (f * s.x), v = 2.0 * p.y / (f * s.y);
    return u * u + v * v < 1.0;
}

inline bool test_torus(DBL3 p, DBL3 s)
{
    double c = s.z / 2;
    double theta = Cartesian_to_Polar2D(p.x, p.y).y * 0.017453292519943295;
    double A = s.x / 2 - c, B = s.y / 2 - c;
    double ct = std::cos(theta), st = std::sin(theta);
    // rho = 1/sqrt((cos/A)^2 + (sin/B)^2), multiplied out so that a semi-axis of zero length gives the
    // limit rho = 0 (the tube then surrounds the centre) instead of a division by zero
    double den = std::sqrt((B * ct) * (B * ct) + (A * st) * (A * st));
    double rho = den > 0.0 ? std::fabs(A * B) / den : 0.0;
    double dx = rho * ct - p.x, dy = rho * st - p.y;
    return std::sqrt(dx * dx + dy * dy + p.z * p.z) < c;
}

} // namespace shape_detail

// Test of a kind (0 to 7); an empty test for any other kind.
inline ShapeTest shape_test_of_kind(int kind)
{
    switch (kind) {
    case SHAPEKIND_DISK: return shape_detail::test_disk;
    case SHAPEKIND_RECT: return shape_detail::test_rect;
    case SHAPEKIND_TRIANGLE: return shape_detail::test_triangle;
    case SHAPEKIND_ELLIPSOID: return shape_detail::test_ellipsoid;
    case SHAPEKIND_PYRAMID: return shape_detail::test_pyramid;
    case SHAPEKIND_TETRAHEDRON: return shape_detail::test_tetrahedron;
    case SHAPEKIND_CONE: return shape_detail::test_cone;
    case SHAPEKIND_TORUS: return shape_detail::test_torus;
    default: return ShapeTest();
    }
}

// Inverse rotation of a record: takes r - q from the mesh frame into the solid's own frame.
// M = Ry(-psi) Rx(-theta) Rz(-phi); the solid is turned by Rz(phi) Rx(theta) Ry(psi) about fixed axes.
struct ShapeRotation {
    double m[3][3];

    explicit ShapeRotation(const DBL3& rotation)
    {
        double spsi = std::sin(rotation.x), cpsi = std::cos(rotation.x);
        double sth = std::sin(rotation.y), cth = std::cos(rotation.y);
        double sphi = std::sin(rotation.z), cphi = std::cos(rotation.z);
        m[0][0] = cpsi * cphi - spsi * sth * sphi;
        m[0][1] = cpsi * sphi + spsi * sth * cphi;
        m[0][2] = -spsi * cth;
        m[1][0] = -cth * sphi;
        m[1][1] = cth * cphi;
        m[1][2] = sth;
        m[2][0] = spsi * cphi + cpsi * sth * sphi;
        m[2][1] = spsi * sphi - cpsi * sth * cphi;
        m[2][2] = cpsi * cth;
    }

    DBL3 operator()(const DBL3& d) const
    {
        return DBL3(m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
                    m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z);
    }
};

// The copies of a record (or of a list forming one object) over a cell array.
struct ShapeCopies {
    // copy centres relative to rect.s, index kx + (ky + kz*ry)*rx
    std::vector<DBL3> centres;
    // cells to visit for each copy (end exclusive; empty when the copy's bounding cube misses the mesh)
    std::vector<Box> boxes;
};

namespace shape_detail {

// Every repetition at least 0 and every dimension above -1e-12.
inline bool record_valid(const ShapeSpec& spec)
{
    return spec.repetitions.x >= 0 && spec.repetitions.y >= 0 && spec.repetitions.z >= 0 &&
           spec.dimensions.x > -TOLERANCE_D && spec.dimensions.y > -TOLERANCE_D && spec.dimensions.z > -TOLERANCE_D;
}

// Repetitions that overrun the mesh are reduced to the integer nearest (W + d)/d, written into the record.
inline void reduce_repetitions(ShapeSpec& spec, const Rect& rect)
{
    DBL3 W = rect.size();
    auto axis = [](int& reps, double w, double d) {
        if (!(d > 0.0)) return;
        // a ratio that is a half in exact arithmetic may land just below it: nudge before rounding
        if ((double)reps * d > w + d) reps = (int)std::floor((w + d) / d * (1.0 + 1e-12) + 0.5);
    };
    axis(spec.repetitions.x, W.x, spec.displacement.x);
    axis(spec.repetitions.y, W.y, spec.displacement.y);
    axis(spec.repetitions.z, W.z, spec.displacement.z);
}

// Cells [s, e) of the bounding cube [lo_abs, hi_abs] along one axis (cell of each corner, both
// included, limited to the mesh); empty when the cube lies wholly outside.
inline void cube_range(double lo_abs, double hi_abs, double start, double h, int n, int& s, int& e)
{
    double la = (lo_abs - start) / h, hb = (hi_abs - start) / h;
    double a = std::floor(la + std::min(std::fabs(la) * 1e-7, 1e-4));
    double b = std::floor(hb + std::min(std::fabs(hb) * 1e-7, 1e-4));
    if (!(a == a) || !(b == b)) { s = e = 0; return; }
    a = std::max(a, 0.0);
    b = std::min(b + 1.0, (double)n);
    if (!(a < b)) { s = e = 0; return; }
    s = (int)a;
    e = (int)b;
}

} // namespace shape_detail

// Centres and cell boxes of the copies of spec (its repetitions already reduced), with bounding radius R,
// over an array of cell size h, counts n and rectangle rect. False when the lists cannot be had.
inline bool shape_copies(const ShapeSpec& spec, double R, const DBL3& h, const SZ3& n, const Rect& rect, ShapeCopies& copies)
{
    const int rx = spec.repetitions.x, ry = spec.repetitions.y, rz = spec.repetitions.z;
    // more copies than any memory holds: nothing to place
    if ((double)rx * (double)ry * (double)rz > 1e12) return false;
    const long long count = (long long)rx * ry * rz;
    if (!try_resize_vector(copies.centres, (size_t)count)) return false;
    if (!try_resize_vector(copies.boxes, (size_t)count)) return false;

#pragma omp parallel for schedule(static) if (count > 64)
    for (int ky = 0; ky < ry; ky++) {
        for (int kz = 0; kz < rz; kz++) {
            for (int kx = 0; kx < rx; kx++) {
                size_t c = (size_t)kx + ((size_t)ky + (size_t)kz * ry) * rx;
                DBL3 q = spec.position + DBL3(kx * spec.displacement.x, ky * spec.displacement.y, kz * spec.displacement.z);
                copies.centres[c] = q;
                Box b;
                const DBL3 lo = rect.s + q - DBL3(R), hi = rect.s + q + DBL3(R);
                shape_detail::cube_range(lo.x, hi.x, rect.s.x, h.x, (int)n.x, b.s.x, b.e.x);
                shape_detail::cube_range(lo.y, hi.y, rect.s.y, h.y, (int)n.y, b.s.y, b.e.y);
                shape_detail::cube_range(lo.z, hi.z, rect.s.z, h.z, (int)n.z, b.s.z, b.e.z);
                copies.boxes[c] = b;
            }
        }
    }
    return true;
}

// Bounding radius of a list forming one object: the largest of half the first record's diagonal and,
// for every further record, half its diagonal plus the distance of its position from the first's.
inline double shape_bounding_radius(const std::vector<ShapeSpec>& specs)
{
    if (specs.empty()) return 0.0;
    double R = specs[0].dimensions.norm() / 2;
    for (size_t k = 1; k < specs.size(); k++)
        R = std::max(R, specs[k].dimensions.norm() / 2 + (specs[k].position - specs[0].position).norm());
    return R;
}
