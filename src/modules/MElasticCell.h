#pragma once

// The magneto-elastic field of a cubic crystal at one cell (CPU and GPU twin). The crystal axes
// ea1, ea2, ea3, the direction cosines mi = M·eai/Ms, the normal strains di = d·eai and the shear
// strains oi = o·eai (o = (yz, xz, xy)) projected on the axes give, with |M| = Ms, the energy
// density ε = B1 Σ mi² di + 2 B2 (m1 m2 o3 + m1 m3 o2 + m2 m3 o1) and the field
// H = −(1/(μ0 Ms)) ∂ε/∂m.

#include "core/HostDevice.h"
#include "core/VAL.h"
#include "modules/Exch_6ngbr_NeuCell.h"

namespace melastic_cell {

// the field with its two factors k1 = −2 B1/(μ0 Ms) and k2 = −2 B2/(μ0 Ms) given
template <typename R>
TAVIK_HD inline VAL3<R> field_k(const VAL3<R>& M, R Ms, R k1, R k2, const VAL3<R>& ea1, const VAL3<R>& ea2, const VAL3<R>& ea3,
                                const VAL3<R>& d, const VAL3<R>& o)
{
    const R m1 = (M * ea1) / Ms, m2 = (M * ea2) / Ms, m3 = (M * ea3) / Ms;
    const R d1 = d * ea1, d2 = d * ea2, d3 = d * ea3;
    const R o1 = o * ea1, o2 = o * ea2, o3 = o * ea3;
    return (ea1 * (m1 * d1) + ea2 * (m2 * d2) + ea3 * (m3 * d3)) * k1 +
           (ea1 * (m2 * o3 + m3 * o2) + ea2 * (m1 * o3 + m3 * o1) + ea3 * (m1 * o2 + m2 * o1)) * k2;
}

template <typename R>
TAVIK_HD inline VAL3<R> field(const VAL3<R>& M, R Ms, R B1, R B2, const VAL3<R>& ea1, const VAL3<R>& ea2, const VAL3<R>& ea3,
                              const VAL3<R>& d, const VAL3<R>& o)
{
    const R k1 = -2 * B1 / (exchange_cell::mu0<R> * Ms), k2 = -2 * B2 / (exchange_cell::mu0<R> * Ms);
    return field_k(M, Ms, k1, k2, ea1, ea2, ea3, d, o);
}

// the strain of an isotropic solid under normal stresses (Hooke's law)
template <typename R>
TAVIK_HD inline VAL3<R> uniform_strain(const VAL3<R>& sigma, R Ym, R Pr)
{
    return VAL3<R>(sigma.x - Pr * (sigma.y + sigma.z), sigma.y - Pr * (sigma.x + sigma.z), sigma.z - Pr * (sigma.x + sigma.y)) / Ym;
}

// strain_diag and strain_odiag of a displacement gradient G (G.a.b = ∂u_b/∂a)
template <typename R>
TAVIK_HD inline void strain_of(const VAL3<VAL3<R>>& G, VAL3<R>& diag, VAL3<R>& odiag)
{
    diag = VAL3<R>(G.x.x, G.y.y, G.z.z);
    odiag = VAL3<R>((G.z.y + G.y.z) / 2, (G.z.x + G.x.z) / 2, (G.y.x + G.x.y) / 2);
}

}  // namespace melastic_cell
