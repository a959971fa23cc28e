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
