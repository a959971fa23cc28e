#pragma once

// The magneto-optical field at one cell (CPU and GPU twin): Hmo along +z, energy density
// −μ0 Hmo Mz.

#include "core/HostDevice.h"
#include "core/VAL.h"
#include "modules/Exch_6ngbr_NeuCell.h"

namespace moptical_cell {

template <typename R>
TAVIK_HD inline VAL3<R> field(R Hmo)
{
    return VAL3<R>(0, 0, Hmo);
}

template <typename R>
TAVIK_HD inline R energy_density(R Hmo, const VAL3<R>& M)
{
    return -exchange_cell::mu0<R> * Hmo * M.z;
}

}  // namespace moptical_cell
