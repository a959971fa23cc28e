#pragma once

// The value records of GPU code: single-precision twins of VAL2, VAL3, VAL4, Rect and Box, the
// complex values of the FFT arrays and pairs. They are plain records, copied bit for bit between
// host and device. cuVAL2/3/4 derive from VAL2/3/4, so the per-cell functions written on VAL3<R>
// take device values unchanged; what they add is the device tolerance: positions, sizes and
// coefficients compare within 1e-11 (in single precision) where the CPU types use 1e-12.

#include <cstddef>

#include "core/Box.h"
#include "core/HostDevice.h"
#include "core/Rect.h"
#include "core/VAL.h"

using cuBReal = float;

inline constexpr float CU_TOLERANCE = 1e-11f;

namespace cuval_detail {

// the device tolerance in the precision of T (for doubles the float 1e-11 widened)
template <typename T>
TAVIK_HD constexpr T tolerance()
{
    return static_cast<T>(CU_TOLERANCE);
}
// -tol < a - b < tol (strict); exact for integers
template <typename T>
TAVIK_HD constexpr bool agree(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) {
        const T d = a - b;
        return -tolerance<T>() < d && d < tolerance<T>();
    }
    else return a == b;
}
// a - b > tol or a - b < -tol (strict); exact for integers
template <typename T>
TAVIK_HD constexpr bool differ(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) {
        const T d = a - b;
        return d > tolerance<T>() || d < -tolerance<T>();
    }
    else return a != b;
}
template <typename T>
TAVIK_HD constexpr bool nonzero(const T& a)
{
    if constexpr (std::is_floating_point_v<T>) return a > tolerance<T>() || a < -tolerance<T>();
    else return a != T(0);
}

} // namespace cuval_detail

template <typename T>
struct cuVAL2 : VAL2<T> {
    using VAL2<T>::VAL2;
    constexpr cuVAL2() = default;
    TAVIK_HD constexpr cuVAL2(const VAL2<T>& v) : VAL2<T>(v) {}

    TAVIK_HD constexpr bool operator==(const cuVAL2& o) const
    {
        return cuval_detail::agree(this->x, o.x) && cuval_detail::agree(this->y, o.y);
    }
    TAVIK_HD constexpr bool operator!=(const cuVAL2& o) const
    {
        return cuval_detail::differ(this->x, o.x) || cuval_detail::differ(this->y, o.y);
    }
};

template <typename T>
struct cuVAL3 : VAL3<T> {
    using VAL3<T>::VAL3;
    constexpr cuVAL3() = default;
    TAVIK_HD constexpr cuVAL3(const VAL3<T>& v) : VAL3<T>(v) {}
    // from the host's double values: each component to the nearest value of T
    template <typename U>
        requires(!std::is_same_v<U, T> && std::is_arithmetic_v<U> && std::is_arithmetic_v<T>)
    TAVIK_HD constexpr cuVAL3(const VAL3<U>& v) : VAL3<T>(static_cast<T>(v.x), static_cast<T>(v.y), static_cast<T>(v.z))
    {
    }

    TAVIK_HD constexpr bool operator==(const cuVAL3& o) const
    {
        if constexpr (std::is_arithmetic_v<T>)
            return cuval_detail::agree(this->x, o.x) && cuval_detail::agree(this->y, o.y) && cuval_detail::agree(this->z, o.z);
        else return this->x == o.x && this->y == o.y && this->z == o.z;
    }
    TAVIK_HD constexpr bool operator!=(const cuVAL3& o) const
    {
        if constexpr (std::is_arithmetic_v<T>)
            return cuval_detail::differ(this->x, o.x) || cuval_detail::differ(this->y, o.y) || cuval_detail::differ(this->z, o.z);
        else return this->x != o.x || this->y != o.y || this->z != o.z;
    }
    // the value holds something: a component beyond the tolerance (exactly non-zero for integers)
    TAVIK_HD constexpr bool is_nonzero() const
        requires std::is_arithmetic_v<T>
    {
        return cuval_detail::nonzero(this->x) || cuval_detail::nonzero(this->y) || cuval_detail::nonzero(this->z);
    }
    TAVIK_HD constexpr bool is_null() const
        requires std::is_arithmetic_v<T>
    {
        return !is_nonzero();
    }
};

template <typename T>
struct cuVAL4 : VAL4<T> {
    using VAL4<T>::VAL4;
    constexpr cuVAL4() = default;
    TAVIK_HD constexpr cuVAL4(const VAL4<T>& v) : VAL4<T>(v) {}
    template <typename U>
        requires(!std::is_same_v<U, T>)
    TAVIK_HD constexpr cuVAL4(const VAL4<U>& v)
        : VAL4<T>(static_cast<T>(v.x), static_cast<T>(v.y), static_cast<T>(v.z), static_cast<T>(v.t))
    {
    }

    TAVIK_HD constexpr bool operator==(const cuVAL4& o) const
    {
        return cuval_detail::agree(this->x, o.x) && cuval_detail::agree(this->y, o.y) && cuval_detail::agree(this->z, o.z) &&
               cuval_detail::agree(this->t, o.t);
    }
    TAVIK_HD constexpr bool operator!=(const cuVAL4& o) const
    {
        return cuval_detail::differ(this->x, o.x) || cuval_detail::differ(this->y, o.y) || cuval_detail::differ(this->z, o.z) ||
               cuval_detail::differ(this->t, o.t);
    }
};

using cuINT3 = cuVAL3<int>;
using cuFLT3 = cuVAL3<float>;
using cuSZ3 = cuVAL3<std::size_t>;
using cuReal3 = cuVAL3<cuBReal>;

// Rectangle in metres, single precision.
struct cuRect {
    cuReal3 s, e;

    constexpr cuRect() = default;
    TAVIK_HD constexpr cuRect(const cuReal3& s_, const cuReal3& e_) : s(s_), e(e_) {}
    // from a host rectangle: the six coordinates to the nearest float
    TAVIK_HD constexpr cuRect(const Rect& r) : s(r.s), e(r.e) {}

    TAVIK_HD constexpr cuReal3 size() const { return cuReal3(e - s); }

    TAVIK_HD constexpr bool operator==(const cuRect& o) const { return s == o.s && e == o.e; }
    TAVIK_HD constexpr bool operator!=(const cuRect& o) const { return s != o.s || e != o.e; }
    // all six coordinates within the tolerance of zero: stands for the whole mesh
    TAVIK_HD constexpr bool is_null() const { return s.is_null() && e.is_null(); }

    // The common part, flat where the rectangles only touch; the null rectangle when they do not
    // overlap.
    TAVIK_HD constexpr cuRect get_intersection(const cuRect& o) const
    {
        const float sx = s.x > o.s.x ? s.x : o.s.x, ex = e.x < o.e.x ? e.x : o.e.x;
        if (!overlaps(sx, ex)) return cuRect();
        const float sy = s.y > o.s.y ? s.y : o.s.y, ey = e.y < o.e.y ? e.y : o.e.y;
        if (!overlaps(sy, ey)) return cuRect();
        const float sz = s.z > o.s.z ? s.z : o.s.z, ez = e.z < o.e.z ? e.z : o.e.z;
        if (!overlaps(sz, ez)) return cuRect();
        return cuRect(cuReal3(sx, sy, sz), cuReal3(ex, ey, ez));
    }

private:
    TAVIK_HD static constexpr bool overlaps(float start, float end)
    {
        const float d = end - start;
        return d > 0.0f || (-CU_TOLERANCE < d && d < CU_TOLERANCE);
    }
};

// Box of cells, end exclusive.
struct cuBox {
    cuINT3 s, e;

    constexpr cuBox() = default;
    TAVIK_HD constexpr cuBox(const cuINT3& s_, const cuINT3& e_) : s(s_), e(e_) {}
    TAVIK_HD constexpr cuBox(const Box& b) : s(b.s), e(b.e) {}

    // A box flat on exactly one axis is a plane of cells: on that axis the index equals s.
    // Otherwise s <= index < e on every axis, so a box flat on two or three axes holds nothing.
    TAVIK_HD constexpr bool contains(int i, int j, int k) const
    {
        const bool fx = s.x == e.x, fy = s.y == e.y, fz = s.z == e.z;
        if (fx + fy + fz == 1) {
            const bool in_x = fx ? i == s.x : (s.x <= i && i < e.x);
            const bool in_y = fy ? j == s.y : (s.y <= j && j < e.y);
            const bool in_z = fz ? k == s.z : (s.z <= k && k < e.z);
            return in_x && in_y && in_z;
        }
        return s.x <= i && i < e.x && s.y <= j && j < e.y && s.z <= k && k < e.z;
    }
};

// Complex values of the FFT arrays.
struct cuReIm {
    float x = 0.0f, y = 0.0f; // real part, imaginary part

    constexpr cuReIm() = default;
    TAVIK_HD constexpr cuReIm(float re, float im) : x(re), y(im) {}
    TAVIK_HD constexpr cuReIm operator+(const cuReIm& o) const { return cuReIm(x + o.x, y + o.y); }
    TAVIK_HD constexpr cuReIm operator-(const cuReIm& o) const { return cuReIm(x - o.x, y - o.y); }
    TAVIK_HD constexpr cuReIm operator*(const cuReIm& o) const { return cuReIm(x * o.x - y * o.y, x * o.y + y * o.x); }
    TAVIK_HD constexpr cuReIm operator*(float v) const { return cuReIm(x * v, y * v); }
};

struct cuReIm3 {
    cuReIm x, y, z;

    constexpr cuReIm3() = default;
    TAVIK_HD constexpr cuReIm3(const cuReIm& x_, const cuReIm& y_, const cuReIm& z_) : x(x_), y(y_), z(z_) {}
};

template <typename A, typename B>
struct cuPair {
    A first{};
    B second{};

    constexpr cuPair() = default;
    TAVIK_HD constexpr cuPair(const A& a, const B& b) : first(a), second(b) {}
};

// the records have the layouts the host and the kernels share
static_assert(sizeof(cuVAL2<float>) == 8 && sizeof(cuReal3) == 12 && sizeof(cuVAL4<float>) == 16);
static_assert(sizeof(cuRect) == 24 && sizeof(cuBox) == 24 && sizeof(cuReIm3) == 24);
static_assert(sizeof(cuPair<cuINT3, float>) == 16 && offsetof(cuRect, e) == 12);
static_assert(std::is_trivially_copyable_v<cuReal3> && std::is_trivially_copyable_v<cuRect> &&
              std::is_trivially_copyable_v<cuPair<cuINT3, float>>);
