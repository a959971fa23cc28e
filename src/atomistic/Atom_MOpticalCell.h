#pragma once

// The magneto-optical field of one moment (CPU in double, the GPU twin in float): H = (0, 0, Hmo)
// with Hmo the local cHmo (A/m), E = −μ0 μB Hmo m.z with the moment in Bohr magnetons.

#include "atomistic/Atom_LocalModuleCell.h"
#include "core/HostDevice.h"

namespace atom_moptical_cell {

template <typename R>
TAVIK_HD inline R energy(R Hmo, R mz)
{
    return -atom_module::muB_mu0<R> * Hmo * mz;
}

}  // namespace atom_moptical_cell
