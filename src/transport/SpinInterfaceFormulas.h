#pragma once

// The interface conductance formulas of a normal-metal/ferromagnet contact, on the values already
// taken at the interface: the conductances Gi = (G_up, G_down) and Gmix = (Gr, Gi) of the top
// mesh, the magnetisation direction m and its rate dm/dt extrapolated to the interface; and the
// boundary cell of the spin accumulation the contact step solves from them. Shared by the CPU
// contact steps and the single-precision twin.

#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "transport/TransportCell.h"

namespace spin_interface {

// The boundary cell of a continuous contact of the spin accumulation with the boundary cells of
// both meshes as cells of one grid (cmbnd_plane_flux_value, core/VEC_VC_cmbnd.h): denom S = X -
// w_p hp^2 (del^2 S - (its Laplacian along the contact plane)), X = w_p S2 + w_s (U2 - D_s hs^2)
// + the flux sources, the cell's own equation del^2 S = L S + F and its plane terms off - self S
// taken at the new S (transport_cell::spin_contact_cell).
template <typename T>
TAVIK_HD inline VAL3<T> plane_contact_S(const VAL3<T>& X, T denom, T w_p, T hp, transport_cell::SpinCellEquation<T> eq, const VAL3<T>& plane_off,
                                        T plane_self, const VAL3<T>& S_old)
{
    eq.inv_lsf2 += plane_self;
    eq.F = eq.F - plane_off;
    return transport_cell::spin_contact_cell(X, denom, w_p * hp * hp, eq, S_old);
}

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

// What the spin step of a contact with interface conductances reads at one boundary cell c1 of
// the primary mesh: the interface conductance maps G and currents j of both sides, the local flux
// sources A, the primary's next cell S2, the secondary's first two places (U2 the second, D_s
// del^2 S at the first), the flux coefficients cs, cp (-De times the cell-size ratios), the cell
// sizes along the normal and h their larger, the spin potential factors of both places on each
// side (as1, as2 secondary; ap1, ap2 primary).
template <typename T>
struct DiscontinuousContact {
    VAL3<VAL3<T>> G_p, G_s;
    VAL3<T> j_p, j_s, A_p, A_s, S2, U2, D_s;
    T cs, cp, hs, hp, h, as1, as2, ap1, ap2;
};

// The boundary cell: the spin currents on both sides equal the interface maps acting on the jump
// of the spin chemical potential, W S = r; the primary's del^2 S = L S + F at the new S (its cell
// equation eq), so (W - 2 cp hp^2 L) S = r + 2 cp hp^2 F. A singular system (|det| not above
// bound) or a value not finite gives zero.
template <typename T>
TAVIK_HD inline VAL3<T> discontinuous_contact_S(const DiscontinuousContact<T>& c, const transport_cell::SpinCellEquation<T>& eq, T bound)
{
    const VAL3<VAL3<T>> I = mat33_identity<T>();
    const T h_ = c.h;
    const VAL3<VAL3<T>> T1 = c.G_s * (h_ * c.as2) + I * (T(2) * c.cs);
    const VAL3<VAL3<T>> T2 = c.G_s * (T(3) * h_ * c.as1) + I * (T(2) * c.cs);
    const VAL3<VAL3<T>> D1 = mat33_product(c.G_p, mat33_inverse(T2, bound));
    const VAL3<VAL3<T>> D1Gs = mat33_product(D1, c.G_s);

    const T k = T(2) * c.cp * c.hp * c.hp;
    const VAL3<VAL3<T>> L = transport_cell::spin_cell_matrix(eq.m, T(0), k, eq.inv_lsf2, eq.inv_lJ2, eq.inv_lphi2);
    const VAL3<VAL3<T>> W =
        mat33_difference(mat33_difference(D1Gs * (T(9) * h_ * h_ * c.as1 * c.ap1), c.G_p * (T(3) * h_ * c.ap1) + I * (T(2) * c.cp)), L);
    const VAL3<VAL3<T>> R = mat33_difference(c.G_p * (h_ * c.as2), mat33_product(D1, T1) * (T(3) * h_ * c.as1));
    const VAL3<VAL3<T>> K = mat33_difference(D1Gs * (T(3) * h_ * h_ * c.as1 * c.ap2), c.G_p * (h_ * c.ap2) + I * (T(2) * c.cp));

    const VAL3<T> r = mat33_apply(K, c.S2) + mat33_apply(R, c.U2) + mat33_apply(D1, c.D_s) * (T(6) * h_ * c.as1 * c.cs * c.hs * c.hs) +
                      eq.F * k + ((c.j_p - c.A_p) * T(2) - mat33_apply(D1, c.j_s - c.A_s) * (T(6) * h_ * c.as1)) * h_;
    const VAL3<T> v = mat33_apply(mat33_inverse(W, bound), r);
    const bool finite = v.x - v.x == T(0) && v.y - v.y == T(0) && v.z - v.z == T(0);
    return finite ? v : VAL3<T>();
}

}  // namespace spin_interface
