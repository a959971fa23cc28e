// setparamtemparray reads a table of temperatures and scaling coefficients that stays row by row:
// a value missing in the middle of either column (a blank field, a short line) is refused with
// its line named and the dependence held is kept; a column that ends early ends the table.

#include "simulation/commands/command_test_support.h"

#include <fstream>

using namespace commandtest;

namespace {

class TemperatureTableFileTest : public CommandTest {
protected:
    void write(const std::string& name, const std::string& body) { std::ofstream(dir / name, std::ios::binary) << body; }
    // the scaling of Ms from 0 K to 600 K, one value per kelvin
    std::vector<double> ms_scaling()
    {
        script("dp_dumptdep permalloy Ms 600 0");
        return sim->dpArr[0];
    }
};

} // namespace

TEST_F(TemperatureTableFileTest, AValueMissingInTheMiddleIsRefusedWithItsLine)
{
    struct Case {
        const char* name;
        const char* body;
        int line;  // the line named in the refusal
    };
    const Case cases[] = {
        {"blank temperature", "0\t1\n \t0.9\n600\t0.5\n", 2},
        {"blank coefficient", "0\t1\n300\t \n600\t0.5\n", 2},
        {"short line", "0\t1\n300\n600\t0.5\n", 2},
        {"header and line ends of CR LF", "T\tscaling\r\n0\t1\r\n300\r\n600\t0.5\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(script("*setparamtemparray Ms").empty());
        write("table.txt", c.body);
        const Strings returned = script("*setparamtemparray Ms table");
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_LOAD), 0), 0u) << returned[0];
        EXPECT_NE(returned[0].find("line " + std::to_string(c.line) + " of"), std::string::npos) << returned[0];
        // the flat dependence held before stays
        const std::vector<double> scaling = ms_scaling();
        ASSERT_EQ(scaling.size(), 601u);
        for (int T : {0, 300, 600}) EXPECT_DOUBLE_EQ(scaling[T], 1.0) << T << " K";
    }
}

TEST_F(TemperatureTableFileTest, AColumnThatEndsEarlyEndsTheTable)
{
    struct Case {
        const char* name;
        const char* body;
        double at0, at300, at600;
    };
    const Case cases[] = {
        {"whole", "0\t1\n300\t0.9\n600\t0.5\n", 1, 0.9, 0.5},
        {"temperature without coefficient last", "0\t1\n600\t0.5\n900\n", 1, 0.75, 0.5},
        {"coefficient without temperature last", "0\t1\n600\t0.5\n \t0.2\n", 1, 0.75, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("table.txt", c.body);
        std::string printed;
        ASSERT_TRUE(script("setparamtemparray Ms table", &printed).empty());
        EXPECT_NE(printed.find("Arrays loaded."), std::string::npos) << printed;
        const std::vector<double> scaling = ms_scaling();
        ASSERT_EQ(scaling.size(), 601u);
        EXPECT_NEAR(scaling[0], c.at0, 1e-12);
        EXPECT_NEAR(scaling[300], c.at300, 1e-12);
        EXPECT_NEAR(scaling[600], c.at600, 1e-12);
    }
}

// The table is the file's rows, whatever blank lines, byte-order mark or blanks around the
// numbers it carries: its first row too (1 at 0 K, where a table that lost it would extrapolate
// its second and third rows to 1.3 + 0.8 = 2.1).
TEST_F(TemperatureTableFileTest, BlankLinesAndMarksKeepEveryRow)
{
    struct Case {
        const char* name;
        const char* body;
    };
    const Case cases[] = {
        {"a line of blanks", "0\t1\n  \n300\t1.3\n600\t0.5\n"},
        {"a line of blanks and tabs at the end", "0\t1\n300\t1.3\n600\t0.5\n \t \n"},
        {"a byte-order mark", "\xEF\xBB\xBF" "0\t1\n300\t1.3\n600\t0.5\n"},
        {"a blank after the first number", "0 \t1\n300\t1.3\n600\t0.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(script("*setparamtemparray Ms").empty());
        write("table.txt", c.body);
        std::string printed;
        ASSERT_TRUE(script("setparamtemparray Ms table", &printed).empty());
        EXPECT_NE(printed.find("Arrays loaded."), std::string::npos) << printed;
        const std::vector<double> scaling = ms_scaling();
        ASSERT_EQ(scaling.size(), 601u);
        EXPECT_NEAR(scaling[0], 1.0, 1e-12);
        EXPECT_NEAR(scaling[150], 1.15, 1e-12);
        EXPECT_NEAR(scaling[300], 1.3, 1e-12);
        EXPECT_NEAR(scaling[450], 0.9, 1e-12);
        EXPECT_NEAR(scaling[600], 0.5, 1e-12);
    }
}

// A temperature or coefficient that is not a finite number, or numbers that cannot be told
// apart, are refused with their line, and the dependence held before stays.
TEST_F(TemperatureTableFileTest, ValuesThatAreNoFiniteNumbersAreRefusedWithTheirLine)
{
    struct Case {
        const char* name;
        const char* body;
        int line;
    };
    const Case cases[] = {
        {"nan", "0\t1\n300\tnan\n600\t0.5\n", 2},
        {"inf", "0\t1\n300\t0.9\n600\tinf\n", 3},
        {"-inf temperature", "-inf\t1\n300\t0.9\n", 1},
        {"beyond any double", "0\t1\n300\t1e999\n600\t0.5\n", 2},
        {"a blank inside a number", "0\t1\n3 00\t0.9\n600\t0.5\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("good.txt", "0\t1\n600\t0.8\n");
        ASSERT_TRUE(script("*setparamtemparray Ms good").empty());
        write("table.txt", c.body);
        const Strings returned = script("*setparamtemparray Ms table");
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_LOAD), 0), 0u) << returned[0];
        EXPECT_NE(returned[0].find("line " + std::to_string(c.line) + " of"), std::string::npos) << returned[0];
        const std::vector<double> scaling = ms_scaling();
        ASSERT_EQ(scaling.size(), 601u);
        EXPECT_NEAR(scaling[300], 0.9, 1e-12);
        EXPECT_NEAR(scaling[600], 0.8, 1e-12);
    }
}
