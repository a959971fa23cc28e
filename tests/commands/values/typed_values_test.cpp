/*
 * Checks the value holder Any, both when it refers to a caller's variable and when it owns its
 * value, together with the types that carry command texts and bounds. Writes go through the holder
 * and are then read from the variable itself, while the conversion tests change or read the
 * variable and ask the holder. The later tests cover the parsing of a counted step text and the
 * independence of copies from their source.
 */
#include "commands/CommandSpec.h"
#include "text/TextConversion.h"

#include <gtest/gtest.h>

// Passed to is_type as a text, so it has to match the holder's type name for std::string,
// including the blank before the last bracket.
const std::string STRING_TYPE = "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >";

TEST(ReferringValues, EveryReferableTypeWritesIntoItsVariable)
{
    int i = 0;
    double d = 0;
    DBL2 d2;
    INT3 i3;
    DBL3 d3;
    Rect r;
    std::string s;
    bool b = false;
    {
        // The braces copy each holder into the vector, so the test also shows that a copy still
        // refers to the original variable.
        std::vector<Any> params{Any(refer_to, i), Any(refer_to, d),  Any(refer_to, d2), Any(refer_to, i3),
                                Any(refer_to, d3), Any(refer_to, r), Any(refer_to, s), Any(refer_to, b)};
        // names, texts and params run in parallel by index. Index 6 is the string, which is given
        // no unit.
        const char* names[] = {"int", "double", "struct VAL2<double>", "struct VAL3<int>", "struct VAL3<double>",
                               "struct __Rect<void>", STRING_TYPE.c_str(), "bool"};
        // "5nm" with unit m is stored as 5e-9. "1; 90, 0" gives a magnitude and two angles, which
        // become x = 1 with z near 0.
        const char* texts[] = {"12", "5nm", "1nm, 2nm", "1, 2, 3", "1; 90, 0", "0, 0, 0; 80nm, 80nm, 10nm", "two words", "1"};
        for (size_t k = 0; k < params.size(); k++) {
            EXPECT_TRUE(params[k].is_type(names[k]));
            EXPECT_FALSE(params[k].owns());
            // the parameter list holds copies: they refer to the same variables
            params[k].set_from_text(TextWithUnit(texts[k], k == 6 ? "" : "m"));
        }
    }
    // Read after the vector is gone: the results live in the variables, not in the holders.
    EXPECT_EQ(i, 12);
    EXPECT_DOUBLE_EQ(d, 5e-9);
    EXPECT_EQ(d2, DBL2(1e-9, 2e-9));
    EXPECT_EQ(i3, INT3(1, 2, 3));
    // A tolerance is needed because the cosine of 90 degrees does not come out as exactly 0 in
    // doubles.
    EXPECT_NEAR(d3.x, 1, 1e-15);
    EXPECT_NEAR(d3.z, 0, 1e-15);
    EXPECT_EQ(r, Rect(DBL3(), DBL3(8e-8, 8e-8, 1e-8)));
    EXPECT_EQ(s, "two words");
    EXPECT_TRUE(b);
}

TEST(ReferringValues, TextAssignmentAndIsType)
{
    std::string text = "old";
    Any t(refer_to, text);
    Any& same = (t = "two words");
    EXPECT_EQ(&same, &t);
    EXPECT_EQ(text, "two words");
    // convert_from returns the text it stored, or an empty text when the held type does not take
    // one, as the int and bool cases below show.
    EXPECT_EQ(t.convert_from(std::string("next")), "next");
    EXPECT_EQ(text, "next");

    int number = 3;
    Any n(refer_to, number);
    n = "42";
    EXPECT_EQ(number, 3); // a text is never parsed by assignment
    EXPECT_EQ(n.convert_from(std::string("42")), "");

    bool flag = true;
    Any f(refer_to, flag);
    EXPECT_EQ(f.convert_from(std::string("0")), "");
    EXPECT_TRUE(flag);

    Any fresh;
    // An empty holder has no variable to write to, so it takes the text as a value of its own.
    fresh = "abc";
    EXPECT_TRUE(fresh.owns());
    EXPECT_TRUE(fresh.is_type(STRING_TYPE));

    Any flt(2.5f);
    EXPECT_FALSE(flt.is_type("double"));
    EXPECT_FALSE(flt.is_type(""));
    EXPECT_TRUE(Any().is_type(""));
}

// Reading a referred value as the types the command path asks for.
TEST(ReferringValues, ConversionMatrix)
{
    // Conversions to numbers cut toward zero: 2.9 gives 2, and -2.9 gives -2 rather than -3. A
    // scalar fills every component of a vector, and a pair of types without a conversion gives the
    // default value.
    double d = 2.9;
    Any ad(refer_to, d);
    EXPECT_EQ(ad.convert_to<int>(), 2);
    EXPECT_TRUE(ad.convert_to<bool>());
    EXPECT_EQ(ad.convert_to<DBL2>(), DBL2(2.9, 2.9));
    EXPECT_EQ(ad.convert_to<INT3>(), INT3(2, 2, 2));
    EXPECT_EQ(ad.convert_to<Rect>(), Rect());
    EXPECT_EQ(ad.convert_to<std::string>(), "");
    // The holder reads the variable at each conversion, so a plain assignment to d is seen.
    d = -2.9;
    EXPECT_EQ(ad.convert_to<int>(), -2);
    d = 0.0;
    EXPECT_FALSE(ad.convert_to<bool>());

    DBL3 v(1.7, -1.7, 0.2);
    Any av(refer_to, v);
    EXPECT_EQ(av.convert_to<INT3>(), INT3(1, -1, 0));
    EXPECT_EQ(av.convert_to<DBL2>(), DBL2());
    // A DBL3 becomes the rectangle from the origin to that point, while an INT3 has no such
    // conversion and gives an empty rectangle.
    EXPECT_EQ(av.convert_to<Rect>(), Rect(DBL3(), v));
    INT3 iv(1, 2, 3);
    EXPECT_EQ(Any(refer_to, iv).convert_to<Rect>(), Rect());
    EXPECT_EQ(Any(refer_to, iv).convert_to<DBL3>(), DBL3(1, 2, 3));
    int five = 5;
    EXPECT_EQ(Any(refer_to, five).convert_to<DBL3>(), DBL3(5, 5, 5));
    std::string s = "text";
    EXPECT_FALSE(Any(refer_to, s).convert_to<bool>());
    EXPECT_EQ(Any(refer_to, s).convert_to<std::string>(), "text");
}

TEST(StringSequenceFromText, CountColonAndValue)
{
    struct Case {
        const char* text;
        int last_step;
        const char* step_text;
    };
    // The number before the first colon is a count, and last_step is that count less one, but not
    // below 0: "5: sin(t)" gives 4 and "-5: x" gives 0. Subtracting one from -2147483648 would
    // overflow an int, so the lower limit has to apply first.
    const Case cases[] = {
        {"1: 0, 0, 0", 0, " 0, 0, 0"}, {"5: sin(t)", 4, " sin(t)"}, {"0: x", 0, " x"},  {"-5: x", 0, " x"},
        {"sin(t)", 0, ""},             {"3: a: b", 2, " a: b"},    {"a:b:c", 0, "b:c"}, {"", 0, ""},
        {"-2147483648: x", 0, " x"},
    };
    for (const Case& c : cases) {
        StringSequence s(c.text);
        EXPECT_EQ(s.sequence_text, c.text);
        EXPECT_EQ(s.last_step, c.last_step) << c.text;
        EXPECT_EQ(s.step_text, c.step_text) << c.text;
    }
}

TEST(CommandSpecCopy, CopyOwnsItsBounds)
{
    // Allocated on the heap so that it can be deleted while the copy is still in use.
    CommandSpec* table = new CommandSpec(7);
    table->usage = "[tc0,0.5,0,1/tc]USAGE : <b>setangle</b> <i>polar azimuthal</i>";
    table->unit = "m";
    table->limits = {{Any(0.0), Any(180.0)}, {Any(DBL3(-1)), Any()}, {Any(std::string("a")), Any(StringSequence("4: x"))}};

    CommandSpec copy(*table);
    EXPECT_EQ(copy.code, 7);
    EXPECT_EQ(copy.usage, table->usage);
    EXPECT_EQ(copy.unit, "m");
    ASSERT_EQ(copy.limits.size(), 3u);
    EXPECT_FALSE(copy.limits[1].second.holds_value()); // an open side stays open
    EXPECT_TRUE(copy.limits[0].second.owns());

    // Changes the copy only; the original must still read 180.
    copy.limits[0].second = 90.0;
    copy.unit = "s";
    EXPECT_EQ(table->limits[0].second.convert_to<double>(), 180.0);
    EXPECT_EQ(table->unit, "m");

    delete table; // the copy's bounds live on
    EXPECT_EQ(copy.limits[1].first.convert_to<DBL3>(), DBL3(-1));
    // "4: x" has count 4, so its last step is 3.
    EXPECT_EQ(copy.limits[2].second.convert_to<StringSequence>().last_step, 3);

    CommandSpec bare(3);
    CommandSpec bare_copy(bare);
    EXPECT_TRUE(bare_copy.limits.empty());

    FieldsWithUnit fields({"10nm", "20nm"}, "m");
    FieldsWithUnit fields_copy(fields);
    fields.fields.clear();
    EXPECT_EQ(fields_copy.fields, (std::vector<std::string>{"10nm", "20nm"}));
    EXPECT_EQ(fields_copy.unit, "m");
}
