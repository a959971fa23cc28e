#pragma once

// Per-cell formulas of the equations of motion and of the step measures, written once on plain
// values for the CPU cell loops and the GPU kernels. R is the real type (double on the CPU).

#include <cfloat>
#include <cmath>

#include "core/VAL.h"
#include "core/HostDevice.h"
#include "solvers/ODEDefs.h"

namespace cellmath {

template <typename R>
TAVIK_HD inline R length2(const VAL3<R>& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Landau-Lifshitz-Gilbert in explicit form:
// dM/dt = -(grel gamma / (1 + alpha^2)) [M x H + (alpha / Ms) M x (M x H)]
// (its factors: pre = -grel gamma / (1 + alpha^2) and alpha / Ms, computed once where the
// parameters are the same in every cell)
template <typename R>
TAVIK_HD inline R llg_prefactor(R alpha, R grel)
{
    return -grel * R(ode_constants::GAMMA) / (R(1) + alpha * alpha);
}

// (V a VAL3 or two cells at once, S its scalar)
template <typename V, typename S>
TAVIK_HD inline V llg_rate_factored(const V& M, const V& H, S alpha_over_Ms, S pre)
{
    const V mxh = M ^ H;
    return (mxh + (M ^ mxh) * alpha_over_Ms) * pre;
}

template <typename R>
TAVIK_HD inline VAL3<R> llg_rate(const VAL3<R>& M, const VAL3<R>& H, R Ms, R alpha, R grel)
{
    return llg_rate_factored(M, H, alpha / Ms, llg_prefactor(alpha, grel));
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

// a square root of a weight that may come out negative (a damping dependence that leaves
// alpha_par above alpha): no weight then
template <typename R>
TAVIK_HD inline R root_or_zero(R x)
{
    return x > R(0) ? std::sqrt(x) : R(0);
}

// the relative rounding of the real type R
template <typename R>
TAVIK_HD constexpr R rounding_of()
{
    return sizeof(R) == sizeof(float) ? R(1.1920928955078125e-7) : R(2.220446049250313e-16);
}

// The local error |M_new - C| of a step that ends at M_new and is judged against C, formed from
// small differences only, so that it has no floor at the rounding of a state of size Ms:
//     v = P - C, the propagated value P (before any renormalisation) less C,
//     w = P - B, the step's increment from its start B (a stored state).
// Without renormalisation M_new = P and the error is |v|. A step renormalised to the length L
// moves P along itself, M_new = P (L / |P|), so that
//     M_new - C = v - (P / |P|) (|P|^2 - L^2) / (|P| + L),  |P|^2 - L^2 = (|B|^2 - L^2) + 2 B.w + |w|^2;
// a start whose length is L to within the rounding of R counts as of length L. A cell that keeps
// a length of 0 (L = 0) is not renormalised.
template <typename R>
TAVIK_HD inline R step_error(const VAL3<R>& v, const VAL3<R>& B, const VAL3<R>& w, R L, bool renormalised)
{
    if (!renormalised || L == R(0)) return std::sqrt(length2(v));
    const VAL3<R> P = B + w;
    const R lP = std::sqrt(length2(P));
    // P = 0 has no direction and is left as it is
    if (!(lP > R(0))) return std::sqrt(length2(v));
    R along;
    if (L > R(0)) {
        const R L2 = L * L;
        R start = length2(B) - L2;
        if (std::fabs(start) <= R(4) * rounding_of<R>() * L2) start = R(0);
        along = -(start + R(2) * (B * w) + length2(w)) / (lP + L);
    }
    else along = L - lP;
    const VAL3<R> e = v + P * (along / lP);
    return std::sqrt(length2(e));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Landau-Lifshitz-Bloch

// The LLB right-hand side of one (sub)lattice, with m = |M| / Ms0 and m_hat = M / |M|:
//   -grel gamma (m^2 / (alpha^2 + m^2)) M x H - grel gamma (m alpha / (alpha^2 + m^2)) m_hat x (M x Ht)
//   + grel gamma alpha_par Ms0 (m_hat . (H + Hl)) m_hat
// Ht is the field of the transverse damping term (H plus the weighted thermal field in the
// stochastic forms). A cell with M = 0 has no direction: every term is 0 there.
template <typename R>
TAVIK_HD inline VAL3<R> llb_rate(const VAL3<R>& M, const VAL3<R>& H, const VAL3<R>& Ht, const VAL3<R>& Hl, R Ms0, R alpha,
                                 R alpha_par, R grel)
{
    const R l = std::sqrt(length2(M));
    if (!(l > R(0))) return VAL3<R>();
    const R m = l / Ms0;
    const VAL3<R> mh = M / l;
    const R d = alpha * alpha + m * m;
    const R g = grel * R(ode_constants::GAMMA);
    const VAL3<R> transverse = (M ^ H) * (m * m / d) + (mh ^ (M ^ Ht)) * (m * alpha / d);
    return mh * (g * alpha_par * Ms0 * (mh * (H + Hl))) - transverse * g;
}

// longitudinal field below Tc: (1 - |M|^2 / Ms^2) M / (2 chi mu0 Ms0), Ms the value at T
template <typename R>
TAVIK_HD inline VAL3<R> llb_field_below_Tc(const VAL3<R>& M, R Ms, R chi, R Ms0)
{
    return M * ((R(1) - length2(M) / (Ms * Ms)) / (R(2) * chi * R(ode_constants::MU0) * Ms0));
}

// longitudinal field above Tc: -(1 + (3/5) m^2 Tc / (T - Tc)) M / (chi mu0 Ms0)
template <typename R>
TAVIK_HD inline VAL3<R> llb_field_above_Tc(const VAL3<R>& M, R m, R T, R Tc, R chi, R Ms0)
{
    return M * (-(R(1) + (R(0.6000000000000001) / (T - Tc)) * m * m * Tc) / (chi * R(ode_constants::MU0) * Ms0));
}

// longitudinal field of the stochastic LLB just above Tc (Tc < T < Tc + 0.5 K): -M / (chi mu0 Ms0)
template <typename R>
TAVIK_HD inline VAL3<R> llb_field_near_Tc(const VAL3<R>& M, R chi, R Ms0)
{
    return M * (-R(1) / (chi * R(ode_constants::MU0) * Ms0));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spin-transfer torque of a charge current (Zhang-Li)

// u = c_STT P J / ((1 + beta^2) Ms); no velocity where Ms is 0 (no magnetisation to act on)
template <typename R>
TAVIK_HD inline VAL3<R> stt_velocity(const VAL3<R>& J, R P, R beta, R Ms)
{
    if (Ms == R(0)) return VAL3<R>();
    return J * (R(ode_constants::STT_FACTOR) * P / ((R(1) + beta * beta) * Ms));
}

// v = (u . grad) M from the gradient rows G.x = dM/dx, G.y = dM/dy, G.z = dM/dz
template <typename R>
TAVIK_HD inline VAL3<R> stt_advection(const VAL3<R>& u, const VAL3<VAL3<R>>& G)
{
    return G.x * u.x + G.y * u.y + G.z * u.z;
}

// LLG form: [(1 + alpha beta) v - (beta - alpha) (M / Ms) x v] / (1 + alpha^2)
template <typename R>
TAVIK_HD inline VAL3<R> llg_stt_term(const VAL3<R>& M, const VAL3<R>& v, R Ms, R alpha, R beta)
{
    if (Ms == R(0)) return VAL3<R>();
    return (v * (R(1) + alpha * beta) - ((M / Ms) ^ v) * (beta - alpha)) / (R(1) + alpha * alpha);
}

// LLB form, a = alpha / m:
// [(1 + beta a) v - (beta - a) m_hat x v - a (beta - a) (m_hat . v) m_hat] m^2 / (alpha^2 + m^2)
template <typename R>
TAVIK_HD inline VAL3<R> llb_stt_term(const VAL3<R>& M, const VAL3<R>& v, R Ms0, R alpha, R beta)
{
    const R l = std::sqrt(length2(M));
    if (!(l > R(0))) return VAL3<R>();
    const R m = l / Ms0;
    const VAL3<R> mh = M / l;
    const R a = alpha / m;
    return (v * (R(1) + beta * a) - (mh ^ v) * (beta - a) - mh * (a * (beta - a) * (mh * v))) * (m * m / (alpha * alpha + m * m));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Thermal fields

// field amplitude per component: sqrt(2 kB T / (Ms0 dT mu0 gamma grel0 V))
template <typename R>
TAVIK_HD inline R thermal_field_amplitude(R T, R Ms0, R dT, R grel0, R V)
{
    return std::sqrt(R(ode_constants::TWO_KB) * T / (Ms0 * dT * R(ode_constants::MU0_GAMMA) * grel0 * V));
}

// torque amplitude per component: sqrt(Ms0 grel0 2 kB gamma T / (dT mu0 V))
template <typename R>
TAVIK_HD inline R thermal_torque_amplitude(R T, R Ms0, R dT, R grel0, R V)
{
    return std::sqrt(Ms0 * grel0 * R(ode_constants::TWO_KB_GAMMA) * T / (dT * R(ode_constants::MU0) * V));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Steepest descent

// descent vector g = (gamma / 2) (M / Ms) x (M x H)
template <typename R>
TAVIK_HD inline VAL3<R> sd_descent(const VAL3<R>& M, const VAL3<R>& H, R Ms)
{
    return ((M / Ms) ^ (M ^ H)) * R(ode_constants::GAMMA / 2);
}

// |v|, with v scaled by the power of two of its largest component before it is squared: the
// square of a component of a descent vector leaves the float range on fine meshes (|g| beyond
// about 1.8e19). Scaling by a power of two is exact, so that the result is bit for bit that of
// the unscaled form wherever that does not overflow.
template <typename R>
TAVIK_HD inline R scaled_norm(const VAL3<R>& v)
{
    const R ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    const R big = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
    // 2^-128 in float, 2^-1024 in double: below it the scale (the inverse power of two) would
    // overflow to infinity, and the unscaled squares are 0
    const R smallest = (sizeof(R) == sizeof(float) ? R(FLT_MIN) : R(DBL_MIN)) * R(0.25);
    // 0 or below that, or a component that is infinite or not a number: nothing to scale
    if (!(big >= smallest) || !(big - big == R(0))) return std::sqrt(length2(v));
    int e = 0;
    std::frexp(big, &e);
    const VAL3<R> u = v * std::ldexp(R(1), -e);
    return std::ldexp(std::sqrt(length2(u)), e);
}

// The rate at which a step turns the cell whose descent vector is g: a step of length dT turns it
// by dT |grel| |g| / Ms (to first order; for |M| = Ms, (tau / 2) |m x H|)
template <typename R>
TAVIK_HD inline R sd_turn_rate(const VAL3<R>& g, R Ms, R grel)
{
    return std::fabs(grel) * scaled_norm(g) / std::fabs(Ms);
}

// Cayley step of length tau = dT gamma grel along -m x (m x H), m = M / Ms:
//   M_new = Ms [(1 - B) m - (tau / 2) m x (m x H)] / (1 + B),  B = |m x H|^2 tau^2 / 16,
// then rescaled to exactly Ms
template <typename R>
TAVIK_HD inline VAL3<R> sd_step(const VAL3<R>& M, const VAL3<R>& H, R Ms, R tau)
{
    const VAL3<R> m = M / Ms;
    const VAL3<R> mxh = m ^ H;
    const R B = length2(mxh) * tau * tau / R(16);
    const VAL3<R> Mn = (m * (R(1) - B) - (m ^ mxh) * (tau / R(2))) * (Ms / (R(1) + B));
    return renormalised(Mn, Ms);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Two-sublattice LLB: the longitudinal field of sublattice i, coupled to the other one j through
// D = m_hat_i . m_hat_j and the ratio me_j / me_i of the equilibrium magnetisations, with the
// coupling strength kappa_i = tau_ij_i (3 kB / muB) Tc / mu_i.

// M / |M|, or 0 for M = 0
template <typename R>
TAVIK_HD inline VAL3<R> unit_or_zero(const VAL3<R>& M)
{
    const R l = std::sqrt(length2(M));
    return l > R(0) ? M / l : VAL3<R>();
}

// upper branch: X_i = (chi_j / chi_i - (me_j / me_i) D) kappa_i + 1 / chi_i, Hl_i = -X_i M_i / (mu0 Ms0_i)
template <typename R>
TAVIK_HD inline VAL3<R> afm_llb_field_upper(const VAL3<R>& Mi, R chi_i, R chi_j, R me_ratio, R D, R kappa_i, R Ms0_i)
{
    const R X = (chi_j / chi_i - me_ratio * D) * kappa_i + R(1) / chi_i;
    return Mi * (-X / (R(ode_constants::MU0) * Ms0_i));
}

// lower branch, q = 1 - (m / me)^2:
// X_i = ((chi_j / chi_i) q_i - (me_j / me_i) D q_j) kappa_i + q_i / chi_i, Hl_i = X_i M_i / (2 mu0 Ms0_i)
template <typename R>
TAVIK_HD inline VAL3<R> afm_llb_field_lower(const VAL3<R>& Mi, R chi_i, R chi_j, R me_ratio, R D, R q_i, R q_j, R kappa_i,
                                            R Ms0_i)
{
    const R X = ((chi_j / chi_i) * q_i - me_ratio * D * q_j) * kappa_i + q_i / chi_i;
    return Mi * (X / (R(2) * R(ode_constants::MU0) * Ms0_i));
}

}  // namespace cellmath
