#pragma once

// The surface-exchange term of one pair of moments (CPU in double, the GPU twin in float): a
// moment of mu_s Bohr magnetons with unit direction m, coupled by Js (J) to the unit moment m' of
// the facing cell, has the energy −Js m·m' (J) and takes the field Js m'/(μ0 μB mu_s) (A/m), no
// field where mu_s = 0.

#include "atomistic/Atom_LocalModuleCell.h"
#include "core/HostDevice.h"
#include "core/VAL.h"

namespace atom_surfexchange_cell {

template <typename R>
TAVIK_HD inline VAL3<R> field(R Js, R mu_s, const VAL3<R>& m_facing)
{
    return m_facing * (Js * atom_module::field_factor(mu_s));
}

template <typename R>
TAVIK_HD inline R energy(R Js, const VAL3<R>& m, const VAL3<R>& m_facing)
{
    return -Js * (m * m_facing);
}

}  // namespace atom_surfexchange_cell
