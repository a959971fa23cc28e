#pragma once

// The constants and factors the per-moment formulas of the atomistic modules share (the CPU cell
// loops in double, the GPU kernels in float).

#include "core/HostDevice.h"

namespace atom_module {

// μ0 μB (J m / A): the energy of a moment m (Bohr magnetons) in a field H (A/m) is −muB_mu0 m·H
template <typename R>
inline constexpr R muB_mu0 = static_cast<R>(1.16540642720034e-29);

// 1/(mu_s muB_mu0), the factor of the fields that divide by the moment; 0 for a zero moment,
// so that such a cell gets no field rather than an infinite one
template <typename R>
TAVIK_HD inline R field_factor(R mu_s)
{
    return mu_s == R(0) ? R(0) : R(1) / (mu_s * muB_mu0<R>);
}

}  // namespace atom_module
