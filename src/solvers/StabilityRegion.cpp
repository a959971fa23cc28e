#include "solvers/StabilityRegion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "solvers/ODEDefs.h"
#include "solvers/RKTableau.h"

namespace stability {

namespace {

using C = std::complex<double>;

// R(z) of a tableau: the stage values Y_s of y' = lambda y from y = 1, then the propagated solution
C tableau_function(const RKTableau& t, C z)
{
    C Y[8];
    Y[0] = 1.0;
    for (int s = 0; s + 1 < t.substeps; s++) {
        C sum = 0.0;
        for (int j = 0; j <= s; j++) sum += t.a[s][j] * Y[j];
        Y[s + 1] = 1.0 + z * sum;
    }
    C sum = 0.0;
    for (int j = 0; j < t.substeps; j++) sum += t.b[j] * Y[j];
    return 1.0 + z * sum;
}

// the margin above 1 that counts as growth: rounding near the origin, where |R| is 1 to many
// digits on the imaginary axis, must not end the region
constexpr double GROWTH = 1e-12;

// the scan step of the boundary search; a narrower tongue of instability inside is not resolved
constexpr double SCAN_STEP = 0.004;

bool grows(int method, double r, double phi) { return amplification(method, std::polar(r, M_PI / 2 + phi)) > 1.0 + GROWTH; }

struct Table {
    bool has_region = false;
    std::array<double, STABILITY_ANGLES> radius{};
};

Table make_table(int method)
{
    Table table;
    table.has_region = amplification(method, C(-1e-3, 0.0)) > 0.0;
    if (!table.has_region) return table;
    for (int i = 0; i < STABILITY_ANGLES; i++) table.radius[i] = boundary_radius_exact(method, (M_PI / 2) * i / (STABILITY_ANGLES - 1));
    return table;
}

const Table& table_of(int method)
{
    // made once, on first use (thread-safe static initialisation)
    static const std::vector<Table> tables = [] {
        std::vector<Table> t(EVAL_COUNT);
        for (int m = 0; m < EVAL_COUNT; m++) t[m] = make_table(m);
        return t;
    }();
    static const Table none;
    return is_valid_eval_method(method) ? tables[method] : none;
}

}  // namespace

double amplification(int method, std::complex<double> z)
{
    switch (method) {
    case EVAL_EULER: return std::abs(1.0 + z);
    // the trapezoidal Euler step is Heun's: an Euler predictor and a trapezoidal corrector
    case EVAL_TEULER:
    case EVAL_AHEUN: return std::abs(1.0 + z + z * z / 2.0);
    case EVAL_ABM: {
        // y_{n+1} = y_n + z/2 (y_n + y_p), y_p = y_n + z (3/2 y_n - 1/2 y_{n-1}):
        // zeta^2 - (1 + z + 3 z^2 / 4) zeta + z^2 / 4 = 0
        const C B = 1.0 + z + 0.75 * z * z;
        const C root = std::sqrt(B * B - z * z);
        return std::max(std::abs((B + root) / 2.0), std::abs((B - root) / 2.0));
    }
    default:
        if (const RKTableau* t = rk_tableau(method)) return std::abs(tableau_function(*t, z));
        return 0.0;
    }
}

double boundary_radius_exact(int method, double phi)
{
    phi = std::clamp(phi, 0.0, M_PI / 2);
    double inside = 0.0, outside = -1.0;
    for (double r = SCAN_STEP; r <= STABILITY_RADIUS_LIMIT; r += SCAN_STEP) {
        if (grows(method, r, phi)) {
            outside = r;
            break;
        }
        inside = r;
    }
    if (outside < 0.0) return STABILITY_RADIUS_LIMIT;
    for (int k = 0; k < 60; k++) {
        const double mid = 0.5 * (inside + outside);
        if (grows(method, mid, phi)) outside = mid;
        else inside = mid;
    }
    return inside;
}

double boundary_radius(int method, double phi)
{
    const Table& table = table_of(method);
    if (!table.has_region) return 0.0;
    if (!(phi > 0.0)) return table.radius[0];
    const double x = std::min(phi, M_PI / 2) / (M_PI / 2) * (STABILITY_ANGLES - 1);
    const int i = std::min(static_cast<int>(x), STABILITY_ANGLES - 2);
    const double f = x - i;
    return table.radius[i] * (1.0 - f) + table.radius[i + 1] * f;
}

bool dominant_eigenvalue(const StiffnessSums& sums, double& rho, double& cosine)
{
    if (!(sums.yy > 0.0 && sums.kk > 0.0) || !std::isfinite(sums.yy) || !std::isfinite(sums.kk) || !std::isfinite(sums.yk))
        return false;
    // (square roots first: the product of two tiny sums can underflow)
    const double y = std::sqrt(sums.yy), k = std::sqrt(sums.kk);
    rho = k / y;
    cosine = std::clamp(sums.yk / y / k, -1.0, 1.0);
    return std::isfinite(rho) && rho > 0.0;
}

double stiffness_step_cap(int method, double rho, double cosine)
{
    if (!(rho > 0.0) || !std::isfinite(rho)) return 0.0;
    const double phi = cosine < 0.0 ? std::asin(std::min(-cosine, 1.0)) : 0.0;
    const double cap = STABILITY_SAFETY * boundary_radius(method, phi) / rho;
    return (cap > 0.0 && std::isfinite(cap)) ? cap : 0.0;
}

bool is_fixed_step(int method) { return method == EVAL_EULER || method == EVAL_TEULER || method == EVAL_RK4; }

double exchange_mode_rate(double grel, double A, double Ms, const double (&h)[3], const int (&n)[3])
{
    if (!(Ms > 0.0) || !(A > 0.0)) return 0.0;
    double laplacian = 0.0;
    for (int i = 0; i < 3; i++)
        if (n[i] > 1 && h[i] > 0.0) laplacian += 4.0 / (h[i] * h[i]);
    const double rate = std::abs(grel) * ode_constants::GAMMA * 2.0 * A / (ode_constants::MU0 * Ms) * laplacian;
    return std::isfinite(rate) ? rate : 0.0;
}

double atomistic_exchange_mode_rate(double grel, double J, double mu_s, const int (&n)[3])
{
    if (!(mu_s > 0.0) || !(J > 0.0)) return 0.0;
    int axes = 0;
    for (int i = 0; i < 3; i++) axes += n[i] > 1 ? 1 : 0;
    const double rate = std::abs(grel) * ode_constants::GAMMA * J / (ode_constants::MU0 * ode_constants::MUB * mu_s) * 4.0 * axes;
    return std::isfinite(rate) ? rate : 0.0;
}

double precession_step_cap(int method, double omega, double alpha, bool damping_only)
{
    if (!(omega > 0.0) || !std::isfinite(omega)) return 0.0;
    if (damping_only) return stiffness_step_cap(method, omega / 2.0, -1.0);
    alpha = std::abs(alpha);
    const double norm = std::sqrt(1.0 + alpha * alpha);
    return stiffness_step_cap(method, omega / norm, -alpha / norm);
}

}  // namespace stability
