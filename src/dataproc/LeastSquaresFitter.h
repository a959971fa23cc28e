#pragma once

// LeastSquaresFitter: non-linear least-squares fits of a model function to a list of (x, y)
// points, with a standard error for every fitted parameter.
//
// A fit is given a model set: the model f(x; p) first, then its analytic partial derivatives
// df/dp_j in parameter order. The functions are members of the fitter, so a model can read the
// fitter's working data (the spin-torque models use x as an index into basis lists held here).
// The iteration is GSL's Levenberg-Marquardt trust-region solver (gsl_multifit_nlinear) with
// Marquardt's scaling of the diagonal, each step solved through the normal equations (Cholesky,
// of the damped P x P matrix: many points, few parameters); it stops when the relative change of the parameter list
// falls below the convergence threshold, after the iteration limit, or when no step lowers the
// sum of squares any more. The standard errors are sigma * sqrt(C_jj), with
// sigma = |r| / sqrt(N - P + 1) and C = (J^T J)^-1 at the final parameters.
//
// A fit that cannot give a result says why in last_outcome(): fewer points than parameters
// (parameters and errors untouched), or parameters that the points do not determine (a
// rank-deficient Jacobian at the final parameters): the errors are then left untouched.
//
// The fitter prints nothing and returns no ErrorRecord: its callers report. The per-point
// evaluations run as OpenMP loops, so model and guess functions only read the fitter.

#include <vector>

#include "core/VAL.h"

class LeastSquaresFitter;

// one function of a model set: the model or one of its partial derivatives at x
using FitFunction = double (LeastSquaresFitter::*)(double x, const std::vector<double>& params) const;
// the model first, then df/dp_j for j = 0 .. P - 1
using FitModelSet = std::vector<FitFunction>;
// writes starting values into params (already sized to P) from the first N points
using InitialGuess = void (LeastSquaresFitter::*)(const std::vector<DBL2>& points, std::vector<double>& params, int N) const;

enum class FitOutcome {
    // the fit ran and its parameters and errors were written
    converged,
    // fewer points than parameters: nothing ran, nothing written
    too_few_points,
    // the parameters are not determined by the points: the Jacobian at the final parameters does
    // not have full rank (a parameter without influence, or parameters that act as one), or the
    // model is not finite there; errors not written
    undetermined,
    // the work storage could not be had: nothing written
    no_memory,
};

// The ErrorRecord code of a fit's outcome: 0 on success, 12 for too few points, 13 when the
// points do not determine the parameters, 5 without memory.
int fit_error_code(FitOutcome outcome);

class LeastSquaresFitter {
public:
    // the upper bound on the iterations of a fit, and the relative change of the parameter list
    // below which it stops
    int maxIterations = 1000;
    double convergenceThreshold = 1e-8;

    LeastSquaresFitter() = default;
    LeastSquaresFitter(int maxIterations_, double convergenceThreshold_)
        : maxIterations(maxIterations_), convergenceThreshold(convergenceThreshold_)
    {
    }

    // ------------------------------------------------ the fit

    // Fits from the parameters passed in (sized to P by the caller) over the first N points
    // (N = count when it lies in 1 .. points.size(), all points otherwise). Returns the number of
    // iterations whose relative change was not below the threshold; 0 when the fit does not run.
    int FitNonLinear(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                     FitModelSet modelSet, int count = -1);
    // The same after the guess has written the starting values; the guess is not called when the
    // fit cannot run (fewer points than parameters).
    int FitNonLinear(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                     FitModelSet modelSet, InitialGuess guess, int count = -1);

    // how the last FitNonLinear ended
    FitOutcome last_outcome() const { return outcome; }
    bool last_fit_succeeded() const { return outcome == FitOutcome::converged; }
    // the sum of squares at the final parameters of the last FitNonLinear that ran
    double last_sum_of_squares() const { return sumOfSquares; }

    // the sum over the first N points of (y - f(x; p))^2 (not its root)
    double SumOfSquares(const std::vector<DBL2>& points, const std::vector<double>& params, FitFunction model, int count = -1) const;
    // the coefficient of determination of measured against modelled over the first count
    // elements; 0 when the measured values do not vary
    static double Rsq(const std::vector<double>& measured, const std::vector<double>& modelled, int count);

    // ------------------------------------------------ peak, skyrmion and domain-wall models
    // Each set-up sizes params and uncertainties to P (new elements 0, existing kept) and fits,
    // after the model's guess when guess is set. Returns the iteration count of the fit.

    // The extremum the Lorentz guesses start from: a peak at the largest y, a dip at the
    // smallest, or (stand_out) the one of the two that LorentzLineOf finds. With
    // lorentzMeasuredStart the guess takes the baseline from the end of the list farthest from
    // the extremum and the width from where the points cross halfway between the two, instead
    // of the first point's y and a tenth of the centre's x: a start that holds where the list
    // begins on the line or the line lies at x = 0.
    enum class LorentzStart { stand_out, peak, dip };
    LorentzStart lorentzStart = LorentzStart::stand_out;
    bool lorentzMeasuredStart = false;
    // The line the first N points show. The largest y rises above the end of the list farthest
    // from it in x, the smallest lies below the end farthest from it: the larger of the two is
    // the line (a peak where they are equal), so that neither a window that starts high on a
    // peak nor one that starts deep in a dip is taken for the other.
    static LorentzStart LorentzLineOf(const std::vector<DBL2>& points, int N);
    // Whether the first point lies no more than halfway from the end farthest from the line's
    // extremum to the extremum: where it lies higher on the line, the guess that takes it for the
    // baseline starts with almost no strength.
    static bool LorentzFirstPointNearBaseline(const std::vector<DBL2>& points, int N, LorentzStart line);

    // S, H0, dH, y0: S dH / (4 (x - H0)^2 + dH^2) + y0
    int FitLorentzPeak(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                       int count = -1, bool guess = true);
    // S, A, H0, dH, y0: S (dH + A (x - H0)) / (4 (x - H0)^2 + dH^2) + y0
    int FitLorentzPeakAsym(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                           int count = -1, bool guess = true);
    // R, x0, Ms, w: Ms cos(2 arctan(sinh(R / w) / sinh((x - x0) / w)))
    int FitSkyrmion(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                    int count = -1, bool guess = true);
    // A, x0, D: A tanh(pi (x - x0) / D)
    int FitDomainWall(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                      int count = -1, bool guess = true);

    // ------------------------------------------------ spin-torque models
    // The points are projections (c, v . T) of a torque on one vector per cell, c the entry
    // index; the basis lists hold squared lengths and dot products of the same vectors per entry.
    // Each set-up fits in stages, one projection at a time, and writes its results (value list,
    // error list) only when every stage succeeded; rsq, when given, receives the coefficient of
    // determination of the summed projections against the summed stage models. Returns the
    // iteration count of the last stage, 0 when a stage fails (last_outcome() tells why) or the
    // point lists differ in length (too_few_points).

    // P, beta of T = kappa a (u - beta w), P = a (1 + beta^2): points u.T, w.T; basis |u|^2, |w|^2
    int FitSTT(const std::vector<DBL2>& uT, const std::vector<DBL2>& wT, const std::vector<double>& u2, const std::vector<double>& w2,
               std::vector<double>& params, std::vector<double>& errors, double* rsq = nullptr);
    // SHAeff, flST of T = kappa s (r + f q): points r.T, q.T; basis |r|^2, |q|^2
    int FitSOT(const std::vector<DBL2>& rT, const std::vector<DBL2>& qT, const std::vector<double>& r2, const std::vector<double>& q2,
               std::vector<double>& params, std::vector<double>& errors, double* rsq = nullptr);

    // the basis lists of the joint fit, one entry per cell
    struct SOTSTTBasis {
        std::vector<double> u2, ru, qu, w2, rw, qw, r2, q2;
    };
    // P, beta, SHAeff, flST of the sum of both torques: points u.T, w.T, r.T, q.T
    int FitSOTSTT(const std::vector<DBL2>& uT, const std::vector<DBL2>& wT, const std::vector<DBL2>& rT, const std::vector<DBL2>& qT,
                  const SOTSTTBasis& basis, std::vector<double>& params, std::vector<double>& errors, double* rsq = nullptr);

    // the Bohr magneton over the elementary charge (SI), the scale of every spin-torque model
    static constexpr double kappa = 5.788381608e-5;

private:
    FitOutcome outcome = FitOutcome::converged;
    double sumOfSquares = 0.0;

    // the number of points used: count when it lies in 1 .. size, else size
    static int points_used(const std::vector<DBL2>& points, int count);
    // one model's fit: params sized, then FitNonLinear with or without its guess
    int fit_model(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties, int count,
                  const FitModelSet& modelSet, InitialGuess guess, bool use_guess);

    // ---- peak, skyrmion and domain-wall models, their derivatives and guesses
    double lorentz(double x, const std::vector<double>& p) const;
    double lorentz_dS(double x, const std::vector<double>& p) const;
    double lorentz_dH0(double x, const std::vector<double>& p) const;
    double lorentz_ddH(double x, const std::vector<double>& p) const;
    double lorentz_dy0(double x, const std::vector<double>& p) const;
    void lorentz_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const;

    double lorentz2(double x, const std::vector<double>& p) const;
    double lorentz2_dS(double x, const std::vector<double>& p) const;
    double lorentz2_dA(double x, const std::vector<double>& p) const;
    double lorentz2_dH0(double x, const std::vector<double>& p) const;
    double lorentz2_ddH(double x, const std::vector<double>& p) const;
    void lorentz2_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const;

    double skyrmion(double x, const std::vector<double>& p) const;
    double skyrmion_dR(double x, const std::vector<double>& p) const;
    double skyrmion_dx0(double x, const std::vector<double>& p) const;
    double skyrmion_dMs(double x, const std::vector<double>& p) const;
    double skyrmion_dw(double x, const std::vector<double>& p) const;
    void skyrmion_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const;

    double domainwall(double x, const std::vector<double>& p) const;
    double domainwall_dA(double x, const std::vector<double>& p) const;
    double domainwall_dx0(double x, const std::vector<double>& p) const;
    double domainwall_dD(double x, const std::vector<double>& p) const;
    void domainwall_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const;

    // ---- spin-torque working data: the values found by earlier stages, a fixed coefficient of the
    // running stage, and the three basis lists its models read (entry index = the point's x)
    double st_a = 0.0, st_beta = 0.0, st_c = 1.0;
    const std::vector<double>* st_b0 = nullptr;
    const std::vector<double>* st_b1 = nullptr;
    const std::vector<double>* st_b2 = nullptr;
    // the start values of the running stage's parameters
    std::vector<double> st_start;

    // the basis value of entry x of a list
    static double at(const std::vector<double>* list, double x) { return (*list)[static_cast<size_t>(x)]; }

    // one parameter p0 against one basis list: k c p0 B0 (the two stages of the STT and SOT fits)
    double single(double x, const std::vector<double>& p) const;
    double single_d0(double x, const std::vector<double>& p) const;
    // joint fit, stages 1 and 2: k (c p0 B0 + p1 (B1 + p2 B2)); p0 = a with c = 1, or beta with c = -a
    double joint12(double x, const std::vector<double>& p) const;
    double joint12_d0(double x, const std::vector<double>& p) const;
    double joint12_d1(double x, const std::vector<double>& p) const;
    double joint12_d2(double x, const std::vector<double>& p) const;
    // joint fit, stages 3 and 4: k (a (B1 - beta B2) + c p0 B0); p0 = s with c = 1, or f with c = s
    double joint34(double x, const std::vector<double>& p) const;
    double joint34_d0(double x, const std::vector<double>& p) const;
    // the start values of the running stage
    void start_values(const std::vector<DBL2>& points, std::vector<double>& p, int N) const;

    // one stage: models fitted from start over points, reading the basis lists b0 .. b2, with the
    // fixed coefficient c; its values and errors; false when the fit failed
    bool stage(const std::vector<DBL2>& points, const FitModelSet& models, std::vector<double> start, double c,
               const std::vector<double>* b0, const std::vector<double>* b1, const std::vector<double>* b2, std::vector<double>& value,
               std::vector<double>& error, int& iterations);
};

// the Euclidean norm of a list
double vector_norm(const std::vector<double>& v);
// the Euclidean norm of a - b; 0 when the lengths differ
double vector_distance(const std::vector<double>& a, const std::vector<double>& b);
