#pragma once

// The Oersted kernel written once as inline functions of plain values, for the CPU kernel class
// and its GPU twin: the generating function F of the cell-averaged Biot-Savart tensor, the
// 27-point element E between two equal cuboid cells, both summed with Neumaier's compensated
// summation, the three independent tensor components at a cell offset, and the product of a
// transformed current line entry with the kept kernel values.
//
// The tensor is antisymmetric, H = K J with K = [[0, Kxy, Kxz], [-Kxy, 0, Kyz], [-Kxz, -Kyz, 0]],
// and each of its components is odd along exactly one axis: Kxy along z, Kxz along y, Kyz
// along x. K is in metres (J in A/m^2, H in A/m).

#include <cmath>

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace oersted_formula {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double ONE_OVER_FOUR_PI = 0.07957747154594767;

// Neumaier's running compensated sum: terms are added in call order.
struct NeumaierSum {
    double s = 0.0, c = 0.0;

    void add(double t)
    {
        double u = s + t;
        if (std::fabs(s) > std::fabs(t)) c += (s - u) + t;
        else c += (t - u) + s;
        s = u;
    }
    double result() const { return s + c; }
};

// ln(r + a) with r = |(a, b, c)| written as b2c2 = b^2 + c^2: the direct form for a >= 0, for
// a < 0 the same value as ln(b2c2 / (r - a)), which does not cancel; 0 when r + a = 0 (b = c = 0).
inline double log_r_plus(double a, double r, double b2c2)
{
    if (a >= 0.0) return r + a > 0.0 ? std::log(r + a) : 0.0;
    return b2c2 > 0.0 ? std::log(b2c2 / (r - a)) : 0.0;
}

// The generating function F(x, y, z): the sum of seven terms in fixed order.
inline double F(double x, double y, double z)
{
    const double x2 = x * x, y2 = y * y, z2 = z * z;
    const double r = std::sqrt(x2 + y2 + z2);

    NeumaierSum sum;
    sum.add((3.0 * x2 + 3.0 * y2 - 2.0 * z2) * z * r / 24.0);
    sum.add((PI / 4.0) * std::fabs(x * y * z) * z);
    sum.add((x2 * x2 - 6.0 * x2 * y2 + y2 * y2) * log_r_plus(z, r, x2 + y2) / 24.0);
    sum.add(y != 0.0 ? (x * y / 6.0) * (y2 - 3.0 * z2) * std::atan(x * z / (r * y)) : 0.0);
    sum.add(x != 0.0 ? (x * y / 6.0) * (x2 - 3.0 * z2) * std::atan(y * z / (r * x)) : 0.0);
    sum.add((z * x / 6.0) * (z2 - 3.0 * y2) * log_r_plus(x, r, y2 + z2));
    sum.add((z * y / 6.0) * (z2 - 3.0 * x2) * log_r_plus(y, r, x2 + z2));
    return sum.result();
}

// The cell-averaged element E(x, y, z; a, b, c) between two cells of size a x b x c whose
// origins are displaced by (x, y, z): the product of three second differences of F, its 27 terms
// (i outermost, k innermost) in compensated summation.
inline double E(double x, double y, double z, double a, double b, double c)
{
    const int w[3] = {-1, 2, -1};
    const double inv_volume = 1.0 / (a * b * c);
    NeumaierSum sum;
    for (int i = -1; i <= 1; i++)
        for (int j = -1; j <= 1; j++)
            for (int k = -1; k <= 1; k++)
                sum.add(F(x + i * a, y + j * b, z + k * c) * (w[i + 1] * w[j + 1] * w[k + 1]) * inv_volume);
    return sum.result();
}

// (Kxy, Kxz, Kyz) between two cells of size h whose origins are displaced by (x, y, z).
inline DBL3 tensor(double x, double y, double z, const DBL3& h)
{
    return DBL3(-E(x, y, z, h.x, h.y, h.z) * ONE_OVER_FOUR_PI, +E(z, x, y, h.z, h.x, h.y) * ONE_OVER_FOUR_PI,
                -E(y, z, x, h.y, h.z, h.x) * ONE_OVER_FOUR_PI);
}

// In-place product of one transformed current entry J = (Jx, Jy, Jz) with the kernel at its
// frequency, whose components are i times the real kept values (kxy, kxz, kyz):
// H = i (kxy Jy + kxz Jz, -kxy Jx + kyz Jz, -kxz Jx - kyz Jy). C3 holds three complex values
// x, y, z with parts Re, Im.
template <typename C3, typename R>
TAVIK_HD inline void multiply(C3& v, R kxy, R kxz, R kyz)
{
    const auto jx = v.x, jy = v.y, jz = v.z;
    v.x.Re = -(kxy * jy.Im + kxz * jz.Im);
    v.x.Im = kxy * jy.Re + kxz * jz.Re;
    v.y.Re = kxy * jx.Im - kyz * jz.Im;
    v.y.Im = -kxy * jx.Re + kyz * jz.Re;
    v.z.Re = kxz * jx.Im + kyz * jy.Im;
    v.z.Im = -kxz * jx.Re - kyz * jy.Re;
}

}  // namespace oersted_formula
