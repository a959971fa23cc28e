#pragma once

// The surface-exchange contact terms (CPU and GPU twin). A surface cell with m = M/Ms (not
// normalised) of a mesh of thickness t couples to the unit moment u of the facing cell through
// the interface constants J1 (bilinear) and J2 (J/m2). The field fills the column of the
// surface cell, so it is scaled by the thickness: H = −(1/(μ0 Ms)) ∂ε/∂m.

#include "core/HostDevice.h"
#include "core/VAL.h"
#include "modules/Exch_6ngbr_NeuCell.h"

namespace surfexchange_cell {

template <typename R>
struct Contact {
    VAL3<R> H;
    R e;
};

// Facing a ferromagnetic cell: ε = −(J1 P + J2 P²)/t with P = m·u, whose field is
// (J1 + 2 J2 P) u/(μ0 Ms t).
template <typename R>
TAVIK_HD inline Contact<R> with_ferromagnet(R J1, R J2, R Ms, R t, const VAL3<R>& m, const VAL3<R>& u)
{
    const R P = m * u;
    return {u * ((J1 + 2 * J2 * P) / (exchange_cell::mu0<R> * Ms * t)), -(J1 * P + J2 * P * P) / t};
}

// Facing a two-sub-lattice cell: J1 couples to its sub-lattice A, J2 to B, both bilinear.
template <typename R>
TAVIK_HD inline Contact<R> with_antiferromagnet(R J1, R J2, R Ms, R t, const VAL3<R>& m, const VAL3<R>& uA, const VAL3<R>& uB)
{
    return {(uA * J1 + uB * J2) / (exchange_cell::mu0<R> * Ms * t), -(J1 * (m * uA) + J2 * (m * uB)) / t};
}

// One sub-lattice of a two-sub-lattice surface cell coupled bilinearly through J to u.
template <typename R>
TAVIK_HD inline Contact<R> sublattice(R J, R Ms, R t, const VAL3<R>& m, const VAL3<R>& u)
{
    return {u * (J / (exchange_cell::mu0<R> * Ms * t)), -J * (m * u) / t};
}

}  // namespace surfexchange_cell
