#pragma once

// Per-cell formulas of the demag modules, written once for the CPU loops and the GPU twins.

#include "core/HostDevice.h"
#include "core/VAL.h"

// vacuum permeability of the demag energies (4 pi 1e-7 with pi = 3.14159265358979)
constexpr double DEMAG_MU0 = 1.256637061435916e-6;
constexpr double DEMAG_MU0_HALF = 6.28318530717958e-7;

// Field of fixed demagnetising factors (Nx, Ny, Nz = 1 - Nx - Ny): H = -N m.
template <typename V3, typename Real>
TAVIK_HD inline V3 demag_factor_field(const V3& m, Real Nx, Real Ny)
{
    return V3(-Nx * m.x, -Ny * m.y, (Nx + Ny - Real(1)) * m.z);
}

// N m.m, so that the energy of a cell of volume V is (mu0/2) V N m.m.
template <typename V3, typename Real>
TAVIK_HD inline Real demag_factor_quadratic(const V3& m, Real Nx, Real Ny)
{
    return Nx * m.x * m.x + Ny * m.y * m.y + (Real(1) - Nx - Ny) * m.z * m.z;
}

// The cell's own contribution to its demagnetising field: self factors (negated, with the
// periodic images) times the magnetisation, component by component.
template <typename V3>
TAVIK_HD inline V3 demag_self_field(const V3& self_factors, const V3& m)
{
    return V3(self_factors.x * m.x, self_factors.y * m.y, self_factors.z * m.z);
}

// Extrapolated field of the evaluation speed-up at one cell: the weighted stored fields (which
// exclude the self term) plus the self term of the present magnetisation.
template <typename V3, typename Real>
TAVIK_HD inline V3 demag_extrapolated_field(const V3* const* fields, const Real* weights, int count, size_t idx,
                                   const V3& self_factors, const V3& m)
{
    V3 H = demag_self_field(self_factors, m);
    for (int k = 0; k < count; k++) H += fields[k][idx] * weights[k];
    return H;
}
