#include "commands/BoundsCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "args_test_support.h"

namespace {

// The one context text of a failed check; empty for a passed one.
template <typename... Values>
std::string Refusal(const CommandSpec& command, const Values&... values)
{
    ErrorRecord error = CheckBounds(command, 0, values...);
    if (error.error_code == 0) {
        EXPECT_TRUE(error.context_texts.empty());
        return std::string();
    }
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(error.warning_code, 0);
    EXPECT_EQ(error.context_texts.size(), 1u);
    return error.context_texts.empty() ? std::string("?") : error.context_texts[0];
}

template <typename... Values>
bool Passes(const CommandSpec& command, const Values&... values)
{
    return Refusal(command, values...).empty();
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(CheckBounds, TextNamesTheParameterAndItsBounds)
{
    EXPECT_EQ(Refusal(Command({ { Any(1), Any() } }), 0), "Parameter 0, Min : 1 to Max : N/A");
    EXPECT_EQ(Refusal(Command({ { Any(0), Any() } }), -1), "Parameter 0, Min : 0 to Max : N/A");
    EXPECT_TRUE(Passes(Command({ { Any(0), Any() } }), 0));
    EXPECT_EQ(Refusal(Command({ { Any(), Any(10) } }), 11), "Parameter 0, Min : N/A to Max : 10");

    // bounds of the floating and vector types are written with the command's unit
    EXPECT_EQ(Refusal(Command({ { Any(2.5e-11), Any() } }, "m"), 1e-11), "Parameter 0, Min : 25pm to Max : N/A");
    EXPECT_EQ(Refusal(Command({ { Any(DBL3(2.5e-11)), Any() } }, "m"), DBL3(1e-9, 1e-11, 1e-9)),
              "Parameter 0, Min : 25pm, 25pm, 25pm to Max : N/A");
    // a rectangle bound as what it tests: the start and the sides of a minimum, the end and the
    // sides of a maximum
    EXPECT_EQ(Refusal(Command({ { Any(Rect()), Any() } }, "m"), Rect(DBL3(-1e-9), DBL3(1e-9))),
              "Parameter 0, Min : start 0m, 0m, 0m, sides 0m, 0m, 0m to Max : N/A");
    EXPECT_EQ(Refusal(Command({ { Any(Rect(DBL3(-1.0), DBL3(-1.0 + 5e-11))), Any(Rect(DBL3(-1.0), DBL3(1.0))) } }, "m"),
                      Rect(DBL3(0.0), DBL3(3.0))),
              "Parameter 0, Min : start -1m, -1m, -1m, sides 50pm, 50pm, 50pm to Max : end 1m, 1m, 1m, sides 2m, 2m, 2m");
    // a bound of another type is written as the parameter's type: an int bound of a double
    EXPECT_EQ(Refusal(Command({ { Any(0), Any(1) } }), 1.5), "Parameter 0, Min : 0 to Max : 1");
    EXPECT_EQ(Refusal(Command({ { Any(true), Any() } }), false), "Parameter 0, Min : 1 to Max : N/A");

    EXPECT_EQ(OutOfBoundsText<double>(Command({ { Any(), Any(2e-9) } }, "s"), 0), "Parameter 0, Min : N/A to Max : 2ns");
}

TEST(CheckBounds, EmptyListsAndUnsetPairsAcceptEverything)
{
    const CommandSpec none = Command({});
    EXPECT_TRUE(Passes(none, -5, NaN, std::string(), Rect(DBL3(1), DBL3(-1)), false, DBL3(NaN)));

    // an unset pair passes its value, the next value is still tested against the next pair
    const CommandSpec open_first = Command({ { Any(), Any() }, { Any(0), Any(1) } });
    EXPECT_TRUE(Passes(open_first, -1000, 1));
    EXPECT_EQ(Refusal(open_first, -1000, 2), "Parameter 1, Min : 0 to Max : 1");

    // fewer values than pairs: the later pairs are never looked at
    EXPECT_TRUE(Passes(Command({ { Any(0), Any(1) }, { Any(5), Any(5) } }), 1));
}

TEST(CheckBounds, LastPairBoundsEveryLaterValueAndTheFirstFailureIsReported)
{
    const CommandSpec arrays = Command({ { Any(0), Any(9999) }, { Any(0), Any(9999) } });
    EXPECT_TRUE(Passes(arrays, 0, 9999, 5, 9999));
    EXPECT_EQ(Refusal(arrays, 0, 1, 2, 10000), "Parameter 1, Min : 0 to Max : 9999");
    EXPECT_EQ(Refusal(arrays, 0, 1, -2, 10000), "Parameter 1, Min : 0 to Max : 9999");

    const CommandSpec two = Command({ { Any(0), Any(1) }, { Any(10), Any(20) } });
    EXPECT_EQ(Refusal(two, 2, 0), "Parameter 0, Min : 0 to Max : 1");

    // the chain starts at the index given
    EXPECT_EQ(CheckBounds(two, 1, 15).error_code, 0);
    EXPECT_EQ(CheckBounds(two, 1, 1).error_code, ERRCODE_OUTOFBOUNDS);
}

TEST(CheckBounds, ValuesOnTheirBoundsPass)
{
    EXPECT_TRUE(Passes(Command({ { Any(-3), Any(3) } }), -3));
    EXPECT_TRUE(Passes(Command({ { Any(-3), Any(3) } }), 3));
    EXPECT_TRUE(Passes(Command({ { Any(2), Any(7) } }), 2u, 7u));
    EXPECT_TRUE(Passes(Command({ { Any(0.25), Any(0.5) } }), 0.25, 0.5));
    EXPECT_TRUE(Passes(Command({ { Any(true), Any(true) } }), true));
    EXPECT_TRUE(Passes(Command({ { Any(false), Any(false) } }), false));
    EXPECT_TRUE(Passes(Command({ { Any(DBL2(1, 2)), Any(DBL2(1, 2)) } }), DBL2(1, 2)));
    EXPECT_TRUE(Passes(Command({ { Any(INT3(1, 2, 3)), Any(INT3(1, 2, 3)) } }), INT3(1, 2, 3)));
    EXPECT_TRUE(Passes(Command({ { Any(DBL3(1, 2, 3)), Any(DBL3(1, 2, 3)) } }), DBL3(1, 2, 3)));
    const Rect rect(DBL3(-1, 0, 1), DBL3(2, 3, 4));
    EXPECT_TRUE(Passes(Command({ { Any(rect), Any(rect) } }), rect));
    EXPECT_TRUE(Passes(Command({ { Any(std::string("b")), Any(std::string("b")) } }), std::string("b")));
}

TEST(CheckBounds, FloatingBoundsAndTheTolerance)
{
    // plain doubles compare exactly
    EXPECT_FALSE(Passes(Command({ { Any(), Any(1.0) } }), 1.0 + 1e-12));
    EXPECT_FALSE(Passes(Command({ { Any(1.0), Any() } }), 1.0 - 1e-15));

    // vector components within the tolerance 1e-12 (single precision) pass, beyond it fail
    const CommandSpec unit_box = Command({ { Any(DBL3(0.0)), Any(DBL3(1.0)) } });
    EXPECT_TRUE(Passes(unit_box, DBL3(1, 1, 1 + 5e-13)));
    EXPECT_FALSE(Passes(unit_box, DBL3(1, 1, 1 + 2e-12)));
    EXPECT_FALSE(Passes(unit_box, DBL3(0.5, 1.5, 0.5)));  // one component out is enough
    EXPECT_TRUE(Passes(unit_box, DBL3(0, -9.9e-13, 0)));
    EXPECT_FALSE(Passes(unit_box, DBL3(0, -1e-12, 0)));

    // one double bound fills every component
    const CommandSpec scalar_bound = Command({ { Any(0.0), Any(2.0) } });
    EXPECT_TRUE(Passes(scalar_bound, DBL2(0, 2)));
    EXPECT_FALSE(Passes(scalar_bound, DBL2(2.1, 0)));

    // integer components compare exactly, as signed numbers
    const CommandSpec cells = Command({ { Any(INT3(1)), Any(INT3(10)) } });
    EXPECT_TRUE(Passes(cells, INT3(1, 10, 5)));
    EXPECT_FALSE(Passes(cells, INT3(1, 11, 5)));
    EXPECT_FALSE(Passes(cells, INT3(-1, 5, 5)));
}

TEST(CheckBounds, NotANumberFailsEverySetBound)
{
    EXPECT_EQ(Refusal(Command({ { Any(0.0), Any() } }), NaN), "Parameter 0, Min : 0 to Max : N/A");
    EXPECT_FALSE(Passes(Command({ { Any(), Any(1.0) } }), NaN));
    EXPECT_TRUE(Passes(Command({ { Any(), Any() } }), NaN));
    EXPECT_FALSE(Passes(Command({ { Any(), Any(DBL3(1.0)) } }), DBL3(0, NaN, 0)));
    EXPECT_FALSE(Passes(Command({ { Any(DBL2(0.0)), Any() } }), DBL2(NaN, 0)));
    EXPECT_FALSE(Passes(Command({ { Any(), Any(Rect(DBL3(1.0))) } }), Rect(DBL3(0.0), DBL3(NaN, 0.5, 0.5))));
    EXPECT_FALSE(Passes(Command({ { Any(Rect()), Any() } }), Rect(DBL3(NaN, 0, 0), DBL3(1.0))));
}

TEST(CheckBounds, RectBoundsCompareStartEndAndSides)
{
    // a maximum compares the end point and the sides, not the start point
    const CommandSpec upper = Command({ { Any(), Any(Rect(DBL3(0, 0, 0), DBL3(2, 1, 1))) } });
    EXPECT_TRUE(Passes(upper, Rect(DBL3(-1, 0, 0), DBL3(1, 1, 1))));
    EXPECT_FALSE(Passes(upper, Rect(DBL3(-1, 0, 0), DBL3(2, 1, 1))));  // x side 3 exceeds 2

    // a minimum compares the start point and the sides, not the end point
    const CommandSpec lower = Command({ { Any(Rect(DBL3(0, 0, 0), DBL3(1, 1, 1))), Any() } });
    EXPECT_TRUE(Passes(lower, Rect(DBL3(0.5, 0, 0), DBL3(5, 1, 1))));
    EXPECT_FALSE(Passes(lower, Rect(DBL3(0.5, 0, 0), DBL3(1, 1, 1))));  // x side 0.5 below 1

    // the bounds of a mesh rectangle: within (-1, -1, -1)-(1, 1, 1), every side at least 5e-11
    const CommandSpec mesh = Command(
        { { Any(Rect(DBL3(-1), DBL3(-1 + 5e-11))), Any(Rect(DBL3(-1), DBL3(1))) } }, "m");
    EXPECT_TRUE(Passes(mesh, Rect(DBL3(0.0), DBL3(80e-9, 80e-9, 10e-9))));
    EXPECT_TRUE(Passes(mesh, Rect(DBL3(-1), DBL3(1))));
    EXPECT_FALSE(Passes(mesh, Rect(DBL3(1e-9), DBL3(1e-9))));          // zero size
    EXPECT_FALSE(Passes(mesh, Rect(DBL3(0.0), DBL3(1.5, 1e-8, 1e-8))));  // ends beyond 1
    EXPECT_FALSE(Passes(mesh, Rect(DBL3(-1.5, 0, 0), DBL3(1e-8))));     // starts below -1

    // a VAL3<double> bound becomes the rectangle from the origin to that point
    EXPECT_TRUE(Passes(Command({ { Any(), Any(DBL3(1.0)) } }), Rect(DBL3(0.0), DBL3(1.0))));
}

TEST(CheckBounds, BoolsOrderFalseBelowTrue)
{
    EXPECT_FALSE(Passes(Command({ { Any(true), Any() } }), false));
    EXPECT_FALSE(Passes(Command({ { Any(), Any(false) } }), true));
    // int bounds 0 and 1 are false and true
    EXPECT_TRUE(Passes(Command({ { Any(0), Any(1) } }), false));
    EXPECT_TRUE(Passes(Command({ { Any(0), Any(1) } }), true));
}

TEST(CheckBounds, UnsignedValuesCompareAsUnsigned)
{
    EXPECT_EQ(Refusal(Command({ { Any(0), Any(3) } }), 5u), "Parameter 0, Min : 0 to Max : 3");
    // a negative bound cannot wrap into a huge unsigned minimum
    EXPECT_TRUE(Passes(Command({ { Any(-1), Any() } }), 0u));
    EXPECT_TRUE(Passes(Command({ { Any(1), Any() } }), 4000000000u));
}

TEST(CheckBounds, TextsCompareByteByByte)
{
    const CommandSpec letters = Command({ { Any(std::string("b")), Any(std::string("d")) } });
    for (const char* ok : { "b", "c", "d", "cat" }) EXPECT_TRUE(Passes(letters, std::string(ok))) << ok;
    for (const char* refused : { "a", "da", "B", "" }) EXPECT_FALSE(Passes(letters, std::string(refused))) << refused;
    EXPECT_EQ(Refusal(letters, std::string("a")), "Parameter 0, Min : b to Max : d");

    // a proper prefix of the minimum sorts before it
    const CommandSpec prefix = Command({ { Any(std::string("abc")), Any() } });
    EXPECT_FALSE(Passes(prefix, std::string("ab")));
    EXPECT_TRUE(Passes(prefix, std::string("abc")));

    // bytes are unsigned: a UTF-8 letter sorts after every ASCII letter
    EXPECT_FALSE(Passes(Command({ { Any(), Any(std::string("z")) } }), std::string("\xC3\xA9")));
}

TEST(CheckBounds, NumberBoundsDoNotApplyToTexts)
{
    // a text on a numeric pair (its own, or the last pair reused) is not refused for being text
    const CommandSpec indexes = Command({ { Any(0), Any(9999) } });
    EXPECT_TRUE(Passes(indexes, 5, std::string("my file.txt")));
    EXPECT_TRUE(Passes(indexes, std::string("mesh"), 3));
    EXPECT_EQ(Refusal(indexes, std::string("mesh"), 10000), "Parameter 0, Min : 0 to Max : 9999");
    EXPECT_EQ(OutOfBoundsText<std::string>(indexes, 0), "Parameter 0, Min : N/A to Max : N/A");

    // and a text bound does not apply to a number
    const CommandSpec names = Command({ { Any(std::string("a")), Any(std::string("m")) } });
    EXPECT_TRUE(Passes(names, 42));
    EXPECT_TRUE(Passes(names, std::string("k"), 3.5, true));
    EXPECT_FALSE(Passes(names, std::string("z"), 1));
}

TEST(CheckBounds, IndexBeyondTheListUsesTheLastPair)
{
    const CommandSpec command = Command({ { Any(0), Any(1) }, { Any(0), Any(5) } });
    ErrorRecord error = CheckBounds(command, 7, 6);
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFBOUNDS);
    ASSERT_EQ(error.context_texts.size(), 1u);
    EXPECT_EQ(error.context_texts[0], "Parameter 1, Min : 0 to Max : 5");
}

} // namespace
