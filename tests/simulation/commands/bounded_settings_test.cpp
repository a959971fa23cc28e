// Settings with bounds: a value below or above them is refused with the bounds error, and
// nothing changes, neither the setting nor the start-up options file. Names and lines that
// would break saved files or show a password are refused where they enter.

#include "command_test_support.h"

#include <omp.h>

#include <climits>

using namespace commandtest;

TEST_F(CommandTest, BoundedSettingsRefuseValuesOutsideTheirBounds)
{
    const std::string processors = std::to_string(omp_get_num_procs());
    struct Case {
        const char* command;
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {"dataprecision", {"5", "18", "2147483647", "-2147483648"}},
        {"serversleepms", {"0", "1001", "2147483647", "-1"}},
        // (no upper bound: the largest int is a valid count of iterations)
        {"iterupdate", {"-1", "-2147483648"}},
        {"threads", {"-1", std::to_string(omp_get_num_procs() + 1), "2147483647"}},
        {"serverport", {"0", "65536", "2147483647", "-1"}},
    };
    // a change of any of them writes the start-up options: one valid change first, so that the
    // file exists and its text can be compared
    console("serversleepms 7");
    const std::filesystem::path options = sim->startupOptionsFile;
    const std::string saved_options = read(options);
    ASSERT_FALSE(saved_options.empty());

    for (const Case& c : cases) {
        const std::string before = value(c.command);
        for (const std::string& v : c.refused) {
            const std::string line = std::string(c.command) + " " + v;
            const Strings returned = script("*" + line);
            ASSERT_EQ(returned.size(), 1u) << line;
            EXPECT_NE(returned[0].find(ErrorReporter::error_message(ERRCODE_OUTOFBOUNDS)), std::string::npos) << line << ": " << returned[0];
            EXPECT_EQ(value(c.command), before) << line;
        }
    }
    EXPECT_EQ(GetTextPrecision(), 6);
    EXPECT_EQ(read(options), saved_options);

    // the bounds themselves are taken
    for (const char* line : {"dataprecision 17", "serversleepms 1", "serversleepms 1000", "serverport 65535", "threads 1"})
        EXPECT_EQ(script("*" + std::string(line)).size(), 1u) << line;
    EXPECT_EQ(value("dataprecision"), "17");
    EXPECT_EQ(GetTextPrecision(), 17);
    EXPECT_EQ(value("serversleepms"), "1000");
}

TEST_F(CommandTest, TextPrecisionRefusesWhatItCannotHonour)
{
    EXPECT_TRUE(SetTextPrecision(17));
    for (int digits : {0, -1, 18, INT_MAX, INT_MIN}) {
        EXPECT_FALSE(SetTextPrecision(digits)) << digits;
        EXPECT_EQ(GetTextPrecision(), 17) << digits;
    }
    EXPECT_EQ(ValueToText(0.1), "0.10000000000000001");
}

TEST_F(CommandTest, ConstantNamesAndBufferedPasswordsAreRefused)
{
    for (const char* line : {"equationconstants a\rb 1", "equationconstants a\nb 1", "equationconstants 1a 1", "equationconstants _a 1",
                             "equationconstants a-b 1", "equationconstants a.b 1"}) {
        const Strings returned = script(std::string("*") + line);
        ASSERT_EQ(returned.size(), 1u) << line;
        EXPECT_NE(returned[0].find(ErrorReporter::error_message(ERRCODE_INCORRECTNAME)), std::string::npos) << line << ": " << returned[0];
    }
    EXPECT_EQ(SimulationSharedData::userConstants.size(), 0);
    console("equationconstants Ms_2b 3");
    EXPECT_TRUE(SimulationSharedData::userConstants.has_key("Ms_2b"));
    console("clearequationconstants");

    for (const char* line : {"buffercommand serverpassword secret", "buffercommand newinstance 1600 -1 secret"}) {
        std::string printed;
        const Strings returned = script(std::string(">") + line, &printed);
        ASSERT_EQ(returned.size(), 1u) << line;
        EXPECT_NE(returned[0].find(ErrorReporter::error_message(ERRCODE_INCORRECTNAME)), std::string::npos) << line << ": " << returned[0];
        EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
    }
    EXPECT_TRUE(sim->command_buffer.empty());
    // a buffer from an older file that holds one lists it masked
    sim->command_buffer = {"serverpassword secret"};
    const std::string listed = console("buffercommand");
    EXPECT_EQ(listed.find("secret"), std::string::npos) << listed;
    EXPECT_NE(listed.find("****"), std::string::npos) << listed;
}

// Material constants that are magnitudes refuse a negative value with a message naming the
// parameter, and keep the value they had; signed constants take either sign, and zero is taken.
TEST_F(CommandTest, MagnitudeParametersRefuseNegativeValues)
{
    console("addafmesh afm 100nm 0 0 120nm 20nm 5nm");
    console("addameshcubic atoms 200nm 0 0 220nm 20nm 5nm");
    ASSERT_NE(sim->SMesh["afm"], nullptr);
    ASSERT_NE(sim->SMesh["atoms"], nullptr);
    struct Case {
        const char* mesh;
        const char* param;
        const char* value;
    };
    const Case refused[] = {
        {"permalloy", "Ms", "-8e5"},      {"permalloy", "damping", "-0.01"}, {"permalloy", "elC", "-1e6"},
        {"permalloy", "thermK", "-1"},    {"permalloy", "density", "-1"},    {"permalloy", "shc", "-430"},
        {"permalloy", "l_sf", "-10nm"},   {"permalloy", "De", "-1e-2"},      {"afm", "Ms_AFM", "8e5 -8e5"},
        {"afm", "damping_AFM", "-0.02"},  {"atoms", "damping", "-0.1"},      {"atoms", "mu_s", "-2"},
    };
    for (const Case& c : refused) {
        const std::string before = value(std::string("setparam ") + c.mesh + " " + c.param);
        const std::string line = std::string("*setparam ") + c.mesh + " " + c.param + " " + c.value;
        const Strings returned = script(line);
        ASSERT_EQ(returned.size(), 1u) << line;
        EXPECT_NE(returned[0].find(ErrorReporter::error_message(ERRCODE_OUTOFBOUNDS)), std::string::npos) << line << ": " << returned[0];
        EXPECT_NE(returned[0].find(std::string(c.param) + " cannot be negative"), std::string::npos) << returned[0];
        EXPECT_EQ(value(std::string("setparam ") + c.mesh + " " + c.param), before) << line;
    }

    const Case taken[] = {
        {"permalloy", "Ms", "0"},   {"permalloy", "A", "-1e-11"}, {"permalloy", "D", "-3e-3"}, {"permalloy", "K1", "-1e4"},
        {"permalloy", "SHA", "-0.1"}, {"permalloy", "P", "-0.4"}, {"afm", "Anh", "-1e-11"},    {"atoms", "J", "-7e-21"},
    };
    for (const Case& c : taken) {
        const std::string line = std::string("setparam ") + c.mesh + " " + c.param + " " + c.value;
        EXPECT_TRUE(script(line).empty()) << line;
    }
    EXPECT_EQ(value("setparam permalloy Ms"), "0");
    EXPECT_EQ(value("setparam permalloy K1"), "-10000");
}
