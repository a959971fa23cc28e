// The peak, skyrmion and domain-wall models of LeastSquaresFitter: each model, its analytic
// partial derivatives in parameter order, the guess of its starting values and its set-up.

#include <algorithm>
#include <cmath>

#include "dataproc/LeastSquaresFitter.h"

namespace {

constexpr double PI = 3.141592653589793;
// the skyrmion profile is taken at its centre when |x - x0| lies within this bound (1e-12 in
// single precision)
constexpr double CENTRE_BOUND = static_cast<double>(1e-12f);

}  // namespace

int LeastSquaresFitter::fit_model(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                                  int count, const FitModelSet& modelSet, InitialGuess guess, bool use_guess)
{
    const size_t P = modelSet.size() - 1;
    params.resize(P, 0.0);
    uncertainties.resize(P, 0.0);
    if (use_guess) return FitNonLinear(points, params, uncertainties, modelSet, guess, count);
    return FitNonLinear(points, params, uncertainties, modelSet, count);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Lorentz peak: S, H0, dH, y0; u = x - H0, Q = 4 u^2 + dH^2. At Q = 0 the model and every
// derivative but the offset's give 0.

double LeastSquaresFitter::lorentz(double x, const std::vector<double>& p) const
{
    const double u = x - p[1], Q = 4 * u * u + p[2] * p[2];
    return Q != 0.0 ? p[0] * p[2] / Q + p[3] : 0.0;
}
double LeastSquaresFitter::lorentz_dS(double x, const std::vector<double>& p) const
{
    const double u = x - p[1], Q = 4 * u * u + p[2] * p[2];
    return Q != 0.0 ? p[2] / Q : 0.0;
}
double LeastSquaresFitter::lorentz_dH0(double x, const std::vector<double>& p) const
{
    const double u = x - p[1], Q = 4 * u * u + p[2] * p[2];
    return Q != 0.0 ? 8 * p[0] * p[2] * u / (Q * Q) : 0.0;
}
double LeastSquaresFitter::lorentz_ddH(double x, const std::vector<double>& p) const
{
    const double u = x - p[1], Q = 4 * u * u + p[2] * p[2];
    return Q != 0.0 ? p[0] * (4 * u * u - p[2] * p[2]) / (Q * Q) : 0.0;
}
double LeastSquaresFitter::lorentz_dy0(double, const std::vector<double>&) const { return 1.0; }

namespace {

// the index of the end of the first N points farther in x from point i: where a line centred
// there comes nearest its baseline
int far_end(const std::vector<DBL2>& points, int N, int i)
{
    return std::fabs(points[N - 1].x - points[i].x) > std::fabs(points[0].x - points[i].x) ? N - 1 : 0;
}

// the first of equal maxima for a peak, of equal minima for a dip
int extremum(const std::vector<DBL2>& points, int N, LeastSquaresFitter::LorentzStart line)
{
    int peak = 0;
    for (int i = 1; i < N; i++)
        if (line == LeastSquaresFitter::LorentzStart::dip ? points[i].y < points[peak].y : points[i].y > points[peak].y) peak = i;
    return peak;
}

}  // namespace

bool LeastSquaresFitter::LorentzFirstPointNearBaseline(const std::vector<DBL2>& points, int N, LorentzStart line)
{
    if (N < 1) return true;
    const int peak = extremum(points, N, line), end = far_end(points, N, peak);
    return !(std::fabs(points[0].y - points[end].y) > 0.5 * std::fabs(points[peak].y - points[end].y));
}

LeastSquaresFitter::LorentzStart LeastSquaresFitter::LorentzLineOf(const std::vector<DBL2>& points, int N)
{
    if (N < 1) return LorentzStart::peak;
    int highest = 0, lowest = 0;
    for (int i = 1; i < N; i++) {
        if (points[i].y > points[highest].y) highest = i;
        if (points[i].y < points[lowest].y) lowest = i;
    }
    const double rise = points[highest].y - points[far_end(points, N, highest)].y;
    const double fall = points[far_end(points, N, lowest)].y - points[lowest].y;
    if (!(std::fabs(rise - fall) <= 0.2 * std::max(rise, fall)) || points[N - 1].x == points[0].x)
        return fall > rise ? LorentzStart::dip : LorentzStart::peak;
    // Alike: the extremes lie at the two ends, the points run from one to the other (the flank
    // of a line, or a window that begins at its top). A line's flank bends towards its baseline:
    // below the chord between the ends for a peak, above it for a dip.
    const double x0 = points[0].x, y0 = points[0].y, slope = (points[N - 1].y - y0) / (points[N - 1].x - x0);
    double above = 0.0;
    for (int i = 1; i < N - 1; i++) above += points[i].y - (y0 + slope * (points[i].x - x0));
    return above > 0 ? LorentzStart::dip : LorentzStart::peak;
}

void LeastSquaresFitter::lorentz_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const
{
    const LorentzStart line = lorentzStart == LorentzStart::stand_out ? LorentzLineOf(points, N) : lorentzStart;
    const int peak = extremum(points, N, line);
    double y0 = points[0].y, H0 = points[peak].x, dH = 0.1 * H0;
    if (lorentzMeasuredStart) {
        // the full width at half height: twice the distance to the first point, towards the far
        // end, that lies no more than halfway from the baseline to the extremum
        const int end = far_end(points, N, peak), step = end > peak ? 1 : -1;
        y0 = points[end].y;
        const double half = 0.5 * std::fabs(points[peak].y - y0);
        int i = peak;
        while (i != end && std::fabs(points[i].y - y0) > half) i += step;
        dH = 2 * std::fabs(points[i].x - H0);
    }
    p[0] = (points[peak].y - y0) * dH;
    p[1] = H0;
    p[2] = dH;
    p[3] = y0;
}

int LeastSquaresFitter::FitLorentzPeak(const std::vector<DBL2>& points, std::vector<double>& params,
                                       std::vector<double>& uncertainties, int count, bool guess)
{
    const FitModelSet models = {&LeastSquaresFitter::lorentz, &LeastSquaresFitter::lorentz_dS, &LeastSquaresFitter::lorentz_dH0,
                                &LeastSquaresFitter::lorentz_ddH, &LeastSquaresFitter::lorentz_dy0};
    return fit_model(points, params, uncertainties, count, models, &LeastSquaresFitter::lorentz_guess, guess);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Lorentz peak with an asymmetric part: S, A, H0, dH, y0; V = dH + A u

double LeastSquaresFitter::lorentz2(double x, const std::vector<double>& p) const
{
    const double u = x - p[2], Q = 4 * u * u + p[3] * p[3];
    return Q != 0.0 ? p[0] * (p[3] + p[1] * u) / Q + p[4] : 0.0;
}
double LeastSquaresFitter::lorentz2_dS(double x, const std::vector<double>& p) const
{
    const double u = x - p[2], Q = 4 * u * u + p[3] * p[3];
    return Q != 0.0 ? (p[3] + p[1] * u) / Q : 0.0;
}
double LeastSquaresFitter::lorentz2_dA(double x, const std::vector<double>& p) const
{
    const double u = x - p[2], Q = 4 * u * u + p[3] * p[3];
    return Q != 0.0 ? p[0] * u / Q : 0.0;
}
double LeastSquaresFitter::lorentz2_dH0(double x, const std::vector<double>& p) const
{
    const double u = x - p[2], Q = 4 * u * u + p[3] * p[3], V = p[3] + p[1] * u;
    return Q != 0.0 ? 8 * p[0] * u * V / (Q * Q) - p[0] * p[1] / Q : 0.0;
}
double LeastSquaresFitter::lorentz2_ddH(double x, const std::vector<double>& p) const
{
    const double u = x - p[2], Q = 4 * u * u + p[3] * p[3], V = p[3] + p[1] * u;
    return Q != 0.0 ? p[0] / Q - 2 * p[0] * p[3] * V / (Q * Q) : 0.0;
}

void LeastSquaresFitter::lorentz2_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const
{
    std::vector<double> symmetric(4);
    lorentz_guess(points, symmetric, N);
    p[0] = symmetric[0];
    p[1] = 0.0;
    p[2] = symmetric[1];
    p[3] = symmetric[2];
    p[4] = symmetric[3];
}

int LeastSquaresFitter::FitLorentzPeakAsym(const std::vector<DBL2>& points, std::vector<double>& params,
                                           std::vector<double>& uncertainties, int count, bool guess)
{
    const FitModelSet models = {&LeastSquaresFitter::lorentz2,     &LeastSquaresFitter::lorentz2_dS,  &LeastSquaresFitter::lorentz2_dA,
                                &LeastSquaresFitter::lorentz2_dH0, &LeastSquaresFitter::lorentz2_ddH, &LeastSquaresFitter::lorentz_dy0};
    return fit_model(points, params, uncertainties, count, models, &LeastSquaresFitter::lorentz2_guess, guess);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Skyrmion z profile: R, x0, Ms, w; u = x - x0, a = sinh(R/w), b = sinh(u/w), t = a/b,
// theta = arctan(t). The derivatives are written with t and coth(u/w) = cosh(u/w)/b, the same
// expressions as with a and b, so that they stay finite where sinh(u/w) overflows far from the core.

namespace {

struct SkyrmionTerms {
    double t, sin2, cos2, coth_u, coshR_over_b;
};

SkyrmionTerms skyrmion_terms(double x, const std::vector<double>& p)
{
    const double R = p[0], u = x - p[1], w = p[3];
    const double a = std::sinh(R / w), b = std::sinh(u / w);
    const double t = a / b, theta = std::atan(t);
    return {t, std::sin(2 * theta), std::cos(2 * theta), 1.0 / std::tanh(u / w), std::cosh(R / w) / b};
}

bool at_centre(double x, const std::vector<double>& p) { return std::fabs(x - p[1]) <= CENTRE_BOUND; }

}  // namespace

double LeastSquaresFitter::skyrmion(double x, const std::vector<double>& p) const
{
    if (at_centre(x, p)) return -p[2];
    return p[2] * skyrmion_terms(x, p).cos2;
}
double LeastSquaresFitter::skyrmion_dR(double x, const std::vector<double>& p) const
{
    if (at_centre(x, p)) return 0.0;
    const SkyrmionTerms s = skyrmion_terms(x, p);
    return -2 * p[2] * s.sin2 * s.coshR_over_b / ((1 + s.t * s.t) * p[3]);
}
double LeastSquaresFitter::skyrmion_dx0(double x, const std::vector<double>& p) const
{
    if (at_centre(x, p)) return 0.0;
    const SkyrmionTerms s = skyrmion_terms(x, p);
    return -2 * p[2] * s.sin2 * s.t * s.coth_u / (p[3] * (1 + s.t * s.t));
}
double LeastSquaresFitter::skyrmion_dMs(double x, const std::vector<double>& p) const
{
    if (at_centre(x, p)) return -1.0;
    return skyrmion_terms(x, p).cos2;
}
double LeastSquaresFitter::skyrmion_dw(double x, const std::vector<double>& p) const
{
    if (at_centre(x, p)) return 0.0;
    const SkyrmionTerms s = skyrmion_terms(x, p);
    const double u = x - p[1], R = p[0], w = p[3];
    return -2 * p[2] * s.sin2 * (u * s.t * s.coth_u - R * s.coshR_over_b) / ((1 + s.t * s.t) * w * w);
}

void LeastSquaresFitter::skyrmion_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const
{
    int crossings = 0;
    double x1 = 0.0, x2 = 0.0;
    for (int i = 1; i < N && crossings < 3; i++) {
        if (points[i - 1].y * points[i].y > 0.0) continue;
        crossings++;
        if (crossings == 1) x1 = points[i].x;
        else if (crossings == 2) x2 = points[i].x;
    }
    if (crossings == 2) {
        p[0] = (x2 - x1) / 2;
        p[1] = (x1 + x2) / 2;
    }
    else {
        p[0] = 3e-8;
        p[1] = (points.front().x + points.back().x) / 2;
    }
    p[2] = points[0].y;
    p[3] = 5e-9;
}

int LeastSquaresFitter::FitSkyrmion(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                                    int count, bool guess)
{
    const FitModelSet models = {&LeastSquaresFitter::skyrmion, &LeastSquaresFitter::skyrmion_dR, &LeastSquaresFitter::skyrmion_dx0,
                                &LeastSquaresFitter::skyrmion_dMs, &LeastSquaresFitter::skyrmion_dw};
    return fit_model(points, params, uncertainties, count, models, &LeastSquaresFitter::skyrmion_guess, guess);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Domain wall: A, x0, D; t = tanh(pi (x - x0) / D)

double LeastSquaresFitter::domainwall(double x, const std::vector<double>& p) const
{
    return p[0] * std::tanh(PI * (x - p[1]) / p[2]);
}
double LeastSquaresFitter::domainwall_dA(double x, const std::vector<double>& p) const { return std::tanh(PI * (x - p[1]) / p[2]); }
double LeastSquaresFitter::domainwall_dx0(double x, const std::vector<double>& p) const
{
    const double t = std::tanh(PI * (x - p[1]) / p[2]);
    return (t * t - 1) * p[0] * PI / p[2];
}
double LeastSquaresFitter::domainwall_dD(double x, const std::vector<double>& p) const
{
    const double t = std::tanh(PI * (x - p[1]) / p[2]);
    return (t * t - 1) * (x - p[1]) * p[0] * PI / (p[2] * p[2]);
}

void LeastSquaresFitter::domainwall_guess(const std::vector<DBL2>& points, std::vector<double>& p, int N) const
{
    p[0] = points.back().y;
    for (int j = 1; j < N; j++)
        if (points[j - 1].y * points[j].y <= 0.0) {
            p[1] = points[j].x;
            break;
        }
    p[2] = 0.2 * (points.back().x - points.front().x);
}

int LeastSquaresFitter::FitDomainWall(const std::vector<DBL2>& points, std::vector<double>& params,
                                      std::vector<double>& uncertainties, int count, bool guess)
{
    const FitModelSet models = {&LeastSquaresFitter::domainwall, &LeastSquaresFitter::domainwall_dA,
                                &LeastSquaresFitter::domainwall_dx0, &LeastSquaresFitter::domainwall_dD};
    return fit_model(points, params, uncertainties, count, models, &LeastSquaresFitter::domainwall_guess, guess);
}
