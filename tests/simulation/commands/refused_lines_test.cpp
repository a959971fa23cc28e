// Lines of a command file that a new user gets wrong fail with the reason and change nothing; a
// unit written after a blank is read with its prefix.

#include "command_test_support.h"
#include "refused_lines.h"

using namespace commandtest;

namespace refused_lines_test {

// A command-file line as the program runs it: its values asked for, and its outcome.
int batch_line(Simulation& sim, const std::string& line)
{
    std::vector<std::string> values;
    int failure = 0;
    sim.ExecuteBatchCommandInto(">" + line, &values, &failure);
    return failure;
}

} // namespace refused_lines_test

TEST_F(CommandTest, RefusedCommandFileLinesSayWhyAndLeaveTheStateAsItWas)
{
    using refused_lines_test::batch_line;
    const std::string locked = refused_lines::unwritable_folder(dir);
    // the state as a simulation file (saved under one name: the file names the last one saved)
    const std::string file = (dir / "state.tvm").string();
    auto state = [&] {
        EXPECT_FALSE(sim->SaveSimulation(file));
        return read(file);
    };
    state();
    for (const refused_lines::RefusedLine& c : refused_lines::lines(locked)) {
        SCOPED_TRACE(c.line);
        // (a build run with the emulated device takes the GPU; the mesh image needs the program's
        // off-screen drawing)
        if ((c.line == "cuda 1" && sim->cudaAvailable) || c.line.rfind("savemeshimage", 0) == 0) continue;
        if (!c.setup.empty()) {
            ASSERT_EQ(batch_line(*sim, c.setup), 0);
        }
        const std::string before = state();
        out.str("");
        EXPECT_NE(batch_line(*sim, c.line), 0);
        const std::string shown = out.str();
        for (const std::string& text : c.said) EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
        const std::string now = state();
        if (now != before) {
            size_t at = 0;
            while (at < now.size() && at < before.size() && now[at] == before[at]) at++;
            ADD_FAILURE() << "the state changed after: " << before.substr(at > 200 ? at - 200 : 0, 300);
        }
    }
    // the folder is kept as it was
    EXPECT_TRUE(std::filesystem::is_empty(dir / "locked"));
}

// A script client's answer to a line whose fields fit no form of its command holds a reason: a
// command word alone, a query by mesh name of a setting that returns nothing, fields too few.
TEST_F(CommandTest, AScriptClientIsToldWhyFieldsThatFitNoFormAreRefused)
{
    ASSERT_EQ(script("*addameshcubic atom 100e-9 0 0 120e-9 20e-9 5e-9"), Strings{});
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"delmesh", "Info : delmesh needs its fields: name"},
        {"mcserial atom", "Info : mcserial needs its fields: (meshname) value"},
        {"setangle 90", "Info : setangle takes the fields: (meshname) polar azimuthal; it was given \"90\""},
        {"setangle atom 90", "Info : setangle takes the fields: (meshname) polar azimuthal; it was given \"atom 90\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Strings returned = script(std::string("*") + c.line);
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_EQ(returned[0].rfind("ERROR : ", 0), 0u) << returned[0];
        EXPECT_NE(returned[0].find(c.reason), std::string::npos) << returned[0];
    }
}

// A value whose unit follows it after a blank keeps its prefix: a stage stopping at 1 ns, not at
// 1 s; the same for the save interval, a cell size and a material parameter.
TEST_F(CommandTest, AUnitAfterABlankKeepsItsPrefixInCommandFileLines)
{
    using refused_lines_test::batch_line;
    struct Case {
        const char* line;
        std::function<double()> value;
        double expected;
    };
    const Case cases[] = {
        {"editstagestop 0 time 1 ns", [&] { return stages()[0].get_stopvalue<double>(); }, 1e-9},
        {"editstagestop 0 time 1 ms", [&] { return stages()[0].get_stopvalue<double>(); }, 1e-3},
        {"editdatasave 0 time 10 ps", [&] { return stages()[0].get_dsavevalue<double>(); }, 1e-11},
        {"cellsize 5 nm", [&] { return sim->SMesh["permalloy"]->GetMeshCellsize().x; }, 5e-9},
        {"setparam permalloy Ms 800 kA/m", [&] { return std::stod(value("setparam permalloy Ms")); }, 8e5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(batch_line(*sim, c.line), 0) << out.str();
        EXPECT_NEAR(c.value(), c.expected, 1e-9 * c.expected);
    }
}
