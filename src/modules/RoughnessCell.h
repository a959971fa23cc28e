#pragma once

// The roughness field at one cell (CPU and GPU twin): the symmetric tensor F of the cell, held
// as its diagonal d = (xx, yy, zz) and off-diagonal o = (xy, xz, yz), times the moment m; the
// energy density of the field acting on M.

#include "core/HostDevice.h"
#include "core/VAL.h"
#include "modules/Exch_6ngbr_NeuCell.h"

namespace roughness_cell {

template <typename R>
TAVIK_HD inline VAL3<R> field(const VAL3<R>& d, const VAL3<R>& o, const VAL3<R>& m)
{
    return VAL3<R>(d.x * m.x + o.x * m.y + o.y * m.z, o.x * m.x + d.y * m.y + o.z * m.z, o.y * m.x + o.z * m.y + d.z * m.z);
}

// ε = −(μ0/2) M·H
template <typename R>
TAVIK_HD inline R energy_density(const VAL3<R>& M, const VAL3<R>& H)
{
    return exchange_cell::energy_density(M, H);
}

}  // namespace roughness_cell
