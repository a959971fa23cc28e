#pragma once

// Cubic anisotropy at one cell in the frame of the axes ea1, ea2, ea3 (as given, not
// orthogonalised), a, b, c = (M·ea1, M·ea2, M·ea3)/Ms:
//   ε = K1 (a²b² + b²c² + a²c²) + K2 a²b²c²
//   H = −(2K1/(μ0 Ms)) (a(b²+c²) ea1 + b(a²+c²) ea2 + c(a²+b²) ea3) − (2K2/(μ0 Ms)) (ab²c² ea1 + a²bc² ea2 + a²b²c ea3)

#include "modules/Anisotropy_UniaxialCell.h"

namespace anisotropy_cell {

template <typename R>
TAVIK_HD inline R cubic(R Ms, R K1, R K2, const VAL3<R>& ea1, const VAL3<R>& ea2, const VAL3<R>& ea3, const VAL3<R>& M, VAL3<R>& H)
{
    const R a = (M * ea1) / Ms, b = (M * ea2) / Ms, c = (M * ea3) / Ms;
    const R a2 = a * a, b2 = b * b, c2 = c * c;
    const R f = -2 / (mu0<R> * Ms);
    H = (ea1 * (a * (K1 * (b2 + c2) + K2 * b2 * c2)) + ea2 * (b * (K1 * (a2 + c2) + K2 * a2 * c2)) +
         ea3 * (c * (K1 * (a2 + b2) + K2 * a2 * b2))) *
        f;
    return K1 * (a2 * b2 + b2 * c2 + a2 * c2) + K2 * a2 * b2 * c2;
}

}  // namespace anisotropy_cell
