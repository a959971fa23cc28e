#pragma once

// Uniaxial anisotropy at one cell (CPU in double, the GPU twin in float). With the direction
// cosine a = (M·ea1)/Ms (M not normalised) and s = 1 − a²:
//   ε = K1 s + K2 s²,   H = −(1/(μ0 Ms)) ∂ε/∂a ea1 = (2/(μ0 Ms)) a (K1 + 2 K2 s) ea1.

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace anisotropy_cell {

template <typename R>
inline constexpr R mu0 = static_cast<R>(1.256637061435916e-6);

// returns ε, writes H
template <typename R>
TAVIK_HD inline R uniaxial(R Ms, R K1, R K2, const VAL3<R>& ea1, const VAL3<R>& M, VAL3<R>& H)
{
    const R a = (M * ea1) / Ms;
    const R s = 1 - a * a;
    H = ea1 * ((2 / (mu0<R> * Ms)) * a * (K1 + 2 * K2 * s));
    return K1 * s + K2 * s * s;
}

}  // namespace anisotropy_cell
