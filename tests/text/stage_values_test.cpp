#include "text/TextConversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

    write("spaces.txt", "0 \t 1\n1e-9 \t 2\n");
    f.file_name = "spaces.txt";
    EXPECT_TRUE(f.LoadFile()); // no data line: success, nothing changed
    EXPECT_EQ(f.values, std::vector<double>{1});
    f.file_name = "missing.txt";
    EXPECT_TRUE(f.LoadFile());
    EXPECT_EQ(f.values, std::vector<double>{1});

    write("short.txt", "0\t1\t2\t3\n1e-9\t1\n");
    FileSequence<DBL3> h(folder(), "short.txt", 1e-10);
    EXPECT_TRUE(h.values.empty()); // columns of different lengths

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
