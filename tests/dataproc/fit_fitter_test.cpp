// The least-squares fitter on models whose answers are known in closed form: a straight line,
// whose least-squares parameters and standard errors are those of linear regression, and models
// whose parameters the points cannot determine.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dataproc/LeastSquaresFitter.h"

namespace {

// A fitter with test models: y = p0 + p1 x, and two models the points cannot determine.
class TestFitter : public LeastSquaresFitter {
public:
    double line(double x, const std::vector<double>& p) const { return p[0] + p[1] * x; }
    double one(double, const std::vector<double>&) const { return 1.0; }
    double x_of(double x, const std::vector<double>&) const { return x; }
    double zero(double, const std::vector<double>&) const { return 0.0; }
    // y = p0 + p1: the two act as one
    double sum(double, const std::vector<double>& p) const { return p[0] + p[1]; }

    mutable int guesses = 0;
    void guess(const std::vector<DBL2>&, std::vector<double>& p, int) const
    {
        guesses++;
        p = {1.0, 1.0};
    }

    static FitFunction f(double (TestFitter::*fn)(double, const std::vector<double>&) const) { return static_cast<FitFunction>(fn); }
    FitModelSet line_set() const { return {f(&TestFitter::line), f(&TestFitter::one), f(&TestFitter::x_of)}; }
    InitialGuess line_guess() const { return static_cast<InitialGuess>(&TestFitter::guess); }
};

// x_i = i, y_i = 2 + 3 x_i + d_i with deviations that no line follows
std::vector<DBL2> scattered_line(int n)
{
    std::vector<DBL2> pts;
    for (int i = 0; i < n; i++) pts.emplace_back(i, 2.0 + 3.0 * i + 0.5 * std::sin(1.7 * i * i + 0.3));
    return pts;
}

struct Regression {
    double intercept, slope, se_intercept, se_slope;
};

// linear regression with the residual variance over N - P + 1 = N - 1 degrees, at the given line
// (the least-squares one when none is given)
Regression regression(const std::vector<DBL2>& pts, const double* at = nullptr)
{
    const double n = pts.size();
    double sx = 0, sy = 0;
    for (const DBL2& p : pts) sx += p.x, sy += p.y;
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const DBL2& p : pts) sxx += (p.x - mx) * (p.x - mx), sxy += (p.x - mx) * (p.y - my);
    Regression r;
    r.slope = at ? at[1] : sxy / sxx;
    r.intercept = at ? at[0] : my - r.slope * mx;
    double ssr = 0;
    for (const DBL2& p : pts) ssr += std::pow(p.y - r.intercept - r.slope * p.x, 2);
    const double sigma = std::sqrt(ssr / (n - 2 + 1));
    r.se_slope = sigma / std::sqrt(sxx);
    r.se_intercept = sigma * std::sqrt(1 / n + mx * mx / sxx);
    return r;
}

TEST(LeastSquaresFitter, LineFitIsLinearRegressionWithItsStandardErrors)
{
    const std::vector<DBL2> pts = scattered_line(40);
    const Regression expected = regression(pts);
    TestFitter fitter;
    std::vector<double> p = {0.0, 0.0}, err;
    fitter.FitNonLinear(pts, p, err, fitter.line_set());
    ASSERT_TRUE(fitter.last_fit_succeeded());
    EXPECT_NEAR(p[0], expected.intercept, 1e-9);
    EXPECT_NEAR(p[1], expected.slope, 1e-10);
    ASSERT_EQ(err.size(), 2u);
    EXPECT_NEAR(err[0], expected.se_intercept, 1e-9 * expected.se_intercept);
    EXPECT_NEAR(err[1], expected.se_slope, 1e-9 * expected.se_slope);

    // a point count in range fits the first points only; one out of range takes them all
    std::vector<double> p10 = {0.0, 0.0}, err10;
    fitter.FitNonLinear(pts, p10, err10, fitter.line_set(), 10);
    const Regression first10 = regression(std::vector<DBL2>(pts.begin(), pts.begin() + 10));
    EXPECT_NEAR(p10[1], first10.slope, 1e-9);
    std::vector<double> pall = {0.0, 0.0}, errall;
    fitter.FitNonLinear(pts, pall, errall, fitter.line_set(), 41);
    EXPECT_NEAR(pall[1], expected.slope, 1e-10);
}

TEST(LeastSquaresFitter, StartOnTheModelConvergesAtOnceWithZeroErrors)
{
    // as many points as parameters: the line through them, with the divisor 1
    const std::vector<DBL2> two = {DBL2(1.0, 5.0), DBL2(3.0, 11.0)};
    TestFitter fitter;
    std::vector<double> p = {0.0, 0.0}, err;
    fitter.FitNonLinear(two, p, err, fitter.line_set());
    ASSERT_TRUE(fitter.last_fit_succeeded());
    EXPECT_NEAR(p[0], 2.0, 1e-12);
    EXPECT_NEAR(p[1], 3.0, 1e-12);

    // starting on the line: no iteration counts, nothing moves, the errors are 0
    std::vector<DBL2> on_line;
    for (int i = 0; i < 20; i++) on_line.emplace_back(i, 2.0 + 3.0 * i);
    std::vector<double> q = {2.0, 3.0}, qerr = {9.0, 9.0};
    EXPECT_EQ(fitter.FitNonLinear(on_line, q, qerr, fitter.line_set()), 0);
    ASSERT_TRUE(fitter.last_fit_succeeded());
    EXPECT_EQ(q, std::vector<double>({2.0, 3.0}));
    EXPECT_EQ(qerr, std::vector<double>({0.0, 0.0}));
}

TEST(LeastSquaresFitter, IterationLimitBoundsTheFit)
{
    const std::vector<DBL2> pts = scattered_line(30);

    // no iterations: the parameters stay and the errors are those at them
    TestFitter none;
    none.maxIterations = 0;
    std::vector<double> p = {1.0, 2.5}, err;
    EXPECT_EQ(none.FitNonLinear(pts, p, err, none.line_set()), 0);
    EXPECT_EQ(p, std::vector<double>({1.0, 2.5}));
    const Regression at_start = regression(pts, p.data());
    ASSERT_EQ(err.size(), 2u);
    EXPECT_NEAR(err[0], at_start.se_intercept, 1e-9 * at_start.se_intercept);
    EXPECT_NEAR(err[1], at_start.se_slope, 1e-9 * at_start.se_slope);

    // a fit stopped by the limit counts every iteration up to it; an unbounded one converges
    // below the default limit
    TestFitter limited;
    limited.maxIterations = 1;
    std::vector<double> q = {-50.0, 40.0}, qerr;
    EXPECT_EQ(limited.FitNonLinear(pts, q, qerr, limited.line_set()), 1);
    TestFitter full;
    std::vector<double> r = {-50.0, 40.0}, rerr;
    EXPECT_LT(full.FitNonLinear(pts, r, rerr, full.line_set()), 1000);
    EXPECT_NEAR(r[1], regression(pts).slope, 1e-10);
}

TEST(LeastSquaresFitter, FitsThatCannotGiveAResultSayWhyAndWriteNothing)
{
    TestFitter fitter;
    // fewer points than parameters: nothing runs, the guess is not called
    std::vector<double> p = {7.0, 8.0}, err = {1.0};
    EXPECT_EQ(fitter.FitNonLinear({DBL2(1.0, 1.0)}, p, err, fitter.line_set(), fitter.line_guess()), 0);
    EXPECT_EQ(fitter.last_outcome(), FitOutcome::too_few_points);
    EXPECT_EQ(fitter.guesses, 0);
    EXPECT_EQ(p, std::vector<double>({7.0, 8.0}));
    EXPECT_EQ(err, std::vector<double>({1.0}));
    EXPECT_EQ(fit_error_code(fitter.last_outcome()), 12);

    // a parameter without influence, and two parameters that act as one
    const std::vector<DBL2> pts = scattered_line(10);
    const FitModelSet no_influence = {TestFitter::f(&TestFitter::line), TestFitter::f(&TestFitter::one), TestFitter::f(&TestFitter::zero)};
    const FitModelSet as_one = {TestFitter::f(&TestFitter::sum), TestFitter::f(&TestFitter::one), TestFitter::f(&TestFitter::one)};
    for (const FitModelSet& models : {no_influence, as_one}) {
        std::vector<double> q = {0.5, 0.5}, qerr = {-1.0, -1.0};
        fitter.FitNonLinear(pts, q, qerr, models, fitter.line_guess());
        EXPECT_EQ(fitter.last_outcome(), FitOutcome::undetermined);
        EXPECT_EQ(fit_error_code(fitter.last_outcome()), 13);
        EXPECT_EQ(qerr, std::vector<double>({-1.0, -1.0}));
    }
    EXPECT_EQ(fitter.guesses, 2);
}

TEST(LeastSquaresFitter, MeasuresOfListsAndFitQuality)
{
    EXPECT_DOUBLE_EQ(vector_norm({3.0, 4.0}), 5.0);
    EXPECT_DOUBLE_EQ(vector_distance({1.0, 1.0}, {4.0, 5.0}), 5.0);
    EXPECT_EQ(vector_distance({1.0, 1.0}, {1.0, 2.0, 3.0}), 0.0);

    const std::vector<double> measured = {1.0, 2.0, 3.0, 4.0};
    EXPECT_DOUBLE_EQ(LeastSquaresFitter::Rsq(measured, measured, 4), 1.0);
    // SS_res = 1 against SS_tot = 5
    EXPECT_DOUBLE_EQ(LeastSquaresFitter::Rsq(measured, {1.0, 2.0, 3.0, 5.0}, 4), 0.8);
    // a measured list that does not vary
    EXPECT_EQ(LeastSquaresFitter::Rsq({2.0, 2.0, 2.0}, {1.0, 2.0, 3.0}, 3), 0.0);

    TestFitter fitter;
    EXPECT_DOUBLE_EQ(fitter.SumOfSquares({DBL2(0.0, 1.0), DBL2(1.0, 0.0)}, {0.0, 0.0}, TestFitter::f(&TestFitter::line)), 1.0);
}

}  // namespace
