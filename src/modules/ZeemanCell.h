#pragma once

// The applied field's energy density at one cell (CPU in double, the GPU twin in float):
// ε = −μ0 M·H, without the factor ½ of the self-interaction terms.

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace zeeman_cell {

template <typename R>
inline constexpr R mu0 = static_cast<R>(1.256637061435916e-6);

template <typename R>
TAVIK_HD inline R energy_density(const VAL3<R>& M, const VAL3<R>& H)
{
    return -mu0<R> * (M * H);
}

}  // namespace zeeman_cell
