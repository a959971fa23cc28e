#include "commands/CommandParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"

namespace {

TEST(ParseParameters, LastTextTakesTheRestOfTheLine)
{
    const CommandSpec command = Command();

    std::string name;
    EXPECT_FALSE(ParseParameters(command, { "my", "sim", "1" }, name));
    EXPECT_EQ(name, "my sim 1");

    // nothing left after it: exactly its own word, no trailing blank
    EXPECT_FALSE(ParseParameters(command, { "single" }, name));
    EXPECT_EQ(name, "single");

    // two texts: the first takes one field, the second one field and all after it
    std::string a, b;
    EXPECT_FALSE(ParseParameters(command, { "x", "y", "z", "w" }, a, b));
    EXPECT_EQ(a, "x");
    EXPECT_EQ(b, "y z w");

    // vectors before a last text take their three fields each
    std::string shape, method;
    DBL3 size, position;
    EXPECT_FALSE(ParseParameters(command, { "rect", "1", "2", "3", "4", "5", "6", "add", "extra", "words" }, shape, size,
                                 position, method));
    EXPECT_EQ(shape, "rect");
    EXPECT_EQ(size, DBL3(1, 2, 3));
    EXPECT_EQ(position, DBL3(4, 5, 6));
    EXPECT_EQ(method, "add extra words");
}

TEST(ParseParameters, FieldsLeftAfterANonTextOutputDoNotFit)
{
    const CommandSpec command = Command();
    // a field more than the form takes is refused (code 15, as for missing fields), and named
    struct Case {
        std::vector<std::string> fields;
        std::string refused;
    };
    for (const Case& c : {Case{{"100", "7"}, "7"}, Case{{"1", "2", "3", "4"}, "4"}, Case{{"1", "2", "3", "x"}, "x"}}) {
        int value = 0;
        DBL3 vector;
        ParseRefusal refusal;
        const ErrorRecord error = c.fields.size() == 2 ? ParseParametersNoting(&refusal, command, c.fields, value)
                                                       : ParseParametersNoting(&refusal, command, c.fields, vector);
        EXPECT_EQ(error.error_code, ERRCODE_PARAMMISMATCH_SILENT) << c.refused;
        EXPECT_EQ(refusal.kind, ParseRefusal::TOO_MANY) << c.refused;
        EXPECT_EQ(refusal.text(), "one field too many: \"" + c.refused + "\"");
    }

    // a text that is not the last output takes one field only
    std::string mesh;
    Rect rect;
    EXPECT_FALSE(ParseParameters(command, { "my", "0", "0", "0", "1e-6", "1e-6", "1e-8" }, mesh, rect));
    EXPECT_EQ(mesh, "my");
    EXPECT_EQ(rect, Rect(DBL3(0, 0, 0), DBL3(1e-6, 1e-6, 1e-8)));

    // a word where a number belongs does not fit (code 15, as a missing field), not read as 0; so are nan and inf; an
    // SI prefix, a prefix after a blank and the composite separators read
    int count = 0;
    double number = 0;
    DBL3 vector;
    for (const std::vector<std::string>& fields : std::vector<std::vector<std::string>>{{"abc"}, {"9O"}, {"nan"}, {"inf"}, {"1e5x"}}) {
        EXPECT_EQ(ParseParameters(command, fields, number).error_code, ERRCODE_PARAMMISMATCH_SILENT) << fields[0];
        EXPECT_EQ(ParseParameters(command, fields, count).error_code, ERRCODE_PARAMMISMATCH_SILENT) << fields[0];
    }
    EXPECT_EQ(ParseParameters(command, {"1", "abc", "0"}, vector).error_code, ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_FALSE(ParseParameters(command, {"1,", "0,", "-2.5e-3"}, vector));
    EXPECT_EQ(vector, DBL3(1, 0, -2.5e-3));
    const CommandSpec metres = Command({}, "m");
    EXPECT_FALSE(ParseParameters(metres, {"40nm"}, number));
    EXPECT_DOUBLE_EQ(number, 4e-8);
    EXPECT_EQ(ParseParameters(metres, {"40mA"}, number).error_code, ERRCODE_PARAMMISMATCH_SILENT);
}

TEST(ParseParameters, TooFewFieldsGiveTheSilentMismatch)
{
    const CommandSpec command = Command({ { Any(0), Any(1) } });

    int first = -1, second = -1;
    ErrorRecord none = ParseParameters(command, {}, first, second);
    EXPECT_EQ(none.error_code, ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_EQ(none.warning_code, 0);
    EXPECT_TRUE(none.context_texts.empty());
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);

    // the outputs before the one that cannot be read are filled; no bound test runs (5 is above 1)
    ErrorRecord short_form = ParseParameters(command, { "5" }, first, second);
    EXPECT_EQ(short_form.error_code, ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, -1);
}

TEST(ParseParameters, GreedyReadsAndTheRetryWithAShorterForm)
{
    const CommandSpec command = Command({}, "m");
    std::string mesh;
    Rect rect;
    int steps = 3;

    // the rectangle takes the one field left, the int finds none
    EXPECT_EQ(ParseParameters(command, { "m", "5nm" }, mesh, rect, steps), ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_EQ(steps, 3);

    // the shorter form starts again at the first field and succeeds
    Rect retry;
    EXPECT_FALSE(ParseParameters(command, { "m", "5nm" }, mesh, retry));
    EXPECT_EQ(mesh, "m");
    EXPECT_EQ(retry, Rect(DBL3(), DBL3(5e-9)));
}

TEST(ParseParameters, ValuesOutOfBoundsAreReportedAndKept)
{
    const CommandSpec command = Command({ { Any(), Any() }, { Any(1), Any() } });
    std::string name;
    int count = 0;
    ErrorRecord error = ParseParameters(command, { "a", "0" }, name, count);
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFBOUNDS);
    ASSERT_EQ(error.context_texts.size(), 1u);
    EXPECT_EQ(error.context_texts[0], "Parameter 1, Min : 1 to Max : N/A");
    EXPECT_EQ(name, "a");
    EXPECT_EQ(count, 0);

    // the bound test sees the joined trailing text
    const CommandSpec texts = Command({ { Any(std::string("a")), Any(std::string("b")) } });
    std::string line;
    EXPECT_EQ(ParseParameters(texts, { "b", "c" }, line), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(line, "b c");
    EXPECT_FALSE(ParseParameters(texts, { "b" }, line));
}

TEST(ParseParameters, NumbersCarryPrefixesOfTheCommandUnit)
{
    const CommandSpec command = Command({}, "m");
    std::string mesh;
    DBL3 cellsize;
    EXPECT_FALSE(ParseParameters(command, { "permalloy", "5nm", "4nm", "1nm" }, mesh, cellsize));
    EXPECT_EQ(mesh, "permalloy");
    EXPECT_EQ(cellsize, DBL3(5e-9, 4e-9, 1e-9));
}

// A number and its unit written apart are one field: each vector component, the rectangle's
// corners and a lone number read with their prefixes; a unit word after a word that is no number
// stays a field of its own, and a command without a unit joins nothing.
TEST(ParseParameters, UnitAfterABlankJoinsItsNumber)
{
    const CommandSpec metres = Command({}, "m");
    std::string mesh;
    DBL3 cellsize;
    EXPECT_FALSE(ParseParameters(metres, {"permalloy", "5", "nm", "4", "nm", "1", "nm"}, mesh, cellsize));
    EXPECT_EQ(cellsize, DBL3(5e-9, 4e-9, 1e-9));
    EXPECT_FALSE(ParseParameters(metres, {"permalloy", "5", "nm"}, mesh, cellsize));
    EXPECT_EQ(cellsize, DBL3(5e-9));
    Rect rect;
    EXPECT_FALSE(ParseParameters(metres, {"film", "0", "0", "0", "500", "nm", "100", "nm", "5", "nm"}, mesh, rect));
    EXPECT_EQ(rect, Rect(DBL3(), DBL3(500e-9, 100e-9, 5e-9)));
    double value = 0;
    EXPECT_FALSE(ParseParameters(Command({}, "A/m"), {"800", "kA/m"}, value));
    EXPECT_DOUBLE_EQ(value, 8e5);

    // a name that is also a unit word stays a name
    std::string first, second;
    EXPECT_FALSE(ParseParameters(metres, {"m", "nm"}, first, second));
    EXPECT_EQ(first, "m");
    EXPECT_EQ(second, "nm");
    // no unit, no joining: the unit word is one field too many
    EXPECT_EQ(ParseParameters(Command({}, ""), {"5", "nm"}, value).error_code, ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_EQ(JoinUnitFields({"5", "nm", "x", "nm", "2", "kA/m"}, "m"), (std::vector<std::string>{"5nm", "x", "nm", "2", "kA/m"}));
    // a number in exponent form takes the prefix into its exponent
    EXPECT_FALSE(ParseParameters(metres, {"permalloy", "5e-6", "mm"}, mesh, cellsize));
    EXPECT_EQ(cellsize, DBL3(5e-9));
}

// A vector or rectangle in brackets: the unit words inside join their numbers (before a comma or
// the closing bracket too), and the brackets hold exactly one value.
TEST(ParseParameters, ValuesInBrackets)
{
    const CommandSpec metres = Command({}, "m");
    std::string mesh;
    DBL3 cellsize;
    EXPECT_FALSE(ParseParameters(metres, {"permalloy", "(4", "nm,", "4", "nm,", "5", "nm)"}, mesh, cellsize));
    EXPECT_EQ(cellsize, DBL3(4e-9, 4e-9, 5e-9));
    EXPECT_FALSE(ParseParameters(metres, {"permalloy", "(3nm,", "3nm,", "2nm)"}, mesh, cellsize));
    EXPECT_EQ(cellsize, DBL3(3e-9, 3e-9, 2e-9));
    EXPECT_FALSE(ParseParameters(metres, {"permalloy", "(6nm)"}, mesh, cellsize));
    EXPECT_EQ(cellsize, DBL3(6e-9));
    Rect rect;
    EXPECT_FALSE(ParseParameters(metres, {"(0,", "0,", "0;", "80nm,", "80nm,", "10nm)"}, rect));
    EXPECT_EQ(rect, Rect(DBL3(), DBL3(80e-9, 80e-9, 10e-9)));
    INT3 cells;
    EXPECT_FALSE(ParseParameters(Command(), {"(2,", "3,", "4)"}, cells));
    EXPECT_EQ(cells, INT3(2, 3, 4));
    // a comma right after a unit, brackets standing apart, two bracketed corners of a rectangle
    const struct Case {
        std::vector<std::string> fields;
        DBL3 cellsize;
    } vectors[] = {
        {{"permalloy", "(4", "nm,4", "nm,5", "nm)"}, DBL3(4e-9, 4e-9, 5e-9)},
        {{"permalloy", "(4nm,4", "nm,", "5nm)"}, DBL3(4e-9, 4e-9, 5e-9)},
        {{"permalloy", "(", "5", "nm,", "5", "nm,", "5", "nm", ")"}, DBL3(5e-9)},
        {{"permalloy", "(", "1", ",", "2", ",", "3", ")"}, DBL3(1, 2, 3)},
    };
    for (const Case& c : vectors) {
        cellsize = DBL3();
        EXPECT_FALSE(ParseParameters(metres, c.fields, mesh, cellsize)) << c.fields[1];
        EXPECT_EQ(cellsize, c.cellsize) << c.fields[1];
    }
    EXPECT_FALSE(ParseParameters(metres, {"permalloy", "(0,", "0,", "0)", "(80", "nm,", "80", "nm,", "10", "nm)"}, mesh, rect));
    EXPECT_EQ(rect, Rect(DBL3(), DBL3(80e-9, 80e-9, 10e-9)));
    EXPECT_FALSE(ParseParameters(metres, {"(1nm", "2nm", "3nm)", "(4nm", "5nm", "6nm)"}, rect));
    EXPECT_EQ(rect, Rect(DBL3(1e-9, 2e-9, 3e-9), DBL3(4e-9, 5e-9, 6e-9)));
    // two vectors in brackets one after the other: one each
    DBL3 first, second;
    EXPECT_FALSE(ParseParameters(metres, {"(1,", "2,", "3)", "(4,", "5,", "6)"}, first, second));
    EXPECT_EQ(first, DBL3(1, 2, 3));
    EXPECT_EQ(second, DBL3(4, 5, 6));

    // two components in brackets are not a vector of three; an open bracket is no number
    ParseRefusal refusal;
    cellsize = DBL3(1e-9);
    EXPECT_EQ(ParseParametersNoting(&refusal, metres, {"permalloy", "(4", "nm,", "4", "nm)"}, mesh, cellsize).error_code,
              ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_EQ(refusal.text(), "one field too many: \"4nm)\"");
    EXPECT_EQ(ParseParametersNoting(&refusal, metres, {"permalloy", "(4nm,", "4nm,", "5nm"}, mesh, cellsize).error_code,
              ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_EQ(cellsize, DBL3(1e-9));
    // brackets holding nothing are no value
    EXPECT_EQ(ParseParametersNoting(&refusal, metres, {"permalloy", "(", ")"}, mesh, cellsize).error_code, ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_EQ(cellsize, DBL3(1e-9));
    // a text keeps its brackets
    std::string name;
    EXPECT_FALSE(ParseParameters(metres, {"(copy)"}, name));
    EXPECT_EQ(name, "(copy)");
}

TEST(ParseParameters, UnsignedOutputsReadWholeNumbersWithoutWrapping)
{
    const CommandSpec command = Command();
    unsigned int value = 9;
    EXPECT_FALSE(ParseParameters(command, { "4000" }, value));
    EXPECT_EQ(value, 4000u);
    // beyond the type's range: out of bounds (17), the value as it was, never clamped or wrapped
    for (const char* beyond : {"-3", "99999999999", "4294967296"}) {
        EXPECT_EQ(ParseParameters(command, { beyond }, value), ERRCODE_OUTOFBOUNDS) << beyond;
        EXPECT_EQ(value, 4000u) << beyond;
    }
    EXPECT_FALSE(ParseParameters(command, { "4294967295" }, value));
    EXPECT_EQ(value, 4294967295u);
    int whole = 5;
    for (const char* beyond : {"2147483648", "-2147483649", "1e30"}) {
        EXPECT_EQ(ParseParameters(command, { beyond }, whole), ERRCODE_OUTOFBOUNDS) << beyond;
        EXPECT_EQ(whole, 5) << beyond;
    }
    EXPECT_FALSE(ParseParameters(command, { "-2147483648" }, whole));
    EXPECT_EQ(whole, -2147483648LL);
    EXPECT_EQ(ParseParameters(command, {}, value), ERRCODE_PARAMMISMATCH_SILENT);
}

TEST(ParseParameters, WholeNumberAndOnOffOutputsTakeNothingElse)
{
    const CommandSpec command = Command();
    // a number that is no whole number, or a flag neither 0 nor 1: out of bounds (17), named, the
    // output as it was (never 2.5 read as 2, 1e5 as 1, 2 as off)
    struct Case {
        std::vector<std::string> fields;
        ParseRefusal::Kind kind;
        std::string refused;
    };
    const Case ints[] = {{{"2.5"}, ParseRefusal::NOT_WHOLE, "2.5"},
                         {{"-0.5"}, ParseRefusal::NOT_WHOLE, "-0.5"},
                         {{"5e-9"}, ParseRefusal::NOT_WHOLE, "5e-9"},
                         {{"1e30"}, ParseRefusal::OUT_OF_RANGE, "1e30"}};
    for (const Case& c : ints) {
        int whole = 7;
        unsigned int count = 7;
        INT3 cells(7, 7, 7);
        ParseRefusal refusal;
        EXPECT_EQ(ParseParametersNoting(&refusal, command, c.fields, whole).error_code, ERRCODE_OUTOFBOUNDS) << c.refused;
        EXPECT_EQ(refusal.kind, c.kind) << c.refused;
        EXPECT_EQ(refusal.field, c.refused);
        EXPECT_EQ(whole, 7);
        EXPECT_EQ(ParseParameters(command, c.fields, count).error_code, ERRCODE_OUTOFBOUNDS) << c.refused;
        EXPECT_EQ(count, 7u);
        // in a vector of ints the refused component's field is named
        std::vector<std::string> three = {"1", c.fields[0], "3"};
        EXPECT_EQ(ParseParametersNoting(&refusal, command, three, cells).error_code, ERRCODE_OUTOFBOUNDS) << c.refused;
        EXPECT_EQ(refusal.field, c.refused);
        EXPECT_EQ(cells, INT3(7, 7, 7));
    }
    for (const char* flag : {"2", "-1", "0.5", "1e10"}) {
        bool on = true;
        ParseRefusal refusal;
        EXPECT_EQ(ParseParametersNoting(&refusal, command, {flag}, on).error_code, ERRCODE_OUTOFBOUNDS) << flag;
        EXPECT_EQ(refusal.text(), std::string("\"") + flag + "\" is neither 0 (off) nor 1 (on)");
        EXPECT_TRUE(on);
    }
    // a word is no number at all: the silent mismatch, as for any number output
    bool on = true;
    EXPECT_EQ(ParseParameters(command, {"yes"}, on).error_code, ERRCODE_PARAMMISMATCH_SILENT);
    // nor are other notations, which a reader of the leading number took in part ("0x1" as 0,
    // "1,5" as 1, "--1" as 0): named, the output as it was
    for (const char* word : {"0x1", "0x10", "1,5", "--1", "1e5x", "inf"}) {
        int whole = 7;
        INT3 cells(7, 7, 7);
        ParseRefusal refusal;
        EXPECT_EQ(ParseParametersNoting(&refusal, command, {word}, on).error_code, ERRCODE_PARAMMISMATCH_SILENT) << word;
        EXPECT_EQ(refusal.text(), std::string("\"") + word + "\" is not a number (0 for off, 1 for on)");
        EXPECT_TRUE(on);
        EXPECT_EQ(ParseParametersNoting(&refusal, command, {"3", word}, whole, whole).error_code, ERRCODE_PARAMMISMATCH_SILENT);
        EXPECT_EQ(refusal.text(), std::string("\"") + word + "\" is not a number (a whole number is written in decimal digits: 16, -3, 1e3)");
        EXPECT_EQ(ParseParametersNoting(&refusal, command, {"1,", "2,", word}, cells).error_code, ERRCODE_PARAMMISMATCH_SILENT);
        EXPECT_EQ(refusal.field, word);
        EXPECT_EQ(cells, INT3(7, 7, 7));
    }
    // whole numbers in any notation, with a prefix of the unit, read exactly
    int whole = 0;
    EXPECT_FALSE(ParseParameters(command, {"1e5"}, whole));
    EXPECT_EQ(whole, 100000);
    EXPECT_FALSE(ParseParameters(Command({}, "A/m"), {"2kA/m"}, whole));
    EXPECT_EQ(whole, 2000);
    INT3 cells;
    EXPECT_FALSE(ParseParameters(command, {"2e0", "-3", "4.0"}, cells));
    EXPECT_EQ(cells, INT3(2, -3, 4));
    EXPECT_FALSE(ParseParameters(command, {"2,", "3,", "4"}, cells));
    EXPECT_EQ(cells, INT3(2, 3, 4));
    EXPECT_FALSE(ParseParameters(command, {"5,6,7"}, cells));
    EXPECT_EQ(cells, INT3(5, 6, 7));
    EXPECT_FALSE(ParseParameters(command, {"8"}, cells));
    EXPECT_EQ(cells, INT3(8, 8, 8));
    for (const char* flag : {"0", "1", "1e0", "-0"}) {
        EXPECT_FALSE(ParseParameters(command, {flag}, on)) << flag;
        EXPECT_EQ(on, std::string(flag) == "1" || std::string(flag) == "1e0") << flag;
    }
}

TEST(ParseParameters, AllOutputTypesInOneLine)
{
    const CommandSpec command = Command();
    int i = 0;
    double d = 0;
    bool b = false;
    DBL2 v2;
    INT3 v3i;
    Rect r;
    std::string rest;
    EXPECT_FALSE(ParseParameters(command, { "2", "0.5", "1", "3", "4", "1", "2", "3", "1", "2", "3", "4", "5", "6", "end", "of", "line" },
                                 i, d, b, v2, v3i, r, rest));
    EXPECT_EQ(i, 2);
    EXPECT_DOUBLE_EQ(d, 0.5);
    EXPECT_TRUE(b);
    EXPECT_EQ(v2, DBL2(3, 4));
    EXPECT_EQ(v3i, INT3(1, 2, 3));
    EXPECT_EQ(r, Rect(DBL3(1, 2, 3), DBL3(4, 5, 6)));
    EXPECT_EQ(rest, "end of line");
}

} // namespace
