#pragma once

// Butcher tableaux of the Runge-Kutta evaluation methods, with their exact rational coefficients,
// and the sub-step nodes of every method.
//
// Sub-step s of a step evaluates stage k_s at the magnetisation the previous sub-step left (the
// field recomputed at time + c[s] dT). A sub-step before the last then writes
//     M = sM1 + dT (a[s][0] k_0 + ... + a[s][s] k_s),
// the last one writes the propagated solution M = sM1 + dT (b[0] k_0 + ...) and, for the methods
// that estimate their error there, measures it against the comparison C = sM1 + dT (e[0] k_0 + ...)
// (error |M - C| / |M|, with M as renormalised) or as the difference dT |e[0] k_0 + ...| / |M|.
// M - C is formed from the differences of the rows, dT ((b[0] - e[0]) k_0 + ...), and the
// renormalisation's move of M, never by subtracting two states of size Ms (which single precision
// holds to about 1e-7 of Ms only).
//
// First-same-as-last methods (RK23, RKDP54) store every stage; the evaluation at the accepted
// point is the next step's k_0 and the previous step's last stage: sub-step 0 measures the
// previous step's error with e[0..stored] (e[stored] weighting the new evaluation), stores k_0,
// and then advances with row 0 once the driver has decided on the previous step.

#include "core/HostDevice.h"
#include "solvers/ODEDefs.h"

enum class RKErrorForm : unsigned char { None, Comparison, Difference };

struct RKTableau {
    int method;
    int substeps;
    // stage arrays sEval0 .. sEval(stored - 1)
    int stored;
    bool fsal;
    RKErrorForm error;
    double c[8];
    double a[7][7];
    double b[8];
    double e[8];
};

namespace rk_detail {
constexpr double q(double num, double den) { return num / den; }
}  // namespace rk_detail

namespace rk_tableaux {
using rk_detail::q;

inline constexpr RKTableau RK4 = {
    EVAL_RK4, 4, 3, false, RKErrorForm::None,
    {0, q(1, 2), q(1, 2), 1},
    {{q(1, 2)}, {0, q(1, 2)}, {0, 0, 1}},
    {q(1, 6), q(1, 3), q(1, 3), q(1, 6)},
    {},
};

// Bogacki-Shampine 3(2)
inline constexpr RKTableau RK23 = {
    EVAL_RK23, 3, 3, true, RKErrorForm::Comparison,
    {0, q(1, 2), q(3, 4)},
    {{q(1, 2)}, {0, q(3, 4)}},
    {q(2, 9), q(1, 3), q(4, 9)},
    {q(7, 24), q(1, 4), q(1, 3), q(1, 8)},
};

// Fehlberg 4(5), nodes 0, 2/9, 1/3, 3/4, 1, 5/6; the fourth-order solution is propagated
inline constexpr RKTableau RKF45 = {
    EVAL_RKF45, 6, 5, false, RKErrorForm::Comparison,
    {0, q(2, 9), q(1, 3), q(3, 4), 1, q(5, 6)},
    {{q(2, 9)},
     {q(1, 12), q(1, 4)},
     {q(69, 128), q(-243, 128), q(135, 64)},
     {q(-17, 12), q(27, 4), q(-27, 5), q(16, 15)},
     {q(65, 432), q(-5, 16), q(13, 16), q(4, 27), q(5, 144)}},
    {q(1, 9), 0, q(9, 20), q(16, 45), q(1, 12), 0},
    {q(47, 450), 0, q(12, 25), q(32, 225), q(1, 30), q(6, 25)},
};

// Cash-Karp 4(5); the fourth-order solution is propagated
inline constexpr RKTableau RKCK45 = {
    EVAL_RKCK45, 6, 5, false, RKErrorForm::Comparison,
    {0, q(1, 5), q(3, 10), q(3, 5), 1, q(7, 8)},
    {{q(1, 5)},
     {q(3, 40), q(9, 40)},
     {q(3, 10), q(-9, 10), q(6, 5)},
     {q(-11, 54), q(5, 2), q(-70, 27), q(35, 27)},
     {q(1631, 55296), q(175, 512), q(575, 13824), q(44275, 110592), q(253, 4096)}},
    {q(2825, 27648), 0, q(18575, 48384), q(13525, 55296), q(277, 14336), q(1, 4)},
    {q(37, 378), 0, q(250, 621), q(125, 594), 0, q(512, 1771)},
};

// Dormand-Prince 5(4), first same as last; the fifth-order solution is propagated
inline constexpr RKTableau RKDP54 = {
    EVAL_RKDP54, 6, 6, true, RKErrorForm::Comparison,
    {0, q(1, 5), q(3, 10), q(4, 5), q(8, 9), 1},
    {{q(1, 5)},
     {q(3, 40), q(9, 40)},
     {q(44, 45), q(-56, 15), q(32, 9)},
     {q(19372, 6561), q(-25360, 2187), q(64448, 6561), q(-212, 729)},
     {q(9017, 3168), q(-355, 33), q(46732, 5247), q(49, 176), q(-5103, 18656)}},
    {q(35, 384), 0, q(500, 1113), q(125, 192), q(-2187, 6784), q(11, 84)},
    {q(5179, 57600), 0, q(7571, 16695), q(393, 640), q(-92097, 339200), q(187, 2100), q(1, 40)},
};

// Fehlberg 5(6), eight stages; the fifth-order solution is propagated and the error is
// (5/66) dT |k1 + k6 - k7 - k8|
inline constexpr RKTableau RKF56 = {
    EVAL_RKF56, 8, 7, false, RKErrorForm::Difference,
    {0, q(1, 6), q(4, 15), q(2, 3), q(4, 5), 1, 0, 1},
    {{q(1, 6)},
     {q(4, 75), q(16, 75)},
     {q(5, 6), q(-8, 3), q(5, 2)},
     {q(-8, 5), q(144, 25), -4, q(16, 25)},
     {q(361, 320), q(-18, 5), q(407, 128), q(-11, 80), q(55, 128)},
     {q(-11, 640), 0, q(11, 256), q(-11, 160), q(11, 256), 0},
     {q(93, 640), q(-18, 5), q(803, 256), q(-11, 160), q(99, 256), 0, 1}},
    {q(31, 384), 0, q(1125, 2816), q(9, 32), q(125, 768), q(5, 66), 0, 0},
    {q(5, 66), 0, 0, 0, 0, q(5, 66), q(-5, 66), q(-5, 66)},
};

}  // namespace rk_tableaux

// The tableau of a Runge-Kutta method, null for the other methods.
inline constexpr const RKTableau* rk_tableau(int method)
{
    switch (method) {
    case EVAL_RK4: return &rk_tableaux::RK4;
    case EVAL_RK23: return &rk_tableaux::RK23;
    case EVAL_RKF45: return &rk_tableaux::RKF45;
    case EVAL_RKCK45: return &rk_tableaux::RKCK45;
    case EVAL_RKDP54: return &rk_tableaux::RKDP54;
    case EVAL_RKF56: return &rk_tableaux::RKF56;
    default: return nullptr;
    }
}

// The node c of a sub-step: the field of sub-step s is evaluated at time + c dT. Euler, SDesc and
// ids outside the methods evaluate at time.
inline constexpr double substep_node(int method, int substep)
{
    if (const RKTableau* t = rk_tableau(method)) return (substep >= 0 && substep < t->substeps) ? t->c[substep] : 0.0;
    switch (method) {
    case EVAL_TEULER:
    case EVAL_AHEUN:
    case EVAL_ABM: return substep == 1 ? 1.0 : 0.0;
    default: return 0.0;
    }
}
