// The command buffer replayed by data saves that include "commbuf": between iterations, on the
// buffer's own slot, and only when the user asked for a buffer read from a file.

#include <cctype>
#include <sstream>

#include "run_test_support.h"

using namespace runtest;

namespace {

class CommandBufferReplayTest : public RunTest {
protected:
    // saveDataList: iter and commbuf; a row saved before every iteration
    void save_every_iteration()
    {
        SimulationSharedData::saveDataList.clear();
        sim->AddSaveDataEntry(DATUM_ITERATIONS, std::string(), Rect());
        sim->AddSaveDataEntry(DATUM_COMMBUFFER, std::string(), Rect());
        sim->SetStageDataSaveCondition(0, DATASAVE_ITER);
        sim->EditDataSave(0, DATASAVE_ITER, "1");
    }
    bool wait_slot(int slot)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->is_thread_running(slot)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // the tab-separated field counts of the data file's rows (the lines that begin with a number;
    // a row wider than the one before it follows a header of its own)
    std::vector<int> row_widths()
    {
        std::vector<int> widths;
        std::istringstream is(read("out_data.txt"));
        for (std::string line; std::getline(is, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                widths.push_back(1 + (int)std::count(line.begin(), line.end(), '\t'));
        return widths;
    }
};

} // namespace

TEST_F(CommandBufferReplayTest, EachSaveReplaysTheBufferOnceAfterItsIteration)
{
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 4);
    save_every_iteration();
    sim->command_buffer = {"adddata iter"};
    // reading the value runs nothing
    EXPECT_EQ(sim->GetDataValue(DatumConfig(DATUM_COMMBUFFER)).convert_to<int>(), 1);
    EXPECT_EQ(SimulationSharedData::saveDataList.size(), 2);

    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMANDBUFFER));

    // every row was whole when made: the replay after it widened the next row by one column. The
    // row of the last iteration, saved as the schedule ends, shares its iteration's replay with
    // the row made before that iteration's step
    const std::vector<int> widths = row_widths();
    ASSERT_EQ(widths.size(), 5u) << read("out_data.txt");
    for (size_t i = 0; i + 1 < widths.size(); i++) EXPECT_EQ(widths[i], 2 + (int)i) << i;
    EXPECT_EQ(widths.back(), widths[widths.size() - 2]);
    EXPECT_EQ(SimulationSharedData::saveDataList.size(), 2 + (int)widths.size() - 1);
}

TEST_F(CommandBufferReplayTest, ABufferedStopEndsTheRun)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    save_every_iteration();
    sim->command_buffer = {"stop", "iterupdate 3"};

    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMANDBUFFER));
    EXPECT_EQ(count("Simulation stopped."), 1);
    // the row of iteration 0 asked for the replay; no iteration ran until the stop
    EXPECT_EQ(sim->SMesh.GetIteration(), 1);
    // the replay went on after the stop
    EXPECT_EQ(sim->iterUpdate, 3);
}

TEST_F(CommandBufferReplayTest, ABufferFromAFileWaitsForRuncommbuffer)
{
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 3);
    save_every_iteration();
    sim->iterUpdate = 100;
    sim->command_buffer = {"iterupdate 77"};
    ASSERT_FALSE(sim->SaveSimulation(path("buffered")));
    sim->command_buffer.clear();

    out.str("");
    ASSERT_FALSE(sim->LoadSimulation(path("buffered")));
    EXPECT_NE(out.str().find("The command buffer holds 1 line(s) from the file: they run only after runcommbuffer."), std::string::npos);

    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(sim->iterUpdate, 100);

    // new lines do not lift the hold
    sim->ExecuteCommand("buffercommand iterupdate 55");
    sim->ResetSimulation();
    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(sim->iterUpdate, 100);

    // the user's own replay runs the lines, and later saves replay them too
    sim->ExecuteCommand("runcommbuffer");
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMANDBUFFER));
    EXPECT_EQ(sim->iterUpdate, 55);
    sim->iterUpdate = 100;
    sim->ResetSimulation();
    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(wait_slot(THREADSLOT_COMMANDBUFFER));
    EXPECT_EQ(sim->iterUpdate, 55);
}

TEST_F(CommandBufferReplayTest, ALineThatReplacesTheBufferEndsTheReplay)
{
    const struct {
        const char* name;
        std::vector<std::string> loaded;
    } cases[] = {{"the loaded buffer is empty", {}}, {"the loaded buffer waits", {"iterupdate 9"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "default" loads the default simulation file: here one with its own buffer
        sim->iterUpdate = 7;
        sim->command_buffer = c.loaded;
        ASSERT_FALSE(sim->SaveSimulation(Simulation::DefaultSimulationFile()));
        sim->command_buffer = {"default", "iterupdate 8"};
        sim->commandBufferFromFile = false;

        sim->ExecuteCommand("runcommbuffer");
        ASSERT_TRUE(wait_slot(THREADSLOT_COMMANDBUFFER));
        EXPECT_EQ(sim->iterUpdate, 7);
        EXPECT_EQ(sim->command_buffer, c.loaded);
        EXPECT_EQ(sim->commandBufferFromFile.load(), !c.loaded.empty());
    }
}
