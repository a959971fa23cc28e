#pragma once

// Per-cell formulas of the equations of motion and of the step measures, written once on plain
// values for the CPU cell loops and the GPU kernels. R is the real type (double on the CPU).

#include <cmath>

#include "core/VAL.h"
#include "solvers/HostDevice.h"
#include "solvers/ODEDefs.h"

namespace cellmath {

template <typename R>
TAVIK_HD inline R length2(const VAL3<R>& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Landau-Lifshitz-Gilbert in explicit form:
// dM/dt = -(grel gamma / (1 + alpha^2)) [M x H + (alpha / Ms) M x (M x H)]
template <typename R>
TAVIK_HD inline VAL3<R> llg_rate(const VAL3<R>& M, const VAL3<R>& H, R Ms, R alpha, R grel)
{
    const VAL3<R> mxh = M ^ H;
    const R pre = -grel * R(ode_constants::GAMMA) / (R(1) + alpha * alpha);
    return (mxh + (M ^ mxh) * (alpha / Ms)) * pre;
}

// damping-only motion with the damping fixed at 1: dM/dt = -(grel gamma / 2) (1 / Ms) M x (M x H)
template <typename R>
TAVIK_HD inline VAL3<R> llg_static_rate(const VAL3<R>& M, const VAL3<R>& H, R Ms, R grel)
{
    const R pre = -grel * R(ode_constants::GAMMA) / (R(2) * Ms);
    return (M ^ (M ^ H)) * pre;
}

// M scaled to the length Ms; a cell without direction (M = 0) stays as it is
template <typename R>
TAVIK_HD inline VAL3<R> renormalised(const VAL3<R>& M, R Ms)
{
    const R l2 = length2(M);
    return l2 > R(0) ? M * (Ms / std::sqrt(l2)) : M;
}

// normalised torque (M x H) / |M|^2 (|M|^2 > 0)
template <typename R>
TAVIK_HD inline VAL3<R> mxh_measure(const VAL3<R>& M, const VAL3<R>& H, R M_length2)
{
    return (M ^ H) / M_length2;
}

// normalised rate (M_new - M_start) / (dT gamma |M|^2) (|M|^2 > 0)
template <typename R>
TAVIK_HD inline VAL3<R> dmdt_measure(const VAL3<R>& M_new, const VAL3<R>& M_start, R dT, R M_length2)
{
    return (M_new - M_start) / (dT * R(ode_constants::GAMMA) * M_length2);
}

}  // namespace cellmath
