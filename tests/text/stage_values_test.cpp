#include "text/TextConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace {

class FileSequenceLoad : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        dir = std::filesystem::path(::testing::TempDir()) / ("fileseq_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string folder() const { return dir.string() + "/"; }
    void write(const std::string& name, const std::string& body) { std::ofstream(dir / name, std::ios::binary) << body; }
};

} // namespace

// Sampling a linear signal with linear interpolation reproduces it exactly at every sample time.
TEST_F(FileSequenceLoad, SamplesLinearSignalExactly)
{
    write("V.txt", "time\tvalue\n0\t0\n1e-9\t10\n\n2e-9\t20\n");
    FileSequence<double> f(folder(), "V.txt", 0.5e-9);
    ASSERT_EQ(f.values.size(), 4u); // up to but not including the last time
    for (size_t k = 0; k < f.values.size(); k++) EXPECT_NEAR(f.values[k], 5.0 * k, 1e-12) << k;

    write("H.txt", "# field\n0\t0\t1\t-1\n4e-9\t4\t5\t-5\n");
    FileSequence<DBL3> h(folder(), "H.txt", 1e-9);
    ASSERT_EQ(h.values.size(), 4u);
    for (size_t k = 0; k < 4; k++) {
        EXPECT_NEAR(h.values[k].x, double(k), 1e-12);
        EXPECT_NEAR(h.values[k].y, 1.0 + k, 1e-12);
        EXPECT_NEAR(h.values[k].z, -1.0 - k, 1e-12);
    }
}

TEST_F(FileSequenceLoad, StepsInTheFileAreHeldUntilTheNextRow)
{
    // a repeated time gives a jump; the sample at the jump takes the later row
    write("step.txt", "0\t1\n1e-9\t1\n1e-9\t3\n2e-9\t3\n");
    FileSequence<double> f(folder(), "step.txt", 0.5e-9);
    ASSERT_EQ(f.values.size(), 4u);
    EXPECT_DOUBLE_EQ(f.values[0], 1);
    EXPECT_DOUBLE_EQ(f.values[1], 1);
    EXPECT_DOUBLE_EQ(f.values[2], 3);
    EXPECT_DOUBLE_EQ(f.values[3], 3);
}

TEST_F(FileSequenceLoad, RefusedLoadsLeaveValuesAsTheyWere)
{
    write("two.txt", "0\t1\n1e-9\t2\n");
    FileSequence<double> f;
    f.directory = folder();
    f.file_name = "two.txt";
    f.values = {42};
    EXPECT_FALSE(f.LoadFile()); // resolution 0
    f.time_resolution = 2e-9;
    EXPECT_FALSE(f.LoadFile()); // span shorter than one interval
    EXPECT_EQ(f.values, std::vector<double>{42});
    f.time_resolution = 1e-9;
    EXPECT_TRUE(f.LoadFile());
    EXPECT_EQ(f.values, std::vector<double>{1});

    // blanks around the tabs are no part of the numbers
    write("spaces.txt", "0 \t 5\n1e-9 \t 6\n");
    f.file_name = "spaces.txt";
    EXPECT_TRUE(f.LoadFile());
    EXPECT_EQ(f.values, std::vector<double>{5});
    write("text.txt", "time\tvalue\n");
    f.file_name = "text.txt";
    EXPECT_TRUE(f.LoadFile()); // no data line: success, nothing changed
    EXPECT_EQ(f.values, std::vector<double>{5});
    f.file_name = "missing.txt";
    EXPECT_TRUE(f.LoadFile());
    EXPECT_EQ(f.values, std::vector<double>{5});

    write("short.txt", "0\t1\t2\t3\n1e-9\t1\n");
    FileSequence<DBL3> h(folder(), "short.txt", 1e-10);
    EXPECT_TRUE(h.values.empty()); // columns of different lengths

    // a blank in the middle of each of two columns leaves them of one length, but out of step
    write("gaps.txt", "0\t0\n \t10\n1e-9\t \n2e-9\t20\n");
    FileSequence<double> gaps(folder(), "gaps.txt", 1e-9);
    EXPECT_TRUE(gaps.values.empty());

    write("huge.txt", "0\t1\n1e300\t2\n");
    FileSequence<double> huge(folder(), "huge.txt", 1e-300);
    EXPECT_TRUE(huge.values.empty()); // a sample count beyond reason is refused, not allocated
}

TEST(FileSequence, CopiesTakeEverythingButTheFolder)
{
    FileSequence<double> a;
    a.directory = "/a/";
    a.file_name = "a.txt";
    a.time_resolution = 1e-9;
    a.values = {1, 2};
    FileSequence<double> copy(a);
    EXPECT_TRUE(copy.directory.empty());
    EXPECT_EQ(copy.file_name, "a.txt");
    EXPECT_EQ(copy.values, a.values);
    FileSequence<double> target;
    target.directory = "/b/";
    target = a;
    EXPECT_EQ(target.directory, "/b/");
    EXPECT_EQ(target.time_resolution, 1e-9);
}

TEST(StageGenerators, SweepsReachTheirEndAtTheLastStep)
{
    Sequence<double> s = TextToValue<Sequence<double>>(TextWithUnit("0; 1; 10", ""));
    EXPECT_EQ(s.step_count(), 10);
    for (int k = 0; k <= 10; k++) EXPECT_NEAR(s.value_at(k), 0.1 * k, 1e-15) << k;
    EXPECT_DOUBLE_EQ(s.value_at(10), 1.0);

    // seven numbers by commas and semicolons or by blanks alone read the same
    auto a = TextToValue<Sequence<DBL3>>(TextWithUnit("1, 2, 3; 4, 5, 6; 3", ""));
    auto b = TextToValue<Sequence<DBL3>>(TextWithUnit("1 2 3 4 5 6 3", ""));
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.steps, b.steps);
    EXPECT_EQ(a.value_at(1), DBL3(2, 3, 4));
    // three parts fill all three components
    auto c = TextToValue<Sequence<DBL3>>(TextWithUnit("1; 2; 4", ""));
    EXPECT_EQ(c.start, DBL3(1, 1, 1));
    EXPECT_EQ(c.end, DBL3(2, 2, 2));
    // a field count that fits no form: value 0, 1 step
    auto d = TextToValue<Sequence<double>>(TextWithUnit("1; 2", ""));
    EXPECT_EQ(d.step_count(), 1);
    EXPECT_EQ(d.value_at(1), 0.0);

    // polar sweep: magnitude and angles interpolated, then turned into a vector
    SequencePolar p{DBL3(1, 90, 0), DBL3(3, 90, 90), 2};
    EXPECT_EQ(p.step_count(), 2);
    DBL3 mid = p.value_at(1);
    EXPECT_NEAR(mid.x, 2 * std::cos(M_PI / 4), 1e-12);
    EXPECT_NEAR(mid.y, 2 * std::sin(M_PI / 4), 1e-12);
    EXPECT_NEAR(mid.z, 0.0, 1e-12);
    EXPECT_NEAR(p.value_at(2).y, 3.0, 1e-12);
}

TEST(StageGenerators, PeriodicGenerators)
{
    CosSequence<DBL3> fmr{DBL3(0, 1e6, 0), DBL3(1e3, 0, 0), 20, 100};
    EXPECT_EQ(fmr.step_count(), 2000);
    for (int k : {0, 20, 40}) EXPECT_EQ(fmr.value_at(k), DBL3(1e3, 1e6, 0)) << k;
    EXPECT_NEAR(fmr.value_at(10).x, -1e3, 1e-9);
    EXPECT_NEAR(fmr.value_at(5).x, 0.0, 1e-9);

    SinOscillation<double> sine{2.0, 4, 3};
    CosOscillation<double> cosine{2.0, 4, 3};
    EXPECT_EQ(sine.step_count(), 12);
    EXPECT_EQ(cosine.step_count(), 12);
    EXPECT_NEAR(sine.value_at(1), 2.0, 1e-15);
    EXPECT_NEAR(sine.value_at(4), 0.0, 1e-14);
    EXPECT_NEAR(cosine.value_at(2), -2.0, 1e-15);
    // the phase depends on the step alone, past the last cycle too
    EXPECT_NEAR(sine.value_at(13), 2.0, 1e-14);
}

// A count below 1 gives the step-0 value instead of dividing by it: a field or a temperature
// must never become NaN.
TEST(StageGenerators, CountsBelowOneGiveTheStartValue)
{
    Sequence<double> s{5.0, 10.0, 0};
    Sequence<DBL3> v{DBL3(1, 2, 3), DBL3(4, 5, 6), -2};
    SequencePolar p{DBL3(2, 0, 0), DBL3(4, 90, 0), 0};
    CosSequence<double> c{1.0, 2.0, 0, 5};
    SinOscillation<DBL3> sn{DBL3(1, 1, 1), 0, 5};
    CosOscillation<double> cs{3.0, -1, 5};
    for (int k : {0, 1, 7}) {
        EXPECT_EQ(s.value_at(k), 5.0);
        EXPECT_EQ(v.value_at(k), DBL3(1, 2, 3));
        EXPECT_NEAR(p.value_at(k).z, 2.0, 1e-15);
        EXPECT_EQ(c.value_at(k), 3.0);
        EXPECT_EQ(sn.value_at(k), DBL3());
        EXPECT_EQ(cs.value_at(k), 3.0);
    }
    EXPECT_EQ(s.step_count(), 0);
    EXPECT_EQ(v.step_count(), 0);
    EXPECT_EQ(p.step_count(), 0);
    EXPECT_EQ(c.step_count(), 0);
    EXPECT_EQ(sn.step_count(), 0);
    EXPECT_EQ(cs.step_count(), 0);
    // a huge period count saturates instead of overflowing
    EXPECT_EQ((CosOscillation<double>{1.0, 1 << 20, 1 << 20}.step_count()), std::numeric_limits<int>::max());
}

TEST(StageGenerators, EquationAndFileSequences)
{
    StringSequence five("5: sin(t)");
    EXPECT_EQ(five.step_count(), 4);
    EXPECT_EQ(five.value_at(2), " sin(t)");
    EXPECT_EQ(StringSequence("0: t").step_count(), 0);
    StringSequence bare("t*2");
    EXPECT_EQ(bare.step_count(), 0);
    EXPECT_EQ(bare.value_at(0), "");

    FileSequence<double> empty;
    EXPECT_EQ(empty.step_count(), -1);
    EXPECT_EQ(empty.value_at(0), 0.0);
    FileSequence<DBL3> two;
    two.values = {DBL3(1, 2, 3), DBL3(4, 5, 6)};
    EXPECT_EQ(two.step_count(), 1);
    EXPECT_EQ(two.value_at(1), DBL3(4, 5, 6));
    EXPECT_EQ(two.value_at(2), DBL3());
}

// A file of a temperature ramp, 400 K to 600 K over 2 ps in two straight pieces, sampled every
// 0.5 ps: the samples lie on the ramp (400, 450, 500, 550 K) whatever blank lines, byte-order
// mark or blanks around the numbers the file carries. A file refused says why, naming its line,
// and leaves the samples held.
TEST_F(FileSequenceLoad, SamplesOfARampWhateverBlanksTheFileCarries)
{
    const std::vector<double> ramp = {400, 450, 500, 550};
    struct Case {
        const char* name;
        const char* body;
    };
    const Case read[] = {
        {"plain", "0\t400\n1e-12\t500\n2e-12\t600\n"},
        {"a line of blanks", "0\t400\n  \n1e-12\t500\n2e-12\t600\n"},
        {"lines of blanks and tabs with CR LF", "t\tT\r\n0\t400\r\n \t \r\n1e-12\t500\r\n\t \r\n2e-12\t600\r\n"},
        {"a byte-order mark", "\xEF\xBB\xBF" "0\t400\n1e-12\t500\n2e-12\t600\n"},
        {"blanks around the first numbers", " 0 \t400 \n1e-12\t500\n2e-12\t600\n"},
    };
    for (const Case& c : read) {
        SCOPED_TRACE(c.name);
        write("T.txt", c.body);
        FileSequence<double> f;
        f.directory = folder();
        f.file_name = "T.txt";
        f.time_resolution = 5e-13;
        std::string why = "not emptied";
        EXPECT_TRUE(f.LoadFile(&why));
        EXPECT_EQ(why, "");
        ASSERT_EQ(f.values.size(), ramp.size());
        for (size_t k = 0; k < ramp.size(); k++) EXPECT_NEAR(f.values[k], ramp[k], 1e-9) << "step " << k;
    }

    struct Refused {
        const char* name;
        const char* body;
        const char* why;
    };
    const Refused refused[] = {
        {"nan", "0\t400\n1e-12\tnan\n2e-12\t600\n", "line 2 of"},
        {"inf time", "0\t400\n1e-12\t500\ninf\t600\n", "line 3 of"},
        {"a number beyond any double", "0\t400\n1e-12\t1e999\n2e-12\t600\n", "line 2 of"},
        {"a blank inside a number", "0\t4 00\n1e-12\t500\n2e-12\t600\n", "line 1 of"},
        {"a value missing in the middle", "0\t400\n1e-12\t \n2e-12\t600\n", "line 2 of"},
        {"a span shorter than a step", "0\t400\n1e-13\t500\n", "span less than one step"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        write("bad.txt", c.body);
        FileSequence<double> f;
        f.directory = folder();
        f.file_name = "bad.txt";
        f.time_resolution = 5e-13;
        f.values = {42};
        std::string why;
        EXPECT_FALSE(f.LoadFile(&why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(f.values, std::vector<double>{42});
    }
    // nothing to read: told, and the samples held stay
    FileSequence<DBL3> h;
    h.directory = folder();
    h.file_name = "missing.txt";
    h.time_resolution = 1e-12;
    std::string why;
    EXPECT_TRUE(h.LoadFile(&why));
    EXPECT_NE(why.find("missing.txt\" cannot be opened"), std::string::npos) << why;
}
