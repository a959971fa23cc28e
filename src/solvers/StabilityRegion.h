#pragma once

// Linear stability of the evaluation methods, the step cap that keeps a stiff mode inside it, and
// the stiffest exchange mode that a fixed step must resolve.
//
// On the test equation y' = lambda y a step of length dT multiplies y by the method's
// amplification factor at z = lambda dT: the stability function R(z) of the propagated solution
// for the Runge-Kutta tableaux (for the first-same-as-last and local-extrapolation pairs that is
// the higher-order solution they advance with), R(z) = 1 + z for Euler, R(z) = 1 + z + z^2/2 for
// TEuler and AHeun (an Euler predictor and a trapezoidal corrector), and for ABM the
// larger root modulus of the two-step recurrence of its Adams-Bashforth predictor and trapezoidal
// corrector. The stability region is where that factor is at most 1.
//
// Directions in the left half-plane are measured by phi, the angle from the positive imaginary
// axis towards the negative real axis: z = r (-sin phi + i cos phi), phi in [0, pi/2]. Lightly
// damped precession lies near phi = 0 (phi = atan(alpha) for an exchange mode of the
// Landau-Lifshitz-Gilbert equation), pure damping at phi = pi/2. The regions are symmetric about
// the real axis, so these angles cover the left half-plane.

#include <complex>

namespace stability {

// The amplification factor of a step of the method at z (a method without one gives 0).
double amplification(int method, std::complex<double> z);

// The boundary radius of the method's stability region on the ray of angle phi: the smallest r
// with amplification(r e) > 1 beyond the origin (0 when the ray leaves the region at once, 0
// for a method without a region). Read from a table made once per method from its tableau at
// STABILITY_ANGLES angles, interpolated linearly in between; phi outside [0, pi/2] is clamped.
double boundary_radius(int method, double phi);

// the boundary radius on the ray, found from the amplification factor itself (what the table holds)
double boundary_radius_exact(int method, double phi);

inline constexpr int STABILITY_ANGLES = 721;
// the largest boundary radius looked for (every method here leaves its region well before)
inline constexpr double STABILITY_RADIUS_LIMIT = 8.0;

// the fraction of the boundary that a capped step uses
inline constexpr double STABILITY_SAFETY = 0.9;

// Sums over the cells of a mesh, each cell weighted by 1/|M|^2, of a pair of evaluations of the
// right-hand side at two points of the step that approximate the solution at the same node:
// |dY|^2, |dk|^2 and dY.dk, with dY the difference of the points and dk that of the rates.
// Sums over the mesh rather than the largest ratio of a cell: exchange couples neighbours, so a
// cell whose own difference is small while its neighbours' are not has a ratio without bound;
// the ratio of the mesh's norms is bounded by the norm of the Jacobian.
struct StiffnessSums {
    double yy = 0.0, kk = 0.0, yk = 0.0;
};

// The dominant eigenvalue that the sums estimate: its modulus rho = |dk| / |dY| and the cosine
// of its direction, dY.dk / (|dY| |dk|) (a mode that rotates the transverse plane is
// dk = lambda dY there, so dY.dk / |dY|^2 is its real part). False when the sums give no usable
// estimate: no cell, no difference, or not finite.
bool dominant_eigenvalue(const StiffnessSums& sums, double& rho, double& cosine);

// The largest step for which an eigenvalue of modulus rho and direction cosine stays inside the
// method's region: STABILITY_SAFETY x boundary_radius(phi) / rho, phi = asin(-cosine) (a positive
// real part, an undamped or growing mode, is taken on the imaginary axis). 0 when rho is not a
// positive finite number.
double stiffness_step_cap(int method, double rho, double cosine);

// Whether the method steps with the time step it is given, with no error control that would
// shorten a step beyond its stability limit (Euler, TEuler, RK4).
bool is_fixed_step(int method);

// The rate (rad/s) of the stiffest exchange mode of a micromagnetic mesh: gamma grel 2A/(mu0 Ms)
// times the largest eigenvalue of the discrete Laplacian, bounded by the sum of 4/h^2 over the
// axes along which the mesh has more than one cell (one cell holds no gradient). 0 without one.
double exchange_mode_rate(double grel, double A, double Ms, const double (&h)[3], const int (&n)[3]);

// The same for a simple cubic atomistic mesh: gamma grel J/(mu0 muB mu_s) times 4 per axis with
// more than one cell (mu_s in Bohr magnetons, J in joules).
double atomistic_exchange_mode_rate(double grel, double J, double mu_s, const int (&n)[3]);

// The largest step (STABILITY_SAFETY inside the boundary) for a transverse mode of rate omega
// under the Landau-Lifshitz-Gilbert equation with damping alpha: its eigenvalue is
// omega (-alpha + i) / (1 + alpha^2). With damping_only (damping fixed at 1, no precession, the
// rate halved) it is -omega / 2. 0 when the method is unstable at every step for it (Euler on an
// undamped mode) or omega is not a positive finite number.
double precession_step_cap(int method, double omega, double alpha, bool damping_only = false);

}  // namespace stability
