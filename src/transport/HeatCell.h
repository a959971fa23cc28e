#pragma once

// The per-cell terms of the heat equation, for the CPU cell loops of Heat (and, with the same
// formulas, any single-precision form): conduction, electron-lattice coupling, Joule heating,
// the lattice relaxation of the two-temperature model, and the FTCS stability bound.

#include <cmath>

#include "core/CellThreads.h"
#include "core/VAL.h"
#include "core/VEC_VC_flags.h"

namespace heat_cell {

// a heat source counts when it is beyond this (1e-12 as a float)
inline constexpr double source_tolerance = 9.999999960041972e-13;

inline bool nonzero_source(double value) { return std::fabs(value) > source_tolerance; }

// dT/dt of conduction alone: K lap(T) / (rho c)
template <typename Real>
[[gnu::always_inline]] inline Real conduction(Real K, Real laplacian, Real rho, Real c)
{
    return K * laplacian / (rho * c);
}

// dT/dt of the electron temperature: (K lap(Te) - G (Te - Tl)) / (rho ce)
template <typename Real>
[[gnu::always_inline]] inline Real electron_conduction(Real K, Real laplacian, Real G, Real Te, Real Tl, Real rho, Real ce)
{
    return (K * laplacian - G * (Te - Tl)) / (rho * ce);
}

// Joule heating power density sigma |e|^2 (W/m3)
template <typename Real>
[[gnu::always_inline]] inline Real joule_power(Real sigma, const VAL3<Real>& e)
{
    return sigma * (e.x * e.x + e.y * e.y + e.z * e.z);
}

// the change of the lattice temperature in one step: G dT (Te - Tl) / (rho (c - ce))
template <typename Real>
[[gnu::always_inline]] inline Real lattice_change(Real G, Real dT, Real Te, Real Tl, Real rho, Real c, Real ce)
{
    return G * dT * (Te - Tl) / (rho * (c - ce));
}

// out[idx - first] = a lap(T) at the cells first .. last - 1 of a row whose cells all have both
// neighbours along every axis (sy, sz: the strides along y and z; c: 1/h^2 per axis, as
// vc_detail::interior_inv_h2 gives it), with the interior stencil of VEC_VC
template <typename Real>
inline void interior_row(const Real* __restrict T, Real* __restrict out, int first, int last, int sy, int sz, const DBL3& c, Real a)
{
    const Real cx = c.x, cy = c.y, cz = c.z;
#pragma omp simd
    for (int idx = first; idx < last; idx++) {
        const Real T2 = T[idx] * Real(2);
        out[idx - first] = a * ((T[idx - 1] + T[idx + 1] - T2) * cx + (T[idx - sy] + T[idx + sy] - T2) * cy + (T[idx - sz] + T[idx + sz] - T2) * cz);
    }
}

// interior_row in double precision, compiled for the widest vectors this processor has (AVX2 or
// the baseline): each lane takes the same operations in the same order, without fused
// multiply-add, so every form gives the same bits
void interior_row_widest(const double* __restrict T, double* __restrict out, int first, int last, int sy, int sz, const DBL3& c,
                         double a);

// whether every cell first .. last - 1 has both neighbours along every axis and no
// composite-media flag (one pass that vectorises)
inline bool all_interior(const int* flags, int first, int last)
{
    constexpr int need = NGBR_NOTEMPTY | NGBR_X | NGBR_Y | NGBR_Z, test = need | NGBR_CMBND;
    int bad = 0;
#pragma omp simd reduction(| : bad)
    for (int idx = first; idx < last; idx++) bad |= (flags[idx] & test) ^ need;
    return bad == 0;
}

// out[idx - first] += (sigma |e|^2 + q) inv at the cells first .. last - 1 that are not empty and
// have no composite-media flag (sigma, e null: q alone), the uniform sources of a row in one pass
template <typename Real>
inline void add_uniform_sources(Real* __restrict out, const int* __restrict flags, const Real* __restrict sigma,
                                const VAL3<Real>* __restrict e, int first, int last, Real q, Real inv)
{
    if (sigma && e)
        for (int idx = first; idx < last; idx++) {
            const int f = flags[idx];
            const Real s = joule_power(sigma[idx], e[idx]) + q, r = out[idx - first];
            out[idx - first] = ((f & NGBR_NOTEMPTY) && !(f & NGBR_CMBND)) ? r + s * inv : r;
        }
    else
        for (int idx = first; idx < last; idx++) {
            const int f = flags[idx];
            const Real r = out[idx - first];
            out[idx - first] = ((f & NGBR_NOTEMPTY) && !(f & NGBR_CMBND)) ? r + q * inv : r;
        }
}

// T += dT rhs over the n cells of a row, on the calling thread
template <typename Real>
[[gnu::always_inline]] inline void ftcs_update_row(Real* __restrict T, const Real* __restrict rhs, int n, Real dT)
{
#pragma omp simd
    for (int idx = 0; idx < n; idx++) T[idx] += dT * rhs[idx];
}

// The longest explicit step (s) for which an FTCS step of conduction stays stable on cells of
// size h: rho c / (K sum_k w_k / h_k^2), w_k = 2 inside, and the larger diagonal weight
// 1 + 3 alpha h_k / (2 K) of a Robin face where that is bigger; coupling adds G to the
// denominator (electron temperature). Infinite when nothing limits it.
inline double stable_step(double K, double rho, double c, const DBL3& h, double alpha, double G = 0.0)
{
    double sum = 0.0;
    const double hk[3] = {h.x, h.y, h.z};
    for (double hh : hk) {
        if (!(hh > 0.0)) continue;
        double w = 2.0;
        if (K > 0.0) w = std::fmax(w, 1.0 + 1.5 * alpha * hh / K);
        sum += w / (hh * hh);
    }
    const double rate = K * sum + G;
    if (!(rate > 0.0)) return INFINITY;
    return rho * c / rate;
}

} // namespace heat_cell
