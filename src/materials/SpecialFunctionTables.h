#pragma once

// Builders of the tabulated special functions of the reduced temperature t = T/Tc: the
// mean-field magnetisation me (single lattice), the longitudinal susceptibility chi, their
// two-sub-lattice forms me1, me2, chi1, chi2, and the damping shapes alpha1, alpha2.
//
// A built table has 2 * resolution + 1 samples, sample i at t = i / resolution (start 0).
// Rebuilding overwrites the samples of the same object, so every equation that holds the table
// sees the new values at once.

#include <memory>
#include <vector>

#include "core/VAL.h"
#include "equations/Funcs_Special.h"

namespace special_functions {

// Bohr magneton over Boltzmann constant, K per tesla per Bohr magneton
inline constexpr double muB_kB = 0.6717138840811653;
// the same times mu0, K per (A/m) per Bohr magneton (field term of make_me)
inline constexpr double mu0_muB_kB = 8.441005614174611e-7;

// Langevin function and its derivative
double langevin(double x);
double langevin_prime(double x);

// Single lattice: m = L(3m/t + a/(t Tc)) by Newton's method, each sample starting from the last.
void make_me(Funcs_Special& table, double a, double Tc);
// Susceptibility from the samples of an me table (may be the table's own samples).
void make_chi(Funcs_Special& table, const std::vector<double>& me, double mu, double Tc);
// Two sub-lattices coupled by tau_ii = (t11, t22) and tau_ij = (t12, t21); field terms f (kelvin).
// Fills the magnetisation of sub-lattice s (1 or 2).
void make_me_coupled(Funcs_Special& table, int s, const DBL2& tau_ii, const DBL2& tau_ij, const DBL2& f, double Tc);
// Susceptibility of sub-lattice s from the me1 and me2 samples; mu = (mu1, mu2) in Bohr magnetons.
void make_chi_coupled(Funcs_Special& table, int s, const std::vector<double>& me1, const std::vector<double>& me2,
                      const DBL2& tau_ii, const DBL2& tau_ij, const DBL2& mu, double Tc);
// alpha1 and alpha2: 1 - t/3 below t = 1, 2t/3 from t = 1.
void make_alpha(Funcs_Special& table);
// The damping shape for lattice couplings p and q: with lambda = ((p.x + p.y) + sqrt((p.x -
// p.y)^2 + 4 q.x q.y)) / 2, 1 - lambda t / (3 (p.x + q.x)) below t = 1 and 2t/3 from t = 1.
// p = (1, 0), q = (0, 0) is the single-lattice shape of make_alpha(table). Where p.x + q.x = 0 a
// sample takes its limit 1 while lambda t is 0; with lambda t not 0 it has none: the couplings are
// refused (false) and the table keeps its samples.
bool make_alpha(Funcs_Special& table, const DBL2& p, const DBL2& q);
// The damping shape of sub-lattice 1 (alpha1) or 2 (alpha2) from the me1 and me2 samples and
// the couplings tau_ii = (t11, t22), tau_ij = (t12, t21): 2t/3 from t = 1; below it, with lambda
// the larger eigenvalue of ((t11, t12), (t21, t22)), 1 - lambda t / (3 (t11 + t12 me2 / me1))
// for alpha1 and 1 - lambda t / (3 (t22 + t21 me1 / me2)) for alpha2. Where the sub-lattice's
// own magnetisation vanishes the sample is 1; where the denominator is 0 the sample takes its
// limit 1 while lambda t is 0, and has none otherwise: then false, the table unchanged.
bool make_alpha1_coupled(Funcs_Special& table, const std::vector<double>& me1, const std::vector<double>& me2,
                         const DBL2& tau_ii, const DBL2& tau_ij);
bool make_alpha2_coupled(Funcs_Special& table, const std::vector<double>& me1, const std::vector<double>& me2,
                         const DBL2& tau_ii, const DBL2& tau_ij);
// Whether both damping shapes have a value at every sample for these couplings whatever the
// magnetisations: false when a sub-lattice has neither an intra- nor an inter-lattice coupling
// (t11 = t12 = 0 or t22 = t21 = 0, a denominator 0 at every sample) while lambda is not 0.
bool coupled_damping_defined(const DBL2& tau_ii, const DBL2& tau_ij);

// Builds the table of a function code 52 (me) to 59 (alpha2) with the default model arguments;
// any other code gives the single sample 0.
void build_special_function(Funcs_Special& table, int code);

// A new table of that code, start and resolution, built.
std::shared_ptr<Funcs_Special> make_special_function(int code, double start = 0.0, int resolution = 10000);

}  // namespace special_functions
