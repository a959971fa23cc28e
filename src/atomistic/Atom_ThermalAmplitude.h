#pragma once

// The amplitude per component of the thermal field of a moment (A/m), shared by the CPU equation
// and its GPU twin: sqrt(2 kB T / (grel0 mu0 muB gamma mu_s dT)); none where mu_s is 0.

#include <cmath>

#include "core/HostDevice.h"
#include "solvers/ODEDefs.h"

namespace atom_cells {

// mu0 muB gamma, the product in the thermal field amplitude
inline constexpr double MU0_MUB_GAMMA = 2.5787665543745086e-24;

template <typename R>
TAVIK_HD inline R thermal_amplitude(R T, R grel0, R mu, R dT)
{
    if (mu == R(0)) return R(0);
    return sqrt(T * static_cast<R>(ode_constants::TWO_KB) / (grel0 * static_cast<R>(MU0_MUB_GAMMA) * mu * dT));
}

} // namespace atom_cells
