// Temperature dependence of material parameters: tables on the 1 K grid, equations in T,
// special functions, current value at the base temperature, sampling.

#include <gtest/gtest.h>

#include <cmath>

#include "materials/MatP.h"
#include "materials/SpecialFunctionTables.h"
#include "materials_test_support.h"

namespace {

using MatPD = MatP<double, double>;
using MatPD2 = MatP<VAL2<double>, double>;
using MatPD3 = MatP<VAL3<double>, VAL3<double>>;

}  // namespace

TEST(MatPTemperature, DefaultParameterHasNoDependence)
{
    MatPD3 p;
    EXPECT_EQ(p.value_at_0K, DBL3());
    EXPECT_FALSE(p.is_tdep());
    EXPECT_FALSE(p.is_sdep());
    EXPECT_EQ(p.t_scaling_info, "none");
    EXPECT_EQ(p.s_scaling_type, 0);
    EXPECT_EQ(p.s_scaling_info, "none");
    std::unique_ptr<MatPD3> fresh(MatPD3::make_default(&p));
    EXPECT_EQ(fresh->t_scaling_info, "none");
}

TEST(MatPTemperature, ArrayResampledOnTheKelvinGrid)
{
    {
        MatPD p(2.0);
        ASSERT_TRUE(p.set_t_scaling_array({0, 100}, {1, 0}));
        ASSERT_EQ(p.t_scaling.size(), 101u);
        for (int k : {0, 25, 50, 99, 100}) EXPECT_NEAR(p.t_scaling[k], 1.0 - k / 100.0, 1e-14);
        EXPECT_EQ(p.t_scaling_info, "array");
        EXPECT_EQ(p.current_value, 2.0);
        EXPECT_NEAR(p.get(37.5), 2.0 * (1.0 - 0.375), 1e-14);  // linear between grid points
        EXPECT_EQ(p.get(250.0), 0.0);                            // past the end: last element
        EXPECT_EQ(p.get(-5.0), 0.0);                             // below 0 K: last element
    }
    {
        // grid points below the first temperature lie on the line through the first two points
        MatPD p(1.0);
        ASSERT_TRUE(p.set_t_scaling_array({10, 20}, {0.5, 1.0}));
        ASSERT_EQ(p.t_scaling.size(), 21u);
        EXPECT_NEAR(p.t_scaling[0], 0.0, 1e-15);
        EXPECT_NEAR(p.t_scaling[5], 0.25, 1e-15);
        EXPECT_NEAR(p.t_scaling[20], 1.0, 1e-15);
    }
    {
        // unsorted points, duplicate temperature: the smallest first column is kept
        MatPD p(1.0);
        ASSERT_TRUE(p.set_t_scaling_array({300, 0, 300}, {0.2, 1, 0.1}));
        EXPECT_NEAR(p.t_scaling[300], 0.1, 1e-15);
        EXPECT_NEAR(p.t_scaling[150], 0.55, 1e-15);
    }
    {
        // the grid ends at 3000 K, values interpolated towards the point above
        MatPD p(1.0);
        ASSERT_TRUE(p.set_t_scaling_array({0, 5000}, {1, 0}));
        ASSERT_EQ(p.t_scaling.size(), 3001u);
        EXPECT_NEAR(p.t_scaling[3000], 1.0 - 3000.0 / 5000.0, 1e-14);
    }
    {
        // a last temperature a hair below 3 K gives 4 grid points, the last extrapolated
        MatPD p(1.0);
        ASSERT_TRUE(p.set_t_scaling_array({0, 2.99999999}, {1, 0}));
        ASSERT_EQ(p.t_scaling.size(), 4u);
        EXPECT_LT(p.t_scaling[3], 0.0);
        EXPECT_GT(p.t_scaling[3], -1e-7);
    }
}

TEST(MatPTemperature, RefusedTablesChangeNothing)
{
    MatPD p(1.0);
    ASSERT_TRUE(p.set_t_scaling_array({0, 10}, {1, 0.5}, {1, 0.2}, {1, 0.1}));
    const auto before = p.t_scaling;
    struct Case {
        std::vector<double> T, c1, c2, c3;
    };
    const Case cases[] = {
        {{5}, {1}, {}, {}},                     // one temperature
        {{0, 1}, {1}, {}, {}},                  // first column of another length
        {{0, 1}, {1, 2}, {1}, {}},              // second column of another length
        {{0, 1}, {1, 2}, {}, {1, 2}},           // third without a second
        {{-1, 10}, {1, 2}, {}, {}},             // negative smallest temperature
        {{5, 5}, {1, 2}, {}, {}},               // only one distinct temperature
        {{0, NAN}, {1, 2}, {}, {}},             // a temperature that is not a number
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(p.set_t_scaling_array(c.T, c.c1, c.c2, c.c3));
        EXPECT_EQ(p.t_scaling, before);
        EXPECT_EQ(p.t_scaling_z.size(), before.size());
        EXPECT_EQ(p.t_scaling_info, "array");
    }
    // a new one-column table after a three-column one empties the other columns
    ASSERT_TRUE(p.set_t_scaling_array({0, 10}, {1, 0.5}));
    EXPECT_TRUE(p.t_scaling_y.empty());
    EXPECT_TRUE(p.t_scaling_z.empty());
}

TEST(MatPTemperature, GridFactorAtWholeAndNearlyWholeKelvin)
{
    MatPD p(3.0);
    ASSERT_TRUE(p.set_t_scaling_array({0, 4}, {1, 0.2}));  // 5 points: 1, 0.8, 0.6, 0.4, 0.2
    for (int k = 0; k <= 3; k++) EXPECT_NEAR(p.get(k), 3.0 * p.t_scaling[k], 1e-14);
    EXPECT_NEAR(p.get(4.0), 3.0 * 0.2, 1e-14);
    EXPECT_NEAR(p.get(1000.0), 3.0 * 0.2, 1e-14);
    // temperatures whose whole-kelvin index is the largest int, or beyond any int: the last element
    for (double T : {2147483647.5, 1e300}) EXPECT_NEAR(p.get(T), 3.0 * 0.2, 1e-14) << T;
    // 1e-9 K below 2 K uses the interval from 2 K with weights from the true temperature
    EXPECT_NEAR(p.get(2.0 - 1e-9), 3.0 * 0.6, 1e-8);

    MatPD one(2.0);
    one.t_scaling = {0.5};
    EXPECT_EQ(one.get(0.0), 1.0);
    EXPECT_EQ(one.get(77.0), 1.0);
}

TEST(MatPTemperature, CurrentValueFollowsTheBaseTemperature)
{
    // the equation setter and the array setter both leave the value at the base temperature
    MatPD p(10.0);
    p.set_t_scaling_equation("1 - T/Tc", no_constants, 500.0, 100.0);
    EXPECT_NEAR(p.current_value, 10.0 * 0.8, 1e-12);
    ASSERT_TRUE(p.set_t_scaling_array({0, 500}, {1, 0}));
    EXPECT_NEAR(p.current_value, 10.0 * 0.8, 1e-12);
    p.update(250.0);
    EXPECT_NEAR(p.current_value, 5.0, 1e-12);
    p.clear_t_scaling();
    EXPECT_EQ(p.current_value, 10.0);
    EXPECT_EQ(p.t_scaling_info, "none");
    EXPECT_FALSE(p.is_tdep());
    p.set_value(4.0);
    EXPECT_EQ(p.value_at_0K, 4.0);
    EXPECT_EQ(p.current_value, 4.0);
}

TEST(MatPTemperature, EquationWithConstantsAndPrecedence)
{
    vector_key<double> constants;
    constants.push_back(2.0, "a");
    MatPD p(1.0);
    ASSERT_TRUE(p.set_t_scaling_array({0, 100}, {1, 0}));
    const ErrorRecord e = p.set_t_scaling_equation("a * (1 - T / Tc) + Tb", constants, 400.0, 0.0);
    EXPECT_EQ(e.error_code, 0);
    EXPECT_TRUE(p.t_scaling.empty());
    EXPECT_EQ(p.t_scaling_info, "a*(1-T/Tc)+Tb");
    EXPECT_NEAR(p.get(100.0), 2.0 * 0.75, 1e-12);

    // new constants recompile the equation; current value left as it was
    constants[0] = 3.0;
    const double before = p.current_value;
    EXPECT_FALSE(p.set_t_scaling_equation_constants(constants, DBL3(1e-7, 1e-7, 1e-8), 200.0, 10.0));  // no spatial eq
    EXPECT_NEAR(p.get(100.0), 3.0 * 0.5 + 10.0, 1e-12);
    EXPECT_EQ(p.current_value, before);

    MatPD none(1.0);
    EXPECT_FALSE(none.set_t_scaling_equation_constants(constants, DBL3(1, 1, 1), 1.0, 0.0));
    EXPECT_EQ(none.current_value, 1.0);

    // with an array and an equation both present, the equation wins
    MatPD both(1.0);
    both.set_t_scaling_equation("0.5", no_constants, 1.0, 0.0);
    both.t_scaling = {0.1, 0.1};
    EXPECT_EQ(both.get(0.0), 0.5);
}

TEST(MatPTemperature, RefusedEquationKeepsThePreviousDependence)
{
    MatPD p(1.0);
    ASSERT_TRUE(p.set_t_scaling_array({0, 100}, {1, 0}));
    for (const char* bad : {"", "1 - T/", "sin(T"}) {
        const ErrorRecord e = p.set_t_scaling_equation(bad, no_constants, 100.0, 50.0);
        EXPECT_NE(e.error_code, 0) << bad;
        ASSERT_FALSE(e.context_texts.empty());
        EXPECT_EQ(e.context_texts[0], "MatP<double,double>::set_t_scaling_equation");
        EXPECT_EQ(p.t_scaling.size(), 101u);
        EXPECT_EQ(p.t_scaling_info, "array");
        EXPECT_NEAR(p.get(50.0), 0.5, 1e-14);
    }
    p.set_t_scaling_equation("2", no_constants, 100.0, 0.0);
    EXPECT_NE(p.set_t_scaling_equation("2 +", no_constants, 100.0, 0.0).error_code, 0);
    EXPECT_EQ(p.get(10.0), 2.0);
    EXPECT_EQ(p.t_scaling_info, "2");
}

TEST(MatPTemperature, PairAndVectorComponents)
{
    MatPD2 pair(VAL2<double>(2.0, 4.0));
    pair.set_t_scaling_equation("1 - T/1000", no_constants, 0.0, 0.0);
    EXPECT_NEAR(pair.get(500.0).x, 1.0, 1e-12);
    EXPECT_NEAR(pair.get(500.0).y, 2.0, 1e-12);
    pair.set_t_scaling_equation("1 - T/1000, 1 - T/500", no_constants, 0.0, 0.0);
    EXPECT_NEAR(pair.get(250.0).x, 1.5, 1e-12);
    EXPECT_NEAR(pair.get(250.0).y, 2.0, 1e-12);
    ASSERT_TRUE(pair.set_t_scaling_array({0, 10}, {1, 0}, {1, 0.5}));
    EXPECT_NEAR(pair.get(10.0).x, 0.0, 1e-12);
    EXPECT_NEAR(pair.get(10.0).y, 2.0, 1e-12);

    MatPD3 vec(DBL3(1.0, 2.0, 3.0));
    vec.set_t_scaling_equation("0.5, 2", no_constants, 0.0, 0.0);  // two components: first scales all
    EXPECT_EQ(vec.get(1.0), DBL3(0.5, 1.0, 1.5));
    vec.set_t_scaling_equation("0.5, 2, T", no_constants, 0.0, 0.0);
    EXPECT_EQ(vec.get(3.0), DBL3(0.5, 4.0, 9.0));
    ASSERT_TRUE(vec.set_t_scaling_array({0, 10}, {1, 1}, {2, 2}));  // x and y only: t_scaling for all
    EXPECT_EQ(vec.get(5.0), DBL3(1.0, 2.0, 3.0));
    ASSERT_TRUE(vec.set_t_scaling_array({0, 10}, {1, 1}, {2, 2}, {3, 3}));
    EXPECT_EQ(vec.get(5.0), DBL3(1.0, 4.0, 9.0));
}

TEST(MatPTemperature, SpecialFunctionsReachTheEquation)
{
    auto me = special_functions::make_special_function(52, 0.0, 1000);
    auto me1 = special_functions::make_special_function(54, 0.0, 1000);
    MatPD p(1.0);
    // handed in while the equation is empty: they stay in the slots
    p.set_t_scaling_special_functions(me, nullptr, me1, nullptr, nullptr, nullptr, nullptr, nullptr);
    p.set_t_scaling_equation("me(T/Tc)", no_constants, 100.0, 0.0);
    EXPECT_NEAR(p.get(50.0), me->evaluate(0.5), 1e-12);
    // me1 without me2 never reaches the equation: an empty me1 node gives 1
    p.set_t_scaling_equation("me1(T/Tc)", no_constants, 100.0, 0.0);
    EXPECT_EQ(p.get(50.0), 1.0);
    // with me2 both reach it
    auto me2 = special_functions::make_special_function(55, 0.0, 1000);
    p.set_t_scaling_special_functions(nullptr, nullptr, nullptr, me2, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(p.get(50.0), me1->evaluate(0.5), 1e-12);
    // a rebuilt table is seen at once
    special_functions::make_me(*me, 0.0, 1.0);
    special_functions::make_me_coupled(*me1, 1, DBL2(0.5, 0.5), DBL2(0.5, 0.5), DBL2(20, 20), 1.0);
    EXPECT_NEAR(p.get(50.0), me1->evaluate(0.5), 1e-12);
}

TEST(MatPTemperature, InfoTextAndSampling)
{
    MatPD p(1.0);
    std::vector<double> x, y, z;
    ASSERT_TRUE(p.sample_t_scaling(2.5, x, y, z));
    EXPECT_EQ(x, std::vector<double>({1, 1, 1}));
    EXPECT_TRUE(y.empty());
    EXPECT_FALSE(p.sample_t_scaling(3000.5, x, y, z));
    EXPECT_FALSE(p.sample_t_scaling(-1.0, x, y, z));
    EXPECT_FALSE(p.sample_t_scaling(NAN, x, y, z));
    ASSERT_TRUE(p.sample_t_scaling(2.99999999, x, y, z));
    EXPECT_EQ(x.size(), 4u);

    ASSERT_TRUE(p.set_t_scaling_array({0, 2}, {1, 0}, {1, 1}));
    ASSERT_TRUE(p.sample_t_scaling(4.0, x, y, z));
    EXPECT_EQ(x, std::vector<double>({1, 0.5, 0, 0, 0}));
    EXPECT_EQ(y, std::vector<double>({1, 1, 1, 1, 1}));
    p.set_t_scaling_info("");
    EXPECT_EQ(p.t_scaling_info, "array");
    p.set_t_scaling_info("points.txt");
    EXPECT_EQ(p.t_scaling_info, "points.txt");

    p.set_t_scaling_equation("1 - T/10, 2", no_constants, 0.0, 0.0);
    ASSERT_TRUE(p.sample_t_scaling(2.0, x, y, z));
    EXPECT_NEAR(x[2], 0.8, 1e-12);
    EXPECT_EQ(y[2], 2.0);
    p.set_t_scaling_info("");
    EXPECT_EQ(p.t_scaling_info, "equation");
    p.clear_t_scaling();
    p.set_t_scaling_info("");
    EXPECT_EQ(p.t_scaling_info, "none");
}

TEST(MatPTemperature, AfterLoadRepairsTheInfo)
{
    MatPD p(1.0);
    p.t_scaling = {1.0, 0.5};
    p.t_scaling_info = "none";
    p.after_load();
    EXPECT_EQ(p.t_scaling_info, "array");
    p.t_scaling.clear();
    p.t_scaling_info = "whatever";
    p.after_load();
    EXPECT_EQ(p.t_scaling_info, "none");
}
