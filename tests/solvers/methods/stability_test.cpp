// Stability regions of the adaptive methods and the stiffness-aware step control: the boundary
// radii against the stability polynomials and published values, and steps on the linear test
// equation w' = lambda w with a stiff lambda.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "methods_test_support.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/ODECommon.h"
#include "solvers/RKTableau.h"
#include "solvers/StabilityRegion.h"
#include "solvers/solver_test_mesh.h"

namespace {

using C = std::complex<double>;

const int adaptive_methods[] = {EVAL_RK23, EVAL_RKF45, EVAL_RKCK45, EVAL_RKDP54, EVAL_RKF56, EVAL_AHEUN, EVAL_ABM};

// The coefficients of the stability polynomial of a tableau, R(z) = sum g_k z^k with g_0 = 1 and
// g_k = b^T A^(k-1) 1 (A the strictly lower stage matrix): matrix powers, not the stage recursion.
std::vector<double> polynomial(const RKTableau& t)
{
    const int n = t.substeps;
    std::vector<std::vector<double>> A(n, std::vector<double>(n, 0.0));
    for (int i = 1; i < n; i++)
        for (int j = 0; j < i; j++) A[i][j] = t.a[i - 1][j];
    std::vector<double> v(n, 1.0), g{1.0};
    for (int k = 1; k <= n; k++) {
        double sum = 0.0;
        for (int i = 0; i < n; i++) sum += t.b[i] * v[i];
        g.push_back(sum);
        std::vector<double> w(n, 0.0);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) w[i] += A[i][j] * v[j];
        v = w;
    }
    return g;
}

// the amplification factor written independently of the code under test
double factor(int method, C z)
{
    if (method == EVAL_AHEUN) return std::abs(1.0 + z + z * z / 2.0);
    if (method == EVAL_ABM) {
        // the two-step recurrence of AB2 predictor and trapezoidal corrector: companion matrix
        // [[1 + z + 3 z^2/4, -z^2/4], [1, 0]]; the spectral radius from the two roots
        const C tr = 1.0 + z + 0.75 * z * z, det = z * z / 4.0;
        const C d = std::sqrt(tr * tr - 4.0 * det);
        return std::max(std::abs((tr + d) / 2.0), std::abs((tr - d) / 2.0));
    }
    const std::vector<double> g = polynomial(*rk_tableau(method));
    C sum = 0.0, power = 1.0;
    for (double c : g) {
        sum += c * power;
        power *= z;
    }
    return std::abs(sum);
}

C on_ray(double r, double phi) { return std::polar(r, M_PI / 2 + phi); }

TEST(Stability, BoundaryRadiiMatchTheStabilityPolynomials)
{
    for (int method : adaptive_methods) {
        for (double phi : {0.0, std::atan(0.02), 0.1, 0.5, 1.0, 1.4, M_PI / 2}) {
            const double r = stability::boundary_radius(method, phi);
            SCOPED_TRACE(testing::Message() << "method " << method << " phi " << phi << " r " << r);
            // inside up to the boundary, outside just past it
            for (double s = 0.02; s < 0.995; s += 0.02) EXPECT_LE(factor(method, on_ray(s * r, phi)), 1.0 + 1e-9);
            EXPECT_GT(factor(method, on_ray(r * 1.01 + 1e-3, phi)), 1.0);
            // the table interpolates the exact radius closely
            EXPECT_NEAR(r, stability::boundary_radius_exact(method, phi), 1e-3 * r + 1e-3);
        }
    }
}

TEST(Stability, PublishedBoundaries)
{
    // Heun (RK2) on the negative real axis: 2; Bogacki-Shampine 3 (its propagated third-order
    // solution is the Taylor polynomial of degree 3): sqrt(3) on the imaginary axis and 2.5127 on
    // the real axis; Dormand-Prince 5: 3.3066 on the real axis; AB2 with a trapezoidal corrector
    // (PECE) on the real axis: 2. RK4 (not adaptive, but a tableau): 2 sqrt(2) and 2.7853.
    EXPECT_NEAR(stability::boundary_radius(EVAL_AHEUN, M_PI / 2), 2.0, 1e-6);
    EXPECT_NEAR(stability::boundary_radius(EVAL_RK23, 0.0), std::sqrt(3.0), 1e-6);
    EXPECT_NEAR(stability::boundary_radius(EVAL_RK23, M_PI / 2), 2.5127, 1e-4);
    EXPECT_NEAR(stability::boundary_radius(EVAL_RKDP54, M_PI / 2), 3.3066, 1e-4);
    EXPECT_NEAR(stability::boundary_radius(EVAL_ABM, M_PI / 2), 2.0, 1e-6);
    EXPECT_NEAR(stability::boundary_radius(EVAL_RK4, 0.0), 2.0 * std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(stability::boundary_radius(EVAL_RK4, M_PI / 2), 2.7853, 1e-4);
    // the weakly damped ray of an exchange mode of permalloy (alpha = 0.02): RKF45 leaves its
    // region near |z| = 1.64
    EXPECT_NEAR(stability::boundary_radius(EVAL_RKF45, std::atan(0.02)), 1.64, 0.02);
    // methods without a region
    EXPECT_EQ(stability::boundary_radius(EVAL_SD, 0.3), 0.0);
    EXPECT_EQ(stability::boundary_radius(-1, 0.3), 0.0);
}

TEST(Stability, EigenvalueEstimateAndStepCap)
{
    using stability::StiffnessSums;
    // dk = lambda dY for lambda = 2e12 (-0.02 + i) / |.|: |dk|^2 = |lambda|^2 |dY|^2, dY.dk = Re(lambda) |dY|^2
    const double mod = 2e12, re = -0.02 / std::hypot(0.02, 1.0) * mod;
    double rho = 0.0, cosine = 0.0;
    ASSERT_TRUE(stability::dominant_eigenvalue(StiffnessSums{3.0, 3.0 * mod * mod, 3.0 * re}, rho, cosine));
    EXPECT_NEAR(rho, mod, 1e-9 * mod);
    EXPECT_NEAR(cosine, re / mod, 1e-12);
    // a decayed mode: sums near the bottom of the number range give the same direction
    ASSERT_TRUE(stability::dominant_eigenvalue(StiffnessSums{1e-180, 1e-180 * mod * mod, 1e-180 * re}, rho, cosine));
    EXPECT_NEAR(cosine, re / mod, 1e-12);
    const double expected = stability::STABILITY_SAFETY * stability::boundary_radius(EVAL_RKF45, std::atan(0.02)) / mod;
    EXPECT_NEAR(stability::stiffness_step_cap(EVAL_RKF45, rho, cosine), expected, 1e-9 * expected);
    // pure damping; a growing mode counts as undamped
    EXPECT_NEAR(stability::stiffness_step_cap(EVAL_RKF45, mod, -1.0),
                stability::STABILITY_SAFETY * stability::boundary_radius(EVAL_RKF45, M_PI / 2) / mod, 1e-20);
    EXPECT_NEAR(stability::stiffness_step_cap(EVAL_RKF45, mod, 0.5),
                stability::STABILITY_SAFETY * stability::boundary_radius(EVAL_RKF45, 0.0) / mod, 1e-20);
    // unusable estimates: no cells, no difference, not finite
    for (const StiffnessSums& s : {StiffnessSums{}, StiffnessSums{1.0, 0.0, 0.0}, StiffnessSums{0.0, 1.0, 0.0},
                                   StiffnessSums{1.0, INFINITY, 0.0}, StiffnessSums{NAN, 1.0, 0.0}})
        EXPECT_FALSE(stability::dominant_eigenvalue(s, rho, cosine));
    EXPECT_EQ(stability::stiffness_step_cap(EVAL_RKF45, 0.0, -0.5), 0.0);
    EXPECT_EQ(stability::stiffness_step_cap(EVAL_SD, mod, -0.5), 0.0);
}

// rate of w' = lambda w with w = Mx + i My, lambda = a + i b; Mz stays
struct InPlaneLinearRate {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;
    const DBL3* M;
    double a, b;
    void rates(int idx, DBL3 (&f)[1]) const
    {
        f[0] = DBL3(a * M[idx].x - b * M[idx].y, b * M[idx].x + a * M[idx].y, 0.0);
    }
    void lengths(int, double (&Ms)[1]) const { Ms[0] = Ms0; }
};

struct LinearEquation : DifferentialEquationFM {
    InPlaneLinearRate cell;
    LinearEquation(ODECommon& ode, ODEMeshView& mesh, InPlaneLinearRate c) : DifferentialEquationFM(ode, mesh), cell(c) {}
    void RunSubStep(const ODEStep& step) override { run_with(step, cell); }
};

struct LinearRun {
    std::vector<double> steps;
    double amplitude = 0.0;
};

// Steps of w' = lambda w on a cell whose M is w in the xy plane on top of a constant Mz = Ms0
// (the free-length equation: nothing is renormalised), from w = 0.01 Ms0: the mode is a small part
// of M, as a stiff exchange mode is of the magnetisation, so that the step error, relative to
// |M|, falls with its amplitude. The amplitude is returned relative to its start.
LinearRun run_linear(int method, C lambda, bool control, int steps)
{
    ODECommon ode;
    ode.SetODE(ODE_LLB, method);
    ode.stiffness_control = control;
    TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(0.01 * Ms0, 0, Ms0));
    LinearEquation eq(ode, mesh, InPlaneLinearRate{mesh.M_.data(), lambda.real(), lambda.imag()});
    LinearRun run;
    for (int i = 0; i < steps; i++) {
        const double t0 = ode.time;
        if (!advance_time(ode)) break;
        run.steps.push_back(ode.time - t0);
    }
    run.amplitude = std::hypot(mesh.M_[0].x, mesh.M_[0].y) / (0.01 * Ms0);
    return run;
}

// On a stiff lambda (the stiffest exchange mode of 5 nm permalloy cells, damping 0.02, and pure
// damping of the same modulus) the capped steps stay inside the region, |R(lambda dT)| < 1, and
// the solution decays; without the control the error test alone lets the steps reach the border.
// A mild lambda gives the same step sequence with and without the control.
TEST(Stability, CappedStepsStayInsideTheRegionOnTheLinearEquation)
{
    const double modulus = 2.26e12;
    const C weak = C(-0.02, 1.0) / std::abs(C(-0.02, 1.0)) * modulus, damped(-modulus, 0.0);
    for (int method : adaptive_methods) {
        for (C lambda : {weak, damped}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " lambda " << lambda);
            const LinearRun capped = run_linear(method, lambda, true, 3000);
            ASSERT_EQ(capped.steps.size(), 3000u);
            // after the first few steps (the estimate needs one step) every step is inside
            for (size_t i = 10; i < capped.steps.size(); i++) {
                const C z = lambda * capped.steps[i];
                ASSERT_LT(std::abs(z), stability::boundary_radius_exact(method, std::atan2(-z.real(), z.imag())))
                    << "step " << i;
            }
            // (a lightly damped mode decays slowly within AHeun's and ABM's small regions)
            EXPECT_LT(capped.amplitude, method == EVAL_AHEUN || method == EVAL_ABM ? 0.9 : 1e-3);
        }
        // mild: |lambda| dT far inside the region at any step the error test allows
        const C mild = C(-0.02, 1.0) * 1e9;
        const LinearRun plain = run_linear(method, mild, false, 300), controlled = run_linear(method, mild, true, 300);
        EXPECT_EQ(plain.steps, controlled.steps) << "method " << method;
        EXPECT_EQ(plain.amplitude, controlled.amplitude) << "method " << method;
    }
}

// Without the control (stages that stop on time or iterations) the error test alone sets the
// steps: on the same stiff lambda they stand at the border of the region, where the mode neither
// grows nor decays.
TEST(Stability, WithoutTheControlTheStepsReachTheBorder)
{
    const C weak = C(-0.02, 1.0) / std::abs(C(-0.02, 1.0)) * 2.26e12;
    for (int method : {EVAL_RKF45, EVAL_RKCK45, EVAL_RKDP54}) {
        const LinearRun plain = run_linear(method, weak, false, 3000);
        const double border = stability::boundary_radius_exact(method, std::atan(0.02));
        double largest = 0.0;
        for (double dT : plain.steps) largest = std::max(largest, std::abs(weak) * dT);
        EXPECT_GT(largest, 0.97 * border) << "method " << method;
        EXPECT_GT(plain.amplitude, 1e-4) << "method " << method;
    }
}

// A macrospin precessing without damping in a field: with the control on (the estimate sees the
// precession itself, an undamped mode) or off, |M| stays Ms and it turns at the Larmor frequency.
TEST(Stability, LarmorPrecessionWithAndWithoutTheControl)
{
    constexpr double GAMMA = 221276.1569, H = 1e5;
    for (int method : {EVAL_RKF45, EVAL_RKDP54, EVAL_RK23}) {
        for (bool control : {false, true}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " control " << control);
            ODECommon ode;
            ode.SetEvaluationMethod(method);
            ode.stiffness_control = control;
            TestMesh mesh(SZ3(1, 1, 1), DBL3(5e-9), DBL3(Ms0, 0, 0));
            set_param(mesh.params_.alpha, 0.0);
            mesh.Heff_.set(DBL3(0, 0, H));
            DifferentialEquationFM eq(ode, mesh);
            double angle = 0.0, last = 0.0;
            while (ode.time < 1e-9) {
                ASSERT_TRUE(advance_time(ode));
                const double a = std::atan2(mesh.M_[0].y, mesh.M_[0].x);
                double d = a - last;
                if (d < -M_PI) d += 2 * M_PI;
                if (d > M_PI) d -= 2 * M_PI;
                angle += d;
                last = a;
                ASSERT_NEAR(mesh.M_[0].norm(), Ms0, 1e-9 * Ms0);
            }
            EXPECT_NEAR(angle / ode.time, GAMMA * H, 1e-6 * GAMMA * H);
            EXPECT_NEAR(mesh.M_[0].z, 0.0, 1e-6 * Ms0);
        }
    }
}

}  // namespace
