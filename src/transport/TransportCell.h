#pragma once

// The per-cell formulas of charge transport and of the current-driven torque fields, inline and
// templated on the real type so the CPU loops (double) and the single-precision device forms
// share one text. Each takes the values already evaluated at the cell.

#include <cmath>

#include "core/VAL.h"

namespace transport_cell {

// the zero test of transport quantities: magnitudes up to the single-precision value of 1e-12
inline constexpr double ZERO_BOUND = 9.999999960041972e-13;

template <typename Real>
[[gnu::always_inline]] inline bool nonzero(Real v)
{
    return v > Real(ZERO_BOUND) || v < -Real(ZERO_BOUND);
}

// physical constants (the same literals wherever they occur)
inline constexpr double GAMMA = 221276.1569;              // m/(A s)
inline constexpr double MUB_E = 5.788381608e-5;           // muB/e, J/(T C)
inline constexpr double E_MUB = 17275.98606522281;        // e/muB, C T/J

// Right-hand side of del^2 V = -(grad V . grad sigma) / sigma at a cell; a cell whose conductivity
// is exactly 0 has no equation of its own and gets 0.
template <typename Real>
[[gnu::always_inline]] inline Real charge_rhs(const VAL3<Real>& gradV, const VAL3<Real>& gradSigma, Real sigma)
{
    return sigma != Real(0) ? -(gradV * gradSigma) / sigma : Real(0);
}

// The same at a cell with both neighbours along every axis, from the central differences dV and
// dsigma (neighbour + minus neighbour -) and c = 1 / (4 h^2) per axis.
template <typename Real>
[[gnu::always_inline]] inline Real charge_rhs_interior(const VAL3<Real>& dV, const VAL3<Real>& dSigma, const VAL3<Real>& c, Real sigma)
{
    return sigma != Real(0) ? -(dV.x * dSigma.x * c.x + dV.y * dSigma.y * c.y + dV.z * dSigma.z * c.z) / sigma : Real(0);
}

// Conductivity with anisotropic magnetoresistance: sigma0 / (1 + a c^2 / 100), c the cosine of
// the angle between m and J (0 when either vanishes), a in percent.
template <typename Real>
[[gnu::always_inline]] inline Real amr_conductivity(Real sigma0, Real amr_percent, const VAL3<Real>& m, const VAL3<Real>& J)
{
    const Real d = std::sqrt((m * m) * (J * J));
    const Real c = d != Real(0) ? (m * J) / d : Real(0);
    return sigma0 / (Real(1) + amr_percent * c * c * Real(0.01));
}

// Spin-orbit torque field of one sub-lattice: a = -SHA (muB/e) / (d Ms^2 grel gamma),
// s = STp x J, H = a (M x s + flST Ms s).
template <typename Real>
[[gnu::always_inline]] inline VAL3<Real> sot_field(Real SHA, Real flST, Real Ms, Real grel, Real d, const VAL3<Real>& STp,
                                                  const VAL3<Real>& J, const VAL3<Real>& M)
{
    const VAL3<Real> s = STp ^ J;
    const Real a = -SHA * Real(MUB_E) / (d * Ms * Ms * grel * Real(GAMMA));
    return ((M ^ s) + s * (flST * Ms)) * a;
}

// Spin-transfer torque field of a current Jz across the layer with polarisation p:
// u = (M.p)/Ms a2, g = q2/(a1 - u) + q1/(u + a1), b = -g Jz (muB/e) / (d Ms^2 grel gamma),
// H = b (M x p + flST Ms p).
template <typename Real>
[[gnu::always_inline]] inline VAL3<Real> st_field(Real flST, Real Ms, Real grel, Real d, const VAL2<Real>& STq,
                                                 const VAL2<Real>& STa, const VAL3<Real>& p, Real Jz, const VAL3<Real>& M)
{
    const Real u = (M * p) / Ms * STa.y;
    const Real g = STq.y / (STa.x - u) + STq.x / (u + STa.x);
    const Real b = g * Jz * Real(-MUB_E) / (d * Ms * Ms * grel * Real(GAMMA));
    return ((M ^ p) + p * (flST * Ms)) * b;
}

}  // namespace transport_cell
