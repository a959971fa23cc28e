// Curve fits of numbered arrays: noise-free profiles of a resonance peak, a skyrmion and a domain
// wall, in SI units, are fitted from the models' own starting guesses back to the parameters they
// were made with; bad arrays and undetermined fits fail with their codes and write nothing.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dataproc/DPArrays.h"
#include "dataproc/FitOperations.h"

namespace {

constexpr double PI = 3.141592653589793;

using Fit = std::function<ErrorRecord(const DPArrays&, int, int, std::vector<DBL2>&)>;

struct CurveCase {
    std::string name;
    Fit fit;
    std::function<double(double)> curve;
    double x_start, x_end;
    int points;
    std::vector<double> parameters;
};

double lorentz(double x, double S, double A, double H0, double dH, double y0)
{
    const double u = x - H0;
    return S * (dH + A * u) / (4 * u * u + dH * dH) + y0;
}

double skyrmion(double x, double R, double x0, double Ms, double w)
{
    if (std::fabs(x - x0) < 1e-15) return -Ms;
    return Ms * std::cos(2 * std::atan(std::sinh(R / w) / std::sinh((x - x0) / w)));
}

std::vector<CurveCase> curve_cases()
{
    // a ferromagnetic resonance line in A/m: peak 2.5 above 0.3, half width 4 kA/m at 80 kA/m
    const double S = 2.5 * 4e3;
    return {
        {"lorentz", dpfit::fit_lorentz, [=](double x) { return lorentz(x, S, 0.0, 8e4, 4e3, 0.3); }, 5e4, 1.1e5, 301, {S, 8e4, 4e3, 0.3}},
        {"lorentz2", dpfit::fit_lorentz2, [=](double x) { return lorentz(x, S, 0.4, 8e4, 4e3, 0.3); }, 5e4, 1.1e5, 301,
         {S, 0.4, 8e4, 4e3, 0.3}},
        // Mz across a skyrmion of radius 20 nm and wall width 4 nm, Ms = 8e5 A/m
        {"skyrmion", dpfit::fit_skyrmion, [](double x) { return skyrmion(x, 20e-9, 50e-9, 8e5, 4e-9); }, 0.0, 100e-9, 201,
         {20e-9, 50e-9, 8e5, 4e-9}},
        // a Bloch wall profile of width 15 nm at 40 nm
        {"domainwall", dpfit::fit_domainwall, [](double x) { return 8e5 * std::tanh(PI * (x - 40e-9) / 15e-9); }, 0.0, 100e-9, 201,
         {8e5, 40e-9, 15e-9}},
    };
}

int c_fit_code(const Fit& fit, const DPArrays& dp, std::vector<DBL2>& r) { return fit(dp, 0, 1, r).error_code; }

void sample(DPArrays& dp, const std::function<double(double)>& curve, double x0, double x1, int n)
{
    dp[0].clear();
    dp[1].clear();
    for (int i = 0; i < n; i++) {
        const double x = x0 + (x1 - x0) * i / (n - 1);
        dp[0].push_back(x);
        dp[1].push_back(curve(x));
    }
}

TEST(CurveFits, NoiseFreeProfilesGiveBackTheirParametersFromTheGuesses)
{
    for (const CurveCase& c : curve_cases()) {
        SCOPED_TRACE(c.name);
        DPArrays dp(10);
        sample(dp, c.curve, c.x_start, c.x_end, c.points);
        std::vector<DBL2> result;
        const ErrorRecord error = c.fit(dp, 0, 1, result);
        ASSERT_EQ(error.error_code, 0);
        ASSERT_EQ(result.size(), c.parameters.size());
        for (size_t j = 0; j < result.size(); j++) {
            // the asymmetry is of order 1, every other parameter sets its own scale
            const double scale = std::max(std::fabs(c.parameters[j]), 1.0);
            EXPECT_NEAR(result[j].x, c.parameters[j], 1e-7 * scale) << "parameter " << j;
            EXPECT_LT(result[j].y, 1e-7 * scale) << "error of parameter " << j;
            EXPECT_GE(result[j].y, 0.0);
        }
    }
}

TEST(CurveFits, StandardErrorsShowTheScatterOfNoisyData)
{
    // a domain wall with a scatter of 1% of its amplitude: the errors are small but not zero,
    // and the fitted values lie within a few of them of the true ones
    DPArrays dp(2);
    sample(dp, [](double x) { return std::tanh(PI * (x - 40e-9) / 15e-9) + 0.01 * std::sin(1e11 * x * x * 1e7); }, 0.0, 100e-9, 401);
    std::vector<DBL2> r;
    ASSERT_EQ(dpfit::fit_domainwall(dp, 0, 1, r).error_code, 0);
    const double truth[3] = {1.0, 40e-9, 15e-9};
    for (int j = 0; j < 3; j++) {
        EXPECT_GT(r[j].y, 0.0);
        EXPECT_LT(r[j].y, 0.01 * truth[j]);
        EXPECT_NEAR(r[j].x, truth[j], 5 * r[j].y + 1e-3 * truth[j]);
    }
}

TEST(CurveFits, BadArraysAndUndeterminedFitsFailWithoutOutput)
{
    const std::vector<DBL2> untouched = {DBL2(7.0, 7.0)};
    auto expect_code = [&](const Fit& fit, const DPArrays& dp, int x, int y, int code, const std::string& context) {
        std::vector<DBL2> r = untouched;
        const ErrorRecord error = fit(dp, x, y, r);
        EXPECT_EQ(error.error_code, code) << context;
        // the operation's name, then what is wrong
        ASSERT_EQ(error.context_texts.size(), 2u) << context;
        EXPECT_EQ(error.context_texts.front().rfind("DPArrays::fit_", 0), 0u);
        EXPECT_NE(error.context_texts.back().rfind("DPArrays::", 0), 0u) << context;
        EXPECT_EQ(r, untouched) << context;
    };
    DPArrays dp(10000);
    sample(dp, curve_cases()[0].curve, 5e4, 1.1e5, 11);
    dp[2] = std::vector<double>(10, 1.0);
    for (const CurveCase& c : curve_cases()) {
        SCOPED_TRACE(c.name);
        expect_code(c.fit, dp, 0, 0, 12, "equal indexes");
        expect_code(c.fit, dp, -1, 1, 12, "index below 0");
        expect_code(c.fit, dp, 0, 10000, 12, "index past the last array");
        expect_code(c.fit, dp, 0, 2, 12, "lengths 11 and 10");
        expect_code(c.fit, dp, 3, 4, 12, "empty arrays");
    }
    // two points for four parameters
    dp[5] = {1.0, 2.0};
    dp[6] = {0.0, 1.0};
    expect_code(dpfit::fit_lorentz, dp, 5, 6, 12, "fewer points than parameters");

    // a flat line: the wall's position and width have no influence on the points
    dp[7] = std::vector<double>(11, 0.0);
    expect_code(dpfit::fit_domainwall, dp, 0, 7, 13, "no wall");
}

TEST(CurveFits, DegenerateDataEndsWithAnErrorInBoundedTime)
{
    // all x equal: the wall's guessed width is 0 and its model is not finite; scattered data
    // for a skyrmion; a constant for a peak
    struct Case {
        std::string name;
        Fit fit;
        std::function<double(int)> x, y;
    };
    const std::vector<Case> cases = {
        {"wall at one x", dpfit::fit_domainwall, [](int) { return 1e-9; }, [](int i) { return std::sin(i); }},
        {"scattered skyrmion", dpfit::fit_skyrmion, [](int i) { return i * 1e-9; }, [](int i) { return std::sin(7.3 * i * i); }},
        {"flat peak", dpfit::fit_lorentz, [](int i) { return 1.0 + i; }, [](int) { return 2.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DPArrays dp(2);
        for (int i = 0; i < 50; i++) {
            dp[0].push_back(c.x(i));
            dp[1].push_back(c.y(i));
        }
        std::vector<DBL2> r;
        const ErrorRecord error = c.fit(dp, 0, 1, r);
        // a result, when one comes, is finite
        if (!error.error_code) {
            for (const DBL2& v : r) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        }
        else {
            EXPECT_TRUE(error.error_code == 12 || error.error_code == 13) << error.error_code;
            EXPECT_TRUE(r.empty());
        }
    }
}

// Dips as well as peaks: the fit starts from the extremum that stands out from the baseline and
// gives the line back with a positive width, noise-free to rounding and, with a scatter of 1 % of
// the line's height, within a few standard errors; a line its own errors leave undetermined is
// refused rather than answered
TEST(CurveFits, DipsAndPeaksAreFittedAndAnUndeterminedLineIsRefused)
{
    struct Line {
        std::string name;
        Fit fit;
        double S, A, H0, dH, y0;
    };
    const std::vector<Line> lines = {
        {"dip", dpfit::fit_lorentz, -2.0, 0.0, 1.2, 0.3, 0.5},
        {"peak", dpfit::fit_lorentz, 2.0, 0.0, 1.2, 0.3, 0.5},
        {"asymmetric dip", dpfit::fit_lorentz2, -2.0, 0.3, 1.2, 0.3, 0.5},
        {"asymmetric peak", dpfit::fit_lorentz2, 2.0, 0.3, 1.2, 0.3, 0.5},
    };
    for (const Line& l : lines) {
        for (double noise : {0.0, 0.01}) {
            SCOPED_TRACE(l.name + (noise > 0 ? " with noise" : ""));
            DPArrays dp(2);
            // the height of the line is S/dH; a deterministic scatter of the given fraction of it
            const double height = std::fabs(l.S / l.dH);
            sample(dp, [&](double x) { return lorentz(x, l.S, l.A, l.H0, l.dH, l.y0) + noise * height * std::sin(37.1 * x * x); },
                   -1.0, 3.0, 301);
            std::vector<DBL2> r;
            ASSERT_EQ(c_fit_code(l.fit, dp, r), 0);
            std::vector<double> truth = {l.S, l.H0, l.dH, l.y0};
            if (r.size() == 5) truth = {l.S, l.A, l.H0, l.dH, l.y0};
            ASSERT_EQ(r.size(), truth.size());
            for (size_t j = 0; j < r.size(); j++) {
                if (noise == 0.0) EXPECT_NEAR(r[j].x, truth[j], 1e-6 * std::max(std::fabs(truth[j]), 1.0)) << "parameter " << j;
                else EXPECT_NEAR(r[j].x, truth[j], 5 * r[j].y + 1e-3) << "parameter " << j;
            }
        }
    }
    // noise without a line: no width or centre that its errors can name
    DPArrays dp(2);
    sample(dp, [](double x) { return 0.5 + 0.01 * std::sin(37.1 * x * x); }, -1.0, 3.0, 301);
    for (const Fit& fit : {Fit(dpfit::fit_lorentz), Fit(dpfit::fit_lorentz2)}) {
        std::vector<DBL2> r;
        const ErrorRecord error = fit(dp, 0, 1, r);
        EXPECT_EQ(error.error_code, 13);
        EXPECT_TRUE(r.empty());
        // and says so after the operation's name
        ASSERT_EQ(error.context_texts.size(), 2u);
        EXPECT_NE(error.context_texts.back().find("no peak or dip"), std::string::npos) << error.context_texts.back();
    }
}

// A line is fitted from any window that holds its top: one that begins high on a peak or deep in
// a dip (the first point more than halfway up), at the top itself, just past it, or a line at
// x = 0, whose first guess has no width; noise-free to rounding and, with a scatter of 1 % of the
// line's height, within a few standard errors.
TEST(CurveFits, ALineIsFittedFromAWindowThatBeginsOnIt)
{
    struct Window {
        double S, A, H0, dH, y0, x_start, x_end;
    };
    std::vector<Window> windows;
    for (double S : {2.0, -2.0})
        for (double A : {0.0, 0.3})
            for (double x_start : {0.9, 1.0, 1.05, 1.08, 1.1, 1.15, 1.2, 1.3}) windows.push_back({S, A, 1.2, 0.3, 0.5, x_start, 3.0});
    windows.push_back({0.5, 0.0, 0.0, 0.5, 0.0, 0.0, 5.0});
    for (const Window& w : windows) {
        for (const bool asymmetric : {false, true}) {
            // an asymmetric line is the asymmetric fit's alone
            if (w.A != 0.0 && !asymmetric) continue;
            const Fit fit = asymmetric ? Fit(dpfit::fit_lorentz2) : Fit(dpfit::fit_lorentz);
            for (double noise : {0.0, 0.01}) {
                SCOPED_TRACE(std::string(w.S > 0 ? "peak" : "dip") + (w.A != 0.0 ? " with asymmetry" : "") + " at " + std::to_string(w.H0) +
                             " from " + std::to_string(w.x_start) + (asymmetric ? ", asymmetric fit" : "") + (noise > 0 ? ", with noise" : ""));
                DPArrays dp(2);
                const double height = std::fabs(w.S / w.dH);
                sample(dp, [&](double x) { return lorentz(x, w.S, w.A, w.H0, w.dH, w.y0) + noise * height * std::sin(37.1 * x * x); },
                       w.x_start, w.x_end, 301);
                std::vector<DBL2> r;
                const ErrorRecord error = fit(dp, 0, 1, r);
                ASSERT_EQ(error.error_code, 0) << error.info();
                std::vector<double> truth = {w.S, w.H0, w.dH, w.y0};
                if (asymmetric) truth.insert(truth.begin() + 1, w.A);
                ASSERT_EQ(r.size(), truth.size());
                for (size_t j = 0; j < r.size(); j++) {
                    if (noise == 0.0) EXPECT_NEAR(r[j].x, truth[j], 1e-6 * std::max(std::fabs(truth[j]), 1.0)) << "parameter " << j;
                    else EXPECT_NEAR(r[j].x, truth[j], 5 * r[j].y + 1e-3) << "parameter " << j;
                }
            }
        }
    }
}

// A wide line whose top lies at or near an end of the window, which then holds little more than
// the top and no bend that tells a peak from a dip, is fitted from either end: noise-free to
// rounding and, with a scatter of 1 % of the line's height, within a few standard errors (not the
// widest, three times the window: that scatter lets a line of the other sign, centred outside the
// window, fit its points as well). The tail of a narrow line centred outside the window does not
// determine it: it is refused, or fitted as the exact line.
TEST(CurveFits, AWideLineIsFittedWithItsTopNearEitherEndOfTheWindow)
{
    for (const bool asymmetric : {false, true}) {
        const Fit fit = asymmetric ? Fit(dpfit::fit_lorentz2) : Fit(dpfit::fit_lorentz);
        for (double sign : {1.0, -1.0})
            for (double H0 : {0.0, 0.1, 0.2, 0.8, 0.9, 1.0})
                for (double dH : {1.0, 1.5, 3.0})
                    for (double noise : {0.0, 0.01}) {
                        if (noise > 0 && dH > 2) continue;
                        // the line's height is 2 at every width
                        const double S = sign * 2 * dH, y0 = 0.5;
                        SCOPED_TRACE(std::string(sign > 0 ? "peak" : "dip") + " at " + std::to_string(H0) + " of width " +
                                     std::to_string(dH) + (asymmetric ? ", asymmetric fit" : "") + (noise > 0 ? ", with noise" : ""));
                        DPArrays dp(2);
                        sample(dp, [&](double x) { return lorentz(x, S, 0.0, H0, dH, y0) + noise * 2 * std::sin(37.1 * x * x); }, 0.0, 1.0, 101);
                        std::vector<DBL2> r;
                        const ErrorRecord error = fit(dp, 0, 1, r);
                        ASSERT_EQ(error.error_code, 0) << error.info();
                        std::vector<double> truth = {S, H0, dH, y0};
                        if (asymmetric) truth.insert(truth.begin() + 1, 0.0);
                        ASSERT_EQ(r.size(), truth.size());
                        for (size_t j = 0; j < r.size(); j++) {
                            if (noise == 0.0) EXPECT_NEAR(r[j].x, truth[j], 1e-6 * std::max(std::fabs(truth[j]), 1.0)) << "parameter " << j;
                            else EXPECT_NEAR(r[j].x, truth[j], 5 * r[j].y + 1e-3) << "parameter " << j;
                        }
                    }
    }
    for (double H0 : {-0.3, 1.3}) {
        SCOPED_TRACE("the tail of a line at " + std::to_string(H0));
        DPArrays dp(2);
        sample(dp, [&](double x) { return lorentz(x, 0.02, 0.0, H0, 0.01, 0.0); }, 0.0, 1.0, 101);
        std::vector<DBL2> r;
        const ErrorRecord error = dpfit::fit_lorentz(dp, 0, 1, r);
        if (error.error_code) {
            EXPECT_EQ(error.error_code, 13);
            EXPECT_TRUE(r.empty());
            continue;
        }
        const std::vector<double> truth = {0.02, H0, 0.01, 0.0};
        ASSERT_EQ(r.size(), truth.size());
        for (size_t j = 0; j < r.size(); j++) EXPECT_NEAR(r[j].x, truth[j], 1e-6 * std::max(std::fabs(truth[j]), 1.0)) << "parameter " << j;
    }
}

TEST(CurveFits, ResultsDoNotDependOnTheThreadCount)
{
    DPArrays dp(2);
    sample(dp, [](double x) { return lorentz(x, 1e4, 0.0, 8e4, 4e3, 0.3) + 0.05 * std::sin(x); }, 5e4, 1.1e5, 20000);
    const int threads = omp_get_max_threads();
    std::vector<DBL2> one, eight;
    omp_set_num_threads(1);
    ASSERT_EQ(dpfit::fit_lorentz(dp, 0, 1, one).error_code, 0);
    omp_set_num_threads(8);
    ASSERT_EQ(dpfit::fit_lorentz(dp, 0, 1, eight).error_code, 0);
    omp_set_num_threads(threads);
    for (size_t j = 0; j < one.size(); j++) {
        EXPECT_NEAR(one[j].x, eight[j].x, 1e-9 * std::fabs(one[j].x));
        EXPECT_NEAR(one[j].y, eight[j].y, 1e-6 * std::fabs(one[j].y));
    }
}

}  // namespace
