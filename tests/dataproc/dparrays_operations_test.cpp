// The operations of the data-processing arrays: index checks and their codes, editing,
// arithmetic, statistics, hysteresis and crossings, clean-up.

#include "dataproc/DPArrays.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

using Values = std::vector<double>;

// GoogleTest builds a new fixture object for each test, so every test starts with its own store of
// empty arrays at indexes 0 to 9999 and may reuse low indexes freely.
class DPArraysTest : public ::testing::Test {
protected:
    DPArrays dp{10000};

    // A failing ASSERT returns from this helper, not from the calling test, so a test goes on
    // after a failed set.
    void set(int i, Values v) { ASSERT_TRUE(dp.set_array(i, v)); }
    const Values& at(int i) const { return dp[i]; }
};

// NaN and infinity need their own branches: NaN compares unequal even to itself, and the
// difference of two infinities is NaN, which no tolerance can judge.
void expect_values(const Values& actual, const Values& expected, double tolerance = 1e-12)
{
    // The sizes must agree before the loop, which indexes actual up to the expected length; the
    // fatal check leaves the function on a mismatch.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(actual[i])) << "element " << i;
        else if (std::isinf(expected[i])) EXPECT_EQ(actual[i], expected[i]) << "element " << i;
        else EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
    }
}

} // namespace

TEST_F(DPArraysTest, StoreHoldsTenThousandEmptyArraysAndChecksIndexes)
{
    EXPECT_EQ(dp.GetSize(), 10000);
    // Repeating 9999 is accepted here; refusing duplicates is the extra rule of
    // valid_distinct_arrays.
    EXPECT_TRUE(dp.valid_arrays(0, 9999, 9999));
    EXPECT_FALSE(dp.valid_arrays(-1));
    EXPECT_FALSE(dp.valid_arrays(10000));
    EXPECT_TRUE(dp.valid_distinct_arrays(3, 1, 2, 0));
    EXPECT_FALSE(dp.valid_distinct_arrays(3, 1, 3, 0));
    EXPECT_FALSE(dp.valid_distinct_arrays(0, 10000));
    EXPECT_FALSE(dp.resize_array(10000, 3));

    // clearing: a range past the end changes nothing; storage is released
    set(9998, {1, 2});
    set(9999, {3});
    // The range would be 9998 to 10000, one past the last index. The whole call is refused instead
    // of being clipped to the two arrays that exist.
    dp.clear(9998, 3);
    EXPECT_EQ(at(9998).size(), 2u);
    dp.clear(9998, 2);
    EXPECT_TRUE(at(9998).empty());
    // std::vector::clear keeps the capacity, so this fails if the store empties its arrays that
    // way alone.
    EXPECT_EQ(at(9998).capacity(), 0u);
    EXPECT_TRUE(at(9999).empty());

    // push_back of a vector needs every component's array
    EXPECT_FALSE(dp.push_back(9998, DBL3(1, 2, 3)));
    // The components go to consecutive indexes, and the third would land on 10000. The check has
    // to come before the first write, or x would already be stored here.
    EXPECT_TRUE(at(9998).empty());
    // 9997 is the last start that fits: the components land on 9997, 9998 and 9999.
    EXPECT_TRUE(dp.push_back(9997, DBL3(1, 2, 3)));
    EXPECT_EQ(at(9999), Values({3}));
}

// Every operation names itself in its record and refuses an index of -1 or 10000 with code 12,
// changing nothing.
TEST_F(DPArraysTest, EveryOperationRefusesIndexesOutsideTheStore)
{
    set(0, {1, 2, 3});
    set(1, {4, 5, 6});
    double d = 0;
    DBL2 d2, d2b;
    DBL3 d3, d3b;
    int rows = 0;
    // The name is the text expected after "DPArrays::" in the error record, and the call puts the
    // bad index into one argument of that operation.
    struct Case {
        const char* name;
        std::function<ErrorRecord(int)> call;
    };
    // The bad index stands for an input in some cases and for an output in others. The file
    // operations must report the index error too, so the check has to win over any error from
    // opening none.txt. The lambdas capture the locals above by reference and must not outlive
    // them.
    const std::vector<Case> cases = {
        {"set_arrays", [&](int bad) { return dp.set_arrays(bad, {DBL3(1, 2, 3)}); }},
        {"append_array", [&](int bad) { return dp.append_array(0, bad); }},
        {"rarefy", [&](int bad) { return dp.rarefy(0, bad, 1); }},
        {"extract", [&](int bad) { return dp.extract(0, bad, 0, -1); }},
        {"erase", [&](int bad) { return dp.erase(bad, 0, 1); }},
        {"generate_sequence", [&](int bad) { return dp.generate_sequence(bad, 0, 1, 3); }},
        {"load_arrays", [&](int bad) { return dp.load_arrays("none.txt", {0, bad}, rows); }},
        {"save_arrays", [&](int bad) { return dp.save_arrays("none.txt", {0, bad}, false); }},
        {"save_array_transposed", [&](int bad) { return dp.save_array_transposed("none.txt", bad, false); }},
        {"add", [&](int bad) { return dp.add(0, bad, 1); }},
        {"subtract", [&](int bad) { return dp.subtract(bad, 0, 1); }},
        {"multiply", [&](int bad) { return dp.multiply(0, bad, 1); }},
        {"divide", [&](int bad) { return dp.divide(0, bad, 1); }},
        {"exponentiate", [&](int bad) { return dp.exponentiate(0, bad, 1); }},
        {"dotproduct", [&](int bad) { return dp.dotproduct(0, 1, 2, DBL3(1, 0, 0), bad); }},
        {"add_dparr", [&](int bad) { return dp.add_dparr(0, 1, bad); }},
        {"subtract_dparr", [&](int bad) { return dp.subtract_dparr(0, bad, 1); }},
        {"multiply_dparr", [&](int bad) { return dp.multiply_dparr(bad, 0, 1); }},
        {"divide_dparr", [&](int bad) { return dp.divide_dparr(0, 1, bad); }},
        {"dotproduct_dparr", [&](int bad) { return dp.dotproduct_dparr(0, bad, d); }},
        {"get_min_max", [&](int bad) { return dp.get_min_max(bad, d2); }},
        {"get_mean", [&](int bad) { return dp.get_mean(bad, d2); }},
        {"get_sum", [&](int bad) { return dp.get_sum(bad, d); }},
        {"get_chunkedstd", [&](int bad) { return dp.get_chunkedstd(bad, 1, d); }},
        {"get_amplitude", [&](int bad) { return dp.get_amplitude(bad, 1, d); }},
        {"linreg", [&](int bad) { return dp.linreg(0, bad, -1, -1, d2, d2b); }},
        {"get_coercivity", [&](int bad) { return dp.get_coercivity(bad, 1, d3, d3b); }},
        {"get_remanence", [&](int bad) { return dp.get_remanence(0, bad, d, d); }},
        {"complete_hysteresis", [&](int bad) { return dp.complete_hysteresis(bad, 1); }},
        {"crossings_histogram", [&](int bad) { return dp.crossings_histogram(0, 1, 2, bad, 10); }},
        {"crossings_frequencies", [&](int bad) { return dp.crossings_frequencies(0, 1, 2, 3, bad, 10); }},
        {"peaks_frequencies", [&](int bad) { return dp.peaks_frequencies(0, 1, bad, 3, 10); }},
        {"replace_repeats", [&](int bad) { return dp.replace_repeats(0, bad); }},
        {"remove_offset", [&](int bad) { return dp.remove_offset(bad, 0); }},
        {"adjacent_averaging", [&](int bad) { return dp.adjacent_averaging(0, bad, 2); }},
        {"extract_monotonic", [&](int bad) { return dp.extract_monotonic(0, 1, 2, bad); }},
        {"Cartesian_to_Polar", [&](int bad) { return dp.Cartesian_to_Polar(0, 1, bad, 3); }},
        {"calculate_histogram2", [&](int bad) { return dp.calculate_histogram2({}, {}, 0, bad, 10, 0, 1, 0, 1); }},
    };
    for (const Case& c : cases) {
        // These are the nearest invalid values on either side of the range 0 to 9999, so a check
        // that forgets one end, or is off by one, shows up.
        for (int bad : {-1, 10000}) {
            const ErrorRecord error = c.call(bad);
            EXPECT_EQ(error.error_code, ERRCODE_INCORRECTARRAYS) << c.name << " " << bad;
            // The check is fatal because the next line reads element 0, which an empty list does
            // not have.
            ASSERT_FALSE(error.context_texts.empty()) << c.name;
            EXPECT_EQ(error.context_texts[0], std::string("DPArrays::") + c.name);
        }
    }
    // Several cases have array 0 as their destination, such as append_array(0, bad) and
    // subtract(bad, 0, 1), so a write made before the index check would show here.
    EXPECT_EQ(at(0), Values({1, 2, 3}));
    EXPECT_EQ(at(1), Values({4, 5, 6}));
}

TEST_F(DPArraysTest, EditingOperations)
{
    // append: not to itself; to an empty array it copies
    set(4, {7, 8});
    // The first index is the destination, the second the source.
    EXPECT_EQ(dp.append_array(3, 3), ERRCODE_INCORRECTARRAYS);
    EXPECT_FALSE(dp.append_array(3, 4));
    EXPECT_EQ(at(3), Values({7, 8}));
    EXPECT_FALSE(dp.append_array(3, 4));
    EXPECT_EQ(at(3), Values({7, 8, 7, 8}));

    // rarefy: lengths rounded up, exact quotients not
    for (int n : {0, 7, 10, 11}) {
        Values in(n);
        for (int i = 0; i < n; i++) in[i] = i;
        set(0, in);
        EXPECT_FALSE(dp.rarefy(0, 1, 1)) << n;
        // The first element is kept and then one is skipped after each kept one: 7 values give 0,
        // 2, 4, 6, so 4 = (7 + 1) / 2, while 10 give exactly 5 and an empty input gives an empty
        // output.
        EXPECT_EQ(at(1).size(), static_cast<size_t>((n + 1) / 2)) << n;
        for (size_t i = 0; i < at(1).size(); i++) EXPECT_EQ(at(1)[i], 2.0 * i);
    }
    // Array 0 still holds 0 to 10 from the last pass of the loop. Skipping two keeps every third
    // value, so 11 inputs give 4 outputs.
    EXPECT_FALSE(dp.rarefy(0, 1, 2));
    EXPECT_EQ(at(1), Values({0, 3, 6, 9}));
    // The output must be another array than the input, and at least one element must be skipped.
    EXPECT_EQ(dp.rarefy(0, 0, 1), ERRCODE_INCORRECTARRAYS);
    EXPECT_EQ(dp.rarefy(0, 1, 0), ERRCODE_INCORRECTARRAYS);

    // extract and erase: a start at the end is refused; a long or negative length runs to the end
    set(0, {0, 1, 2, 3, 4});
    set(1, {9});
    EXPECT_EQ(dp.extract(0, 1, 5, -1), ERRCODE_INCORRECTARRAYS);
    // A refused call leaves the previous contents of the output array alone.
    EXPECT_EQ(at(1), Values({9}));
    EXPECT_FALSE(dp.extract(0, 1, 2, 100));
    EXPECT_EQ(at(1), Values({2, 3, 4}));
    EXPECT_FALSE(dp.extract(0, 2, 1, 2));
    EXPECT_EQ(at(2), Values({1, 2}));
    // A length of zero is valid and removes nothing, unlike a negative one, which removes
    // everything from the start position on.
    EXPECT_FALSE(dp.erase(0, 1, 0));
    EXPECT_EQ(at(0), Values({0, 1, 2, 3, 4}));
    EXPECT_FALSE(dp.erase(0, 1, 2));
    EXPECT_EQ(at(0), Values({0, 3, 4}));
    EXPECT_FALSE(dp.erase(0, 1, -1));
    EXPECT_EQ(at(0), Values({0}));
    // One element is left, so start 1 is already the end of the array and is refused.
    EXPECT_EQ(dp.erase(0, 1, 1), ERRCODE_INCORRECTARRAYS);

    // sequence: each element from its index
    EXPECT_FALSE(dp.generate_sequence(0, 1, 0.5, 4));
    EXPECT_EQ(at(0), Values({1, 1.5, 2, 2.5}));
    EXPECT_EQ(dp.generate_sequence(0, 1, 0.5, 0), ERRCODE_INCORRECTARRAYS);
    EXPECT_FALSE(dp.generate_sequence(5, 0.1, 0.1, 1000001));
    // The comparison is exact on purpose. Adding the step a million times would pile up rounding
    // errors, while start plus index times step rounds only twice.
    EXPECT_EQ(at(5).back(), 0.1 * 1000000 + 0.1);

    // set_arrays: three components into three arrays, the last array must exist
    EXPECT_FALSE(dp.set_arrays(10, {DBL3(1, 2, 3), DBL3(4, 5, 6)}));
    EXPECT_EQ(at(10), Values({1, 4}));
    EXPECT_EQ(at(12), Values({3, 6}));
    // Components starting at 9998 would need array 10000; the call is refused before x is written
    // to 9998.
    EXPECT_EQ(dp.set_arrays(9998, {DBL3(1, 2, 3)}), ERRCODE_INCORRECTARRAYS);
    EXPECT_TRUE(at(9998).empty());
}

TEST_F(DPArraysTest, ArithmeticWithValuesAndArrays)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    set(0, {1, 2});
    set(1, Values(10, 3.0));
    // The output takes the length of the input, so its ten old elements shrink to two.
    EXPECT_FALSE(dp.add(0, 1, 5));
    EXPECT_EQ(at(1), Values({6, 7}));
    EXPECT_FALSE(dp.add(0, 0, 5));
    EXPECT_EQ(at(0), Values({6, 7}));
    // An empty input is no error here; it gives an empty output.
    EXPECT_FALSE(dp.multiply(3, 4, 2));
    EXPECT_TRUE(at(4).empty());
    set(0, {1, 0, -1});
    // Dividing by a plain value follows floating-point rules: 1 / 0 is infinity, 0 / 0 is NaN and
    // -1 / 0 is minus infinity. divide_dparr below differs and gives 0 for such elements.
    EXPECT_FALSE(dp.divide(0, 1, 0));
    expect_values(at(1), {inf, nan, -inf});
    set(0, {4, -4});
    EXPECT_FALSE(dp.exponentiate(0, 1, 0.5));
    expect_values(at(1), {2, nan});
    EXPECT_FALSE(dp.subtract(0, 1, 1));
    EXPECT_EQ(at(1), Values({3, -5}));

    // two arrays: over the shorter one, in place allowed, zero divisors give 0
    set(0, {1, 2, 3});
    set(1, {10, 20, 30, 40, 50});
    EXPECT_FALSE(dp.add_dparr(0, 1, 2));
    EXPECT_EQ(at(2), Values({11, 22, 33}));
    // The output is also the second operand, so each element must be read before it is
    // overwritten: 10 - 1 = 9, 20 - 2 = 18, 30 - 3 = 27.
    EXPECT_FALSE(dp.subtract_dparr(1, 0, 0));
    EXPECT_EQ(at(0), Values({9, 18, 27}));
    EXPECT_FALSE(dp.multiply_dparr(0, 0, 3));
    EXPECT_EQ(at(3), Values({81, 324, 729}));
    set(0, {4, 4, 4});
    set(1, {2, 0, nan});
    EXPECT_FALSE(dp.divide_dparr(0, 1, 2));
    // The NaN divisor yields 0 just as the zero divisor does, so neither infinity nor NaN reaches
    // the output.
    EXPECT_EQ(at(2), Values({2, 0, 0}));

    // scalar products
    double value = -1;
    set(0, {1, 2, 3});
    EXPECT_FALSE(dp.dotproduct_dparr(0, 0, value));
    EXPECT_EQ(value, 14);
    // Array 7 is empty, so there are no pairs to add; the call succeeds and replaces the earlier
    // 14 with 0.
    EXPECT_FALSE(dp.dotproduct_dparr(0, 7, value));
    EXPECT_EQ(value, 0);
    set(0, {1, 1, 1, 1});
    set(1, {2, 2, 2});
    set(2, {5, 6, 7, 8, 9});
    // The output may not be one of the three component arrays.
    EXPECT_EQ(dp.dotproduct(0, 1, 2, DBL3(0, 0, 1), 1), ERRCODE_INCORRECTARRAYS);
    EXPECT_FALSE(dp.dotproduct(0, 1, 2, DBL3(0, 0, 1), 5));
    // The inputs have 4, 3 and 5 elements, and the result stops at the shortest. The direction (0,
    // 0, 1) picks out the third array.
    EXPECT_EQ(at(5), Values({5, 6, 7}));
    EXPECT_FALSE(dp.dotproduct(0, 1, 2, DBL3(1, 0.5, 0), 5));
    // Each element is 1 * 1 + 0.5 * 2 + 0 = 2.
    EXPECT_EQ(at(5), Values({2, 2, 2}));
}

TEST_F(DPArraysTest, StatisticsAgreeWithTheirDefinitions)
{
    DBL2 result;
    INT2 where;
    set(0, {3, 1, 4, 1, 5, 5});
    EXPECT_FALSE(dp.get_min_max(0, result, &where));
    EXPECT_EQ(result.x, 1);
    // Ties are settled differently at the two ends: the minimum 1 stands at positions 1 and 3 and
    // the first is reported, while the maximum 5 stands at 4 and 5 and the last is reported.
    EXPECT_EQ(where.x, 1);
    EXPECT_EQ(result.y, 5);
    EXPECT_EQ(where.y, 5);

    double value = 0;
    // Array 1 has not been set in this test, so it is empty, and each of these statistics refuses
    // an empty array.
    for (auto call : std::vector<std::function<ErrorRecord()>>{[&] { return dp.get_min_max(1, result); },
                                                                [&] { return dp.get_mean(1, result); },
                                                                [&] { return dp.get_sum(1, value); },
                                                                [&] { return dp.get_chunkedstd(1, 1, value); }})
        EXPECT_EQ(call(), ERRCODE_INCORRECTARRAYS);

    set(0, {1, 2, 3, 4});
    EXPECT_FALSE(dp.get_mean(0, result));
    EXPECT_DOUBLE_EQ(result.x, 2.5);
    EXPECT_DOUBLE_EQ(result.y, std::sqrt(1.25));  // population deviation
    set(0, {10, 10, 10, 30});
    // The numbers fit a limit on the distance from the plain mean, as a fraction of it. The mean
    // is 15: the tens lie 1/3 away and stay, the 30 lies 1 away and is dropped. With 0.3 even the
    // tens are too far, nothing is left and the result is (0, 0).
    EXPECT_FALSE(dp.get_mean(0, result, 0.5));
    EXPECT_EQ(result, DBL2(10, 0));
    EXPECT_FALSE(dp.get_mean(0, result, 0.3));
    EXPECT_EQ(result, DBL2(0, 0));
    set(0, {-1, 1});
    // The mean is 0, so there is no relative distance to test against; both values still count and
    // the deviation is 1.
    EXPECT_FALSE(dp.get_mean(0, result, 0.5));
    EXPECT_EQ(result, DBL2(0, 1));
    EXPECT_FALSE(dp.get_sum(0, value));
    EXPECT_EQ(value, 0);

    // chunked deviation: averages of chunk variances; a short last chunk is left out
    set(0, {1, 3, 5, 7});
    EXPECT_FALSE(dp.get_chunkedstd(0, 2, value));
    // Only the spread inside the chunks {1, 3} and {5, 7} counts, each with variance 1. Over the
    // whole array the variance would be 5.
    EXPECT_DOUBLE_EQ(value, 1);
    set(0, {1, 3, 5, 7, 100});
    EXPECT_FALSE(dp.get_chunkedstd(0, 2, value));
    EXPECT_DOUBLE_EQ(value, std::sqrt(2.0));
    set(0, {1, 2, 3, 4});
    // A chunk length of 0 gives the deviation of the whole array, the same sqrt(1.25) that
    // get_mean finds for this data.
    EXPECT_FALSE(dp.get_chunkedstd(0, 0, value));
    EXPECT_DOUBLE_EQ(value, std::sqrt(1.25));
    // near-constant data: a small true spread, never NaN from cancellation
    Values flat(1000);
    // The squares are near 1e16, where neighbouring doubles are 2 apart, yet the variance is about
    // 1e-12. Subtracting the squared mean from the mean square would lose it entirely and could go
    // negative under the root.
    for (size_t i = 0; i < flat.size(); i++) flat[i] = 1e8 + ((i % 2) ? 1e-6 : -1e-6);
    set(0, flat);
    EXPECT_FALSE(dp.get_chunkedstd(0, 10, value));
    // Doubles near 1e8 are about 1.5e-8 apart, so the stored offsets are not exactly 1e-6; the
    // tolerance leaves room for that.
    EXPECT_NEAR(value, 1e-6, 1e-8);

    // amplitude over whole periods
    set(0, {0, 2, 0, 0, 5, 1, 9});
    // The whole periods are {0, 2, 0} and {0, 5, 1}, with half peak-to-peak values 1 and 2.5. The
    // larger is returned, and the 9 in the unfinished third period is ignored.
    EXPECT_FALSE(dp.get_amplitude(0, 3, value));
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(dp.get_amplitude(0, 8, value), ERRCODE_INCORRECTARRAYS);
}

TEST_F(DPArraysTest, LinearRegressionSingleAndGrouped)
{
    DBL2 g, c;
    set(0, {0, 1, 2});
    set(1, {1, 3, 5});
    // The two -1 arguments mean no grouping array and no output arrays. In g and c, x holds the
    // fitted value and y its uncertainty.
    EXPECT_FALSE(dp.linreg(0, 1, -1, -1, g, c));
    EXPECT_NEAR(g.x, 2, 1e-12);
    EXPECT_NEAR(c.x, 1, 1e-12);
    // The uncertainty is a square root, so a residual of rounding size, near 1e-14, grows to about
    // 1e-7; hence the wider tolerance.
    EXPECT_NEAR(g.y, 0, 1e-7);
    EXPECT_NEAR(c.y, 0, 1e-7);
    EXPECT_EQ(dp.linreg(0, 0, -1, -1, g, c), ERRCODE_INCORRECTARRAYS);

    // the uncertainties of a noisy line: g_err^2 = N / (N - 2) R / D
    set(0, {0, 1, 2, 3, 4});
    set(1, {0.1, 0.9, 2.2, 2.8, 4.1});
    EXPECT_FALSE(dp.linreg(0, 1, -1, -1, g, c));
    // For x = 0 to 4 these sums give D = 5 * 30 - 10 * 10 = 50. R is the sum of squared residuals
    // around the fitted line, so it can be formed only after linreg has filled g and c.
    double Sx = 10, Sxx = 30, D = 5 * Sxx - Sx * Sx, R = 0;
    for (int i = 0; i < 5; i++) R += std::pow(at(1)[i] - (g.x * i + c.x), 2);
    EXPECT_NEAR(g.y, std::sqrt(5.0 / 3.0 * R / D), 1e-12);
    EXPECT_NEAR(c.y, std::sqrt(Sxx / 5 * 5.0 / 3.0 * R / D), 1e-12);

    // too few points, or no spread in x, is no line
    g = DBL2(7, 7);
    set(0, {1});
    set(1, {2});
    EXPECT_EQ(dp.linreg(0, 1, -1, -1, g, c), ERRCODE_INCORRECTARRAYS);
    set(0, {0.1, 0.1, 0.1});
    set(1, {1, 2, 3});
    // Three copies of 0.1 do not sum exactly, so D may come out as a tiny nonzero rest; testing it
    // against exact zero could let this vertical line through. The code differs from the one for
    // too few points.
    EXPECT_EQ(dp.linreg(0, 1, -1, -1, g, c), ERRCODE_INCORRECTVALUE);
    // Both refusals leave the outputs as the caller set them.
    EXPECT_EQ(g, DBL2(7, 7));

    // grouped by z: one-point groups and groups without spread in x are skipped
    set(0, {0, 1, 2, 5, 0, 1, 4, 4});
    set(1, {1, 2, 3, 9, 0, -2, 1, 2});
    set(2, {1, 1, 1, 2, 3, 3, 4, 4});
    // Groups 1 and 3 give lines: y = x + 1 and y = -2x. Group 2 has one point, and both points of
    // group 4 lie at x = 4. The outputs from array 5 on hold the z value, gradient, gradient
    // uncertainty and intercept.
    EXPECT_FALSE(dp.linreg(0, 1, 2, 5, g, c));
    EXPECT_EQ(at(5), Values({1, 3}));
    expect_values(at(6), {1, -2});
    expect_values(at(8), {1, 0});
    // A line through two points has N - 2 = 0 in its uncertainty formula; the result must be 0,
    // not a division by zero.
    expect_values(at(7), {0, 0});
    // After a grouped fit, g holds the line of the last group that could be fitted, here z = 3.
    EXPECT_NEAR(g.x, -2, 1e-12);
    // The output block starting at 1 would overwrite the y and z inputs; a block starting at 9996
    // needs a fifth array, 10000, which does not exist.
    EXPECT_EQ(dp.linreg(0, 1, 2, 1, g, c), ERRCODE_INCORRECTARRAYS);
    EXPECT_EQ(dp.linreg(0, 1, 2, 9996, g, c), ERRCODE_INCORRECTARRAYS);
}

TEST_F(DPArraysTest, HysteresisLoop)
{
    set(0, {-2, -1, 0, 1, 2, 1, 0, -1, -2});
    set(1, {-1, -1, -0.5, 0.5, 1, 1, 0.5, -0.5, -1});
    DBL3 up, down;
    EXPECT_FALSE(dp.get_coercivity(0, 1, up, down));
    // On the rising branch y goes from -0.5 at x = 0 to 0.5 at x = 1, so the interpolated zero is
    // at 0.5. The other two components are the distances to the points on either side, 0.5 each.
    EXPECT_EQ(up, DBL3(0.5, 0.5, 0.5));
    EXPECT_EQ(down, DBL3(-0.5, 0.5, 0.5));
    double Mr_up = 9, Mr_dn = 9;
    EXPECT_FALSE(dp.get_remanence(0, 1, Mr_up, Mr_dn));
    // Remanence is y where x passes 0: -0.5 on the rising branch and 0.5 on the falling one. The
    // 9s set before prove that both outputs were written.
    EXPECT_EQ(Mr_up, -0.5);
    EXPECT_EQ(Mr_dn, 0.5);

    set(2, {1, 1, 1});
    // Constant data never crosses zero. That is not an error, but the results of the previous call
    // must be replaced by zeros.
    EXPECT_FALSE(dp.get_coercivity(0, 2, up, down));
    EXPECT_EQ(up, DBL3());
    EXPECT_EQ(down, DBL3());
    EXPECT_EQ(dp.get_coercivity(0, 0, up, down), ERRCODE_INCORRECTARRAYS);

    set(0, {0, 1});
    set(1, {0.2, 1});
    EXPECT_FALSE(dp.complete_hysteresis(0, 1));
    EXPECT_EQ(at(0), Values({0, 1, -0.0, -1}));
    // -0.0 == 0.0 holds, so the vector comparison cannot see the sign; signbit confirms that the
    // second half is the negated first half.
    EXPECT_TRUE(std::signbit(at(0)[2]));
    EXPECT_EQ(at(1), Values({0.2, 1, -0.2, -1}));
    set(1, {1, 2, 3});
    // Array 0 has grown to four elements and array 1 now has three; both halves of a loop need
    // equal lengths.
    EXPECT_EQ(dp.complete_hysteresis(0, 1), ERRCODE_INCORRECTARRAYS);
}

TEST_F(DPArraysTest, CrossingsAndPeaks)
{
    set(0, {0, 1, 2, 3});
    set(1, {0, 1, 0, 1});
    EXPECT_FALSE(dp.crossings_histogram(0, 1, 2, 3, 100));
    // 100 steps between the lowest and highest y need 101 levels, both ends included.
    ASSERT_EQ(at(2).size(), 101u);
    EXPECT_EQ(at(2)[0], 0);
    EXPECT_EQ(at(2)[100], 1);
    // Level 0.5 is passed on each of the three segments: up, down, up. The end levels, which the
    // data only touches, count the same three.
    EXPECT_EQ(at(3)[50], 3);
    EXPECT_EQ(at(3)[0], 3);
    EXPECT_EQ(at(3)[100], 3);

    set(0, {0, 1, 2, 3, 4});
    set(1, {0, 1, 0, 1, 0});
    EXPECT_FALSE(dp.crossings_frequencies(0, 1, 2, 3, 4, 2));
    // Two steps give the levels 0, 0.5 and 1. At 0.5 the two rising segments end at x = 1 and 3,
    // which fits 2 / 3, and the two falling ones end at x = 2 and 4, which fits 2 / 4.
    EXPECT_EQ(at(2)[1], 0.5);
    EXPECT_DOUBLE_EQ(at(3)[1], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(at(4)[1], 2.0 / 4.0);
    EXPECT_EQ(dp.crossings_frequencies(0, 1, 2, 3, 4, 0), ERRCODE_INCORRECTARRAYS);
    EXPECT_EQ(dp.crossings_frequencies(0, 1, 2, 2, 4, 2), ERRCODE_INCORRECTARRAYS);

    set(1, {0, 2, 0, 2, 0});
    EXPECT_FALSE(dp.peaks_frequencies(0, 1, 2, 3, 1));
    // With a single bin, the level is the common peak height 2. The peaks lie at x = 1 and 3,
    // giving 2 / 3.
    EXPECT_EQ(at(2), Values({2}));
    EXPECT_DOUBLE_EQ(at(3)[0], 2.0 / 3.0);
    set(1, {0, 2, 0});
    // A single peak is not enough for a frequency and is refused.
    EXPECT_EQ(dp.peaks_frequencies(0, 1, 2, 3, 1), ERRCODE_INCORRECTARRAYS);
}

TEST_F(DPArraysTest, CleanUpAndConversion)
{
    struct Case {
        Values in, out;
    };
    const Case repeats[] = {
        {{0, 0, 1, 1, 2, 2, 3, 3}, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}},
        {{0, 0, 1, 1, 2, 2, 2, 2, 2, 2}, {0, 0.5, 1, 1.5, 2, 2, 2, 2, 2, 2}},
        {{1, 1, 5, 1, 1}, {1, 1, 1, 1, 1}},
        {{0, 0, 0, 1, 1, 1}, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {{7}, {7}},
        {{3, 4}, {3, 4}},
    };
    for (const Case& c : repeats) {
        set(0, c.in);
        EXPECT_FALSE(dp.replace_repeats(0, 1));
        expect_values(at(1), c.out);
        // The first call left array 0 untouched, so this repeats the same case with input and
        // output being one array.
        EXPECT_FALSE(dp.replace_repeats(0, 0));
        expect_values(at(0), c.out);
    }
    EXPECT_EQ(dp.replace_repeats(2, 1), ERRCODE_INCORRECTARRAYS);

    set(0, {5, 6, 8});
    EXPECT_FALSE(dp.remove_offset(0, 0));
    EXPECT_EQ(at(0), Values({0, 1, 3}));
    EXPECT_EQ(dp.remove_offset(2, 2), ERRCODE_INCORRECTARRAYS);

    // smoothing: each point the mean of its clipped window
    set(0, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(dp.adjacent_averaging(0, 0, 2), ERRCODE_INCORRECTARRAYS);
    EXPECT_FALSE(dp.adjacent_averaging(0, 1, 4));
    // The ends show the clipping: (1 + 2) / 2 = 1.5 and (5 + 6) / 2 = 5.5. On straight-line data
    // an inner point keeps its value under any symmetric window.
    expect_values(at(1), {1.5, 2, 3, 4, 5, 5.5});
    set(0, {1});
    EXPECT_EQ(dp.adjacent_averaging(0, 1, 4), ERRCODE_INCORRECTARRAYS);

    set(0, {0, 1, 0.5, 2, 2, 1, 3});
    set(1, {10, 11, 12, 13, 14, 15, 16});
    EXPECT_FALSE(dp.extract_monotonic(0, 1, 2, 3));
    // A point is kept if its x is not below the last kept x: 0.5 falls after 1 and the later 1
    // falls after 2, so both go, while the repeated 2 stays. The y values are dropped with their
    // x.
    EXPECT_EQ(at(2), Values({0, 1, 2, 2, 3}));
    EXPECT_EQ(at(3), Values({10, 11, 13, 14, 16}));

    set(0, {1, 0, -1, -1});
    set(1, {1, -2, 0, 1});
    EXPECT_FALSE(dp.Cartesian_to_Polar(0, 1, 2, 3));
    expect_values(at(2), {std::sqrt(2.0), 2, 1, std::sqrt(2.0)});
    // Angles are in degrees. The point (-1, 0) on the negative x axis is given as -180, where
    // atan2 with a positive zero would give 180.
    expect_values(at(3), {45, -90, -180, 135});
    EXPECT_EQ(dp.Cartesian_to_Polar(0, 1, 2, 2), ERRCODE_INCORRECTARRAYS);
    // In place, x and y of a point must both be read before the radius replaces x and the angle
    // replaces y.
    EXPECT_FALSE(dp.Cartesian_to_Polar(0, 1, 0, 1));
    expect_values(at(1), {45, -90, -180, 135});
    set(0, {3, 4, 5});
    set(1, {4, 3});
    dp.clear(2, 2);
    EXPECT_FALSE(dp.Cartesian_to_Polar(0, 1, 2, 3));
    // The arrays have 3 and 2 elements; the output takes the length of the first and the point
    // without a partner gets 0. Array 2 was cleared before, so that 0 is not left over.
    expect_values(at(2), {5, 5, 0});
}

// Element loops and reductions give the same results on one thread and on eight.
TEST_F(DPArraysTest, ResultsDoNotDependOnTheThreadCount)
{
    // The fixed seed makes the noise repeat from run to run, and both thread counts work on the
    // same x and y.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Values x(200000), y(200000);
    for (size_t i = 0; i < x.size(); i++) {
        x[i] = static_cast<double>(i) * 1e-3;
        y[i] = 3.0 * x[i] - 2.0 + 0.1 * uniform(random);
    }
    // Each run sets the thread count first and uses a fresh store, so nothing computed by the
    // other run can leak into its results.
    auto run = [&](int threads) {
        omp_set_num_threads(threads);
        DPArrays d(10);
        d.set_array(0, x);
        d.set_array(1, y);
        DBL2 g, c, mean;
        double sum = 0, chunked = 0;
        d.add_dparr(0, 1, 2);
        d.linreg(0, 1, -1, -1, g, c);
        d.get_mean(1, mean);
        d.get_sum(1, sum);
        d.get_chunkedstd(1, 1000, chunked);
        return std::vector<double>{g.x, g.y, c.x, c.y, mean.x, mean.y, sum, chunked, d[2][12345]};
    };
    // omp_set_num_threads stays in force after this test, so the earlier setting is kept and
    // restored for the tests that follow.
    const int before = omp_get_max_threads();
    const std::vector<double> one = run(1), eight = run(8);
    omp_set_num_threads(before);
    // Threads add partial sums in a different order, which changes the rounding, so equality
    // cannot be asked for. The 1 + keeps the tolerance usable for results near zero.
    for (size_t k = 0; k < one.size(); k++) EXPECT_NEAR(one[k], eight[k], 1e-10 * (1 + std::fabs(one[k]))) << k;
    // Agreement alone would also pass if both runs were equally wrong; gradient 3 and intercept -2
    // are the values the data was built from.
    EXPECT_NEAR(one[0], 3.0, 1e-3);
    EXPECT_NEAR(one[2], -2.0, 1e-2);
}
