// The built-in vocabulary and the arithmetic of every node kind.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "eq_helpers.h"

namespace {

// Checks built-in functions and constants by compiling short texts and comparing the results with
// the C runtime, with identities or with hand-worked numbers. Most cases go through eval_x, which
// builds a fresh equation per call, so no state passes from one check to the next. Special
// functions take a second path: a sampled table is built once per test, handed to a compiled
// equation by slot code, and read at evaluation. Without a table the same functions fall back to a
// neutral value.
constexpr double PI = 3.141592653589793;

// One row of the comparison table: the name as the equation language spells it, the reference to
// compare with, and arguments inside the function's domain.
struct FunctionCase {
    const char* name;
    std::function<double(double)> ref;
    std::vector<double> points;
};

// The guard avoids 0/0 at the origin, where the limit is 1.
double ref_sinc(double v) { return v == 0 ? 1.0 : std::sin(v) / v; }
double ref_sgn(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }
// Zero belongs to the upper side, so step(0) is 1 while sgn(0) is 0.
double ref_step(double v) { return v >= 0 ? 1.0 : 0.0; }

} // namespace

TEST(Functions, EachMathFunctionMatchesTheRuntimeAndItsCoefficientForm)
{
    // The argument sets follow the domains: EXPECT_DOUBLE_EQ fails on NaN even when both sides are
    // NaN, so asin must stay within [-1, 1] and acosh must start at 1. Zero is included here to
    // reach the special points of sinc, sgn and step.
    const std::vector<double> any = {-2.3, -0.4, 0.0, 0.7, 1.9};
    const std::vector<double> unit = {-0.9, -0.3, 0.0, 0.5, 0.95};
    const std::vector<double> pos = {0.01, 0.5, 1.0, 3.7, 100.0};
    const std::vector<double> big = {1.0, 1.5, 4.0, 20.0};
    // In this language log is base 10 and ln is the natural logarithm, hence std::log10 and
    // std::log as their references.
    const std::vector<FunctionCase> cases = {
        {"sin", [](double v) { return std::sin(v); }, any},
        {"sinc", ref_sinc, any},
        {"cos", [](double v) { return std::cos(v); }, any},
        {"tan", [](double v) { return std::tan(v); }, any},
        {"sinh", [](double v) { return std::sinh(v); }, any},
        {"cosh", [](double v) { return std::cosh(v); }, any},
        {"tanh", [](double v) { return std::tanh(v); }, any},
        {"sqrt", [](double v) { return std::sqrt(v); }, pos},
        {"exp", [](double v) { return std::exp(v); }, any},
        {"asin", [](double v) { return std::asin(v); }, unit},
        {"acos", [](double v) { return std::acos(v); }, unit},
        {"atan", [](double v) { return std::atan(v); }, any},
        {"asinh", [](double v) { return std::asinh(v); }, any},
        {"acosh", [](double v) { return std::acosh(v); }, big},
        {"atanh", [](double v) { return std::atanh(v); }, unit},
        {"log", [](double v) { return std::log10(v); }, pos},
        {"ln", [](double v) { return std::log(v); }, pos},
        {"abs", [](double v) { return std::fabs(v); }, any},
        {"sgn", ref_sgn, any},
        {"step", ref_step, any},
    };
    for (const auto& c : cases) {
        // The bare call and the call with a factor are compiled separately, so an error in
        // applying the coefficient shows up even when the function itself is right.
        Eq1 plain({"x"}), scaled({"x"});
        ASSERT_TRUE(plain.make_from_string(std::string(c.name) + "(x)")) << c.name;
        ASSERT_TRUE(scaled.make_from_string("3*" + std::string(c.name) + "(x)")) << c.name;
        for (double v : c.points) {
            EXPECT_DOUBLE_EQ(plain.evaluate(v), c.ref(v)) << c.name << " at " << v;
            EXPECT_DOUBLE_EQ(scaled.evaluate(v), 3 * c.ref(v)) << c.name << " at " << v;
        }
    }
}

TEST(Functions, AnalyticIdentitiesHold)
{
    for (double x : {-1.3, 0.2, 0.9, 2.5}) {
        EXPECT_NEAR(eval_x("sin(x)^2+cos(x)^2", x), 1.0, 1e-15);
        // The tolerance is wider because large squares cancel: at 2.5 they are about 37.6 and
        // 36.6, and their rounding errors remain in the difference of 1.
        EXPECT_NEAR(eval_x("cosh(x)^2-sinh(x)^2", x), 1.0, 1e-13);
        EXPECT_NEAR(eval_x("ln(exp(x))", x), x, 1e-15);
        EXPECT_NEAR(eval_x("tan(x)-sin(x)/cos(x)", x), 0.0, 1e-14);
        EXPECT_NEAR(eval_x("asinh(sinh(x))", x), x, 1e-14);
        // The root is the non-negative one, so -1.3 must come back as 1.3.
        EXPECT_NEAR(eval_x("sqrt(x^2)", x), std::fabs(x), 1e-15);
    }
    EXPECT_DOUBLE_EQ(eval_x("log(100)", 0), 2.0);
    EXPECT_DOUBLE_EQ(eval_x("ln(exp(1))", 0), 1.0);
}

TEST(Functions, EdgeValuesOfTheTestFunctions)
{
    struct Case {
        const char* text;
        double x;
        double expected;
    };
    // At its jumps 0 and -PI the square wave is expected to give 1, not the mean 0 of a Fourier
    // series. The argument -1e-300 shows that step has no tolerance around zero. The triangle wave
    // falls from 1 at 0 to -1 at PI and climbs back by 2*PI.
    const Case cases[] = {
        {"sinc(x)", 0.0, 1.0},         {"2*sinc(x)", 0.0, 2.0},    {"sgn(x)", 0.0, 0.0},
        {"sgn(x)", -0.5, -1.0},        {"2*sgn(x)", 3.0, 2.0},     {"step(x)", 0.0, 1.0},
        {"step(x)", -1e-300, 0.0},     {"5*step(x)", 2.0, 5.0},    {"swav(x)", 0.0, 1.0},
        {"swav(x)", PI / 2, 1.0},      {"swav(x)", 3 * PI / 2, -1.0}, {"swav(x)", -PI / 2, -1.0},
        {"swav(x)", -PI, 1.0},         {"swav(x)", 2 * PI + 0.1, 1.0}, {"4*swav(x)", 3 * PI / 2, -4.0},
        {"twav(x)", 0.0, 1.0},         {"twav(x)", PI, -1.0},      {"twav(x)", 2 * PI, 1.0},
        {"2*twav(x)", PI, -2.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(eval_x(c.text, c.x), c.expected) << c.text << " at " << c.x;
    // near zero: the triangle wave is linear in between
    for (const auto& [x, expected] : std::vector<std::pair<double, double>>{{PI / 2, 0.0}, {3 * PI / 2, 0.0}, {-PI / 2, 0.0}, {PI / 4, 0.5}})
        EXPECT_NEAR(eval_x("twav(x)", x), expected, 1e-15) << x;
}

TEST(Functions, SquareWaveIsTheLimitOfItsFourierSeries)
{
    // 4/pi * sum of sin((2k-1)x)/(2k-1): converges to the square wave away from its jumps
    const std::string series = "4/PI*sum(k;1;400;sin((2*<k>-1)*x)/(2*<k>-1))";
    // The points keep away from the multiples of PI, where the series converges badly. The cut-off
    // tail is at most (4/PI)/(801*|sin x|), about 0.0028 at the worst point 0.6, which fits within
    // 5e-3.
    for (double x : {0.6, 1.5, 2.5, 4.0, 5.5, -1.0}) EXPECT_NEAR(eval_x(series, x), eval_x("swav(x)", x), 5e-3) << x;
}

TEST(Functions, BuiltInConstants)
{
    const std::pair<const char*, double> expected[] = {
        {"PI", 3.141592653589793}, {"mu0", 1.256637061435916e-6}, {"muB", 9.27400968e-24}, {"ec", 1.60217662e-19},
        {"hbar", 1.054571817e-34}, {"kB", 1.3806488e-23},         {"gamma", 221276.1569},
    };
    // Exact equality is intended: a constant has to reach the result without any rounding.
    for (const auto& [name, value] : expected) EXPECT_EQ(eval_x(name, 0), value) << name;
    // mu0 is 4 pi 1e-7
    EXPECT_NEAR(eval_x("mu0/(4*PI*1e-7)", 0), 1.0, 1e-15);
}

TEST(Functions, DomainErrorsPassThroughAsNaNOrInfinity)
{
    EXPECT_TRUE(std::isnan(eval_x("sqrt(x)", -1)));
    EXPECT_TRUE(std::isnan(eval_x("asin(x)", 2)));
    EXPECT_TRUE(std::isinf(eval_x("1/x", 0)));
    EXPECT_TRUE(std::isinf(eval_x("ln(x)", 0)));
    // With x = 0 this is 0/0, hence NaN, whereas 1/x above gives an infinity.
    EXPECT_TRUE(std::isnan(eval_x("x/0", 0)));
}

// ---------------------------------------------------------------- special functions

namespace {

// a table of f(u) = 1 - u^2 / 4 on [0, 2] with 10 samples per unit: exact at the samples
std::shared_ptr<const Funcs_Special> make_table()
{
    // Both ends are sampled, so two units need 21 values. Sample k lies at u = k/10; for example
    // sample 5 is 1 - 0.25/4 = 0.9375.
    std::vector<double> v;
    for (int k = 0; k <= 20; k++) v.push_back(1.0 - (k / 10.0) * (k / 10.0) / 4.0);
    return std::make_shared<const Funcs_Special>(0.0, 10, v);
}

} // namespace

TEST(SpecialFunctions, TableLookupInterpolatesAndClamps)
{
    const auto t = make_table();
    EXPECT_DOUBLE_EQ(t->evaluate(-0.5), t->values.front());
    EXPECT_DOUBLE_EQ(t->evaluate(2.0), t->values.back());
    EXPECT_DOUBLE_EQ(t->evaluate(7.0), t->values.back());
    // Huge arguments must be clamped as well, although their sample index would not fit an integer
    // type.
    EXPECT_DOUBLE_EQ(t->evaluate(1e300), t->values.back());
    EXPECT_DOUBLE_EQ(t->evaluate(-1e300), t->values.front());
    // Halfway between samples 5 and 6 the result is (0.9375 + 0.91)/2 = 0.92375. The parabola
    // itself gives 0.924375, so this confirms linear interpolation.
    EXPECT_NEAR(t->evaluate(0.55), 0.5 * (t->values[5] + t->values[6]), 1e-15);
    // an argument just below a sample (by rounding) counts as that sample
    for (int k = 1; k < 20; k++) EXPECT_NEAR(t->evaluate((k - 1e-9) / 10.0), t->values[k], 1e-9) << k;
    // NaN compares false with both range limits, so it needs its own check beside the clamping
    // cases.
    EXPECT_TRUE(std::isnan(t->evaluate(std::numeric_limits<double>::quiet_NaN())));
    // A default-constructed table has no end value to clamp to, so the lookup answers NaN.
    const Funcs_Special empty;
    EXPECT_TRUE(std::isnan(empty.evaluate(0.3)));
}

TEST(SpecialFunctions, WithoutTablesTheyGiveTheirNeutralValues)
{
    const std::pair<const char*, double> cases[] = {
        {"me(x)", 1}, {"chi(x)", 0}, {"me1(x)", 1}, {"me2(x)", 1}, {"chi1(x)", 0},
        {"chi2(x)", 0}, {"alpha1(x)", 1}, {"alpha2(x)", 1}, {"2*me(x)", 1}, {"3*chi(x)", 0},
    };
    // The factor is not applied to a neutral value: 2*me(x) gives 1, not 2.
    for (const auto& [text, expected] : cases) EXPECT_EQ(eval_x(text, 0.37), expected) << text;
}

TEST(SpecialFunctions, EachSlotReadsItsOwnTableTimesTheCoefficient)
{
    const auto t = make_table();
    const char* names[] = {"me", "chi", "me1", "me2", "chi1", "chi2", "alpha1", "alpha2"};
    // The codes are consecutive and names lists the functions in code order, so code - EQFUNC_ME
    // indexes both.
    for (int code = EQFUNC_ME; code <= EQFUNC_ALPHA2; code++) {
        Eq1 eq({"T"});
        ASSERT_TRUE(eq.make_from_string("3*" + std::string(names[code - EQFUNC_ME]) + "(T/Tc)", {{"Tc", 500}}));
        eq.set_special_function(code, t);
        // The argument is 250/500 = 0.5, which is sample 5, so the result is 3*0.9375 = 2.8125.
        // The table was set after compiling and takes effect without another compile.
        EXPECT_NEAR(eq.evaluate(250), 3 * (1 - 0.25 / 4), 1e-12) << names[code - EQFUNC_ME];
        // the other slots stay empty: a different function name gives its neutral value
        Eq1 other({"T"});
        // The modulo wraps from the last name back to me, so alpha2 also has a neighbour to test.
        ASSERT_TRUE(other.make_from_string(std::string(names[(code - EQFUNC_ME + 1) % 8]) + "(T)"));
        other.set_special_function(code, t);
        EXPECT_EQ(other.evaluate(0.5), EqComp::special_neutral(EQFUNC_ME + (code - EQFUNC_ME + 1) % 8));
    }
}
