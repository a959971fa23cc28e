// The data-processing commands: what they print, what script clients receive, the errors they
// report, and the arrays they leave.

#include "platform/Files.h"
#include "platform/Memory.h"
#include "command_test_support.h"

#include <cmath>

using namespace commandtest;

namespace {

class DataProcessingCommandTest : public CommandTest {
protected:
    const std::vector<double>& arr(int i) { return sim->dpArr[i]; }
    // true when the script client got the error text of the code
    bool refused(const std::string& line, int code)
    {
        const Strings returned = script("*" + line);
        return returned.size() == 1 && returned[0].find(ErrorReporter::error_message(code)) != std::string::npos;
    }
    std::vector<double> numbers(const std::string& line)
    {
        std::vector<double> values;
        for (const std::string& text : script("*" + line)) values.push_back(std::stod(text));
        return values;
    }
};

} // namespace

TEST_F(DataProcessingCommandTest, SingleValuesAndSizes)
{
    EXPECT_NE(console("dp_showsizes").find("All arrays are empty."), std::string::npos);
    EXPECT_EQ(numbers("dp_showsizes 7"), std::vector<double>({0}));
    console("dp_sequence 7 1 0.5 4");
    EXPECT_NE(console("dp_showsizes").find("dp array 7 has size 4"), std::string::npos);
    EXPECT_EQ(numbers("dp_get 7 3"), std::vector<double>({2.5}));
    EXPECT_NE(console("~dp_get 7 1").find("dpArr[7][1] = 1.5"), std::string::npos);

    // beyond the end: refused with code 12, nothing grows
    EXPECT_TRUE(refused("dp_get 7 4", ERRCODE_INCORRECTARRAYS));
    EXPECT_TRUE(refused("dp_set 7 4 1", ERRCODE_INCORRECTARRAYS));
    EXPECT_TRUE(refused("dp_set 8 0 1", ERRCODE_INCORRECTARRAYS));
    EXPECT_EQ(arr(7).size(), 4u);
    EXPECT_TRUE(arr(8).empty());
    console("dp_set 7 0 -3");
    EXPECT_EQ(arr(7)[0], -3);
    EXPECT_TRUE(refused("dp_get 10000 0", ERRCODE_OUTOFBOUNDS));

    // shorter forms take their defaults
    console("dp_extract 7 8 1");
    EXPECT_EQ(arr(8), std::vector<double>({1.5, 2, 2.5}));
    console("dp_rarefy 7 9");
    EXPECT_EQ(arr(9), std::vector<double>({-3, 2}));
    console("dp_removeoffset 8");
    EXPECT_EQ(arr(8), std::vector<double>({0, 0.5, 1}));
    console("dp_sequence 0 1 0 2");
    console("dp_sequence 1 1 0 2");
    console("dp_cartesiantopolar 0 1");
    EXPECT_NEAR(arr(0)[0], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(arr(1)[0], 45, 1e-12);
    EXPECT_TRUE(refused("dp_append 3 3", ERRCODE_INCORRECTARRAYS));
    // one index a line: a second one is refused, not dropped
    EXPECT_TRUE(refused("dp_clear 8 9", ERRCODE_PARAMMISMATCH_SILENT));
    EXPECT_FALSE(arr(8).empty());
    console("dp_clear 8");
    EXPECT_TRUE(arr(8).empty());
    EXPECT_FALSE(arr(9).empty());
    console("dp_clearall");
    EXPECT_TRUE(arr(9).empty());
}

TEST_F(DataProcessingCommandTest, FileNamesAndFiles)
{
    console("dp_sequence 0 1 1 3");
    console("dp_sequence 1 10 10 5");
    // a name with a blank and another extension: completed in the working folder
    EXPECT_NE(console("dp_save my data.dat 0 1").find("Data saved in : " + dir.string() + "/my data.dat.txt"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(dir / "my data.dat.txt"));
    EXPECT_NE(console("dp_load my data.dat 0 1 20 21").find("Number of rows read : 3"), std::string::npos);
    EXPECT_EQ(arr(20), arr(0));
    EXPECT_EQ(arr(21), arr(1));
    console("dp_save out.txt 0");
    EXPECT_TRUE(std::filesystem::exists(dir / "out.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt.txt"));

    EXPECT_TRUE(refused("dp_load my data.dat 0 1 20", ERRCODE_INCORRECTARRAYS));
    EXPECT_TRUE(refused("dp_load my data.dat 10000 20", ERRCODE_INCORRECTARRAYS));
    EXPECT_TRUE(refused("dp_load missing 0 20", ERRCODE_FILE_LOAD));
    EXPECT_TRUE(refused("dp_save " + dir.string() + "/no/such/out 0", ERRCODE_FILE_SAVE));
    EXPECT_TRUE(refused("dp_newfile " + dir.string() + "/no/such/out", ERRCODE_FILE_SAVE));
    EXPECT_TRUE(refused("dp_save 0 1", ERRCODE_PARAMMISMATCH_SILENT));

    // rows appended to a new file
    console("dp_newfile rows");
    console("dp_saveappendasrow rows 0");
    console("dp_saveappendasrow rows 0");
    EXPECT_EQ(read(dir / "rows.txt"), "1\t2\t3\t\n1\t2\t3\t\n");
}

// Rows of growing length: one column loads from the rows that hold it, two of which the first
// row lacks one stay refused naming that row; a file without rows says why.
TEST_F(DataProcessingCommandTest, LoadsOfRowsOfGrowingLengthAndOfAnEmptyFile)
{
    console("dp_newfile rows");
    for (int n : {2, 3, 4}) {
        console("dp_sequence 0 1 1 " + std::to_string(n));
        console("dp_saveappendasrow rows 0");
    }
    EXPECT_NE(console("dp_load rows 2 5").find("Number of rows read : 2"), std::string::npos);
    EXPECT_EQ(arr(5), std::vector<double>({3, 3}));
    const Strings refused_rows = script("*dp_load rows 0 2 5 6");
    ASSERT_EQ(refused_rows.size(), 1u);
    EXPECT_NE(refused_rows[0].find("Info : line 1 of"), std::string::npos) << refused_rows[0];

    console("dp_newfile empty");
    const Strings empty = script("*dp_load empty 0 5");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_LOAD), 0), 0u) << empty[0];
    EXPECT_NE(empty[0].find("empty.txt\" is empty"), std::string::npos) << empty[0];
    EXPECT_EQ(arr(5), std::vector<double>({3, 3}));
}

TEST_F(DataProcessingCommandTest, SavesRefusedForAFileAnotherRunHoldsSayWhy)
{
    // every save of arrays names the holder, as a new empty file does, and leaves the file as it was
    console("dp_sequence 0 1 1 3");
    const std::filesystem::path file = dir / "held.txt";
    { std::ofstream(file) << "rows of the other run\n"; }
    platform::FileWriteLock other;
    long holder = 0;
    ASSERT_EQ(other.acquire(file.string(), holder), platform::FileWriteLock::Result::TAKEN);
    const std::string reason = "another run (process " + std::to_string(::getpid()) + ") is writing it";
    for (const char* line : {"dp_newfile held.txt", "dp_save held.txt 0", "dp_saveappend held.txt 0", "dp_saveasrow held.txt 0",
                             "dp_saveappendasrow held.txt 0"}) {
        const Strings returned = script(std::string("*") + line);
        ASSERT_EQ(returned.size(), 1u) << line;
        EXPECT_NE(returned[0].find(ErrorReporter::error_message(ERRCODE_FILE_SAVE)), std::string::npos) << returned[0];
        EXPECT_NE(returned[0].find(reason), std::string::npos) << returned[0];
    }
    EXPECT_EQ(read(file), "rows of the other run\n");
}

TEST_F(DataProcessingCommandTest, ArithmeticAndStatisticsResults)
{
    console("dp_sequence 3 1 1 4");
    console("dp_add 3 1.5");
    EXPECT_EQ(arr(3), std::vector<double>({2.5, 3.5, 4.5, 5.5}));
    console("dp_mul 3 2 4");
    EXPECT_EQ(arr(4), std::vector<double>({5, 7, 9, 11}));
    EXPECT_TRUE(refused("dp_dotprod 10 0 0 1 11", ERRCODE_INCORRECTARRAYS));
    EXPECT_TRUE(refused("dp_dotprod 9998 0 0 1 0", ERRCODE_OUTOFBOUNDS));
    EXPECT_NE(console("dp_dotproddp 3 3").find("dot product = 69"), std::string::npos);
    EXPECT_EQ(script("*dp_dotproddp 3 3"), Strings());

    EXPECT_EQ(numbers("dp_mean 3"), numbers("dp_mean 3 0"));
    const std::vector<double> mean = numbers("dp_mean 3");
    ASSERT_EQ(mean.size(), 2u);
    EXPECT_DOUBLE_EQ(mean[0], 4);
    EXPECT_NEAR(mean[1], std::sqrt(1.25), 1e-5);
    EXPECT_EQ(numbers("dp_minmax 3"), std::vector<double>({2.5, 0, 5.5, 3}));
    EXPECT_TRUE(refused("dp_minmax 5", ERRCODE_INCORRECTARRAYS));
    EXPECT_EQ(console("dp_minmax 5").find("Minimum"), std::string::npos);

    console("dp_sequence 0 0 1 3");
    console("dp_sequence 1 1 2 3");
    EXPECT_NE(console("dp_linreg 0 1").find("y = gx + c, where g = 2 +/- 0 and c = 1 +/- 0"), std::string::npos);
    EXPECT_EQ(numbers("dp_linreg 0 1").size(), 4u);
    console("dp_sequence 5 0 1 1");
    EXPECT_TRUE(refused("dp_linreg 5 1", ERRCODE_INCORRECTARRAYS));

    // a loop: coercivity and remanence
    ASSERT_TRUE(sim->dpArr.set_array(0, {-2, -1, 0, 1, 2, 1, 0, -1, -2}));
    ASSERT_TRUE(sim->dpArr.set_array(1, {-1, -1, -0.5, 0.5, 1, 1, 0.5, -0.5, -1}));
    EXPECT_EQ(numbers("dp_coercivity 0 1"), std::vector<double>({0.5, 0.5, 0.5, -0.5, 0.5, 0.5}));
    EXPECT_NE(console("dp_remanence 0 1").find("Mr_up = -0.5 A/m. Mr_dn = 0.5 A/m."), std::string::npos);
    EXPECT_TRUE(refused("dp_crossingshistogram 0 1 2 3 0", ERRCODE_OUTOFBOUNDS));
    EXPECT_NE(console("dp_crossingshistogram 0 1 2 3").find("Histogram computed."), std::string::npos);
    EXPECT_EQ(arr(2).size(), 101u);
    EXPECT_TRUE(refused("dp_dumptdep nomesh Ms 300 0", ERRCODE_INCORRECTNAME));
}

// Profiles of the displayed magnetisation along +x, -x and a diagonal over two meshes with a gap
// between them: samples one display cell apart, none in the gap.
TEST_F(DataProcessingCommandTest, ProfilesOverTwoMeshesWithAGap)
{
    console("setmesh a 0 0 0 100nm 20nm 5nm");
    console("addmesh b 150nm 0 0 250nm 20nm 5nm");
    console("cellsize b 10nm");
    console("setangle a 90 0");
    console("setangle b 90 90");
    const double Ms = 8e5, tol = 1e-12;

    EXPECT_NE(console("dp_getprofile 0 2.5nm 2.5nm 250nm 2.5nm 2.5nm 0").find("Extracted profile between"), std::string::npos);
    const std::vector<double> d = arr(0);
    ASSERT_FALSE(d.empty());
    ASSERT_EQ(arr(1).size(), d.size());
    ASSERT_EQ(arr(3).size(), d.size());
    size_t in_a = 0, in_b = 0;
    for (size_t i = 0; i < d.size(); i++) {
        EXPECT_FALSE(d[i] > 100e-9 + tol && d[i] < 150e-9 - tol) << "sample in the gap at " << d[i];
        if (d[i] <= 100e-9 + tol) {
            in_a++;
            EXPECT_NEAR(arr(1)[i], Ms, 1e-6 * Ms);
            EXPECT_NEAR(d[i], 5e-9 * i, 1e-15);
        }
        else {
            in_b++;
            EXPECT_NEAR(arr(2)[i], Ms, 1e-6 * Ms);
            if (i > 0 && d[i - 1] >= 150e-9 - tol) {
                EXPECT_NEAR(d[i] - d[i - 1], 10e-9, 1e-15);
            }
        }
    }
    EXPECT_EQ(in_a, 21u);  // 0 to 100 nm by 5 nm, the end kept
    EXPECT_GE(in_b, 10u);
    EXPECT_NEAR(d.back(), 250e-9, 1e-9);

    // reversed: the same samples from the other end
    console("dp_getprofile 250nm 2.5nm 2.5nm 0 2.5nm 2.5nm 4");
    ASSERT_FALSE(arr(4).empty());
    EXPECT_NEAR(arr(4)[0], 0, tol);
    EXPECT_NEAR(arr(6)[0], Ms, 1e-6 * Ms);
    EXPECT_NEAR(arr(5).back(), Ms, 1e-6 * Ms);
    EXPECT_NEAR(arr(4).back(), 250e-9, 5e-9);
    EXPECT_EQ(arr(4).size() > 20, true);

    // a diagonal inside mesh a of 5 nm x 2 nm cells: the step is the cell's extent along the line
    console("cellsize a 5nm 2nm 5nm");
    console("dp_getprofile 0 0 2.5nm 100nm 20nm 2.5nm 8");
    const double length = std::hypot(100e-9, 20e-9), cell_step = std::hypot(5e-9 * 100e-9 / length, 2e-9 * 20e-9 / length);
    ASSERT_GE(arr(8).size(), 2u);
    EXPECT_NEAR(arr(8)[1] - arr(8)[0], cell_step, 1e-15);
    EXPECT_LE(arr(8).back(), length + tol);
    EXPECT_GT(arr(8).back(), length - cell_step);

    EXPECT_TRUE(refused("dp_getprofile 0 0 0 0 0 0 0", ERRCODE_INCORRECTVALUE));
    EXPECT_TRUE(refused("dp_getprofile 0 0 0 10nm 0 0 9997", ERRCODE_INCORRECTARRAYS));
}

// A profile that yields no point fails its line with the reason, says nothing of an extraction
// and leaves its arrays empty: a line through the gap alone, or through meshes that show nothing.
TEST_F(DataProcessingCommandTest, AProfileOfNoPointFailsItsLine)
{
    console("setmesh a 0 0 0 100nm 20nm 5nm");
    console("addmesh b 150nm 0 0 250nm 20nm 5nm");
    struct Case {
        std::string setup, line;
        int code;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"display a M", "dp_getprofile 110nm 2.5nm 2.5nm 140nm 2.5nm 2.5nm 0", ERRCODE_INCORRECTVALUE, "crosses no mesh"},
        {"display a Nothing", "dp_getprofile 0 2.5nm 2.5nm 90nm 2.5nm 2.5nm 0", ERRCODE_NOTCOMPUTED, "show nothing"},
        // a quantity whose module the mesh lacks
        {"display a Jsx", "dp_getprofile 0 2.5nm 2.5nm 90nm 2.5nm 2.5nm 0", ERRCODE_NOTCOMPUTED, "show nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup + ", " + c.line);
        console(c.setup);
        ASSERT_TRUE(sim->dpArr.set_array(1, {1.0, 2.0}));
        const Strings returned = script("*" + c.line);
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_NE(returned[0].find(ErrorReporter::error_message(c.code)), std::string::npos) << returned[0];
        EXPECT_NE(returned[0].find(c.why), std::string::npos) << returned[0];
        EXPECT_EQ(console(c.line).find("Extracted profile"), std::string::npos);
        for (int k = 0; k < 4; k++) EXPECT_TRUE(arr(k).empty()) << k;
    }
    // the same line while the mesh shows its magnetisation extracts it
    console("display a M");
    EXPECT_NE(console("dp_getprofile 0 2.5nm 2.5nm 90nm 2.5nm 2.5nm 0").find("Extracted profile between"), std::string::npos);
    EXPECT_EQ(arr(0).size(), 19u);
}

TEST_F(DataProcessingCommandTest, ExactAndAveragedProfiles)
{
    console("setmesh a 0 0 0 100nm 20nm 5nm");
    console("setangle a 90 0");
    EXPECT_NE(console("dp_getexactprofile 0 2.5nm 2.5nm 100nm 2.5nm 2.5nm 1nm 0").find("Path extracted."), std::string::npos);
    ASSERT_EQ(arr(0).size(), 101u);
    EXPECT_NEAR(arr(0).back(), 100e-9, 1e-18);
    ASSERT_EQ(arr(1).size(), 101u);
    EXPECT_NEAR(arr(1)[50], 8e5, 1e-6 * 8e5);
    EXPECT_EQ(arr(3).size(), 101u);
    EXPECT_NE(console("dp_getexactprofile 0 0 0 0 0 0 1nm 0").find("USAGE"), std::string::npos);

    // three profiles into the running average, then read out and reset
    for (int k = 0; k < 3; k++) console("dp_getexactprofile 0 2.5nm 2.5nm 100nm 2.5nm 2.5nm 1nm -1");
    EXPECT_EQ(script("*dp_getaveragedprofile"), Strings({"3"}));
    EXPECT_NE(console("dp_getaveragedprofile 0 2.5nm 2.5nm 100nm 2.5nm 2.5nm 1nm 10").find("Average path extracted. Averaging reset."),
              std::string::npos);
    EXPECT_EQ(script("*dp_getaveragedprofile"), Strings({"0"}));
    ASSERT_EQ(arr(11).size(), 101u);
    EXPECT_NEAR(arr(11)[50], 8e5, 1e-6 * 8e5);
    EXPECT_NE(console("dp_getaveragedprofile").find("Current number of averages : 0"), std::string::npos);
}

TEST_F(DataProcessingCommandTest, MeshAnalysisCommands)
{
    console("setmesh a 0 0 0 40nm 40nm 5nm");
    const std::vector<double> Q = numbers("dp_topocharge");
    ASSERT_EQ(Q.size(), 1u);
    EXPECT_NEAR(Q[0], 0.0, 1e-12);
    // the histogram of one sub-lattice given the other: a ferromagnet is refused for what it lacks
    EXPECT_TRUE(refused("dp_histogram2 a 0 1", ERRCODE_NOTANTIFERROMAGNETIC));
    EXPECT_NE(script("*dp_histogram2 a 0 1")[0].find("needs a two-sub-lattice (antiferromagnetic) micromagnetic mesh"),
              std::string::npos);
    EXPECT_NE(console("dp_histogram a 0 1").find("Histogram calculated."), std::string::npos);
    EXPECT_FALSE(arr(0).empty());
    EXPECT_TRUE(refused("dp_thavhistogram a 0 1", ERRCODE_PARAMMISMATCH_SILENT));

    // the average over the mesh, appended to three arrays, but never past the last array
    EXPECT_EQ(script("*averagemeshrect").size(), 3u);
    console("averagemeshrect a 0 0 0 40nm 40nm 5nm 20");
    console("averagemeshrect a 0 0 0 40nm 40nm 5nm 20");
    EXPECT_EQ(arr(20).size(), 2u);
    EXPECT_EQ(arr(22).size(), 2u);
    EXPECT_TRUE(refused("averagemeshrect a 0 0 0 40nm 40nm 5nm 9998", ERRCODE_INCORRECTARRAYS));
    EXPECT_TRUE(arr(9998).empty());

    // temperature scaling: one element per kelvin from 0 K
    console("dp_dumptdep a Ms 300 30");
    EXPECT_EQ(arr(30).size(), 301u);
    EXPECT_TRUE(refused("dp_dumptdep a nosuchparam 300 30", ERRCODE_INCORRECTNAME));
    EXPECT_TRUE(refused("dp_dumptdep a Ms 300 9998", ERRCODE_INCORRECTARRAYS));
    EXPECT_TRUE(refused("dp_dumptdep a Ms 0 30", ERRCODE_OUTOFBOUNDS));

    // a uniform antiferromagnet: its default histogram range is empty, refused before writing
    console("addafmesh af 0 50nm 0 40nm 90nm 5nm");
    ASSERT_TRUE(sim->SMesh.contains("af"));
    ASSERT_TRUE(sim->dpArr.set_array(40, {1}));
    EXPECT_TRUE(refused("dp_histogram2 af 40 41", ERRCODE_INCORRECTVALUE));
    EXPECT_EQ(arr(40), std::vector<double>({1}));
    // bins whose two outputs (34 GB) a machine with less available cannot give: refused with the
    // figure before either output changes
    if (platform::memory_status().available_bytes < 30e9) {
        const Strings huge = script("*dp_histogram2 af 40 41 2147483647 0 1e6 0 1e7");
        ASSERT_EQ(huge.size(), 1u);
        EXPECT_EQ(huge[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFMEMORY), 0), 0u) << huge[0];
        EXPECT_NE(huge[0].find("2147483647 values in each of 2 arrays, 34.4 GB"), std::string::npos) << huge[0];
        EXPECT_EQ(arr(40), std::vector<double>({1}));
    }
    EXPECT_NE(console("dp_histogram2 af 40 41 10 0 1e6 0 1e7").find("Histogram calculated."), std::string::npos);
    double passing = 0;
    for (double v : arr(41)) passing += v;
    EXPECT_NEAR(passing, 1.0, 1e-12);  // every cell passes a band holding all of sub-lattice B

    // a conductor has no magnetisation: the errors come back in the call's record
    console("addconductor cu 50nm 0 0 90nm 40nm 5nm");
    ASSERT_TRUE(sim->SMesh.contains("cu"));
    EXPECT_TRUE(refused("dp_topocharge cu", ERRCODE_NOTMAGNETIC));
    EXPECT_TRUE(refused("dp_histogram cu 0 1", ERRCODE_NOTMAGNETIC));
    EXPECT_TRUE(refused("dp_calctopochargedensity cu", ERRCODE_INCORRECTCONFIG));
}
