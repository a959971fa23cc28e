#pragma once

// Heisenberg exchange between nearest neighbours at one moment (CPU in double, the GPU twin in
// float). S is the sum of the unit directions of the existing neighbours:
//   H = J S / (mu_s μ0 μB),   E_cell = −(μ0 μB / 2) m·H  (every bond once over the mesh),
//   ΔE(ŝ → ŝ') = −J (ŝ' − ŝ)·S.

#include <cmath>

#include "atomistic/Atom_LocalModuleCell.h"
#include "core/HostDevice.h"
#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "core/VEC_VC_flags.h"

namespace atom_exchange_cell {

// the unit direction of a moment; zero for a zero moment
[[gnu::always_inline]] inline DBL3 unit(const DBL3& v)
{
    const double l2 = v * v;
    return l2 > 0.0 ? v * (1.0 / std::sqrt(l2)) : DBL3();
}

// S of cell idx: the unit directions of its existing neighbours (VEC_VC::ngbr_dirsum), read
// directly for a cell with all six neighbours inside the mesh, the common case. With units
// given, they hold unit() of every cell of M1 (made once for a whole field evaluation).
[[gnu::always_inline]] inline DBL3 neighbour_sum(const VEC_VC<DBL3>& M1, int idx, const DBL3* units = nullptr)
{
    constexpr int32_t all = NGBR_X | NGBR_Y | NGBR_Z;
    if ((M1.ngbrFlags[idx] & all) != all) return M1.ngbr_dirsum(idx);
    const int sx = 1, sy = static_cast<int>(M1.n.x), sz = static_cast<int>(M1.n.x * M1.n.y);
    if (units) {
        const DBL3* u = units + idx;
        return u[sx] + u[-sx] + u[sy] + u[-sy] + u[sz] + u[-sz];
    }
    const DBL3* m = M1.data() + idx;
    return unit(m[sx]) + unit(m[-sx]) + unit(m[sy]) + unit(m[-sy]) + unit(m[sz]) + unit(m[-sz]);
}

template <typename R>
TAVIK_HD inline VAL3<R> field(R mu_s, R J, const VAL3<R>& S)
{
    return S * (J * atom_module::field_factor(mu_s));
}

// the cell's share of the exchange energy (J): half its bond energies
template <typename R>
TAVIK_HD inline R energy(const VAL3<R>& m, const VAL3<R>& H)
{
    return -(atom_module::muB_mu0<R> / 2) * (m * H);
}

// the bond energy of a moment of unit direction s (J), every bond whole
template <typename R>
TAVIK_HD inline R bond_energy(R J, const VAL3<R>& s, const VAL3<R>& S)
{
    return -J * (s * S);
}

}  // namespace atom_exchange_cell
