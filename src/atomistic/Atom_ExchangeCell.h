#pragma once

// Heisenberg exchange between nearest neighbours at one moment (CPU in double, the GPU twin in
// float). S is the sum of the unit directions of the existing neighbours:
//   H = J S / (mu_s μ0 μB),   E_cell = −(μ0 μB / 2) m·H  (every bond once over the mesh),
//   ΔE(ŝ → ŝ') = −J (ŝ' − ŝ)·S.

#include "atomistic/Atom_LocalModule.h"
#include "core/VAL.h"

namespace atom_exchange_cell {

template <typename R>
inline VAL3<R> field(R mu_s, R J, const VAL3<R>& S)
{
    return S * (J * atom_module::field_factor(mu_s));
}

// the cell's share of the exchange energy (J): half its bond energies
template <typename R>
inline R energy(const VAL3<R>& m, const VAL3<R>& H)
{
    return -(atom_module::muB_mu0<R> / 2) * (m * H);
}

// the bond energy of a moment of unit direction s (J), every bond whole
template <typename R>
inline R bond_energy(R J, const VAL3<R>& s, const VAL3<R>& S)
{
    return -J * (s * S);
}

}  // namespace atom_exchange_cell
