/*
 * Plain value types whose operators work component by component, except for the complex product;
 * ReIm3 builds each of its operators from those of ReIm. Everything is constexpr and host-only, as
 * no device qualifier is applied.
 */
#pragma once

// Complex numbers for the FFT scratch arrays: ReIm (one complex double) and ReIm3 (three of them).

struct ReIm {
    double Re = 0.0, Im = 0.0;

    constexpr ReIm() = default;
    constexpr ReIm(double re, double im) : Re(re), Im(im) {}

    constexpr ReIm operator+(const ReIm& o) const { return ReIm(Re + o.Re, Im + o.Im); }
    constexpr ReIm operator-(const ReIm& o) const { return ReIm(Re - o.Re, Im - o.Im); }
    constexpr ReIm operator-() const { return ReIm(-Re, -Im); }
    // (a+bi)(c+di) = (ac-bd) + (ad+bc)i; for example (1+2i)(3+4i) gives 3-8 = -5 and 4+6 = 10.
    constexpr ReIm operator*(const ReIm& o) const { return ReIm(Re * o.Re - Im * o.Im, Re * o.Im + Im * o.Re); }
    constexpr ReIm operator*(double s) const { return ReIm(Re * s, Im * s); }
    constexpr ReIm operator/(double s) const { return ReIm(Re / s, Im / s); }
    constexpr ReIm& operator+=(const ReIm& o) { Re += o.Re; Im += o.Im; return *this; }
    constexpr ReIm& operator-=(const ReIm& o) { Re -= o.Re; Im -= o.Im; return *this; }
    // The factor is taken by value, so v *= v.Re scales both parts by the old Re.
    constexpr ReIm& operator*=(double s) { Re *= s; Im *= s; return *this; }
    // complex conjugate
    constexpr ReIm operator~() const { return ReIm(Re, -Im); }
    // Exact comparison without a tolerance: rounding differences make values unequal, and a NaN
    // part makes a value unequal even to itself.
    constexpr bool operator==(const ReIm& o) const = default;
};

constexpr ReIm operator*(double s, const ReIm& v) { return v * s; }

// Scales by real numbers only; a complex factor has to be applied to x, y and z separately.
struct ReIm3 {
    ReIm x, y, z;

    constexpr ReIm3() = default;
    constexpr ReIm3(const ReIm& x_, const ReIm& y_, const ReIm& z_) : x(x_), y(y_), z(z_) {}

    constexpr ReIm3 operator+(const ReIm3& o) const { return ReIm3(x + o.x, y + o.y, z + o.z); }
    constexpr ReIm3 operator-(const ReIm3& o) const { return ReIm3(x - o.x, y - o.y, z - o.z); }
    constexpr ReIm3 operator*(double s) const { return ReIm3(x * s, y * s, z * s); }
    constexpr ReIm3 operator/(double s) const { return ReIm3(x / s, y / s, z / s); }
    constexpr ReIm3& operator+=(const ReIm3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr ReIm3& operator-=(const ReIm3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr ReIm3& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const ReIm3& o) const = default;
};

constexpr ReIm3 operator*(double s, const ReIm3& v) { return v * s; }
