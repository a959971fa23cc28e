#pragma once

// Plain value records of 2, 3 and 4 components, the comparison tolerance of the containers,
// and the allocation convention by which containers report that memory cannot be had.

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/HostDevice.h"

// The one comparison tolerance of the containers: 1e-12 held in single precision.
// Widened to double it is 9.999999960041972e-13.
inline constexpr float TOLERANCE = 1e-12f;
inline constexpr double TOLERANCE_D = static_cast<double>(TOLERANCE);

namespace val_detail {

// Tolerance in the precision of T: float records compare in single precision, all others in double.
template <typename T>
TAVIK_HD constexpr T tolerance()
{
    if constexpr (std::is_same_v<T, float>) return TOLERANCE;
    else return static_cast<T>(TOLERANCE_D);
}

// a and b count as equal: exact for integers, |a - b| below the tolerance for floating types.
template <typename T>
TAVIK_HD constexpr bool near_equal(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) {
        T d = a - b;
        return (d < T(0) ? -d : d) < tolerance<T>();
    }
    else return a == b;
}

// a and b differ: exact for integers, |a - b| above the tolerance for floating types.
template <typename T>
TAVIK_HD constexpr bool differs(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) {
        T d = a - b;
        return (d < T(0) ? -d : d) > tolerance<T>();
    }
    else return a != b;
}

// a >= b within the tolerance: a - b exceeds minus the tolerance.
template <typename T>
TAVIK_HD constexpr bool geq_tol(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) return a - b > -tolerance<T>();
    else return a >= b;
}

// a <= b within the tolerance: a - b is below the tolerance.
template <typename T>
TAVIK_HD constexpr bool leq_tol(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) return a - b < tolerance<T>();
    else return a <= b;
}

// |a| within the tolerance of zero.
template <typename T>
TAVIK_HD constexpr bool is_zero(const T& a)
{
    if constexpr (std::is_floating_point_v<T>) return (a < T(0) ? -a : a) < tolerance<T>();
    else return a == T(0);
}

} // namespace val_detail

////////////////////////////////////////////////////////////////////////////////////////////////
// VAL2

template <typename T>
struct VAL2 {
    T x{}, y{};

    constexpr VAL2() = default;
    TAVIK_HD constexpr VAL2(T x_, T y_) : x(x_), y(y_) {}
    TAVIK_HD constexpr explicit VAL2(T v) : x(v), y(v) {}
    template <typename U>
        requires(!std::is_same_v<U, T>)
    TAVIK_HD constexpr explicit VAL2(const VAL2<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

    TAVIK_HD constexpr VAL2 operator+(const VAL2& o) const { return VAL2(x + o.x, y + o.y); }
    TAVIK_HD constexpr VAL2 operator-(const VAL2& o) const { return VAL2(x - o.x, y - o.y); }
    TAVIK_HD constexpr VAL2 operator-() const { return VAL2(-x, -y); }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL2 operator*(S s) const { return VAL2(x * s, y * s); }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL2 operator/(S s) const { return VAL2(x / s, y / s); }
    TAVIK_HD constexpr VAL2& operator+=(const VAL2& o) { x += o.x; y += o.y; return *this; }
    TAVIK_HD constexpr VAL2& operator-=(const VAL2& o) { x -= o.x; y -= o.y; return *this; }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL2& operator*=(S s) { x *= s; y *= s; return *this; }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL2& operator/=(S s) { x /= s; y /= s; return *this; }

    // scalar product
    TAVIK_HD constexpr T operator*(const VAL2& o) const { return x * o.x + y * o.y; }

    TAVIK_HD constexpr bool operator==(const VAL2& o) const { return val_detail::near_equal(x, o.x) && val_detail::near_equal(y, o.y); }
    TAVIK_HD constexpr bool operator!=(const VAL2& o) const { return val_detail::differs(x, o.x) || val_detail::differs(y, o.y); }
    // component-wise bound tests within the tolerance (argument bounds of commands)
    TAVIK_HD constexpr bool operator>=(const VAL2& o) const { return val_detail::geq_tol(x, o.x) && val_detail::geq_tol(y, o.y); }
    TAVIK_HD constexpr bool operator<=(const VAL2& o) const { return val_detail::leq_tol(x, o.x) && val_detail::leq_tol(y, o.y); }

    TAVIK_HD T norm() const { return static_cast<T>(std::sqrt(x * x + y * y)); }
    TAVIK_HD constexpr bool is_null() const { return val_detail::is_zero(x) && val_detail::is_zero(y); }
};

template <typename S, typename T>
    requires std::is_arithmetic_v<S>
TAVIK_HD constexpr VAL2<T> operator*(S s, const VAL2<T>& v) { return v * s; }

////////////////////////////////////////////////////////////////////////////////////////////////
// VAL3

template <typename T>
struct VAL3 {
    T x{}, y{}, z{};

    constexpr VAL3() = default;
    TAVIK_HD constexpr VAL3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    TAVIK_HD constexpr explicit VAL3(T v) : x(v), y(v), z(v) {}
    // component-wise conversion between component types (cell counts to doubles, and so on)
    template <typename U>
        requires(!std::is_same_v<U, T> && std::is_arithmetic_v<U> && std::is_arithmetic_v<T>)
    TAVIK_HD constexpr VAL3(const VAL3<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

    TAVIK_HD constexpr VAL3 operator+(const VAL3& o) const { return VAL3(x + o.x, y + o.y, z + o.z); }
    TAVIK_HD constexpr VAL3 operator-(const VAL3& o) const { return VAL3(x - o.x, y - o.y, z - o.z); }
    TAVIK_HD constexpr VAL3 operator-() const { return VAL3(-x, -y, -z); }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL3 operator*(S s) const { return VAL3(x * s, y * s, z * s); }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL3 operator/(S s) const { return VAL3(x / s, y / s, z / s); }
    TAVIK_HD constexpr VAL3& operator+=(const VAL3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    TAVIK_HD constexpr VAL3& operator-=(const VAL3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL3& operator*=(S s) { x *= s; y *= s; z *= s; return *this; }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL3& operator/=(S s) { x /= s; y /= s; z /= s; return *this; }

    // scalar product (for VAL3 of VAL3 the component-wise sum of the products)
    TAVIK_HD constexpr auto operator*(const VAL3& o) const { return x * o.x + y * o.y + z * o.z; }
    // vector product
    TAVIK_HD constexpr VAL3 operator^(const VAL3& o) const
    {
        return VAL3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }

    TAVIK_HD constexpr bool operator==(const VAL3& o) const
    {
        if constexpr (std::is_arithmetic_v<T>)
            return val_detail::near_equal(x, o.x) && val_detail::near_equal(y, o.y) && val_detail::near_equal(z, o.z);
        else return x == o.x && y == o.y && z == o.z;
    }
    TAVIK_HD constexpr bool operator!=(const VAL3& o) const
    {
        if constexpr (std::is_arithmetic_v<T>)
            return val_detail::differs(x, o.x) || val_detail::differs(y, o.y) || val_detail::differs(z, o.z);
        else return x != o.x || y != o.y || z != o.z;
    }
    TAVIK_HD constexpr bool operator>=(const VAL3& o) const
    {
        return val_detail::geq_tol(x, o.x) && val_detail::geq_tol(y, o.y) && val_detail::geq_tol(z, o.z);
    }
    TAVIK_HD constexpr bool operator<=(const VAL3& o) const
    {
        return val_detail::leq_tol(x, o.x) && val_detail::leq_tol(y, o.y) && val_detail::leq_tol(z, o.z);
    }

    // Euclidean norm
    TAVIK_HD T norm() const
        requires std::is_arithmetic_v<T>
    {
        return static_cast<T>(std::sqrt(x * x + y * y + z * z));
    }
    // product of the components: the number of cells of a cell count
    TAVIK_HD constexpr T dim() const { return x * y * z; }
    TAVIK_HD constexpr bool is_null() const
    {
        if constexpr (std::is_arithmetic_v<T>)
            return val_detail::is_zero(x) && val_detail::is_zero(y) && val_detail::is_zero(z);
        else return x.is_null() && y.is_null() && z.is_null();
    }
    // unit vector along this one; the zero vector stays zero
    TAVIK_HD VAL3 normalized() const
        requires std::is_floating_point_v<T>
    {
        T l = norm();
        return l > T(0) ? *this / l : VAL3();
    }
};

template <typename S, typename T>
    requires std::is_arithmetic_v<S>
TAVIK_HD constexpr VAL3<T> operator*(S s, const VAL3<T>& v) { return v * s; }

// component-wise product and quotient
template <typename T>
TAVIK_HD constexpr VAL3<T> cmul(const VAL3<T>& a, const VAL3<T>& b) { return VAL3<T>(a.x * b.x, a.y * b.y, a.z * b.z); }
template <typename T>
TAVIK_HD constexpr VAL3<T> cdiv(const VAL3<T>& a, const VAL3<T>& b) { return VAL3<T>(a.x / b.x, a.y / b.y, a.z / b.z); }

////////////////////////////////////////////////////////////////////////////////////////////////
// VAL4

template <typename T>
struct VAL4 {
    T x{}, y{}, z{}, t{};

    constexpr VAL4() = default;
    TAVIK_HD constexpr VAL4(T x_, T y_, T z_, T t_) : x(x_), y(y_), z(z_), t(t_) {}
    TAVIK_HD constexpr explicit VAL4(T v) : x(v), y(v), z(v), t(v) {}

    TAVIK_HD constexpr VAL4 operator+(const VAL4& o) const { return VAL4(x + o.x, y + o.y, z + o.z, t + o.t); }
    TAVIK_HD constexpr VAL4 operator-(const VAL4& o) const { return VAL4(x - o.x, y - o.y, z - o.z, t - o.t); }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL4 operator*(S s) const { return VAL4(x * s, y * s, z * s, t * s); }
    template <typename S>
        requires std::is_arithmetic_v<S>
    TAVIK_HD constexpr VAL4 operator/(S s) const { return VAL4(x / s, y / s, z / s, t / s); }

    TAVIK_HD constexpr bool operator==(const VAL4& o) const
    {
        return val_detail::near_equal(x, o.x) && val_detail::near_equal(y, o.y) && val_detail::near_equal(z, o.z) &&
               val_detail::near_equal(t, o.t);
    }
    TAVIK_HD constexpr bool operator!=(const VAL4& o) const
    {
        return val_detail::differs(x, o.x) || val_detail::differs(y, o.y) || val_detail::differs(z, o.z) ||
               val_detail::differs(t, o.t);
    }
    TAVIK_HD constexpr bool operator>=(const VAL4& o) const
    {
        return val_detail::geq_tol(x, o.x) && val_detail::geq_tol(y, o.y) && val_detail::geq_tol(z, o.z) &&
               val_detail::geq_tol(t, o.t);
    }
    TAVIK_HD constexpr bool operator<=(const VAL4& o) const
    {
        return val_detail::leq_tol(x, o.x) && val_detail::leq_tol(y, o.y) && val_detail::leq_tol(z, o.z) &&
               val_detail::leq_tol(t, o.t);
    }
};

////////////////////////////////////////////////////////////////////////////////////////////////
// Short names

using INT2 = VAL2<int>;
using FLT2 = VAL2<float>;
using DBL2 = VAL2<double>;
using INT3 = VAL3<int>;
using FLT3 = VAL3<float>;
using DBL3 = VAL3<double>;
using SZ3 = VAL3<size_t>;
using DBL33 = VAL3<VAL3<double>>;
using INT4 = VAL4<int>;
using FLT4 = VAL4<float>;
using DBL4 = VAL4<double>;

// (r, polar angle theta in degrees, azimuthal angle phi in degrees) to Cartesian components.
inline DBL3 polar_to_cartesian(const DBL3& v)
{
    constexpr double deg = 0.017453292519943295;
    double theta = v.y * deg, phi = v.z * deg;
    return DBL3(v.x * std::sin(theta) * std::cos(phi), v.x * std::sin(theta) * std::sin(phi), v.x * std::cos(theta));
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Allocation that reports failure instead of throwing

// Raise the capacity of vec to at least count; false (vec unchanged) when the memory cannot be had.
template <typename T, typename A>
bool try_reserve_vector(std::vector<T, A>& vec, size_t count) noexcept
{
    if (vec.capacity() >= count) return true;
    try {
        vec.reserve(count);
    }
    catch (...) {
        return false;
    }
    return true;
}

// Resize vec to exactly count elements (new ones default-valued) with its capacity trimmed to the size.
// False, with vec unchanged, when the memory cannot be had.
template <typename T, typename A>
bool try_resize_vector(std::vector<T, A>& vec, size_t count) noexcept
{
    if (vec.size() == count) return true;
    if (!try_reserve_vector(vec, count)) return false;
    try {
        vec.resize(count);
        if (count == 0) std::vector<T, A>().swap(vec);
        else if (vec.capacity() > count) vec.shrink_to_fit();
    }
    catch (...) {
        // resize within the reserved capacity does not allocate; shrinking is only a request
    }
    return vec.size() == count;
}
