#pragma once

// Tensorial anisotropy at one cell: a sum of terms d a^n1 b^n2 c^n3 in the direction cosines
// a, b, c = (M·ea1, M·ea2, M·ea3)/Ms. A term (d, n1, n2, n3) of order n1 + n2 + n3 (truncated)
// 2, 4 or 6 takes the constant d K1, d K2 or d K3; any other order takes d itself (in J/m3).
// Each term adds −(C/(μ0 Ms)) (n1 a^(n1−1) b^n2 c^n3 ea1 + n2 ... ea2 + n3 ... ea3) to H.

#include <cmath>

#include "modules/Anisotropy_UniaxialCell.h"

namespace anisotropy_cell {

// x^n and its derivative factor n x^(n−1); a power that is not positive has none
template <typename R>
TAVIK_HD inline void power_and_derivative(R x, R n, R& xn, R& dxn)
{
    if (n > 0) {
        const R p = std::pow(x, n - 1);
        xn = p * x;
        dxn = n * p;
    }
    else {
        xn = std::pow(x, n);
        dxn = 0;
    }
}

// the constant of a term from its truncated order
template <typename R>
TAVIK_HD inline R term_constant(R d, R n1, R n2, R n3, R K1, R K2, R K3)
{
    switch (static_cast<int>(n1 + n2 + n3)) {
    case 2: return d * K1;
    case 4: return d * K2;
    case 6: return d * K3;
    default: return d;
    }
}

// Term: a VAL4 (d, n1, n2, n3) of R; returns ε, writes H
template <typename R, typename Term>
TAVIK_HD inline R tensorial(const Term* terms, int num_terms, R Ms, R K1, R K2, R K3, const VAL3<R>& ea1, const VAL3<R>& ea2,
                   const VAL3<R>& ea3, const VAL3<R>& M, VAL3<R>& H)
{
    const R a = (M * ea1) / Ms, b = (M * ea2) / Ms, c = (M * ea3) / Ms;
    H = VAL3<R>();
    R e = 0;
    for (int t = 0; t < num_terms; t++) {
        const R d = terms[t].x, n1 = terms[t].y, n2 = terms[t].z, n3 = terms[t].t;
        R an, dan, bn, dbn, cn, dcn;
        power_and_derivative(a, n1, an, dan);
        power_and_derivative(b, n2, bn, dbn);
        power_and_derivative(c, n3, cn, dcn);
        const R C = term_constant(d, n1, n2, n3, K1, K2, K3);
        const R q = -C / (mu0<R> * Ms);
        H += (ea1 * (dan * bn * cn) + ea2 * (an * dbn * cn) + ea3 * (an * bn * dcn)) * q;
        e += C * an * bn * cn;
    }
    return e;
}

}  // namespace anisotropy_cell
