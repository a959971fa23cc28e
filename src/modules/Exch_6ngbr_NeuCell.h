#pragma once

// The exchange field and energy density at one cell, written once for the CPU loop (double)
// and the GPU twin (float). Inputs are the cell's parameters and the differential operators of
// M at the cell; ∇²M is the Laplacian with zero normal derivative at free surfaces.

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace exchange_cell {

template <typename R>
inline constexpr R mu0 = static_cast<R>(1.256637061435916e-6);

// 2A/(μ0 Ms²), the factor of ∇²M in the field
template <typename R>
TAVIK_HD inline R field_factor(R A, R Ms)
{
    return 2 * A / (mu0<R> * Ms * Ms);
}

// H = 2A/(μ0 Ms²) ∇²M, with the factor k = field_factor(A, Ms); a loop over cells that share A
// and Ms takes k once
template <typename R>
TAVIK_HD inline VAL3<R> field_fm_k(R k, const VAL3<R>& delsq_M)
{
    return delsq_M * k;
}

// H = 2A/(μ0 Ms²) ∇²M
template <typename R>
TAVIK_HD inline VAL3<R> field_fm(R A, R Ms, const VAL3<R>& delsq_M)
{
    return field_fm_k(field_factor(A, Ms), delsq_M);
}

// Variable magnetisation length (above 0 K with a Curie temperature): the part of ∇²M along M
// that changes |M| is taken out, H = 2A/(μ0 Ms²) (∇²M − M ∇²|M|² / (2|M|²)) with
// ∇²|M|² = 2 (M·∇²M + Σ (∂Mi/∂xj)²).
// The factor k = field_factor(A, Ms) given.
template <typename R>
TAVIK_HD inline VAL3<R> field_fm_varlen_k(R k, const VAL3<R>& M, const VAL3<R>& delsq_M, R grad_M_squared)
{
    const R M2 = M * M;
    if (M2 == R(0)) return delsq_M * k;
    const R L = 2 * (M * delsq_M + grad_M_squared);
    return (delsq_M - M * (L / (2 * M2))) * k;
}

template <typename R>
TAVIK_HD inline VAL3<R> field_fm_varlen(R A, R Ms, const VAL3<R>& M, const VAL3<R>& delsq_M, R grad_M_squared)
{
    return field_fm_varlen_k(field_factor(A, Ms), M, delsq_M, grad_M_squared);
}

// The coefficients of one sub-lattice's field on a two-sub-lattice mesh: (k, qnh, qh) =
// (2A/(μ0 Ms²), Anh/(μ0 Ms Ms_o), 4Ah/(μ0 Ms Ms_o)), Ms_o the other sub-lattice's Ms.
template <typename R>
TAVIK_HD inline VAL3<R> afm_factors(R A, R Ah, R Anh, R Ms, R Ms_o)
{
    const R q = 1 / (mu0<R> * Ms * Ms_o);
    return VAL3<R>(field_factor(A, Ms), Anh * q, 4 * Ah * q);
}

// One sub-lattice of a two-sub-lattice mesh with its coefficients c = afm_factors(...): its own
// exchange c.x ∇²M, the homogeneous coupling to the part of the other sub-lattice transverse to
// it, c.z (Mo − M (M·Mo)/|M|²) = −4 Ah M × (M × Mo)/(μ0 Ms Ms_o |M|²), and the non-homogeneous
// coupling c.y ∇²Mo.
template <typename R>
TAVIK_HD inline VAL3<R> field_afm_k(const VAL3<R>& c, const VAL3<R>& M, const VAL3<R>& Mo, const VAL3<R>& delsq_M,
                                    const VAL3<R>& delsq_Mo)
{
    VAL3<R> H = delsq_M * c.x + delsq_Mo * c.y;
    const R M2 = M * M;
    if (M2 != R(0)) H += (Mo - M * ((M * Mo) / M2)) * c.z;
    return H;
}

template <typename R>
TAVIK_HD inline VAL3<R> field_afm(R A, R Ah, R Anh, R Ms, R Ms_o, const VAL3<R>& M, const VAL3<R>& Mo, const VAL3<R>& delsq_M,
                                  const VAL3<R>& delsq_Mo)
{
    return field_afm_k(afm_factors(A, Ah, Anh, Ms, Ms_o), M, Mo, delsq_M, delsq_Mo);
}

// ε = −(μ0/2) M·H
template <typename R>
TAVIK_HD inline R energy_density(const VAL3<R>& M, const VAL3<R>& H)
{
    return -(mu0<R> / 2) * (M * H);
}

}  // namespace exchange_cell
