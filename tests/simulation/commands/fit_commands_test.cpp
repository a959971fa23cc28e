// The curve-fit commands on numbered arrays: printed lines and script returns in the commands'
// orders, and the failures of bad arrays and missing fields.

#include <cmath>
#include <string>
#include <vector>

#include "command_test_support.h"

namespace {

using commandtest::CommandTest;
using commandtest::Strings;

constexpr double PI = 3.141592653589793;

// Fills numbered arrays from a known curve, so a fit can be compared with the parameters that
// generated the points.
class FitCommands : public CommandTest {
protected:
    // Both ends of the range are sampled, so n must be at least 2 and dp_x must differ from dp_y:
    // 161 points from 0 to 80e-9 lie 0.5e-9 apart.
    void sample(int dp_x, int dp_y, double x0, double x1, int n, double (*f)(double))
    {
        // The points are appended below, so leftovers from an earlier call would otherwise stay in
        // front of them.
        sim->dpArr[dp_x].clear();
        sim->dpArr[dp_y].clear();
        for (int i = 0; i < n; i++) {
            const double x = x0 + (x1 - x0) * i / (n - 1);
            sim->dpArr[dp_x].push_back(x);
            sim->dpArr[dp_y].push_back(f(x));
        }
    }
    // std::stod throws on a text that does not start with a number, so an "ERROR : ..." return
    // ends the test here, before its size check.
    static std::vector<double> numbers(const Strings& texts)
    {
        std::vector<double> v;
        for (const std::string& t : texts) v.push_back(std::stod(t));
        return v;
    }
};

// Amplitude 0.9, centre 30e-9 and width 12e-9 are the values the wall test expects back; change
// them together.
double wall(double x) { return 0.9 * std::tanh(PI * (x - 30e-9) / 12e-9); }
double peak(double x)
{
    // The 9e6 below is the width 3e3 squared, so at the centre the curve is 2e3 * 3e3 / 9e6 + 0.1,
    // about 0.767.
    const double u = x - 5e4;
    return 2e3 * (3e3 + 0.2 * u) / (4 * u * u + 9e6) + 0.1;
}

TEST_F(FitCommands, DomainWallPrintsAndReturnsDFirstAndAmplitudeLast)
{
    sample(3, 4, 0.0, 80e-9, 161, wall);
    const std::string line = console("dp_fitdw 3 4");
    const size_t d = line.find("D = "), x0 = line.find(", x0 = "), a = line.find(", A = ");
    ASSERT_NE(d, std::string::npos) << line;
    EXPECT_LT(d, x0);
    EXPECT_LT(x0, a);
    EXPECT_NE(line.find(" +/- "), std::string::npos);

    const std::vector<double> r = numbers(script("*dp_fitdw 3 4"));
    ASSERT_EQ(r.size(), 6u);
    EXPECT_NEAR(r[0], 12e-9, 1e-14);
    EXPECT_NEAR(r[1], 30e-9, 1e-14);
    EXPECT_NEAR(r[2], 0.9, 1e-6);
    // The points carry no noise, so each error, returned three places after its value, must be
    // tiny: below 1.2e-14 for D.
    for (int j = 3; j < 6; j++) EXPECT_LT(std::fabs(r[j]), 1e-6 * std::fabs(r[j - 3]));
}

TEST_F(FitCommands, AsymmetricPeakReturnsTenValues)
{
    sample(0, 1, 3e4, 7e4, 201, peak);
    const std::vector<double> r = numbers(script("*dp_fitlorentz2 0 1"));
    ASSERT_EQ(r.size(), 10u);
    const double truth[5] = {2e3, 0.2, 5e4, 3e3, 0.1};
    // The tolerance is relative for large parameters (0.5 for the centre 5e4) but stays at 1e-5
    // for 0.2 and 0.1.
    for (int j = 0; j < 5; j++) EXPECT_NEAR(r[j], truth[j], 1e-5 * std::max(1.0, std::fabs(truth[j])));
    // the symmetric fit of the same peak: four values, four errors
    EXPECT_EQ(script("*dp_fitlorentz 0 1").size(), 8u);
}

TEST_F(FitCommands, BadArraysAndMissingFieldsFailWithoutResults)
{
    sim->dpArr[0] = std::vector<double>(10, 1.0);
    sim->dpArr[1] = std::vector<double>(11, 1.0);
    // Arrays 2 and 5 match in length, so their case gets past the length check and fails on the
    // number of points.
    sim->dpArr[2] = {1.0, 2.0};
    sim->dpArr[5] = {0.0, 1.0};
    // a flat line: no peak or dip to fit
    sim->dpArr[6] = std::vector<double>(10, 2.0);
    struct Case {
        // the error, and what its Info says is wrong
        std::string line, error, reason;
    };
    for (const Case& c : std::vector<Case>{{"dp_fitlorentz 0 1", "Incorrect arrays.", "differ in length (10 and 11)"},
                                           {"dp_fitlorentz 0 0", "Incorrect arrays.", "two are needed"},
                                           {"dp_fitlorentz 2 5", "Incorrect arrays.", "2 points, fewer than the 4 parameters"},
                                           {"dp_fitlorentz2 0 6", "Incorrect value.", "no peak or dip"},
                                           {"dp_fitskyrmion 0 10000", ErrorReporter::error_message(ERRCODE_OUTOFBOUNDS), ""}}) {
        SCOPED_TRACE(c.line);
        const std::string printed = console(c.line);
        EXPECT_EQ(printed.find(" +/- "), std::string::npos) << printed;
        const Strings returned = script("*" + c.line);
        ASSERT_EQ(returned.size(), 1u);
        // Searching backwards from position 0 can only match at the start, so the text must begin
        // with the error.
        EXPECT_EQ(returned[0].rfind("ERROR : " + c.error, 0), 0u) << returned[0];
        EXPECT_NE(returned[0].find(c.reason), std::string::npos) << returned[0];
        EXPECT_EQ(returned[0].find("DPArrays::"), std::string::npos) << returned[0];
    }
    // one field: the help, nothing fitted
    const std::string help = console("dp_fitskyrmion 0");
    EXPECT_NE(help.find("USAGE : dp_fitskyrmion dp_x dp_y"), std::string::npos) << help;
    EXPECT_EQ(help.find(" +/- "), std::string::npos);
}

}  // namespace
