/*
 * Pins down how Any keeps one value of a fixed set of types, or refers to a variable, and how that
 * value is read, replaced and written as text. The held type decides the outcome: a read as a type
 * it cannot turn into gives that type's default, and an assigned plain value it cannot take is
 * ignored. Assigning another Any is different, as it replaces type and value together. The type
 * name travels beside the text, and a load picks the type by that name.
 */
#include "text/Any.h"
#include "text/TextConversion.h"

#include <gtest/gtest.h>

// ---- type names -------------------------------------------------------------------------------

TEST(AnyTypeNames, FixedTextsOfTheFileFormat)
{
    // Compared letter by letter, with the class or struct prefix and the space between closing
    // brackets. A changed text would leave values saved under the old name unreadable, as a load
    // needs the exact name.
    EXPECT_EQ(GetTypeName<std::string>(), "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >");
    EXPECT_EQ(GetTypeName<Sequence<DBL3>>(), "class Sequence<struct VAL3<double> >");
    EXPECT_EQ(GetTypeName<FileSequence<DBL3>>(), "class FileSequence<struct VAL3<double> >");
    EXPECT_EQ(GetTypeName<Rect>(), "struct __Rect<void>");
    EXPECT_EQ(GetTypeName<Box>(), "struct __Box<void>");
    EXPECT_EQ(GetTypeName<SequencePolar>(), "class SequencePolar<void>");
    EXPECT_EQ(GetTypeName<VAL2<float>>(), "struct VAL2<float>");
    EXPECT_EQ(GetTypeName<float>(), "float");
    // An empty name means that the type has no place in the file format.
    EXPECT_EQ(GetTypeName<unsigned>(), "");
    EXPECT_EQ(GetTypeName<SZ3>(), "");
}

// Every held type writes a value text that loads back, under its type name, as the same text.
TEST(AnyTypeNames, EveryTypeSavesAndLoadsBack)
{
    FileSequence<double> fs;
    fs.file_name = "Hfield.txt";
    FileSequence<DBL3> fs3;
    fs3.file_name = "H3.txt";
    // The order is that of ANY_TYPE_NAMES, since samples[i] is checked against name i; a new type
    // needs its sample at the same index.
    const Any samples[] = {
        Any(true), Any('q'), Any(-42), Any(2.5f), Any(-1.25e-9), Any(std::string("3: sin(t)")), Any(INT2(1, -2)),
        Any(FLT2(0.5f, 1.5f)), Any(DBL2(1e-9, 2)), Any(INT3(1, 2, 3)), Any(FLT3(1, 2, 3.5f)), Any(DBL3(1e5, -2, 3e-7)),
        Any(INT4(1, 2, 3, 4)), Any(FLT4(1, 2, 3, 4)), Any(DBL4(1, 2, 3, 4e-3)), Any(Box(INT3(1), INT3(16, 16, 2))),
        Any(Rect(DBL3(0), DBL3(8e-8, 8e-8, 1e-8))), Any(Sequence<double>{0, 1e5, 10}),
        Any(Sequence<DBL3>{DBL3(), DBL3(1e5, 0, 0), 10}), Any(SequencePolar{DBL3(1e5, 90, 0), DBL3(2e5, 90, 90), 4}),
        Any(CosSequence<double>{1, 2, 20, 5}), Any(CosSequence<DBL3>{DBL3(0, 0, 1), DBL3(1, 0, 0), 20, 5}),
        Any(SinOscillation<double>{3, 20, 2}), Any(CosOscillation<double>{4, 21, 3}),
        Any(SinOscillation<DBL3>{DBL3(1, 2, 3), 8, 1}), Any(CosOscillation<DBL3>{DBL3(3, 2, 1), 9, 2}),
        Any(StringSequence("5: 0, 0, 1e5*t")), Any(fs), Any(fs3)};
    // Stops the test here because the loop runs to ANY_TYPE_COUNT and would read past the end of a
    // shorter array.
    ASSERT_EQ(std::size(samples), static_cast<size_t>(ANY_TYPE_COUNT));
    for (int i = 0; i < ANY_TYPE_COUNT; i++) {
        const Any& a = samples[i];
        EXPECT_EQ(a.get_type_name(), ANY_TYPE_NAMES[i]);
        std::string text = ValueToText(a);
        ASSERT_FALSE(text.empty()) << a.get_type_name();
        Any loaded;
        loaded.load_from_text(text, a.get_type_name());
        EXPECT_TRUE(loaded.owns());
        EXPECT_EQ(ValueToText(loaded), text) << a.get_type_name();
    }
}

TEST(AnyTypeNames, NearMissNamesSelectNothing)
{
    // The names differ from real ones by a capital, a stray space or a missing one between closing
    // brackets; the last is empty. The text 2.5 is a good double, so the name alone keeps the
    // value out.
    for (const char* name : {"Double", "double ", "struct VAL3<double >", "class Sequence<struct VAL3<double>>", ""}) {
        Any a;
        a.load_from_text("2.5", name);
        EXPECT_FALSE(a.holds_value()) << name;
        EXPECT_EQ(a.convert_to<double>(), 0.0);
        EXPECT_EQ(a.to_text_with_unit("m"), "");
    }
}

// ---- reading as another type ------------------------------------------------------------------

TEST(AnyConvertTo, NumbersVectorsAndRectangles)
{
    EXPECT_EQ(Any(7).convert_to<double>(), 7.0);
    // Fractions are cut towards zero, so -2.9 gives -2 where rounding down would give -3.
    EXPECT_EQ(Any(2.9).convert_to<int>(), 2);
    EXPECT_EQ(Any(-2.9).convert_to<int>(), -2);
    EXPECT_FALSE(Any(0.0).convert_to<bool>());
    EXPECT_TRUE(Any(0.25).convert_to<bool>());
    // An int is narrowed to its low byte, 300 - 256 = 44, unlike the double 1e300 below, which
    // stops at the limit of int.
    EXPECT_EQ(Any(300).convert_to<char>(), 44);
    EXPECT_EQ(Any(-1.5).convert_to<char>(), -1);
    EXPECT_EQ(Any(true).convert_to<int>(), 1);
    EXPECT_EQ(Any(static_cast<char>(-3)).convert_to<double>(), -3.0);
    EXPECT_EQ(Any(2.5).convert_to<size_t>(), 2u);
    EXPECT_EQ(Any(1e300).convert_to<int>(), std::numeric_limits<int>::max()); // clamped, not undefined
    EXPECT_EQ(Any(std::numeric_limits<double>::quiet_NaN()).convert_to<int>(), 0);

    EXPECT_EQ(Any(5).convert_to<DBL3>(), DBL3(5, 5, 5));
    EXPECT_EQ(Any(true).convert_to<INT2>(), INT2(1, 1));
    EXPECT_EQ(Any(2.7).convert_to<INT3>(), INT3(2, 2, 2));
    EXPECT_EQ(Any(7).convert_to<FLT4>(), FLT4(7, 7, 7, 7));

    Any v(DBL3(1.7, -1.7, 2));
    // Vectors convert between component types at equal length: three to three works, three to two
    // gives zeros. Nor does a single number take the first component; it reads as 0.
    EXPECT_EQ(v.convert_to<INT3>(), INT3(1, -1, 2));
    EXPECT_EQ(v.convert_to<DBL2>(), DBL2(0, 0));
    EXPECT_EQ(v.convert_to<double>(), 0.0);
    // A DBL3 becomes the far corner of a rectangle that starts at the origin. The INT3, the single
    // number and the Box further down do not, nor does a Rect turn back into a DBL3.
    EXPECT_EQ(v.convert_to<Rect>(), Rect(DBL3(0, 0, 0), DBL3(1.7, -1.7, 2)));
    EXPECT_EQ(Any(FLT3(1.9f, -0.5f, 3)).convert_to<INT3>(), INT3(1, 0, 3));
    EXPECT_EQ(Any(INT2(3, 4)).convert_to<DBL2>(), DBL2(3, 4));
    EXPECT_EQ(Any(INT3(1, 2, 3)).convert_to<Rect>(), Rect());
    EXPECT_EQ(Any(2.0).convert_to<Rect>(), Rect());
    EXPECT_EQ(Any(Rect(DBL3(1), DBL3(2))).convert_to<DBL3>(), DBL3());
    EXPECT_EQ(Any(Box(INT3(1), INT3(2))).convert_to<Rect>(), Rect());
    EXPECT_EQ(Any(Box(INT3(1), INT3(2))).convert_to<Box>(), Box(INT3(1), INT3(2)));
}

TEST(AnyConvertTo, TextsAndGenerators)
{
    // Text and numbers do not cross over here: "3" reads as the int 0, and the int 3 as an empty
    // text. Turning text into a number is left to set_from_text and load_from_text.
    EXPECT_EQ(Any(std::string("3")).convert_to<int>(), 0);
    EXPECT_EQ(Any(3).convert_to<std::string>(), "");
    EXPECT_EQ(Any("abc").convert_to<std::string>(), "abc");
    // The number before the colon counts steps, so 10 gives a last index of 9. The space after the
    // colon stays in step_text.
    StringSequence ss = Any(std::string("10: sin(t)")).convert_to<StringSequence>();
    EXPECT_EQ(ss.last_step, 9);
    EXPECT_EQ(ss.step_text, " sin(t)");

    // Sine and cosine hold the same three fields, yet one does not read as the other; the mismatch
    // gives the default of amplitude 0, one step and one cycle.
    Any cos_osc(CosOscillation<double>{2, 20, 5});
    SinOscillation<double> as_sin = cos_osc;
    EXPECT_TRUE(as_sin.amplitude == 0 && as_sin.steps_per_cycle == 1 && as_sin.cycles == 1);
    CosOscillation<double> as_cos = cos_osc;
    EXPECT_TRUE(as_cos.amplitude == 2 && as_cos.steps_per_cycle == 20 && as_cos.cycles == 5);
    Sequence<double> wrong = Any(Sequence<DBL3>{DBL3(1), DBL3(2), 3});
    EXPECT_EQ(wrong.steps, 1);

    Any empty;
    StringSequence e = empty;
    EXPECT_TRUE(e.sequence_text.empty() && e.step_text.empty() && e.last_step == 1);
    CosOscillation<DBL3> eo = empty;
    EXPECT_TRUE(eo.amplitude == DBL3() && eo.steps_per_cycle == 1 && eo.cycles == 1);
    EXPECT_EQ(empty.convert_to<double>(), 0.0);
    EXPECT_EQ(empty.to_text_with_unit("m"), "");
    EXPECT_EQ(ValueToText(empty), "");

    FileSequence<double> fs;
    fs.directory = "/data/";
    fs.file_name = "V.txt";
    fs.time_resolution = 1e-9;
    fs.values = {1, 2};
    Any held(fs);
    FileSequence<double> back = held.convert_to<FileSequence<double>>();
    EXPECT_EQ(back.file_name, "V.txt");
    EXPECT_EQ(back.values, fs.values);
    EXPECT_TRUE(back.directory.empty());
    EXPECT_TRUE(Any(2.0).convert_to<FileSequence<double>>().file_name.empty());
}

// ---- storing a typed value --------------------------------------------------------------------

TEST(AnyAssign, ConvertsIntoTheHeldType)
{
    Any d(1.5);
    d = 3;
    EXPECT_EQ(d.get_type_name(), "double");
    EXPECT_EQ(d.convert_to<double>(), 3.0);

    Any i(0);
    i = 2.7;
    EXPECT_EQ(i.convert_to<int>(), 2);
    i = -2.7;
    EXPECT_EQ(i.convert_to<int>(), -2);
    Any b(false);
    b = 0.5;
    EXPECT_TRUE(b.convert_to<bool>());
    b = 0.0;
    EXPECT_FALSE(b.convert_to<bool>());

    Any v3i(INT3(9, 9, 9));
    v3i = 2.5;
    EXPECT_EQ(v3i.convert_to<INT3>(), INT3(2, 2, 2));
    // Braces are needed: with parentheses, Any v4f(FLT4()) would declare a function.
    Any v4f{FLT4()};
    v4f = 7;
    EXPECT_EQ(v4f.convert_to<FLT4>(), FLT4(7, 7, 7, 7));
    Any v3f{FLT3()};
    v3f = 2.7;
    EXPECT_EQ(v3f.convert_to<FLT3>(), FLT3(2.7f, 2.7f, 2.7f));

    Any r(Rect(DBL3(1), DBL3(2)));
    r = DBL3(1e-9, 2e-9, 3e-9);
    EXPECT_EQ(r.convert_to<Rect>(), Rect(DBL3(), DBL3(1e-9, 2e-9, 3e-9)));
    Any box(Box(INT3(1), INT3(2)));
    // A Box does not take a vector as the Rect above does, and a DBL2 takes no DBL3; both keep
    // their old values.
    box = DBL3(1, 2, 3);
    EXPECT_EQ(box.convert_to<Box>(), Box(INT3(1), INT3(2)));
    Any d2(DBL2(4, 5));
    d2 = DBL3(1, 2, 3);
    EXPECT_EQ(d2.convert_to<DBL2>(), DBL2(4, 5));

    Any n(5);
    n = std::string("7");
    EXPECT_EQ(n.convert_to<int>(), 5);
    Any s(std::string("old"));
    s = 5;
    EXPECT_EQ(s.convert_to<std::string>(), "old");
    Any seq(StringSequence("1: x"));
    seq = "10: sin(t)";
    StringSequence got = seq;
    EXPECT_EQ(got.sequence_text, "10: sin(t)");
    EXPECT_EQ(got.step_text, " sin(t)");
    EXPECT_EQ(got.last_step, 9);

    Any sd(Sequence<double>{1, 2, 3});
    // The element type has to match: the sequence of vectors is ignored and the step count stays
    // 3, not 7.
    sd = Sequence<DBL3>{DBL3(5), DBL3(6), 7};
    EXPECT_EQ(sd.convert_to<Sequence<double>>().steps, 3);
    sd = Sequence<double>{4, 5, 6};
    EXPECT_EQ(sd.convert_to<Sequence<double>>().end, 5);
}

TEST(AnyAssign, FileSequencesKeepTheHeldFolder)
{
    FileSequence<double> given;
    given.directory = "/given/";
    given.file_name = "new.txt";
    given.time_resolution = 2e-9;
    given.values = {3, 4, 5};

    Any empty;
    empty = given;
    EXPECT_EQ(empty.get_type_name(), "class FileSequence<double>");
    EXPECT_TRUE(empty.owns());
    EXPECT_TRUE(empty.value_as<FileSequence<double>>()->directory.empty());

    Any d(1.0);
    d = given;
    EXPECT_EQ(d.get_type_name(), "double");
    EXPECT_EQ(d.convert_to<double>(), 1.0);

    FileSequence<double> held;
    held.directory = "/stage/";
    held.file_name = "old.txt";
    Any a(held);
    // Written straight into the held value, so the folder is there whatever the constructor kept.
    // The assignment then replaces name, resolution and values but leaves this folder, so
    // "/given/" does not get in.
    a.value_as<FileSequence<double>>()->directory = "/stage/";
    a = given;
    const FileSequence<double>* now = a.value_as<FileSequence<double>>();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->directory, "/stage/");
    EXPECT_EQ(now->file_name, "new.txt");
    EXPECT_EQ(now->time_resolution, 2e-9);
    EXPECT_EQ(now->values, given.values);
}

// ---- ownership --------------------------------------------------------------------------------

TEST(AnyOwnership, EmptyOwningAndNamedWithoutValue)
{
    Any a;
    EXPECT_FALSE(a.holds_value());
    EXPECT_FALSE(a.owns());
    EXPECT_EQ(a.get_type_name(), "");
    a = 4;
    EXPECT_TRUE(a.owns());
    EXPECT_EQ(a.get_type_name(), "int");

    a.release_value();
    // With the value gone, the remaining name does not bind the next assignment: 2.5 stays 2.5,
    // where a held int would have made it 2.
    EXPECT_FALSE(a.holds_value());
    EXPECT_EQ(a.get_type_name(), "int"); // named without value
    a = 2.5;                             // takes the new type
    EXPECT_EQ(a.get_type_name(), "double");
    EXPECT_EQ(a.convert_to<double>(), 2.5);

    Any owner(Sequence<double>{1, 2, 3});
    owner = Any(); // copy-assigning an empty Any frees the value and the type
    EXPECT_FALSE(owner.holds_value());
    EXPECT_EQ(owner.get_type_name(), "");
    owner = StringSequence("2: x");
    EXPECT_EQ(owner.get_type_name(), "class StringSequence");
    EXPECT_TRUE(owner.owns());
}

TEST(AnyOwnership, CopiesOfOwningValuesAreIndependent)
{
    Any source(DBL3(1, 2, 3));
    Any copy(source);
    copy = DBL3(7, 8, 9);
    EXPECT_EQ(source.convert_to<DBL3>(), DBL3(1, 2, 3));
    EXPECT_TRUE(copy.owns());

    Any assigned(std::string("x"));
    // An Any on the right brings its own type, so the text gives way to a DBL3. The plain 5.0 that
    // follows is converted into that type and fills all three components, while the source keeps
    // 1, 2, 3.
    assigned = source;
    EXPECT_EQ(assigned.get_type_name(), "struct VAL3<double>");
    assigned = 5.0;
    EXPECT_EQ(source.convert_to<DBL3>(), DBL3(1, 2, 3));
    EXPECT_EQ(assigned.convert_to<DBL3>(), DBL3(5, 5, 5));

    Any self(std::string("keep"));
    Any& alias = self;
    // Both sides are one object, so freeing the old value before copying would lose the text.
    self = alias;
    EXPECT_EQ(self.convert_to<std::string>(), "keep");
    EXPECT_TRUE(self.owns());

    Any moved(std::move(assigned));
    EXPECT_EQ(moved.convert_to<DBL3>(), DBL3(5, 5, 5));
    EXPECT_FALSE(assigned.holds_value());
    EXPECT_EQ(assigned.get_type_name(), "");
}

TEST(AnyOwnership, ReferringValuesWriteIntoTheVariable)
{
    // Has to outlive every Any that refers to it, hence the inner block: they are destroyed before
    // the last check.
    double variable = 1.0;
    {
        Any ref(refer_to, variable);
        EXPECT_TRUE(ref.is_referring());
        ref = 4; // converted into the variable's type
        EXPECT_EQ(variable, 4.0);
        Any copy(ref);
        EXPECT_TRUE(copy.is_referring());
        copy = 6.5;
        EXPECT_EQ(variable, 6.5);
        Any assigned;
        // Copying a referring Any copies the reference, even into an empty one, so ref, copy and
        // assigned all write to the same variable. 40nm arrives there as 4e-8.
        assigned = copy;
        assigned.set_from_text(TextWithUnit("40nm", "m"));
        EXPECT_DOUBLE_EQ(variable, 4e-8);
        ref.release_value(); // frees nothing, keeps referring
        EXPECT_TRUE(ref.is_referring());
        ref = 2.0;
        EXPECT_EQ(variable, 2.0);
    }
    EXPECT_EQ(variable, 2.0); // destroying every copy leaves the variable with its last value

    // a referring Any copy-assigned over replaces, but never frees, the variable
    Rect rect;
    Any r(refer_to, rect);
    // Assigning an Any swaps the reference for an owned double, whereas a plain value, as in ref =
    // 4 above, goes through to the variable. The 5.0 after it lands in the owned double, and rect
    // keeps its default.
    r = Any(3.0);
    EXPECT_TRUE(r.owns());
    r = 5.0;
    EXPECT_EQ(rect, Rect());
}

// Loading a saved value into an Any that refers to a variable of another type replaces the
// reference by an owned value: the variable is neither written as the other type nor freed.
TEST(AnyOwnership, LoadingReplacesAReferenceByAnOwnedValue)
{
    int variable = 17;
    Any a(refer_to, variable);
    // A rectangle is larger than an int, so writing it through the old reference would run over
    // the neighbouring memory.
    a.load_from_text("0, 0, 0; 8e-08, 8e-08, 1e-08", "struct __Rect<void>");
    EXPECT_EQ(variable, 17);
    EXPECT_TRUE(a.owns());
    EXPECT_EQ(a.get_type_name(), "struct __Rect<void>");
    EXPECT_EQ(a.convert_to<Rect>(), Rect(DBL3(), DBL3(8e-8, 8e-8, 1e-8)));

    // an owned value of another type is freed as its own type, then replaced
    Any owner(StringSequence("3: a long equation text that lives on the heap"));
    owner.load_from_text("2.5", "double");
    EXPECT_EQ(owner.get_type_name(), "double");
    EXPECT_EQ(owner.convert_to<double>(), 2.5);

    // an empty value or type text leaves everything as it was
    double d = 1;
    Any keep(refer_to, d);
    keep.load_from_text("", "double");
    keep.load_from_text("3", "");
    EXPECT_TRUE(keep.is_referring());
    EXPECT_EQ(d, 1);

    // an unknown type name keeps that name without a value
    Any unknown(3);
    // The old 3 is dropped as well, although nothing takes its place.
    unknown.load_from_text("3", "class Unknown");
    EXPECT_EQ(unknown.get_type_name(), "class Unknown");
    EXPECT_FALSE(unknown.holds_value());
}

// ---- text -------------------------------------------------------------------------------------

TEST(AnyText, SetFromTextAndWriteWithUnit)
{
    Any s{std::string()};
    // A held text keeps 40nm as typed; the double below reads the n as 1e-9 and gets 4e-8.
    s.set_from_text(TextWithUnit("40nm", "m"));
    EXPECT_EQ(s.convert_to<std::string>(), "40nm");
    Any d(0.0);
    d.set_from_text(TextWithUnit("40nm", "m"));
    EXPECT_DOUBLE_EQ(d.convert_to<double>(), 4e-8);
    // With a unit the number is written with a prefix, while ValueToText gives the bare 4e-08.
    EXPECT_EQ(d.to_text_with_unit("m"), "40nm");
    EXPECT_EQ(ValueToText(d), "4e-08");

    // a type name without a value: the first read allocates, the next one writes in place
    Any named;
    named.load_from_text("1, 2, 3", "struct VAL3<double>");
    const DBL3* first = named.value_as<DBL3>();
    named.set_from_text(TextWithUnit("4, 5, 6", ""));
    // The address is the same, so a pointer from value_as stays good when a text is read into the
    // same type.
    EXPECT_EQ(named.value_as<DBL3>(), first);
    EXPECT_EQ(*first, DBL3(4, 5, 6));

    Any nothing;
    nothing.set_from_text(TextWithUnit("1", ""));
    EXPECT_FALSE(nothing.holds_value());

    // Sine and cosine write the same text, so the type name saved with it has to tell them apart.
    // The unit goes to the amplitude alone: 1e3 becomes 1kA/m, and the two counts stay bare.
    EXPECT_EQ(Any(SinOscillation<double>{1e3, 20, 5}).to_text_with_unit("A/m"),
              Any(CosOscillation<double>{1e3, 20, 5}).to_text_with_unit("A/m"));
    EXPECT_EQ(Any(SinOscillation<double>{1e3, 20, 5}).to_text_with_unit("A/m"), "1kA/m; 20; 5");
    FileSequence<DBL3> f;
    f.file_name = "Hm.txt";
    EXPECT_EQ(Any(f).to_text_with_unit("m"), "Hm.txt");
    // Equations and held texts are written unchanged, whatever the unit; the rectangle below
    // applies it to each of its six numbers.
    EXPECT_EQ(Any(StringSequence("2: 1e-9")).to_text_with_unit("m"), "2: 1e-9");
    EXPECT_EQ(Any(std::string("5nm")).to_text_with_unit("m"), "5nm");
    EXPECT_EQ(Any(Rect(DBL3(), DBL3(8e-8, 8e-8, 1e-8))).to_text_with_unit("m"), "0m, 0m, 0m; 80nm, 80nm, 10nm");
}
