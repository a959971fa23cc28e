// Mean-field tables of the reduced temperature: me, chi, me1, me2, chi1, chi2, alpha1, alpha2.

#include <gtest/gtest.h>

#include <cmath>

#include "materials/SpecialFunctionTables.h"

using namespace special_functions;

namespace {

// positive root of m = L(3m/t) by bisection (independent of the Newton tables)
double mean_field_root(double t)
{
    double lo = 1e-6, hi = 1.0;
    for (int i = 0; i < 200; i++) {
        const double m = 0.5 * (lo + hi);
        if (langevin(3.0 * m / t) - m > 0.0) lo = m;
        else hi = m;
    }
    return 0.5 * (lo + hi);
}

const Funcs_Special& table(int code)
{
    static std::shared_ptr<Funcs_Special> tables[8];
    auto& t = tables[code - 52];
    if (!t) t = make_special_function(code, 0.0, 10000);
    return *t;
}

}  // namespace

TEST(SpecialFunctions, MagnetisationIsTheMeanFieldSolution)
{
    const Funcs_Special& me = table(52);
    ASSERT_EQ(me.values.size(), 20001u);
    EXPECT_EQ(me.values[0], 1.0);
    EXPECT_NEAR(me.evaluate(0.5), 0.7888865666, 1e-9);
    for (double t : {0.1, 0.3, 0.7, 0.9, 0.99}) EXPECT_NEAR(me.evaluate(t), mean_field_root(t), 1e-8) << t;
    // near Tc the classical mean-field magnetisation follows sqrt(5/3 (1 - t)) to leading order
    const double t = 0.999;
    EXPECT_NEAR(me.evaluate(t) / std::sqrt(5.0 / 3.0 * (1.0 - t)), 1.0, 0.01);
    for (std::size_t i = 1; i < me.values.size(); i++) {
        ASSERT_LE(me.values[i], me.values[i - 1]) << i;
        ASSERT_GE(me.values[i], 0.0) << i;
    }
    EXPECT_LT(me.evaluate(1.01), 1e-6);
}

TEST(SpecialFunctions, FieldRaisesTheMagnetisation)
{
    Funcs_Special me(0.0, 1000, {});
    make_me(me, 10.0, 100.0);  // a field term of 10 K at Tc = 100 K
    const Funcs_Special& me0 = table(52);
    EXPECT_GT(me.evaluate(0.5), me0.evaluate(0.5));
    // the field solution satisfies m = L(3m/t + a/(t Tc)) at a sample
    const double t = 0.5, m = me.values[500];
    EXPECT_NEAR(langevin(3.0 * m / t + 10.0 / (t * 100.0)), m, 1e-8);
}

TEST(SpecialFunctions, SusceptibilityBelowAndAboveTc)
{
    const Funcs_Special& chi = table(53);
    const Funcs_Special& me = table(52);
    EXPECT_EQ(chi.values[0], chi.values[1]);
    // below Tc: chi = L'(e) f / (1 - L'(e) d) with d = 3/t, e = d m, f = muB/kB / t
    const double t = 0.5, m = me.evaluate(t), d = 3.0 / t;
    const double Lp = langevin_prime(d * m), f = muB_kB / t;
    EXPECT_NEAR(chi.evaluate(t), Lp * f / (1.0 - Lp * d), 1e-9);
    EXPECT_GT(chi.evaluate(0.9), chi.evaluate(0.5));  // grows towards Tc
    for (std::size_t i = 10001; i < chi.values.size(); i++) {
        ASSERT_GT(chi.values[i], 0.0);
        ASSERT_LE(chi.values[i], chi.values[i - 1]);
    }
}

TEST(SpecialFunctions, TwoSublatticesSymmetricCouplingsGiveTheSingleLattice)
{
    const Funcs_Special &me = table(52), &me1 = table(54), &me2 = table(55);
    for (double t : {0.2, 0.5, 0.8, 0.95}) {
        EXPECT_NEAR(me1.evaluate(t), me.evaluate(t), 1e-6) << t;
        EXPECT_NEAR(me2.evaluate(t), me1.evaluate(t), 1e-12) << t;
    }
    for (std::size_t i = 1; i < me1.values.size(); i++) ASSERT_LE(me1.values[i], me1.values[i - 1]);
}

TEST(SpecialFunctions, TwoSublatticesSolveTheCoupledEquations)
{
    // unequal couplings: each sub-lattice satisfies m_j = L(k (tau_j1 m1 + tau_j2 m2))
    const DBL2 tii(0.8, 0.3), tij(0.4, 0.6);
    Funcs_Special m1(0.0, 2000, {}), m2(0.0, 2000, {});
    make_me_coupled(m1, 1, tii, tij, DBL2(), 1.0);
    make_me_coupled(m2, 2, tii, tij, DBL2(), 1.0);
    const double lambda = 0.5 * (1.1 + std::sqrt(0.25 + 4 * 0.24));
    for (int i : {400, 1000, 1600}) {
        const double t = i / 2000.0, k = 3.0 / (t * lambda);
        const double a = m1.values[i], b = m2.values[i];
        EXPECT_NEAR(langevin(k * (tii.x * a + tij.x * b)), a, 1e-6) << t;
        EXPECT_NEAR(langevin(k * (tij.y * a + tii.y * b)), b, 1e-6) << t;
    }
    // ordering temperature at t = 1 whatever the couplings
    EXPECT_GT(m1.evaluate(0.98), 0.05);
    EXPECT_LT(m1.evaluate(1.05), 1e-3);

    Funcs_Special c1(0.0, 2000, {});
    make_chi_coupled(c1, 1, m1.values, m2.values, tii, tij, DBL2(1, 1), 1.0);
    EXPECT_EQ(c1.values[0], c1.values[1]);
    EXPECT_GT(c1.evaluate(0.5), 0.0);
}

TEST(SpecialFunctions, DampingShapesAndEvaluationEdges)
{
    const Funcs_Special& a1 = table(58);
    EXPECT_DOUBLE_EQ(a1.evaluate(0.0), 1.0);
    EXPECT_NEAR(a1.evaluate(0.9999), 1.0 - 0.9999 / 3.0, 1e-12);
    EXPECT_NEAR(a1.evaluate(1.0), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(a1.evaluate(2.0), 4.0 / 3.0, 1e-12);
    EXPECT_EQ(table(59).values, a1.values);

    const Funcs_Special& me = table(52);
    EXPECT_EQ(me.evaluate(2.5), me.values.back());
    EXPECT_EQ(me.evaluate(-0.1), me.values.front());
    EXPECT_DOUBLE_EQ(me.evaluate(0.00005), 0.5 * (me.values[0] + me.values[1]));

    auto other = make_special_function(60);
    ASSERT_EQ(other->values.size(), 1u);
    EXPECT_EQ(other->evaluate(0.3), 0.0);
}

TEST(SpecialFunctions, RebuildKeepsTheObjectAndTooShortInputIsIgnored)
{
    auto me = make_special_function(52, 0.0, 100);
    const Funcs_Special* address = me.get();
    const double before = me->evaluate(0.5);
    make_me(*me, 50.0, 1.0);
    EXPECT_EQ(me.get(), address);
    EXPECT_GT(me->evaluate(0.5), before);

    Funcs_Special chi(0.0, 100, {});
    make_chi(chi, std::vector<double>(10, 0.5), 1.0, 1.0);  // shorter than the table: nothing read
    EXPECT_TRUE(chi.values.empty());
}

// Damping shapes whose denominator is 0: a sample takes its limit 1 where lambda t is 0 (at t = 0,
// or with lambda = 0); otherwise there is none, the couplings are refused and the table keeps its
// samples, so no inf or NaN ever reaches a table.
TEST(SpecialFunctions, DampingShapesWithAZeroDenominator)
{
    // resolution 2: samples at t = 0, 0.5, 1, 1.5, 2
    const std::vector<double> kept = {9.0, 9.0, 9.0, 9.0, 9.0};
    const double two_thirds = 0.6666666666666666;
    const std::vector<double> limit = {1.0, 1.0, two_thirds, 1.5 * two_thirds, 2.0 * two_thirds};
    struct Case {
        DBL2 p, q;
        bool defined;
    };
    // p.x + q.x = 0: lambda = 1, 1/sqrt(2), 0 and 0
    for (const Case& c : {Case{DBL2(0.0, 1.0), DBL2(0.0, 0.0), false}, Case{DBL2(-0.5, 0.5), DBL2(0.5, 0.5), false},
                          Case{DBL2(0.0, 0.0), DBL2(0.0, 0.0), true}, Case{DBL2(0.0, -1.0), DBL2(0.0, 3.0), true}}) {
        Funcs_Special alpha(0.0, 2, kept);
        EXPECT_EQ(make_alpha(alpha, c.p, c.q), c.defined) << c.p.x << " " << c.p.y;
        EXPECT_EQ(alpha.values, c.defined ? limit : kept);
    }

    // sub-lattice 1 without couplings (t11 = t12 = 0): t11 + t12 me2/me1 = 0 at every sample
    const std::vector<double> me1 = {1.0, 0.8, 0.0, 0.0, 0.0}, me2 = {1.0, 0.6, 0.0, 0.0, 0.0};
    Funcs_Special a1(0.0, 2, kept), a2(0.0, 2, kept);
    EXPECT_FALSE(make_alpha1_coupled(a1, me1, me2, DBL2(0.0, 0.5), DBL2(0.0, 0.2)));
    EXPECT_EQ(a1.values, kept);
    // sub-lattice 2 is coupled: its shape is the formula
    EXPECT_TRUE(make_alpha2_coupled(a2, me1, me2, DBL2(0.0, 0.5), DBL2(0.0, 0.2)));
    EXPECT_NEAR(a2.values[1], 1.0 - 0.5 * 0.5 / (3.0 * (0.5 + 0.2 * 0.8 / 0.6)), 1e-15);
    // all couplings 0: lambda = 0, the limit 1 below Tc
    EXPECT_TRUE(make_alpha1_coupled(a1, me1, me2, DBL2(0.0, 0.0), DBL2(0.0, 0.0)));
    EXPECT_EQ(a1.values, limit);
    // t11 + t12 me2/me1 = 0 at one sample only (t12 < 0): refused as well
    Funcs_Special a3(0.0, 2, kept);
    EXPECT_FALSE(make_alpha1_coupled(a3, me1, {1.0, 0.4, 0.0, 0.0, 0.0}, DBL2(0.5, 0.5), DBL2(-1.0, -0.1)));
    EXPECT_EQ(a3.values, kept);

    // the coupling values alone: a sub-lattice without any coupling, unless lambda is 0
    EXPECT_FALSE(coupled_damping_defined(DBL2(0.0, 0.5), DBL2(0.0, 0.2)));
    EXPECT_FALSE(coupled_damping_defined(DBL2(0.5, 0.0), DBL2(0.2, 0.0)));
    EXPECT_TRUE(coupled_damping_defined(DBL2(0.0, 0.5), DBL2(0.1, 0.2)));
    EXPECT_TRUE(coupled_damping_defined(DBL2(0.0, 0.0), DBL2(0.0, 0.0)));
    EXPECT_TRUE(coupled_damping_defined(DBL2(0.5, 0.5), DBL2(0.5, 0.5)));
}

// L(x) = coth x - 1/x and its derivative against independent values: the series at small
// arguments (where the closed form cancels and is 0/0 at zero), long-double closed forms elsewhere,
// oddness, and large arguments of either sign staying finite.
TEST(SpecialFunctions, LangevinFunctionFromZeroToLargeArguments)
{
    auto closed = [](long double x) { return 1.0L / std::tanh(x) - 1.0L / x; };
    auto closed_prime = [](long double x) {
        const long double s = std::sinh(x);
        return 1.0L / (x * x) - 1.0L / (s * s);
    };
    EXPECT_EQ(langevin(0.0), 0.0);
    EXPECT_DOUBLE_EQ(langevin_prime(0.0), 1.0 / 3.0);
    for (double x : {1e-12, 1e-6, 1e-3, 0.0999, 0.1001, 0.5, 1.0, 5.0, 30.0}) {
        if (x >= 1e-3) { EXPECT_NEAR(langevin(x), static_cast<double>(closed(x)), 1e-12 * langevin(x)) << x; }
        EXPECT_NEAR(langevin(-x), -langevin(x), 0.0) << x;
        if (x >= 1e-3) { EXPECT_NEAR(langevin_prime(x), static_cast<double>(closed_prime(x)), 1e-9) << x; }
        EXPECT_EQ(langevin_prime(-x), langevin_prime(x)) << x;
    }
    EXPECT_NEAR(langevin(1e-12), 1e-12 / 3.0, 1e-28);
    for (double x : {400.0, -400.0, 1e6, -1e6}) {
        EXPECT_TRUE(std::isfinite(langevin(x))) << x;
        EXPECT_NEAR(std::fabs(langevin(x)), 1.0 - 1.0 / std::fabs(x), 1e-15) << x;
        EXPECT_TRUE(std::isfinite(langevin_prime(x))) << x;
    }
}
