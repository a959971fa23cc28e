#include "commands/ScriptReturn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Restores the process-wide text precision that a test changes.
class ScriptReturnValues : public ::testing::Test {
protected:
    int saved_precision = GetTextPrecision();
    void TearDown() override { SetTextPrecision(saved_precision); }
};

TEST_F(ScriptReturnValues, OneTextPerNumber)
{
    SetTextPrecision(6);
    EXPECT_EQ(MakeScriptReturnValues(DBL3(1e-9, 2, 3)), (Texts{ "1e-09", "2", "3" }));
    EXPECT_EQ(MakeScriptReturnValues(DBL3(5e-9)), (Texts{ "5e-09", "5e-09", "5e-09" }));
    EXPECT_EQ(MakeScriptReturnValues(Rect(DBL3(), DBL3(8e-8, 8e-8, 1e-8))),
              (Texts{ "0", "0", "0", "8e-08", "8e-08", "1e-08" }));
    EXPECT_EQ(MakeScriptReturnValues(DBL2(0.5, -1)), (Texts{ "0.5", "-1" }));
    EXPECT_EQ(MakeScriptReturnValues(INT3(1, -2, 3)), (Texts{ "1", "-2", "3" }));
    EXPECT_EQ(MakeScriptReturnValues(SZ3(4, 5, 6)), (Texts{ "4", "5", "6" }));
    EXPECT_EQ(MakeScriptReturnValues(DBL4(1e-12, 1e-15, 1e-9, 0.25)), (Texts{ "1e-12", "1e-15", "1e-09", "0.25" }));
    EXPECT_EQ(MakeScriptReturnValues(4000000000u), (Texts{ "4000000000" }));

    // argument order is kept across values of different types
    EXPECT_EQ(MakeScriptReturnValues(2.5, 3, 7.25, 11), (Texts{ "2.5", "3", "7.25", "11" }));
    EXPECT_EQ(MakeScriptReturnValues(std::string("disk"), DBL3(1, 2, 3), DBL3(0), std::string("add")),
              (Texts{ "disk", "1", "2", "3", "0", "0", "0", "add" }));
}

TEST_F(ScriptReturnValues, FlagsAsOneAndZero)
{
    EXPECT_EQ(MakeScriptReturnValues(true), (Texts{ "1" }));
    EXPECT_EQ(MakeScriptReturnValues(false), (Texts{ "0" }));

    std::vector<bool> sides = { true, false, false, true, false, true };
    EXPECT_EQ(MakeScriptReturnValues(sides[0], sides[1], sides[2], sides[3], sides[4], sides[5]),
              (Texts{ "1", "0", "0", "1", "0", "1" }));
    const std::vector<bool>& fixed = sides;
    EXPECT_EQ(MakeScriptReturnValues(fixed[0], fixed[1]), (Texts{ "1", "0" }));
}

TEST_F(ScriptReturnValues, TextsSplitAtCommaBlankAndSemicolonBlank)
{
    struct Case {
        const char* text;
        Texts pieces;
    };
    const Case cases[] = {
        { "a, b; c", { "a", "b", "c" } },
        { "a,b", { "a,b" } },            // no blank: no split
        { "a;b c", { "a;b c" } },        // a blank alone stays inside its piece
        { "a, ", { "a" } },              // a separator at the end adds no piece
        { ", a", { "", "a" } },          // one at the start gives an empty first piece
        { "a, , b", { "a", "", "b" } },  // two in a row give an empty piece between them
        { "", {} },                      // an empty text gives no value at all
    };
    for (const Case& c : cases) EXPECT_EQ(MakeScriptReturnValues(std::string(c.text)), c.pieces) << '"' << c.text << '"';

    EXPECT_EQ(MakeScriptReturnValues(std::string(), 3), (Texts{ "3" }));
}

TEST_F(ScriptReturnValues, NumbersAtTheTextPrecision)
{
    SetTextPrecision(6);
    EXPECT_EQ(MakeScriptReturnValues(1.23456789), (Texts{ "1.23457" }));
    EXPECT_EQ(MakeScriptReturnValues(1.23457e6), (Texts{ "1.23457e+06" }));
    SetTextPrecision(8);
    EXPECT_EQ(MakeScriptReturnValues(1.23456789, 123456789), (Texts{ "1.2345679", "123456789" }));
    EXPECT_EQ(MakeScriptReturnValues(DBL2(1.23456789, 2)), (Texts{ "1.2345679", "2" }));
}

TEST_F(ScriptReturnValues, TypedValuesAsTheyHold)
{
    SetTextPrecision(6);
    EXPECT_EQ(MakeScriptReturnValues(Any()), Texts{});
    // held values are written without unit or prefix
    EXPECT_EQ(MakeScriptReturnValues(Any(DBL3(1e-9, 0, 2))), (Texts{ "1e-09", "0", "2" }));
    EXPECT_EQ(MakeScriptReturnValues(Any(42), Any(0.5)), (Texts{ "42", "0.5" }));
}

} // namespace
