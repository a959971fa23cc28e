#pragma once

// The per-cell terms of the heat equation, for the CPU cell loops of Heat and the kernels of its
// GPU twin (single precision, the same formulas): conduction, electron-lattice coupling, Joule
// heating, the sources, the lattice relaxation of the two-temperature model, the source terms of
// the composite-media callbacks, and the FTCS stability bound.

#include <cmath>
#include <type_traits>

#include "core/CellThreads.h"
#include "core/HostDevice.h"
#include "core/VAL.h"
#include "core/VEC_VC_flags.h"

namespace heat_cell {

// a heat source counts when it is beyond this (1e-12 as a float)
inline constexpr double source_tolerance = 9.999999960041972e-13;

TAVIK_HD inline bool nonzero_source(double value) { return value > source_tolerance || value < -source_tolerance; }

// dT/dt of conduction alone: K lap(T) / (rho c)
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real conduction(Real K, Real laplacian, Real rho, Real c)
{
    return K * laplacian / (rho * c);
}

// dT/dt of the electron temperature: (K lap(Te) - G (Te - Tl)) / (rho ce)
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real electron_conduction(Real K, Real laplacian, Real G, Real Te, Real Tl, Real rho, Real ce)
{
    return (K * laplacian - G * (Te - Tl)) / (rho * ce);
}

// Joule heating power density sigma |e|^2 (W/m3)
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real joule_power(Real sigma, const VAL3<Real>& e)
{
    return sigma * (e.x * e.x + e.y * e.y + e.z * e.z);
}

// the change of the lattice temperature in one step: G dT (Te - Tl) / (rho (c - ce))
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real lattice_change(Real G, Real dT, Real Te, Real Tl, Real rho, Real c, Real ce)
{
    return G * dT * (Te - Tl) / (rho * (c - ce));
}

// dT/dt of a source of power density q (W/m3): q / (rho c)
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real source_rate(Real q, Real rho, Real c)
{
    return q / (rho * c);
}

// The second derivative of the temperature normal to a contact that the sources of the cell
// imply (the continuity step's source term, K the conductivity): -(Joule power + source) / K,
// plus the electron-lattice coupling (Te - Tl) G / K; the terms not present are left out.
template <typename Real>
TAVIK_HD inline Real contact_second_derivative(Real K, bool joule, Real joule_p, bool source, Real q, bool lattice, Real Te, Real Tl, Real G)
{
    Real d = Real(0);
    if (joule) d = -joule_p / K;
    if (source) d -= q / K;
    if (lattice) d += (Te - Tl) * G / K;
    return d;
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

// whether every cell first .. last - 1 has both neighbours along every axis (one pass that
// vectorises)
inline bool all_interior(const int* flags, int first, int last)
{
    constexpr int need = NGBR_NOTEMPTY | NGBR_X | NGBR_Y | NGBR_Z;
    int bad = 0;
#pragma omp simd reduction(| : bad)
    for (int idx = first; idx < last; idx++) bad |= (flags[idx] & need) ^ need;
    return bad == 0;
}

// How the cells of one row take their second difference along y or z when they all have the
// same neighbours there: both neighbours, one (at offset st, the missing side a Neumann or Robin
// face: (near Vn + ambient - self V) / h2, Neumann being near = self = 1, ambient = 0), or none.
enum class RowAxisForm { Both, OneSided, None };

struct RowAxisTerm {
    RowAxisForm form = RowAxisForm::None;
    // stride (both) or offset to the one neighbour
    int st = 0;
    // 1/h^2 of the interior difference
    double c = 0.0;
    double near = 1.0, ambient = 0.0, self = 1.0, h2 = 1.0;
};

// the second difference of one axis at the cell p (value V) in the form F
template <RowAxisForm F>
[[gnu::always_inline]] inline double axis_difference(const RowAxisTerm& t, const double* p, double V)
{
    if constexpr (F == RowAxisForm::Both) return (p[t.st] + p[-t.st] - V * 2.0) * t.c;
    else if constexpr (F == RowAxisForm::OneSided) return (t.near * p[t.st] + t.ambient - t.self * V) / t.h2;
    else return 0.0;
}

[[gnu::always_inline]] inline double axis_difference(const RowAxisTerm& t, const double* p, double V)
{
    switch (t.form) {
    case RowAxisForm::Both: return axis_difference<RowAxisForm::Both>(t, p, V);
    case RowAxisForm::OneSided: return axis_difference<RowAxisForm::OneSided>(t, p, V);
    default: return 0.0;
    }
}

// out[idx - first] = a lap(T) at the cells first .. last - 1 of a row whose cells all have both
// neighbours along x and the neighbours y and z give along the other axes: the operations and
// their order of the cell-by-cell Robin Laplacian (x, then y, then z), so the same bits.
template <RowAxisForm Y, RowAxisForm Z>
inline void face_row(const double* __restrict T, double* __restrict out, int first, int last, double cx, const RowAxisTerm& y,
                     const RowAxisTerm& z, double a)
{
    const RowAxisTerm ty = y, tz = z;
#pragma omp simd
    for (int idx = first; idx < last; idx++) {
        const double V = T[idx];
        double d = (T[idx + 1] + T[idx - 1] - V * 2.0) * cx;
        d += axis_difference<Y>(ty, T + idx, V);
        d += axis_difference<Z>(tz, T + idx, V);
        out[idx - first] = a * d;
    }
}

// a lap(T) at one cell p from the terms of its three axes (the same operations as face_row)
[[gnu::always_inline]] inline double cell_laplacian(const RowAxisTerm (&t)[3], const double* p, double a)
{
    const double V = *p;
    double d = axis_difference(t[0], p, V);
    d += axis_difference(t[1], p, V);
    d += axis_difference(t[2], p, V);
    return a * d;
}

// face_row with the forms of y and z chosen at run time
inline void face_row_any(const double* T, double* out, int first, int last, double cx, const RowAxisTerm& y, const RowAxisTerm& z,
                         double a)
{
    using F = RowAxisForm;
    auto with_z = [&](auto fy) {
        constexpr F Y = decltype(fy)::value;
        switch (z.form) {
        case F::Both: face_row<Y, F::Both>(T, out, first, last, cx, y, z, a); break;
        case F::OneSided: face_row<Y, F::OneSided>(T, out, first, last, cx, y, z, a); break;
        case F::None: face_row<Y, F::None>(T, out, first, last, cx, y, z, a); break;
        }
    };
    switch (y.form) {
    case F::Both: with_z(std::integral_constant<F, F::Both>{}); break;
    case F::OneSided: with_z(std::integral_constant<F, F::OneSided>{}); break;
    case F::None: with_z(std::integral_constant<F, F::None>{}); break;
    }
}

// out[idx - first] += (sigma |e|^2 + q) inv at the cells first .. last - 1 that are not empty
// (sigma, e null: q alone), the uniform sources of a row in one pass
template <typename Real>
inline void add_uniform_sources(Real* __restrict out, const int* __restrict flags, const Real* __restrict sigma,
                                const VAL3<Real>* __restrict e, int first, int last, Real q, Real inv)
{
    if (sigma && e)
        for (int idx = first; idx < last; idx++) {
            const int f = flags[idx];
            const Real s = joule_power(sigma[idx], e[idx]) + q, r = out[idx - first];
            out[idx - first] = (f & NGBR_NOTEMPTY) ? r + s * inv : r;
        }
    else
        for (int idx = first; idx < last; idx++) {
            const int f = flags[idx];
            const Real r = out[idx - first];
            out[idx - first] = (f & NGBR_NOTEMPTY) ? r + q * inv : r;
        }
}

// T += dT rhs over the n cells of a row, on the calling thread
template <typename Real>
[[gnu::always_inline]] inline void ftcs_update_row(Real* __restrict T, const Real* __restrict rhs, int n, Real dT)
{
#pragma omp simd
    for (int idx = 0; idx < n; idx++) T[idx] += dT * rhs[idx];
}

// ftcs_update_row in double precision, compiled for the widest vectors this processor has (the
// same bits in every form: one product and one sum per cell)
void ftcs_update_row_widest(double* __restrict T, const double* __restrict rhs, int n, double dT);

// all_interior compiled for the widest vectors this processor has
bool all_interior_widest(const int* flags, int first, int last);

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
