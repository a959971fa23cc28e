#pragma once

// Biaxial anisotropy at one cell: a second-order term about ea1 and a fourth-order term in the
// cosines along ea2 and ea3 (a, b, c = (M·ea1, M·ea2, M·ea3)/Ms, axes as given):
//   ε = K1 (1 − a²) + K2 b² c²,   H = (2/(μ0 Ms)) (K1 a ea1 − K2 (b c² ea2 + b² c ea3)).

#include "modules/Anisotropy_UniaxialCell.h"

namespace anisotropy_cell {

template <typename R>
TAVIK_HD inline R biaxial(R Ms, R K1, R K2, const VAL3<R>& ea1, const VAL3<R>& ea2, const VAL3<R>& ea3, const VAL3<R>& M, VAL3<R>& H)
{
    const R a = (M * ea1) / Ms, b = (M * ea2) / Ms, c = (M * ea3) / Ms;
    const R f = 2 / (mu0<R> * Ms);
    H = (ea1 * (K1 * a) - (ea2 * (b * c * c) + ea3 * (b * b * c)) * K2) * f;
    return K1 * (1 - a * a) + K2 * b * b * c * c;
}

}  // namespace anisotropy_cell
