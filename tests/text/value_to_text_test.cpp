/*
 * Pins down how numbers, vectors, boxes and sequences are written as text, and how that text is
 * read back. With a unit, a number is scaled to an SI prefix; without one it is written plainly.
 * Composites apply this to each component and join them with commas inside a vector and semicolons
 * between parts. The round-trip tests feed the written text, wrapped together with its unit, to
 * the reader and compare values. The expected strings hold at six significant digits, a
 * process-wide setting, so a test that changes it must put it back.
 */
#include "text/TextConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Restores the process-wide precision after a test that changes it.
struct PrecisionGuard {
    // Read at construction, so the guard has to be declared before the first SetTextPrecision call
    // in a test.
    int saved = GetTextPrecision();
    ~PrecisionGuard() { SetTextPrecision(saved); }
};

} // namespace

TEST(ValueToText, PrefixChoiceAndPlainForm)
{
    struct Case {
        double value;
        const char* with_unit;
        const char* plain;
    };
    // The prefix is picked from the unrounded magnitude, then the scaled number is rounded:
    // 9.999999e-7 is 999.9999 nano, which prints as 1000nm and not 1um. Exactly 1e-9, 1e-12 and
    // 1e-15 stay on the smaller prefix, while 1e-6, 1e-3 and 1 move to the larger. Below 1e-18,
    // and from 1e18 up, no prefix applies and the number falls back to scientific form with the
    // bare unit. Zero takes no prefix and keeps its sign.
    const Case cases[] = {
        {4e-8, "40nm", "4e-08"},
        {8e-8, "80nm", "8e-08"},
        {1.23456789e-9, "1.23457nm", "1.23457e-09"},
        {2.5e-10, "250pm", "2.5e-10"},
        {1e-9, "1000pm", "1e-09"},
        {1e-12, "1000fm", "1e-12"},
        {1e-15, "1000am", "1e-15"},
        {1e-17, "10am", "1e-17"},
        {1e-18, "1am", "1e-18"},
        {5e-19, "5e-19m", "5e-19"},
        {1e-6, "1um", "1e-06"},
        {1e-3, "1mm", "0.001"},
        {1, "1m", "1"},
        {9.999999e-7, "1000nm", "1e-06"},
        {123456789, "123.457Mm", "1.23457e+08"},
        {1e15, "1Pm", "1e+15"},
        {std::nextafter(1e18, 0.0), "1000Pm", "1e+18"},
        {1e18, "1e+18m", "1e+18"},
        {1e20, "1e+20m", "1e+20"},
        {0.0, "0m", "0"},
        {-0.0, "-0m", "-0"},
        {-5e-9, "-5nm", "-5e-09"},
    };
    for (const Case& c : cases) {
        // The plain text names the failing row.
        EXPECT_EQ(ValueToTextWithUnit(c.value, "m"), c.with_unit) << c.plain;
        EXPECT_EQ(ValueToText(c.value), c.plain);
    }
}

TEST(ValueToText, OtherScalarsWithAndWithoutUnit)
{
    EXPECT_EQ(ValueToTextWithUnit(1500, "s"), "1.5ks");
    EXPECT_EQ(ValueToText(1500), "1500");
    EXPECT_EQ(ValueToTextWithUnit(true, "s"), "1s");
    EXPECT_EQ(ValueToTextWithUnit(false, "s"), "0s");
    EXPECT_EQ(ValueToText(true), "1");
    // A char counts as a number once it has a unit, but stays a character without one.
    EXPECT_EQ(ValueToTextWithUnit('A', "s"), "65s");
    EXPECT_EQ(ValueToText('A'), "A");
    // Twenty digits must survive, so integers cannot go through the six-digit floating-point
    // format.
    EXPECT_EQ(ValueToText(static_cast<size_t>(18446744073709551615ull)), "18446744073709551615");
    // A string passes through as it is; no second unit is appended.
    EXPECT_EQ(ValueToTextWithUnit(std::string("40nm"), "m"), "40nm");
    // Indexing a vector<bool> yields a proxy object, not a bool, and the conversion has to accept
    // that type too.
    std::vector<bool> bits{true, false};
    EXPECT_EQ(ValueToText(bits[0]), "1");
    EXPECT_EQ(ValueToText(bits[1]), "0");
}

TEST(ValueToText, CompositeForms)
{
    Rect r(DBL3(0, 0, 0), DBL3(8e-8, 8e-8, 1e-8));
    EXPECT_EQ(ValueToTextWithUnit(r, "m"), "0m, 0m, 0m; 80nm, 80nm, 10nm");
    EXPECT_EQ(ValueToText(r), "0, 0, 0; 8e-08, 8e-08, 1e-08");
    EXPECT_EQ(ValueToTextWithUnit(Box(INT3(0, 0, 0), INT3(16, 16, 2)), ""), "0, 0, 0; 16, 16, 2");
    EXPECT_EQ(ValueToText(Box(INT3(0, 0, 0), INT3(16, 16, 2))), "0, 0, 0; 16, 16, 2");
    // Integer components are scaled as well: 1500 becomes 1.5ks.
    EXPECT_EQ(ValueToTextWithUnit(Box(INT3(0), INT3(1500)), "s"), "0s, 0s, 0s; 1.5ks, 1.5ks, 1.5ks");
    EXPECT_EQ(ValueToText(DBL2(0.5, -2)), "0.5, -2");
    EXPECT_EQ(ValueToText(DBL4(1, 2, 3, 4.5)), "1, 2, 3, 4.5");
    // Each component picks its own prefix, so one vector can mix pm, um and m.
    EXPECT_EQ(ValueToTextWithUnit(DBL3(1e-9, 2e-6, 3), "m"), "1000pm, 2um, 3m");

    // The unit belongs to the start and end values; the trailing step count is a bare number.
    EXPECT_EQ(ValueToTextWithUnit(Sequence<double>{0, 1e5, 10}, "A/m"), "0A/m; 100kA/m; 10");
    EXPECT_EQ(ValueToTextWithUnit(Sequence<DBL3>{DBL3(), DBL3(1e5, 0, 0), 10}, "A/m"), "0A/m, 0A/m, 0A/m; 100kA/m, 0A/m, 0A/m; 10");
    // In a polar value only the first component takes the unit; the other two stay plain.
    EXPECT_EQ(ValueToTextWithUnit(SequencePolar{DBL3(1e3, 90, 0), DBL3(2e3, 90, 45), 5}, "A/m"), "1kA/m, 90, 0; 2kA/m, 90, 45; 5");
    EXPECT_EQ(ValueToTextWithUnit(CosSequence<double>{0, 1e3, 20, 5}, "A/m"), "0A/m; 1kA/m; 20; 5");
    EXPECT_EQ(ValueToTextWithUnit(SinOscillation<double>{1e-3, 20, 5}, "A"), "1mA; 20; 5");
    EXPECT_EQ(ValueToTextWithUnit(CosOscillation<DBL3>{DBL3(1, 0, 0), 20, 5}, ""), "1, 0, 0; 20; 5");
    EXPECT_EQ(ValueToTextWithUnit(StringSequence("5: sin(t)"), "m"), "5: sin(t)");
    FileSequence<DBL3> f;
    // The file name is the whole text form, and the unit leaves it untouched.
    f.file_name = "field_mm.txt";
    EXPECT_EQ(ValueToTextWithUnit(f, "m"), "field_mm.txt");

    std::ostringstream os;
    os << INT3(1, -2, 3) << " | " << DBL3(1.5, 2, 3) << " | " << SZ3(4, 5, 6) << " | " << DBL4(1, 2, 3, 4);
    EXPECT_EQ(os.str(), "1, -2, 3 | 1.5, 2, 3 | 4, 5, 6 | 1, 2, 3, 4");
}

TEST(ValueToText, PrecisionIsReadAtEveryConversion)
{
    PrecisionGuard guard;
    SetTextPrecision(8);
    EXPECT_EQ(ValueToTextWithUnit(1.23456789e-9, "m"), "1.2345679nm");
    EXPECT_EQ(ValueToText(1.23456789e-9), "1.2345679e-09");
    // A second change within the same test shows that the earlier precision is not kept.
    SetTextPrecision(6);
    EXPECT_EQ(ValueToText(1.23456789e-9), "1.23457e-09");
}

TEST(ValueToText, NonFiniteNumbersKeepTheUnit)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The expected text is built from the plain form, so the test fixes the added unit and the
    // lack of a prefix, not the spelling of infinity.
    EXPECT_EQ(ValueToTextWithUnit(inf, "m"), ValueToText(inf) + "m");
    EXPECT_EQ(ValueToTextWithUnit(-inf, "m"), ValueToText(-inf) + "m");
}

// Every composite written without a unit, and with one, reads back as the same value.
TEST(ValueToText, CompositeFormsRoundTrip)
{
    // Writes a value and reads it back as the same type; decay_t strips the const reference to
    // give the reader a plain value type. An empty unit selects the plain writer.
    auto back = [](const auto& value, const std::string& unit) {
        using T = std::decay_t<decltype(value)>;
        return TextToValue<T>(TextWithUnit(unit.empty() ? ValueToText(value) : ValueToTextWithUnit(value, unit), unit));
    };
    // The unit "m" is also the milli prefix, so the reader must tell 1m (one) from 2mm (two
    // thousandths).
    for (const std::string unit : {"", "m", "A/m"}) {
        SCOPED_TRACE(unit);
        DBL3 v(1.25e-9, -3.5e4, 7);
        // Exact equality is fair here because the inputs in this loop need no more than six
        // significant digits, so writing loses nothing. A longer number would need a tolerance, as
        // in the last test.
        EXPECT_EQ(back(v, unit), v);
        EXPECT_EQ(back(INT3(-4, 0, 12), unit), INT3(-4, 0, 12));
        EXPECT_EQ(back(DBL2(2.5e-7, 1), unit), DBL2(2.5e-7, 1));
        EXPECT_EQ(back(DBL4(1, 2e-3, 3e6, -4), unit), DBL4(1, 2e-3, 3e6, -4));
        EXPECT_EQ(back(FLT3(0.5f, 2.f, -1.f), unit), FLT3(0.5f, 2.f, -1.f));
        Rect r(DBL3(-5e-9, 0, 1e-9), DBL3(8e-8, 4e-8, 1e-8));
        EXPECT_EQ(back(r, unit), r);
        EXPECT_EQ(back(Box(INT3(1, 2, 3), INT3(16, 16, 2)), unit), Box(INT3(1, 2, 3), INT3(16, 16, 2)));

        auto s = back(Sequence<double>{-1e5, 2.5e5, 10}, unit);
        EXPECT_TRUE(s.start == -1e5 && s.end == 2.5e5 && s.steps == 10);
        auto sv = back(Sequence<DBL3>{DBL3(1, 2, 3), DBL3(4e3, 5e-3, 6), 7}, unit);
        EXPECT_TRUE(sv.start == DBL3(1, 2, 3) && sv.end == DBL3(4e3, 5e-3, 6) && sv.steps == 7);
        auto sp = back(SequencePolar{DBL3(1e3, 90, 0), DBL3(2e3, 45, 30), 5}, unit);
        EXPECT_TRUE(sp.start == DBL3(1e3, 90, 0) && sp.end == DBL3(2e3, 45, 30) && sp.steps == 5);
        auto c = back(CosSequence<DBL3>{DBL3(0, 0, 1e3), DBL3(0, 100, 0), 20, 5}, unit);
        EXPECT_TRUE(c.offset == DBL3(0, 0, 1e3) && c.amplitude == DBL3(0, 100, 0) && c.steps_per_cycle == 20 && c.cycles == 5);
        auto cd = back(CosSequence<double>{3, -2, 8, 2}, unit);
        EXPECT_TRUE(cd.offset == 3 && cd.amplitude == -2 && cd.steps_per_cycle == 8 && cd.cycles == 2);
        auto o = back(SinOscillation<DBL3>{DBL3(1e-3, 0, 2), 16, 3}, unit);
        EXPECT_TRUE(o.amplitude == DBL3(1e-3, 0, 2) && o.steps_per_cycle == 16 && o.cycles == 3);
        auto od = back(CosOscillation<double>{4e5, 12, 6}, unit);
        EXPECT_TRUE(od.amplitude == 4e5 && od.steps_per_cycle == 12 && od.cycles == 6);
    }
    StringSequence ss("4: 0, 0, 1e5*sin(t)");
    auto ss_back = back(ss, "");
    EXPECT_EQ(ss_back.sequence_text, ss.sequence_text);
    EXPECT_EQ(ss_back.step_text, ss.step_text);
    // The text announces 4 steps and last_step is 3, one less than the number before the colon.
    EXPECT_EQ(ss_back.last_step, 3);
}

// At the text precision a value comes back to within half a unit of its last written digit.
TEST(ValueToText, RoundTripIsExactToTextPrecision)
{
    // Each has more than six significant digits, so writing does round it.
    const double values[] = {1.23456789e-9, 3.14159265358979, 6.02214076e23, -9.87654321e-15, 123456.789};
    for (double x : values) {
        double back = TextToValue<double>(TextWithUnit(ValueToTextWithUnit(x, "m"), "m"));
        // Half a unit in the sixth digit is at most 5e-6 of the value, the worst case being a
        // leading digit of 1. For 1.23456789e-9 the text 1.23457nm is off by about 2.1e-15,
        // against an allowed 6.2e-15. The fabs keeps the tolerance positive for the negative
        // entry.
        EXPECT_NEAR(back, x, std::fabs(x) * 5e-6) << x;
        EXPECT_NEAR(TextToValue<double>(TextWithUnit(ValueToText(x), "")), x, std::fabs(x) * 5e-6);
    }
}
