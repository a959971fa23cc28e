#pragma once

// Tensorial anisotropy of one moment (CPU in double, the GPU twin in float): a sum of terms
// (d, n1, n2, n3), e = Σ coef a^n1 b^n2 c^n3 in the direction cosines a, b, c on ea1, ea2, ea3,
// where coef is d K1, d K2 or d K3 for the orders n1 + n2 + n3 = 2, 4, 6 and d for any other
// order. x^0 is 1 (0^0 too) and its derivative 0.

#include <cmath>

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace atom_tensorial_cell {

template <typename R>
TAVIK_HD inline R coefficient(const VAL4<R>& term, R K1, R K2, R K3)
{
    const int order = static_cast<int>(term.y + term.z + term.t);
    if (order == 2) return term.x * K1;
    if (order == 4) return term.x * K2;
    if (order == 6) return term.x * K3;
    return term.x;
}

// x^n and, through dpow, x^(n−1) n (0 for n = 0)
template <typename R>
TAVIK_HD inline R power(R x, R n, R& dpow)
{
    if (n > 0) {
        const R lower = std::pow(x, n - 1);
        dpow = n * lower;
        return lower * x;
    }
    dpow = 0;
    return 1;
}

// e of the terms at cosines p; writes (∂e/∂a, ∂e/∂b, ∂e/∂c) into grad when it is not null
template <typename R, typename Terms>
TAVIK_HD inline R energy(const Terms& terms, R K1, R K2, R K3, const VAL3<R>& p, VAL3<R>* grad)
{
    R e = 0;
    VAL3<R> g;
    for (const auto& t : terms) {
        const R coef = coefficient(t, K1, K2, K3);
        R da, db, dc;
        const R pa = power(p.x, t.y, da), pb = power(p.y, t.z, db), pc = power(p.z, t.t, dc);
        e += coef * pa * pb * pc;
        if (grad) g += VAL3<R>(da * pb * pc, pa * db * pc, pa * pb * dc) * coef;
    }
    if (grad) *grad = g;
    return e;
}

}  // namespace atom_tensorial_cell
