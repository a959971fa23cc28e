#pragma once

// The local frame of a unit direction and the cone move of the atomistic Monte Carlo sweeps
// (classic and constrained), written once for the CPU sweeps (double) and the device sweeps (float).
//
// The frame of n, with c = sqrt(n.x² + n.y²): for c > 0 the axes a1 = n, a2 = (−n.y, n.x, 0)/c,
// a3 = (−n.z n.x / c, −n.z n.y / c, c); along ±z, where those axes are undefined, a fixed
// rotation taking x to ±z. ToFrame gives the components of a vector on the axes (x along n),
// FromFrame puts them back.

#include <cmath>

#include "core/HostDevice.h"
#include "core/VAL.h"

namespace atom_mc {

template <typename R>
inline constexpr R PI = static_cast<R>(3.14159265358979323846);
// Boltzmann's constant (J/K)
template <typename R>
inline constexpr R kB = static_cast<R>(1.3806488e-23);

template <typename R>
TAVIK_HD inline VAL3<R> FromFrame(const VAL3<R>& v, const VAL3<R>& n)
{
    const R c = std::sqrt(n.x * n.x + n.y * n.y);
    if (c > R(0)) {
        const VAL3<R> a2(-n.y / c, n.x / c, R(0)), a3(-n.z * n.x / c, -n.z * n.y / c, c);
        return n * v.x + a2 * v.y + a3 * v.z;
    }
    if (n.z > R(0)) return VAL3<R>(-v.z, v.y, v.x);
    return VAL3<R>(v.z, v.y, -v.x);
}

template <typename R>
TAVIK_HD inline VAL3<R> ToFrame(const VAL3<R>& w, const VAL3<R>& n)
{
    const R c = std::sqrt(n.x * n.x + n.y * n.y);
    if (c > R(0)) {
        const VAL3<R> a2(-n.y / c, n.x / c, R(0)), a3(-n.z * n.x / c, -n.z * n.y / c, c);
        return VAL3<R>(w * n, w * a2, w * a3);
    }
    if (n.z > R(0)) return VAL3<R>(w.z, w.y, -w.x);
    return VAL3<R>(-w.z, w.y, w.x);
}

// The trial moment in a cone of half-angle cone_rad around m (length L > 0), from two uniforms:
// θ = u1 cone_rad, φ = 2π u2, uniform in θ (not in solid angle); the trial keeps the length L.
template <typename R>
TAVIK_HD inline VAL3<R> cone_move(const VAL3<R>& m, R L, R cone_rad, R u1, R u2)
{
    const R theta = u1 * cone_rad, phi = 2 * PI<R> * u2;
    const R st = std::sin(theta);
    const VAL3<R> t = VAL3<R>(std::cos(theta), st * std::cos(phi), st * std::sin(phi)) * L;
    return FromFrame(t, m / L);
}

// the number of cells of each colour of an n grid (red: i + j + k even)
inline void colour_counts(const SZ3& n, size_t& red, size_t& black)
{
    const size_t P = n.x * n.y, Plo = P / 2, Phi = P - Plo, Zlo = n.z / 2, Zhi = n.z - Zlo;
    red = Plo * Zlo + Phi * Zhi;
    black = Plo * Zhi + Phi * Zlo;
}

// a draw p in [0, slots) of a Fisher-Yates step: floor(u slots), with u = 1 kept on the last slot
inline int shuffle_slot(double u, int slots)
{
    const int p = static_cast<int>(u * slots);
    return p >= slots ? slots - 1 : p;
}

}  // namespace atom_mc
