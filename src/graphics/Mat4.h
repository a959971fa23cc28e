/*
 * Builds and combines the transforms that carry points from object space through a view to a
 * projection. The builders hand their four rows to rows(), operator* chains the results, and
 * transform() applies one to a vector, whose w decides whether the translation row counts.
 * Matrices are stored in float, while products and the inverse are computed in double and narrowed
 * at the end. Nothing is shared between calls: each returns a new value or fills the caller's
 * array.
 */
#pragma once

// 4x4 single-precision matrices used with row vectors: a point p is transformed as p x M, so a
// translation stands in the last row and M1 x M2 applies M1 first.

#include <cmath>
#include <utility>

struct Vec4f {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    Vec4f() = default;
    // With w left at 0 the vector is a direction: translation(5, 0, 0) leaves (1, 2, 3) unchanged,
    // while the same vector with w = 1 moves to (6, 2, 3).
    Vec4f(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}
};

inline Vec4f v4_sub(Vec4f a, Vec4f b) { return Vec4f(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Vec4f v4_add(Vec4f a, Vec4f b) { return Vec4f(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Vec4f v4_scale(Vec4f a, float s) { return Vec4f(a.x * s, a.y * s, a.z * s, a.w * s); }
inline float v3_dot(Vec4f a, Vec4f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec4f v3_cross(Vec4f a, Vec4f b) { return Vec4f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f); }
inline float v3_length(Vec4f a) { return std::sqrt(v3_dot(a, a)); }
// divided by its length only when that exceeds 1e-12: a shorter vector stays as it is
inline Vec4f v3_normalise(Vec4f a)
{
    float l = v3_length(a);
    // Skipping the division keeps a zero vector from becoming NaN; that branch also keeps the
    // input's w, where the normalised result has w = 0.
    return l > 1e-12f ? Vec4f(a.x / l, a.y / l, a.z / l, 0.0f) : a;
}

struct Mat4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Mat4 identity() { return Mat4(); }

    static Mat4 rows(Vec4f r0, Vec4f r1, Vec4f r2, Vec4f r3)
    {
        Mat4 a;
        const Vec4f r[4] = {r0, r1, r2, r3};
        for (int i = 0; i < 4; i++) {
            a.m[i][0] = r[i].x;
            a.m[i][1] = r[i].y;
            a.m[i][2] = r[i].z;
            a.m[i][3] = r[i].w;
        }
        return a;
    }

    static Mat4 translation(float x, float y, float z) { return rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}); }
    static Mat4 scaling(float x, float y, float z) { return rows({x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}); }
    // A positive angle, in radians, turns +y towards +z; rotation_y turns +z towards +x, and
    // rotation_z +x towards +y.
    static Mat4 rotation_x(float a)
    {
        float s = std::sin(a), c = std::cos(a);
        return rows({1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1});
    }
    static Mat4 rotation_y(float a)
    {
        float s = std::sin(a), c = std::cos(a);
        return rows({c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1});
    }
    static Mat4 rotation_z(float a)
    {
        float s = std::sin(a), c = std::cos(a);
        return rows({c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    }

    // right-handed look-at: the view looks along -z
    static Mat4 look_at(Vec4f eye, Vec4f focus, Vec4f up)
    {
        // Points from the focus back to the eye, so the focus lands on negative z. The eye must
        // differ from the focus and up must not be parallel to this axis, or the cross product
        // below has no direction.
        Vec4f z = v3_normalise(v4_sub(eye, focus));
        Vec4f x = v3_normalise(v3_cross(up, z));
        // Needs no normalising, since z and x are already perpendicular unit vectors.
        Vec4f y = v3_cross(z, x);
        return rows({x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0}, {-v3_dot(x, eye), -v3_dot(y, eye), -v3_dot(z, eye), 1});
    }

    // right-handed perspective mapping depth near..far to 0..1
    static Mat4 perspective(float fov_radians, float aspect, float znear, float zfar)
    {
        // Cotangent of half the vertical field of view; the width follows from it through aspect.
        float h = std::cos(fov_radians / 2) / std::sin(fov_radians / 2);
        float w = h / aspect;
        // The result still has to be divided by w, which the -1 sets to -z. With znear = 1 and
        // zfar = 2, r is -2: z = -1 gives 0 / 1 = 0 and z = -2 gives 2 / 2 = 1.
        float r = zfar / (znear - zfar);
        return rows({w, 0, 0, 0}, {0, h, 0, 0}, {0, 0, r, -1}, {0, 0, r * znear, 0});
    }

    Mat4 operator*(const Mat4& b) const
    {
        Mat4 c;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                double s = 0.0;
                for (int k = 0; k < 4; k++) s += (double)m[i][k] * b.m[k][j];
                c.m[i][j] = (float)s;
            }
        return c;
    }

    Vec4f transform(Vec4f p) const
    {
        return Vec4f(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + p.w * m[3][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + p.w * m[3][1],
                     p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + p.w * m[3][2], p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + p.w * m[3][3]);
    }

    Mat4 transposed() const
    {
        Mat4 t;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) t.m[i][j] = m[j][i];
        return t;
    }

    // the inverse by Gauss-Jordan elimination in double precision; a singular matrix gives the
    // identity
    Mat4 inverse() const
    {
        double in[4][4], out[4][4];
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) in[i][j] = m[i][j];
        inverse(in, out);
        Mat4 inv;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) inv.m[i][j] = (float)out[i][j];
        return inv;
    }

    // the product of two matrices, in double precision
    static void product(const Mat4& x, const Mat4& y, double out[4][4])
    {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                double s = 0.0;
                for (int k = 0; k < 4; k++) s += (double)x.m[i][k] * y.m[k][j];
                out[i][j] = s;
            }
    }

    static void inverse(const double in[4][4], double out[4][4])
    {
        double a[4][8];
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                a[i][j] = in[i][j];
                a[i][j + 4] = i == j ? 1.0 : 0.0;
                // The identity is in place beforehand because a zero pivot returns early.
                out[i][j] = i == j ? 1.0 : 0.0;
            }
        for (int c = 0; c < 4; c++) {
            int p = c;
            // Takes the largest remaining entry of the column as pivot, which limits rounding
            // error and avoids dividing by a zero that a row swap can remove.
            for (int r = c + 1; r < 4; r++)
                if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
            if (a[p][c] == 0.0) return;
            if (p != c)
                for (int j = 0; j < 8; j++) std::swap(a[p][j], a[c][j]);
            // Held in a copy because the loop overwrites a[c][c] at j = c, before the later
            // columns are divided.
            double d = a[c][c];
            for (int j = 0; j < 8; j++) a[c][j] /= d;
            // Clears the column above the pivot as well as below, so no back-substitution is
            // needed and the right half ends as the inverse.
            for (int r = 0; r < 4; r++) {
                if (r == c) continue;
                double f = a[r][c];
                if (f != 0.0)
                    for (int j = 0; j < 8; j++) a[r][j] -= f * a[c][j];
            }
        }
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) out[i][j] = a[i][j + 4];
    }
};
