#pragma once

// The per-cell formulas of the ferromagnetic Monte Carlo move and of the thermodynamic weights,
// written once for the CPU sweep (double) and its GPU twin (float).

#include <cmath>

#include "core/HostDevice.h"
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
template <typename R = double>
struct CellThermal {
    R T, Tc, Ms0, me, chi, V;

    // False where the formulas have no meaning (0 K, no susceptibility, no moment, or no
    // magnetisation below the Curie temperature): such a cell takes no move and no weight.
    TAVIK_HD bool usable() const
    {
        return T > R(0) && chi > R(0) && Ms0 != R(0) && std::isfinite(T) && (T > Tc || me != R(0));
    }

    // longitudinal energy (J) of a reduced squared length m2 = |M|^2 / Ms0^2
    TAVIK_HD R longitudinal_energy(R m2) const
    {
        if (T > Tc) return (Ms0 / (R(2) * chi)) * V * m2 * (R(1) + R(C_PARA) * Tc * m2 / (T - Tc));
        const R d = m2 - me * me;
        return (Ms0 / (R(8) * chi * me * me)) * V * d * d;
    }

    // the change of longitudinal energy (J) from m2_old to m2_new
    TAVIK_HD R longitudinal_energy_change(R m2_new, R m2_old) const
    {
        if (T > Tc) {
            const R g = R(C_PARA) * Tc / (T - Tc);
            return ((R(1) + g * m2_new) * m2_new - (R(1) + g * m2_old) * m2_old) * (Ms0 / (R(2) * chi)) * V;
        }
        const R me2 = me * me, dn = m2_new - me2, dold = m2_old - me2;
        return (Ms0 / (R(8) * chi * me2)) * V * (dn * dn - dold * dold);
    }

    // the half-width of the uniform length factor of a move
    TAVIK_HD R length_amplitude() const
    {
        const R s = R(2) * me * std::sqrt(chi * R(kB) * T / (Ms0 * V));
        return (T >= Tc || s > R(0.03)) ? R(0.03) : s;
    }
};

// A trial vector of the length of M_old within a cone of polar angle theta around it, at
// azimuth phi (both in radians).
template <typename R>
TAVIK_HD inline VAL3<R> rotate_in_cone(const VAL3<R>& M_old, R M_norm, R theta, R phi)
{
    const VAL3<R> m = M_old / M_norm;
    const R st = std::sin(theta);
    const R t1 = st * std::sin(phi) * M_norm, t2 = st * std::cos(phi) * M_norm, t3 = std::cos(theta) * M_norm;
    const R rho = std::sqrt(m.x * m.x + m.y * m.y);
    if (rho > R(0)) {
        const R cx = m.x / rho, cy = m.y / rho;
        return VAL3<R>(m.x * t3 - cy * t2 - m.z * cx * t1, m.y * t3 + cx * t2 - m.z * cy * t1, rho * t1 + m.z * t3);
    }
    if (m.z > R(0)) return VAL3<R>(-t1, t2, t3);
    return VAL3<R>(t1, t2, -t3);
}

}  // namespace fmesh_mc
