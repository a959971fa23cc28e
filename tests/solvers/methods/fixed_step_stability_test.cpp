// The stable steps of the fixed-step methods for an exchange mode, against the borders of their
// stability polynomials written out by hand, and the exchange rate against the spectrum of the
// discrete Laplacian.

#include <gtest/gtest.h>

#include <cmath>

#include "solvers/ODEDefs.h"
#include "solvers/StabilityRegion.h"

namespace fixed_step_stability_test {

// For lambda = omega (-alpha + i)/(1 + alpha^2) Euler's |1 + lambda dT| <= 1 holds up to
// dT = 2 |Re lambda| / |lambda|^2 = 2 alpha / omega; for pure damping lambda = -omega/2 up to
// 4 / omega. Heun's 1 + z + z^2/2 ends on the negative real axis at z = -2, RK4 on the imaginary
// axis at |z| = 2 sqrt(2).
TEST(FixedStepStability, StepsForAnExchangeModeMatchTheAnalyticBorders)
{
    const double omega = 2.7e12, k = stability::STABILITY_SAFETY;
    struct Case {
        int method;
        double alpha;
        bool damping_only;
        double border;
    };
    const Case cases[] = {
        {EVAL_EULER, 0.02, false, 2 * 0.02 / omega},
        {EVAL_EULER, 0.1, false, 2 * 0.1 / omega},
        {EVAL_EULER, 0.5, false, 2 * 0.5 / omega},
        {EVAL_EULER, 0.0, true, 4 / omega},
        {EVAL_TEULER, 0.0, true, 2 / (omega / 2)},
        {EVAL_RK4, 0.0, false, 2 * std::sqrt(2.0) / omega},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " alpha " << c.alpha);
        EXPECT_NEAR(stability::precession_step_cap(c.method, omega, c.alpha, c.damping_only), k * c.border, 2e-3 * c.border);
    }
    // undamped precession: Euler grows at every step (|1 + i y| > 1), no step is usable
    EXPECT_LT(stability::precession_step_cap(EVAL_EULER, omega, 0.0) * omega, 1e-5);
    EXPECT_TRUE(stability::is_fixed_step(EVAL_EULER) && stability::is_fixed_step(EVAL_TEULER) && stability::is_fixed_step(EVAL_RK4));
    for (int m : {EVAL_ABM, EVAL_RKF45, EVAL_RK23, EVAL_SD, EVAL_AHEUN, EVAL_RKCK45, EVAL_RKDP54, EVAL_RKF56})
        EXPECT_FALSE(stability::is_fixed_step(m)) << m;
}

// The largest eigenvalue of the Neumann Laplacian on n cells of size h is (2/h^2)(1 + cos(pi/n)):
// the rate bounds it along each axis, is close to it for many cells, and an axis of one cell
// (no gradient) adds nothing.
TEST(FixedStepStability, ExchangeRateBoundsTheStiffestLaplacianMode)
{
    const double A = 1.3e-11, Ms = 8e5, h = 5e-9;
    const double scale = ode_constants::GAMMA * 2 * A / (ode_constants::MU0 * Ms);
    auto largest = [&](int n) { return n > 1 ? 2 / (h * h) * (1 + std::cos(M_PI / n)) : 0.0; };
    for (int nz : {1, 2, 64}) {
        const double cells[3] = {h, h, h};
        const int n[3] = {64, 64, nz};
        const double rate = stability::exchange_mode_rate(1.0, A, Ms, cells, n);
        const double exact = scale * (2 * largest(64) + largest(nz));
        SCOPED_TRACE(testing::Message() << "nz " << nz);
        EXPECT_GE(rate, exact);
        EXPECT_LE(rate, (nz == 2 ? 1.34 : 1.01) * exact);
    }
    // the gyromagnetic factor scales it, no moment or exchange gives no mode
    const double cells[3] = {h, h, h};
    const int n[3] = {8, 8, 8};
    EXPECT_DOUBLE_EQ(stability::exchange_mode_rate(2.0, A, Ms, cells, n), 2 * stability::exchange_mode_rate(1.0, A, Ms, cells, n));
    EXPECT_EQ(stability::exchange_mode_rate(1.0, A, 0.0, cells, n), 0.0);
    EXPECT_EQ(stability::exchange_mode_rate(1.0, 0.0, Ms, cells, n), 0.0);
}

} // namespace fixed_step_stability_test
