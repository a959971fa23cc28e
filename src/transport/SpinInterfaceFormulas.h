#pragma once

// The interface conductance formulas of a normal-metal/ferromagnet contact, on the values already
// taken at the interface: the conductances Gi = (G_up, G_down) and Gmix = (Gr, Gi) of the top
// mesh, the magnetisation direction m and its rate dm/dt extrapolated to the interface. Shared
// by the CPU contact steps and any single-precision twin.

#include "core/VAL.h"
#include "core/VEC_VC.h"

namespace spin_interface {

template <typename T>
struct Constants {
    static constexpr T muB_e = static_cast<T>(5.788381608e-5);
    static constexpr T e_muB = static_cast<T>(17275.98606522281);
    static constexpr T hbar_e = static_cast<T>(6.5821194172e-16);
    static constexpr T eps = static_cast<T>(9.999999960041972e-13);
};

// interface spin flux source of the potential; dmu is the jump of De S / sigma across the interface
template <typename T>
TAVIK_HD inline T V_flux_source(const VAL2<T>& Gi, const VAL3<T>& m, const VAL3<T>& dmu)
{
    return (Gi.x - Gi.y) * Constants<T>::e_muB * (m * dmu);
}

template <typename T>
TAVIK_HD inline T V_conductance(const VAL2<T>& Gi)
{
    return -(Gi.x + Gi.y);
}

// the spin current term of the ferromagnetic side for a potential jump dV = V_primary - V_secondary
template <typename T>
TAVIK_HD inline VAL3<T> S_term_ferromagnet(const VAL2<T>& Gi, const VAL3<T>& m, T dV)
{
    return m * (dV * (Gi.x - Gi.y) * Constants<T>::muB_e);
}

// the normal-metal side: the same less the current pumped by the moving magnetisation,
// pump_eff (muB/e)(hbar/e) (Gr m x dm/dt + Gi dm/dt), which vanishes for a magnet at rest
template <typename T>
TAVIK_HD inline VAL3<T> S_term_normalmetal(const VAL2<T>& Gi, const VAL2<T>& Gmix, const VAL3<T>& m, const VAL3<T>& mdot, T dV, T pump_eff)
{
    VAL3<T> j = S_term_ferromagnet(Gi, m, dV);
    if (pump_eff > Constants<T>::eps || pump_eff < -Constants<T>::eps)
        j -= ((m ^ mdot) * Gmix.x + mdot * Gmix.y) * (pump_eff * Constants<T>::muB_e * Constants<T>::hbar_e);
    return j;
}

// -(muB/e)(G_up + G_down) m m^T
template <typename T>
TAVIK_HD inline VAL3<VAL3<T>> S_conductance_ferromagnet(const VAL2<T>& Gi, const VAL3<T>& m)
{
    const T g = -Constants<T>::muB_e * (Gi.x + Gi.y);
    return VAL3<VAL3<T>>(m * (g * m.x), m * (g * m.y), m * (g * m.z));
}

// the map v -> -(muB/e)(G_up + G_down) m (m.v) + 2(muB/e) (Gr (v x m) x m + Gi (v x m))
template <typename T>
TAVIK_HD inline VAL3<VAL3<T>> S_conductance_normalmetal(const VAL2<T>& Gi, const VAL2<T>& Gmix, const VAL3<T>& m)
{
    const VAL3<VAL3<T>> A = S_conductance_ferromagnet(Gi, m);
    // X v = v x m
    const VAL3<VAL3<T>> X(VAL3<T>(0, m.z, -m.y), VAL3<T>(-m.z, 0, m.x), VAL3<T>(m.y, -m.x, 0));
    const T k = 2 * Constants<T>::muB_e;
    const VAL3<VAL3<T>> Y = X * (k * Gmix.x) + mat33_identity<T>() * (k * Gmix.y);
    return A + mat33_product(X, Y);
}

}  // namespace spin_interface
