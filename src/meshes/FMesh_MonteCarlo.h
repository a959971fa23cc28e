#pragma once

// The per-cell formulas of the ferromagnetic Monte Carlo move and of the thermodynamic weights,
// written once for the CPU sweep and its GPU twin.

#include <cmath>

#include "core/VAL.h"

namespace fmesh_mc {

inline constexpr double PI = 3.14159265358979323846;
// Boltzmann's constant (J/K) and the value taken for its inverse
inline constexpr double kB = 1.3806488e-23;
inline constexpr double inv_kB = 7.24297156525251e22;
// the coefficient of the paramagnetic longitudinal energy: the double of 3 x 0.1
inline constexpr double C_PARA = 0.30000000000000004;

// The cell constants of a move or a weight: temperature T, Curie temperature Tc, Ms at 0 K and
// at T, relative susceptibility chi, cell volume V.
struct CellThermal {
    double T, Tc, Ms0, me, chi, V;

    // False where the formulas have no meaning (0 K, no susceptibility, no moment, or no
    // magnetisation below the Curie temperature): such a cell takes no move and no weight.
    bool usable() const
    {
        return T > 0.0 && chi > 0.0 && Ms0 != 0.0 && std::isfinite(T) && (T > Tc || me != 0.0);
    }

    // longitudinal energy (J) of a reduced squared length m2 = |M|^2 / Ms0^2
    double longitudinal_energy(double m2) const
    {
        if (T > Tc) return (Ms0 / (2.0 * chi)) * V * m2 * (1.0 + C_PARA * Tc * m2 / (T - Tc));
        const double d = m2 - me * me;
        return (Ms0 / (8.0 * chi * me * me)) * V * d * d;
    }

    // the change of longitudinal energy (J) from m2_old to m2_new
    double longitudinal_energy_change(double m2_new, double m2_old) const
    {
        if (T > Tc) {
            const double g = C_PARA * Tc / (T - Tc);
            return ((1.0 + g * m2_new) * m2_new - (1.0 + g * m2_old) * m2_old) * (Ms0 / (2.0 * chi)) * V;
        }
        const double me2 = me * me, dn = m2_new - me2, dold = m2_old - me2;
        return (Ms0 / (8.0 * chi * me2)) * V * (dn * dn - dold * dold);
    }

    // the half-width of the uniform length factor of a move
    double length_amplitude() const
    {
        const double s = 2.0 * me * std::sqrt(chi * kB * T / (Ms0 * V));
        return (T >= Tc || s > 0.03) ? 0.03 : s;
    }
};

// A trial vector of the length of M_old within a cone of polar angle theta around it, at
// azimuth phi (both in radians).
inline DBL3 rotate_in_cone(const DBL3& M_old, double M_norm, double theta, double phi)
{
    const DBL3 m = M_old / M_norm;
    const double st = std::sin(theta);
    const double t1 = st * std::sin(phi) * M_norm, t2 = st * std::cos(phi) * M_norm, t3 = std::cos(theta) * M_norm;
    const double rho = std::sqrt(m.x * m.x + m.y * m.y);
    if (rho > 0.0) {
        const double cx = m.x / rho, cy = m.y / rho;
        return DBL3(m.x * t3 - cy * t2 - m.z * cx * t1, m.y * t3 + cx * t2 - m.z * cy * t1, rho * t1 + m.z * t3);
    }
    if (m.z > 0.0) return DBL3(-t1, t2, t3);
    return DBL3(t1, t2, -t3);
}

}  // namespace fmesh_mc
