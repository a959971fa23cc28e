#pragma once

// The applied field's energy of one moment (CPU in double, the GPU twin in float):
// E = −μ0 μB m·H with the moment m in Bohr magnetons, with its length.

#include "atomistic/Atom_LocalModuleCell.h"
#include "core/HostDevice.h"
#include "core/VAL.h"

namespace atom_zeeman_cell {

template <typename R>
TAVIK_HD inline R energy(const VAL3<R>& m, const VAL3<R>& H)
{
    return -atom_module::muB_mu0<R> * (m * H);
}

}  // namespace atom_zeeman_cell
