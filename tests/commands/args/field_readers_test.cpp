/*
 * Pins down how read_fields fills one output from the front of a field list, and how many fields
 * it reports as consumed. Most outputs are local variables wrapped in an Any through refer_to, so
 * a read shows in the variable itself; the sequence outputs are held inside the Any. The count
 * returned depends on the output's type and on how many fields are available, and 0 means that
 * nothing was read.
 */
#include "commands/FieldReaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

FieldsWithUnit Fields(std::vector<std::string> fields, std::string unit = "")
{
    return FieldsWithUnit(std::move(fields), std::move(unit));
}

// Counts up from "1", so each component read shows which field it came from.
std::vector<std::string> Numbers(int count)
{
    std::vector<std::string> fields;
    for (int i = 1; i <= count; i++) fields.push_back(std::to_string(i));
    return fields;
}

TEST(FieldReaders, VectorTakesAllComponentsOrOneNumberForAll)
{
    // Starts at -7, a value no read below expects, so a component left unwritten would show.
    DBL3 v(-7.0);
    Any out(refer_to, v);

    EXPECT_EQ(read_fields(out, Fields({ "1,", "2,", "3" })), 3);
    EXPECT_EQ(v, DBL3(1, 2, 3));

    // more fields than components: still three, the rest is left for later outputs
    EXPECT_EQ(read_fields(out, Fields({ "4", "5", "6", "7" })), 3);
    EXPECT_EQ(v, DBL3(4, 5, 6));

    // two fields left: one field, which fills every component
    EXPECT_EQ(read_fields(out, Fields({ "8", "9" })), 1);
    EXPECT_EQ(v, DBL3(8, 8, 8));
    EXPECT_EQ(read_fields(out, Fields({ "2.5" })), 1);
    EXPECT_EQ(v, DBL3(2.5, 2.5, 2.5));

    DBL2 w;
    Any out2(refer_to, w);
    EXPECT_EQ(read_fields(out2, Fields({ "3" })), 1);
    EXPECT_EQ(w, DBL2(3, 3));
    // Three fields are enough for both components of a DBL2, so two are taken and the "3" stays
    // unread.
    EXPECT_EQ(read_fields(out2, Fields({ "1", "2", "3" })), 2);
    EXPECT_EQ(w, DBL2(1, 2));

    INT3 k;
    Any out3(refer_to, k);
    EXPECT_EQ(read_fields(out3, Fields({ "1", "-2", "3" })), 3);
    EXPECT_EQ(k, INT3(1, -2, 3));
}

TEST(FieldReaders, RectTakesTheLargestFittingCount)
{
    struct Case {
        int available;
        int consumed;
    };
    // The accepted counts are 1, 2, 3 and 6: with 4 or 5 fields the read falls back to 3, and with
    // 9 it stops at 6.
    for (Case c : { Case{ 1, 1 }, Case{ 2, 2 }, Case{ 3, 3 }, Case{ 4, 3 }, Case{ 5, 3 }, Case{ 6, 6 }, Case{ 9, 6 } }) {
        Rect r;
        Any out(refer_to, r);
        EXPECT_EQ(read_fields(out, Fields(Numbers(c.available))), c.consumed) << c.available << " fields";
    }

    Rect r;
    Any out(refer_to, r);
    read_fields(out, Fields({ "1", "2", "3", "4", "5", "6" }));
    EXPECT_EQ(r, Rect(DBL3(1, 2, 3), DBL3(4, 5, 6)));
    // Three fields give the end point alone; the start returns to the origin although r still
    // holds 1, 2, 3 there from the read before.
    read_fields(out, Fields({ "4", "5", "6" }));
    EXPECT_EQ(r, Rect(DBL3(), DBL3(4, 5, 6)));
    // Each of two numbers fills one whole corner: start (1, 1, 1), end (2, 2, 2).
    read_fields(out, Fields({ "1", "2" }));
    EXPECT_EQ(r, Rect(DBL3(1), DBL3(2)));
    read_fields(out, Fields({ "5" }));
    EXPECT_EQ(r, Rect(DBL3(), DBL3(5)));
    // the written form with separators, split at blanks, reads back whole
    read_fields(out, Fields({ "0,", "0,", "0;", "80nm,", "80nm,", "10nm" }, "m"));
    EXPECT_EQ(r, Rect(DBL3(), DBL3(8e-8, 8e-8, 1e-8)));
}

TEST(FieldReaders, ScalarsAndTextsTakeOneField)
{
    std::string text = "old";
    Any t(refer_to, text);
    EXPECT_EQ(read_fields(t, Fields({ "a", "b" })), 1);
    EXPECT_EQ(text, "a");
    // a text keeps its field as typed: no unit is applied
    EXPECT_EQ(read_fields(t, Fields({ "40nm" }, "m")), 1);
    EXPECT_EQ(text, "40nm");

    // Nonzero at first, so the 0 stored for "abc" is seen to be written.
    int i = 9;
    Any n(refer_to, i);
    EXPECT_EQ(read_fields(n, Fields({ "abc" })), 1);  // read, as 0
    EXPECT_EQ(i, 0);
    EXPECT_EQ(read_fields(n, Fields({ "-12", "5" })), 1);
    EXPECT_EQ(i, -12);

    bool b = false;
    Any flag(refer_to, b);
    EXPECT_EQ(read_fields(flag, Fields({ "1" })), 1);
    EXPECT_TRUE(b);
    EXPECT_EQ(read_fields(flag, Fields({ "0" })), 1);
    EXPECT_FALSE(b);

    double d = 0;
    Any x(refer_to, d);
    // With the unit "m" the n scales the number: 40 * 1e-9 = 4e-8.
    EXPECT_EQ(read_fields(x, Fields({ "40nm" }, "m")), 1);
    EXPECT_DOUBLE_EQ(d, 4e-8);
}

TEST(FieldReaders, NothingIsReadWithoutFieldsOrAKnownType)
{
    DBL3 v(1, 2, 3);
    Any out(refer_to, v);
    EXPECT_EQ(read_fields(out, Fields({})), 0);
    EXPECT_EQ(v, DBL3(1, 2, 3));

    std::string text = "kept";
    Any t(refer_to, text);
    EXPECT_EQ(read_fields(t, Fields({})), 0);
    EXPECT_EQ(text, "kept");

    Any empty;
    EXPECT_EQ(read_fields(empty, Fields({ "1" })), 0);
    EXPECT_FALSE(empty.holds_value());

    // Two fields are on hand, yet this type takes none of them.
    Any file_sequence = FileSequence<double>();
    EXPECT_EQ(read_fields(file_sequence, Fields({ "a.txt", "1" })), 0);
}

TEST(FieldReaders, StageValueGeneratorsTakeTheirForms)
{
    Any sweep = Sequence<DBL3>();
    EXPECT_EQ(read_fields(sweep, Fields(Numbers(8))), 7);
    // Six fields fall short of the seven-field form, so the three-field form is used.
    EXPECT_EQ(read_fields(sweep, Fields(Numbers(6))), 3);
    EXPECT_EQ(read_fields(sweep, Fields(Numbers(2))), 0);  // below the smallest count: untouched

    Any scalar_sweep = Sequence<double>();
    EXPECT_EQ(read_fields(scalar_sweep, Fields({ "0", "1e5", "10" })), 3);
    const Sequence<double>* s = scalar_sweep.value_as<Sequence<double>>();
    // Has to be an ASSERT, because the lines after it dereference s.
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->end, 1e5);
    EXPECT_EQ(s->steps, 10);
}

} // namespace
