/*
 * Checks how written values become typed ones: numbers with unit prefixes, vectors, rectangles and
 * boxes, and the sweeps and oscillations built from them. Most tests pass a text and its unit
 * through TextWithUnit, which deals with the prefix, and then through TextToValue, which picks a
 * form by the separators and the count of numbers. A text that fits no form raises no error but
 * gives the type's start value, so TextFitsValue is needed to tell a misfit from a real zero.
 * Whole numbers, decimal notation, the zero tolerance and the removal of brackets are tested on
 * their own.
 */
#include "text/TextConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// With the unit left empty no prefix is recognised, so "40n" reads as 40.
double D(const std::string& text, const std::string& unit = "") { return TextToValue<double>(TextWithUnit(text, unit)); }
DBL3 V3(const std::string& text, const std::string& unit = "") { return TextToValue<DBL3>(TextWithUnit(text, unit)); }

// EXPECT_DOUBLE_EQ allows 4 units in the last place, which leaves room for the rounding of
// prefixed decimals; a plain == would not.
void ExpectVec(const DBL3& v, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(v.x, x);
    EXPECT_DOUBLE_EQ(v.y, y);
    EXPECT_DOUBLE_EQ(v.z, z);
}

} // namespace

TEST(TextToValue, PrefixesAndUnitsOfDoubles)
{
    struct Case {
        const char* text;
        const char* unit;
        double value;
    };
    // Prefixes are read with case: "5mm" is 5e-3, "5Mm" is 5e6. Where the letters before the unit
    // are no known prefix, as in "5cm" or "5MM", the number counts without scaling. A text that
    // begins with a number gives that number, so "1, 2" reads as 1, and a unit without a number
    // gives 0.
    const Case cases[] = {
        {"40nm", "m", 4e-8},      {"1.5MA/m", "A/m", 1.5e6}, {"5mm", "m", 5e-3},  {"5m", "m", 5},
        {"5Mm", "m", 5e6},        {"5MM", "m", 5},          {"5 nm", "m", 5e-9}, {"5 m", "m", 5},
        {"5cm", "m", 5},          {"1e-3km", "m", 1},    {"1e-9m", "m", 1e-9}, {"-5nm", "m", -5e-9},
        {"  5nm", "m", 5e-9},     {"m", "m", 0},            {"nm", "m", 0},      {"40n", "", 40},
        {"12abc", "", 12},        {"1, 2", "", 1},          {"", "", 0},         {"2aA", "A", 2e-18},
        {"3fs", "s", 3e-15},      {"3ps", "s", 3e-12},      {"3us", "s", 3e-6},  {"3kHz", "Hz", 3e3},
        {"3GHz", "Hz", 3e9},      {"3THz", "Hz", 3e12},     {"3PHz", "Hz", 3e15},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(D(c.text, c.unit), c.value) << "'" << c.text << "' unit '" << c.unit << "'";
}

// A prefix after a number in exponent form moves its exponent: "5e-6mm" is 5e-9 m, never the
// "5e-6e-3" that reads as 5e-6.
TEST(TextToValue, PrefixOfANumberInExponentForm)
{
    struct Case {
        const char* text;
        const char* unit;
        double value;
    };
    // The prefix is added to the exponent already there: in "2.5e3 nm" 3 and -9 make -6, so the
    // value is 2.5e-6, and in "1e12fs" 12 and -15 make -3. A bare unit, as in "5e-6m", leaves the
    // exponent alone.
    const Case cases[] = {
        {"5e-6mm", "m", 5e-9},  {"5e-6 mm", "m", 5e-9},   {"5E-6mm", "m", 5e-9}, {"2.5e3 nm", "m", 2.5e-6},
        {"1e+3ps", "s", 1e-9},  {".5e1kA/m", "A/m", 5e3}, {"4.e0 nm", "m", 4e-9}, {"1e12fs", "s", 1e-3},
        {"5e-6m", "m", 5e-6},   {"-3e2 mm", "m", -0.3},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(D(c.text, c.unit), c.value) << "'" << c.text << "' unit '" << c.unit << "'";
    // Each component carries an exponent and prefix of its own, with or without a blank before the
    // unit.
    EXPECT_EQ(V3("1e1 nm, 2e1nm, 3e-1 um", "m"), DBL3(1e-8, 2e-8, 3e-7));
}

// A unit written after blanks (or a tab) that follow a number is that number's unit, prefix and all;
// a word that only begins with the unit, a unit after no number and a text without a unit keep
// their blanks, and so read as before.
TEST(TextToValue, UnitAfterABlankBelongsToTheNumber)
{
    struct Case {
        const char* text;
        const char* unit;
        double value;
    };
    // In "5 ms" with unit "m" the word goes on after the unit, so it is not taken as metres and
    // the 5 stands alone; the same holds for "5 nmx".
    const Case cases[] = {
        {"5 nm", "m", 5e-9},   {"5   nm", "m", 5e-9},   {"5\tnm", "m", 5e-9}, {"800 kA/m", "A/m", 8e5},
        {"2.5 us", "s", 2.5e-6}, {"3. GHz", "Hz", 3e9}, {"1e-3 km", "m", 1}, {"5 m", "m", 5},
        {"5 ms", "m", 5},      {"5 nmx", "m", 5},       {"5 nm", "", 5},       {" nm", "m", 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(D(c.text, c.unit), c.value) << "'" << c.text << "' unit '" << c.unit << "'";
    EXPECT_EQ(TextToValue<DBL3>(TextWithUnit("10 nm, 20 nm, 5 nm", "m")), DBL3(1e-8, 2e-8, 5e-9));
    // The blanks before the units have to go before the text is split at blanks, or this would be
    // six fields instead of three.
    EXPECT_EQ(TextToValue<DBL3>(TextWithUnit("10 nm 20 nm 5 nm", "m")), DBL3(1e-8, 2e-8, 5e-9));
    EXPECT_EQ(TextToValue<Rect>(TextWithUnit("0 0 0; 5 nm 10 nm 15 nm", "m")), Rect(DBL3(), DBL3(5e-9, 10e-9, 15e-9)));
    // Only the middle part has a unit, and only it is scaled.
    EXPECT_EQ(TextToValue<Sequence<double>>(TextWithUnit("0; 1 mA; 10", "A")).end, 1e-3);
}

TEST(TextToValue, ScalarTypesAndStartValues)
{
    // A lone int drops its fraction, 2.9 giving 2. An integer component of a vector does not: INT2
    // leaves "2.7" unread.
    EXPECT_EQ(TextToValue<int>(TextWithUnit("2.9", "")), 2);
    EXPECT_EQ(TextToValue<int>(TextWithUnit("-7", "")), -7);
    // a whole number in exponent form, or with a prefix of the unit, reads whole
    EXPECT_EQ(TextToValue<int>(TextWithUnit("2ks", "s")), 2000);
    EXPECT_EQ(TextToValue<int>(TextWithUnit("1e3", "")), 1000);
    EXPECT_EQ(TextToValue<int>(TextWithUnit("", "")), 0);
    EXPECT_EQ(TextToValue<size_t>(TextWithUnit("1000", "")), 1000u);

    // Unlike a C++ conversion from int, "2" and "-1" do not count as true.
    EXPECT_TRUE(TextToValue<bool>(TextWithUnit("1", "")));
    for (const char* text : {"0", "true", "2", "-1", ""}) EXPECT_FALSE(TextToValue<bool>(TextWithUnit(text, ""))) << text;

    // Leading blanks are skipped and the first character after them is taken; an empty text gives
    // the null character.
    EXPECT_EQ(TextToValue<char>(TextWithUnit("  xyz", "")), 'x');
    EXPECT_EQ(TextToValue<char>(TextWithUnit("", "")), '\0');

    EXPECT_FLOAT_EQ(TextToValue<float>(TextWithUnit("2.5um", "m")), 2.5e-6f);
    // texts are taken over unchanged, unit and all
    EXPECT_EQ(TextToValue<std::string>(TextWithUnit("40nm", "m")), "40nm");
}

TEST(TextToValue, ThreeComponentForms)
{
    // A single number fills all three components.
    ExpectVec(V3("5"), 5, 5, 5);
    ExpectVec(V3("1 2 3"), 1, 2, 3);
    ExpectVec(V3("1, 2, 3"), 1, 2, 3);
    // blanks between the numbers of one component never join them into one number
    ExpectVec(V3("1 000, 2, 3"), 0, 0, 0);
    // A hole between commas keeps its place and reads as 0, so the count of fields is still three.
    ExpectVec(V3("1,,3"), 1, 0, 3);
    ExpectVec(V3("10nm, 20nm, 5nm", "m"), 1e-8, 2e-8, 5e-9);
    ExpectVec(V3("5, 10nm", "m"), 0, 0, 0); // two fields but no polar ";"
    ExpectVec(V3("1m, 2m, 3m", "m"), 1, 2, 3);
    // forms that fit nothing leave zero
    for (const char* text : {"1, 2", "1, 2, 3, 4", "1  2 3", "", " "}) ExpectVec(V3(text), 0, 0, 0);

    // polar form r; theta, phi in degrees
    ExpectVec(V3("1; 0, 0"), 0, 0, 1);
    // With theta 0 the vector points along z with length r, whatever phi is.
    ExpectVec(V3("2; 0, 0"), 0, 0, 2);
    DBL3 p = V3("1; 90, 90");
    EXPECT_DOUBLE_EQ(p.y, 1.0);
    // The cosine of 90 degrees in radians is about 6e-17 in double precision, and the reader hands
    // that on as it is. Code that needs an exact 0 cannot count on getting one from the polar
    // form.
    EXPECT_DOUBLE_EQ(p.z, std::cos(90 * 0.017453292519943295)); // not rounded to 0
    EXPECT_NEAR(p.x, 0, 1e-16);
    // x and y are both 3 times the cosine of 45 degrees, about 2.1213, and z is close to 0.
    DBL3 q = V3("3; 90, 45");
    EXPECT_NEAR(q.norm(), 3.0, 1e-14);
    EXPECT_NEAR(q.x, q.y, 1e-14);
    ExpectVec(V3("1;90 45"), V3("1; 90, 45").x, V3("1; 90, 45").y, V3("1; 90, 45").z);
    // The blank after the ";" decides. "1;90 45" is polar, but "1; 90 45" is read as the three
    // plain numbers 1, 90 and 45.
    ExpectVec(V3("1; 90 45"), 1, 90, 45);
    ExpectVec(V3("5; 90 90"), 5, 90, 90);

    // The direction is worked out in floating point first: x and z come to about 3e-16 and turn
    // into 0 as integers, while y is 5.
    INT3 ip = TextToValue<INT3>(TextWithUnit("5; 90, 90", ""));
    EXPECT_EQ(ip, INT3(0, 5, 0));
    FLT3 fp = TextToValue<FLT3>(TextWithUnit("1.5, 2, 3", ""));
    EXPECT_EQ(fp, FLT3(1.5f, 2.f, 3.f));
    SZ3 n = TextToValue<SZ3>(TextWithUnit("16, 8, 1", ""));
    EXPECT_TRUE(n.x == 16 && n.y == 8 && n.z == 1);
}

TEST(TextToValue, TwoAndFourComponentForms)
{
    EXPECT_EQ(TextToValue<DBL2>(TextWithUnit("7", "")), DBL2(7, 7));
    EXPECT_EQ(TextToValue<DBL2>(TextWithUnit("1, 2", "")), DBL2(1, 2));
    // A number too many does not fall back to the first two: the whole value stays zero.
    EXPECT_EQ(TextToValue<DBL2>(TextWithUnit("1, 2, 3", "")), DBL2(0, 0));
    // a unit after a blank belongs to the number before it
    EXPECT_EQ(TextToValue<DBL2>(TextWithUnit("1 nm 2 nm", "m")), DBL2(1e-9, 2e-9));
    // The comma at the end opens no third field, so this still counts as two numbers.
    EXPECT_EQ(TextToValue<INT2>(TextWithUnit("3, 4,", "")), INT2(3, 4));
    // The hole counts as a field, which makes three for a type that takes two. A doubled blank
    // does the same in the next check.
    EXPECT_EQ(TextToValue<INT2>(TextWithUnit("3,,4", "")), INT2(0, 0));
    EXPECT_EQ(TextToValue<INT2>(TextWithUnit("3  4", "")), INT2(0, 0));
    EXPECT_EQ(TextToValue<INT2>(TextWithUnit("1 2, 3", "")), INT2(0, 0));
    // an integer component with a fraction is not cut off: the record is not read
    EXPECT_EQ(TextToValue<INT2>(TextWithUnit("2.7", "")), INT2(0, 0));
    EXPECT_EQ(TextToValue<INT2>(TextWithUnit("2e1", "")), INT2(20, 20));

    EXPECT_EQ(TextToValue<DBL4>(TextWithUnit("2", "")), DBL4(2, 2, 2, 2));
    // Four components are filled from one number or from four; two or three numbers leave the
    // value at zero.
    EXPECT_EQ(TextToValue<DBL4>(TextWithUnit("1, 2, 3", "")), DBL4());
    EXPECT_EQ(TextToValue<DBL4>(TextWithUnit("1 2 3 4", "")), DBL4(1, 2, 3, 4));
    EXPECT_EQ(TextToValue<FLT4>(TextWithUnit("1, 2", "")), FLT4());
    EXPECT_EQ(TextToValue<FLT4>(TextWithUnit("7", "")), FLT4(7, 7, 7, 7));
    EXPECT_EQ(TextToValue<INT4>(TextWithUnit("1, 2, 3, 4", "")), INT4(1, 2, 3, 4));
}

TEST(TextToValue, RectAndBoxForms)
{
    // The unit is optional here; without one the numbers stand as written.
    auto R = [](const std::string& t, const std::string& u = "") { return TextToValue<Rect>(TextWithUnit(t, u)); };
    EXPECT_EQ(R("0, 0, 0; 100nm, 50nm, 10nm", "m"), Rect(DBL3(0, 0, 0), DBL3(1e-7, 5e-8, 1e-8)));
    EXPECT_EQ(R("0m, 0m, 0m; 80nm, 80nm, 10nm", "m"), Rect(DBL3(), DBL3(8e-8, 8e-8, 1e-8)));
    // A single corner is the end corner, and the start corner is then the origin.
    EXPECT_EQ(R("1 nm, 2 nm, 3 nm", "m"), Rect(DBL3(), DBL3(1e-9, 2e-9, 3e-9)));
    EXPECT_EQ(R("5e-9"), Rect(DBL3(), DBL3(5e-9)));
    // Two numbers give one corner each, and each number fills all three coordinates of its corner.
    EXPECT_EQ(R("0; 1e-6"), Rect(DBL3(0), DBL3(1e-6)));
    EXPECT_EQ(R("0 1e-6"), Rect(DBL3(0), DBL3(1e-6)));
    EXPECT_EQ(R("1e-6, 2e-6, 5e-9"), Rect(DBL3(), DBL3(1e-6, 2e-6, 5e-9)));
    // Four numbers are neither one corner nor two, so the rectangle stays empty at the origin.
    EXPECT_EQ(R("1, 2, 3, 4"), Rect());
    EXPECT_EQ(R(""), Rect());

    auto B = [](const std::string& t) { return TextToValue<Box>(TextWithUnit(t, "")); };
    EXPECT_EQ(B("0, 0, 0; 10, 10, 1"), Box(INT3(0, 0, 0), INT3(10, 10, 1)));
    EXPECT_EQ(B("4"), Box(INT3(), INT3(4)));
    EXPECT_EQ(B("2; 8"), Box(INT3(2), INT3(8)));
    EXPECT_EQ(B("1, 2, 3, 4"), Box());
}

TEST(TextToValue, Generators)
{
    auto s = TextToValue<Sequence<double>>(TextWithUnit("0; 1mA; 10", "A"));
    EXPECT_DOUBLE_EQ(s.start, 0);
    EXPECT_DOUBLE_EQ(s.end, 1e-3);
    EXPECT_EQ(s.steps, 10);
    // A sweep of plain numbers also takes the text of a vector sweep and keeps the first component
    // of each corner, here 1 and 4.
    s = TextToValue<Sequence<double>>(TextWithUnit("1, 2, 3; 4, 5, 6; 10", ""));
    EXPECT_DOUBLE_EQ(s.start, 1);
    EXPECT_DOUBLE_EQ(s.end, 4);
    // Without a step count the text does not fit, and the start value has 1 step, not 0.
    s = TextToValue<Sequence<double>>(TextWithUnit("1; 2", ""));
    EXPECT_TRUE(s.start == 0 && s.end == 0 && s.steps == 1);

    auto v = TextToValue<Sequence<DBL3>>(TextWithUnit("0, 0, 0; 100kA/m, 0, 0; 10", "A/m"));
    EXPECT_EQ(v.start, DBL3());
    EXPECT_EQ(v.end, DBL3(1e5, 0, 0));
    EXPECT_EQ(v.steps, 10);
    // Seven numbers separated by blanks are shared out as three for the start, three for the end
    // and one for the steps.
    auto blanks = TextToValue<Sequence<DBL3>>(TextWithUnit("0 0 0 1 0 0 20", ""));
    EXPECT_EQ(blanks.end, DBL3(1, 0, 0));
    EXPECT_EQ(blanks.steps, 20);
    auto one = TextToValue<Sequence<DBL3>>(TextWithUnit("0; 1; 10", ""));
    EXPECT_EQ(one.end, DBL3(1, 1, 1));

    // The unit scales the magnitude alone; the angles carry no unit and stay in degrees.
    auto polar = TextToValue<SequencePolar>(TextWithUnit("1kA/m, 90, 0; 2kA/m, 90, 45; 5", "A/m"));
    EXPECT_EQ(polar.start, DBL3(1e3, 90, 0)); // kept as magnitude and angles
    EXPECT_EQ(polar.end, DBL3(2e3, 90, 45));
    EXPECT_EQ(polar.steps, 5);

    // The four parts are offset, amplitude, steps in a cycle and number of cycles, so this one
    // runs for 20 times 5, that is 100 steps.
    auto c = TextToValue<CosSequence<DBL3>>(TextWithUnit("0, 0, 1e3; 0, 100, 0; 20; 5", ""));
    EXPECT_EQ(c.offset, DBL3(0, 0, 1e3));
    EXPECT_EQ(c.amplitude, DBL3(0, 100, 0));
    EXPECT_EQ(c.steps_per_cycle, 20);
    EXPECT_EQ(c.cycles, 5);
    // One part too few: none of the three is kept, and both counts fall back to 1.
    auto c3 = TextToValue<CosSequence<DBL3>>(TextWithUnit("1; 2; 3", ""));
    EXPECT_TRUE(c3.offset == DBL3() && c3.amplitude == DBL3() && c3.steps_per_cycle == 1 && c3.cycles == 1);
    auto cd = TextToValue<CosSequence<double>>(TextWithUnit("0; 1kA/m; 20; 5", "A/m"));
    EXPECT_DOUBLE_EQ(cd.amplitude, 1e3);

    auto o = TextToValue<SinOscillation<double>>(TextWithUnit("1e5; 20; 3", ""));
    EXPECT_TRUE(o.amplitude == 1e5 && o.steps_per_cycle == 20 && o.cycles == 3);
    // The cycle count is missing, so the amplitude is not kept either: a generator is read whole
    // or not at all.
    o = TextToValue<SinOscillation<double>>(TextWithUnit("1e5; 20", ""));
    EXPECT_TRUE(o.amplitude == 0 && o.steps_per_cycle == 1 && o.cycles == 1);
    auto ov = TextToValue<CosOscillation<DBL3>>(TextWithUnit("1mA, 2mA, 3mA; 20; 5", "A"));
    EXPECT_EQ(ov.amplitude, DBL3(1e-3, 2e-3, 3e-3));
    EXPECT_EQ(ov.cycles, 5);

    // The number before the colon is a count of steps and last_step is the index of the last one,
    // so 3 gives 2. All that follows the colon is kept, its leading blank included.
    auto ss = TextToValue<StringSequence>(TextWithUnit("3: abc", ""));
    EXPECT_EQ(ss.last_step, 2);
    EXPECT_EQ(ss.step_text, " abc");
    EXPECT_EQ(ss.sequence_text, "3: abc");
    ss = TextToValue<StringSequence>(TextWithUnit("", ""));
    EXPECT_EQ(ss.last_step, 0);
    EXPECT_EQ(ss.step_text, "");

    // Reading the text stores the file name and nothing else. The folder and the time resolution
    // must be set before LoadFile can fill the values.
    auto f = TextToValue<FileSequence<double>>(TextWithUnit("field.txt", ""));
    EXPECT_EQ(f.file_name, "field.txt");
    EXPECT_TRUE(f.directory.empty() && f.values.empty() && f.time_resolution == 0);
    // with a unit the name passes the unit step too
    EXPECT_EQ(TextToValue<FileSequence<DBL3>>(TextWithUnit("mam.txt", "m")).file_name, "e-18.txt");
}

TEST(TextToValue, StreamReadersUseWholeText)
{
    // The vector is read from the stream's whole text, not from where the last read stopped. The
    // rest, "2, 3", would be two numbers and fit nothing.
    std::stringstream ss("1, 2, 3");
    std::string first;
    ss >> first; // consumes "1,"
    DBL3 v;
    ss >> v;
    EXPECT_EQ(v, DBL3(1, 2, 3));

    // Where TextToValue gives a start value for a text that does not fit, the stream reader leaves
    // the target as it was, so callers can set a default beforehand.
    DBL3 untouched(7, 8, 9);
    std::stringstream bad("1, 2");
    bad >> untouched;
    EXPECT_EQ(untouched, DBL3(7, 8, 9));
}

TEST(TextToValue, ConversionOperatorOfTextWithUnit)
{
    // The type on the left picks the conversion: the same class yields a double here and a vector
    // on the next line.
    double d = TextWithUnit("40nm", "m");
    DBL3 v = TextWithUnit("1, 2, 3", "");
    EXPECT_DOUBLE_EQ(d, 4e-8);
    EXPECT_EQ(v, DBL3(1, 2, 3));
}

TEST(IsZero, BoundIsSinglePrecisionTolerance)
{
    // This is 1e-12 rounded to float and widened back to double, which makes it a little smaller
    // than the double 1e-12. Zero means a magnitude strictly below it, so the bound itself already
    // counts as non-zero on either side.
    const double b = 9.999999960041972e-13;
    EXPECT_TRUE(IsZero(9.99e-13));
    EXPECT_TRUE(IsZero(-0.0));
    EXPECT_TRUE(IsZero(0.0));
    EXPECT_TRUE(IsZero(std::nextafter(b, 0.0)));
    EXPECT_FALSE(IsZero(1e-12));
    EXPECT_FALSE(IsZero(b));
    EXPECT_FALSE(IsZero(-b));
    // NaN fails every comparison, so it is not zero, and IsNonZero has to report it as non-zero
    // for the two to stay opposites.
    EXPECT_FALSE(IsZero(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(IsNonZero(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(IsNonZero(-b));
    EXPECT_FALSE(IsNonZero(1e-13));
}

// A part of a generator or corner value written with blanks between its numbers ("1 0 0") is the
// three components it lists; blanks never join its digits into one number. A part that holds a
// count of numbers its place cannot take does not fit: the value keeps its start value.
TEST(TextToValue, BlanksInsideThePartsOfAVectorSequence)
{
    struct Case {
        const char* text;
        const char* unit;
        // Rows marked false expect the start value: two zero vectors and 1 step.
        bool fits;
        DBL3 start, end;
        int steps;
    };
    // Each row that does not fit breaks one part: "1 0" has two numbers where one or three go, "1
    // 0 0 0" has four, "10 5" gives two counts in place of one, and "1 0, 0, 0" puts two numbers
    // into one comma field. In "- 5" the blank after the sign is dropped and the number reads as
    // -5.
    const Case cases[] = {
        {"1 0 0; 0 1 0; 10", "", true, DBL3(1, 0, 0), DBL3(0, 1, 0), 10},
        {"1, 0, 0; 0, 1, 0; 10", "", true, DBL3(1, 0, 0), DBL3(0, 1, 0), 10},
        {"1 0 0 0 1 0 10", "", true, DBL3(1, 0, 0), DBL3(0, 1, 0), 10},
        {"  1  0   0 ;0 1 0;  10 ", "", true, DBL3(1, 0, 0), DBL3(0, 1, 0), 10},
        // a blank between a number and its prefixed unit stays within that number
        {"100 kA/m 0 0; 0 -2 kA/m 0; 4", "A/m", true, DBL3(1e5, 0, 0), DBL3(0, -2e3, 0), 4},
        {"5; 1 0 0; 10", "", true, DBL3(5, 5, 5), DBL3(1, 0, 0), 10},
        {"- 5; 5; 2", "", true, DBL3(-5, -5, -5), DBL3(5, 5, 5), 2},
        {"1 0; 0 1 0; 10", "", false, DBL3(), DBL3(), 1},
        {"1 0 0 0; 0 1 0; 10", "", false, DBL3(), DBL3(), 1},
        {"1 0 0; 0 1 0; 10 5", "", false, DBL3(), DBL3(), 1},
        {"1 0, 0, 0; 0, 1, 0; 10", "", false, DBL3(), DBL3(), 1},
    };
    for (const Case& c : cases) {
        // The verdict and the value are taken from the same object, so a misfit must show in both:
        // fits is false and the value is the start value.
        const TextWithUnit text(c.text, c.unit);
        const auto g = TextToValue<Sequence<DBL3>>(text);
        EXPECT_EQ(TextFitsValue<Sequence<DBL3>>(text), c.fits) << c.text;
        EXPECT_EQ(g.start, c.start) << c.text;
        EXPECT_EQ(g.end, c.end) << c.text;
        EXPECT_EQ(g.steps, c.steps) << c.text;
    }
}

TEST(TextToValue, BlanksInsideThePartsOfOtherKinds)
{
    // Blanks inside a part do the work of commas: three numbers stand for magnitude, theta and
    // phi.
    const auto polar = TextToValue<SequencePolar>(TextWithUnit("1e5 90 0; 1e5 90 45; 5", ""));
    EXPECT_EQ(polar.start, DBL3(1e5, 90, 0));
    EXPECT_EQ(polar.end, DBL3(1e5, 90, 45));

    const auto cs = TextToValue<CosSequence<DBL3>>(TextWithUnit("0 0 1e3; 0 100 0; 20; 5", ""));
    EXPECT_EQ(cs.offset, DBL3(0, 0, 1e3));
    EXPECT_EQ(cs.amplitude, DBL3(0, 100, 0));
    EXPECT_EQ(cs.cycles, 5);
    EXPECT_EQ(TextToValue<CosOscillation<DBL3>>(TextWithUnit("1 2 3; 20; 5", "")).amplitude, DBL3(1, 2, 3));

    // corners of a rectangle: each part its three coordinates
    EXPECT_EQ(TextToValue<Rect>(TextWithUnit("0 0 0; 5nm 10nm 15nm", "m")), Rect(DBL3(), DBL3(5e-9, 10e-9, 15e-9)));
    EXPECT_EQ(TextToValue<Box>(TextWithUnit("1 2 3; 4 5 6", "")), Box(INT3(1, 2, 3), INT3(4, 5, 6)));

    // a part that holds one number cannot take two
    for (const char* text : {"1 0; 2; 10", "1; 2; 1 0"}) {
        EXPECT_FALSE(TextFitsValue<Sequence<double>>(TextWithUnit(text, ""))) << text;
        // One part that does not fit spoils the whole sweep; the parts that could be read are
        // dropped with it.
        const auto s = TextToValue<Sequence<double>>(TextWithUnit(text, ""));
        EXPECT_TRUE(s.start == 0 && s.end == 0 && s.steps == 1) << text;
    }
    EXPECT_TRUE(TextFitsValue<Sequence<double>>(TextWithUnit("1; 2; 10", "")));

    // plain numbers: one value fits, blank-separated values do not
    EXPECT_TRUE(TextFitsValue<double>(TextWithUnit("5 nm", "m")));
    EXPECT_TRUE(TextFitsValue<double>(TextWithUnit(" -2.5 ", "")));
    // TextFitsValue is stricter than the reader: TextToValue takes the leading number of a longer
    // text, while here everything in the text has to belong to the one value.
    EXPECT_FALSE(TextFitsValue<double>(TextWithUnit("1 0", "")));
    EXPECT_TRUE(TextFitsValue<DBL3>(TextWithUnit("1 0 0", "")));
    EXPECT_FALSE(TextFitsValue<DBL3>(TextWithUnit("1, 2", "")));
    // After the colon comes free text, so its blanks and numbers are not checked against any
    // count.
    EXPECT_TRUE(TextFitsValue<StringSequence>(TextWithUnit("2: 1 0 0", "")));
}

TEST(ReadWholeNumber, DecimalWholeNumbersInRangeAndNothingElse)
{
    using R = WholeNumberReading;
    struct Case {
        const char* text;
        R reading;
        int value;
    };
    // The digits have to be judged as written, not through a double: "1.0000000000000000001" would
    // round to 1 and pass as whole. Point and exponent count together, so "1500e-2" is 15, and an
    // exponent far too long for an int still gives a clear answer. The lowest int is spelled
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"7", R::WHOLE, 7},           {"-3", R::WHOLE, -3},       {"+4", R::WHOLE, 4},
        {"1e5", R::WHOLE, 100000},    {"4.0", R::WHOLE, 4},       {"2.5e1", R::WHOLE, 25},
        {"1500e-2", R::WHOLE, 15},    {"0.0e9", R::WHOLE, 0},     {"-0", R::WHOLE, 0},
        {" 12\t", R::WHOLE, 12},      {"2147483647", R::WHOLE, 2147483647},
        {"-2147483648", R::WHOLE, -2147483647 - 1},
        {"2147483648", R::OUT_OF_RANGE, 0},  {"-2147483649", R::OUT_OF_RANGE, 0},
        {"1e30", R::OUT_OF_RANGE, 0},        {"1e999999999999", R::OUT_OF_RANGE, 0},
        {"99999999999999999999999", R::OUT_OF_RANGE, 0},
        {"2.5", R::NOT_WHOLE, 0},      {"0.5", R::NOT_WHOLE, 0},   {"5e-9", R::NOT_WHOLE, 0},
        {"1.0000000000000000001", R::NOT_WHOLE, 0},              {"1e-999999999999", R::NOT_WHOLE, 0},
        {"0x1", R::NOT_A_NUMBER, 0},   {"0x10", R::NOT_A_NUMBER, 0}, {"1,5", R::NOT_A_NUMBER, 0},
        {"--1", R::NOT_A_NUMBER, 0},   {"abc", R::NOT_A_NUMBER, 0}, {"", R::NOT_A_NUMBER, 0},
        {"inf", R::NOT_A_NUMBER, 0},   {"nan", R::NOT_A_NUMBER, 0}, {"1e", R::NOT_A_NUMBER, 0},
        {"e5", R::NOT_A_NUMBER, 0},    {".", R::NOT_A_NUMBER, 0},   {"1e5x", R::NOT_A_NUMBER, 0},
        {"1 2", R::NOT_A_NUMBER, 0},   {"1..2", R::NOT_A_NUMBER, 0},
    };
    for (const Case& c : cases) {
        // No row reads as -99, so finding it unchanged proves that a refused text writes nothing
        // to the target.
        int value = -99;
        EXPECT_EQ(ReadWholeNumberAs(c.text, value), c.reading) << "'" << c.text << "'";
        EXPECT_EQ(value, c.reading == R::WHOLE ? c.value : -99) << "'" << c.text << "'";
    }
    // the range is the type's: 0 and 1 for a flag, no negative count
    bool on = false;
    EXPECT_EQ(ReadWholeNumberAs("1e0", on), R::WHOLE);
    EXPECT_TRUE(on);
    // A flag takes 0 and 1 only; any other whole number is out of range, not true.
    EXPECT_EQ(ReadWholeNumberAs("2", on), R::OUT_OF_RANGE);
    unsigned int count = 5;
    EXPECT_EQ(ReadWholeNumberAs("-1", count), R::OUT_OF_RANGE);
    EXPECT_EQ(ReadWholeNumberAs("4294967295", count), R::WHOLE);
    EXPECT_EQ(count, 4294967295u);
    long long big = 0;
    // The digits alone are one more than the largest long long, so the sign must be taken into
    // account before the range is checked.
    EXPECT_EQ(ReadWholeNumberAs("-9223372036854775808", big), R::WHOLE);
    EXPECT_EQ(big, LLONG_MIN);
    // the counts of a generator and the corners of a box are whole numbers too
    EXPECT_EQ(TextToValue<Sequence<double>>(TextWithUnit("0; 1e5; 1e1", "")).steps, 10);
    // A step count of 2.5 is not cut to 2: the whole sweep is refused.
    EXPECT_FALSE(TextFitsValue<Sequence<double>>(TextWithUnit("0; 1e5; 2.5", "")));
    EXPECT_FALSE(TextFitsValue<CosSequence<double>>(TextWithUnit("0; 1; 20; 0x5", "")));
    EXPECT_FALSE(TextFitsValue<int>(TextWithUnit("1,5", "")));
    // The prefix is worked in first, so the number tested for being whole is 2000.
    EXPECT_TRUE(TextFitsValue<int>(TextWithUnit("2ks", "s")));
    // decimal notation alone, for the readers of other numbers too
    for (const char* text : {"5", "-2.5", ".5", "5.", "1e-9", "+3E+2"}) EXPECT_TRUE(IsDecimalNumber(text)) << text;
    // Blanks are not trimmed here, so "5 " fails, while ReadWholeNumberAs accepts " 12\t".
    for (const char* text : {"0x1", "inf", "nan", "", "-", "5 ", "1,5", "1e+"}) EXPECT_FALSE(IsDecimalNumber(text)) << text;
}

// Vectors written in brackets inside a value text: the brackets go, and bracketed parts that
// follow one another become parts of one value; other brackets leave the text as it was.
TEST(WithoutValueBrackets, BracketedVectorsReadAsTheirParts)
{
    // Only the brackets themselves go and the blanks around them stay. Where bracketed parts
    // follow one another without a ";", one is put in, so "(1, 0, 0) (2, 0, 0) 10" gets three
    // parts. An unpaired or nested bracket leaves the text untouched.
    const struct Case {
        const char* text;
        const char* read;
    } cases[] = {
        {"0, 0, 100kA/m", "0, 0, 100kA/m"},
        {"(0, 0, 100kA/m)", "0, 0, 100kA/m"},
        {" ( 1 kA/m, 2 kA/m, 3 kA/m ) ", "  1 kA/m, 2 kA/m, 3 kA/m  "},
        {"(-100kA/m, 0, 0); (100kA/m, 0, 0); 40", "-100kA/m, 0, 0; 100kA/m, 0, 0; 40"},
        {"(1, 0, 0) (2, 0, 0) 10", "1, 0, 0; 2, 0, 0; 10"},
        {"(1, 2", "(1, 2"},
        {"1, 2)", "1, 2)"},
        {"((1, 2))", "((1, 2))"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutValueBrackets(c.text), c.read) << c.text;
    // what the brackets held reads as the vector
    const DBL3 field = TextWithUnit(WithoutValueBrackets("(0 kA/m, 0 kA/m, 100 kA/m)"), "A/m");
    EXPECT_EQ(field, DBL3(0, 0, 1e5));
    // The brackets come off before the unit is applied. The sweep then runs from -1e5 to 1e5 in 40
    // steps of 5000 each.
    Sequence<DBL3> sweep = TextWithUnit(WithoutValueBrackets("(-100kA/m, 0, 0); (100kA/m, 0, 0); 40"), "A/m");
    EXPECT_EQ(sweep.start, DBL3(-1e5, 0, 0));
    EXPECT_EQ(sweep.end, DBL3(1e5, 0, 0));
    EXPECT_EQ(sweep.steps, 40);
}
