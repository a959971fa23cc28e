// The command buffer: storing lines, the replay on its own slot, one command at a time.

#include "command_test_support.h"

#include <chrono>
#include <thread>

using namespace commandtest;

namespace {

// Waits (without a time limit: a hang is a failure of its own) until the replay has ended.
void wait_for_replay(Simulation& sim)
{
    while (sim.is_thread_running(THREADSLOT_COMMANDBUFFER)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST_F(CommandTest, BufferStoresCommandLines)
{
    EXPECT_EQ(console("buffercommand"), "Command buffer is empty.\n");
    console("buffercommand iterupdate 7");
    console("~buffercommand iterupdate 8");
    console("buffercommand setstage Hxyz");
    EXPECT_EQ(sim->command_buffer, (Strings{"iterupdate 7", "~iterupdate 8", "setstage Hxyz"}));

    // buffer commands and names that are no command are refused, and said so
    for (const char* line : {"buffercommand runcommbuffer", "buffercommand clearcommbuffer", "buffercommand nosuchcommand"}) {
        EXPECT_EQ(script(std::string("*") + line).size(), 1u) << line;
    }
    EXPECT_EQ(sim->command_buffer.size(), 3u);

    EXPECT_EQ(console("buffercommand"), "iterupdate 7\n~iterupdate 8\nsetstage Hxyz\n");

    console("clearcommbuffer");
    EXPECT_TRUE(sim->command_buffer.empty());
    console("runcommbuffer");
    wait_for_replay(*sim);
    EXPECT_EQ(sim->iterUpdate, 100);
}

TEST_F(CommandTest, ReplayRunsLinesInOrderOnItsSlot)
{
    console("buffercommand iterupdate 7");
    console("~buffercommand iterupdate -1");
    console("buffercommand addstage Hxyz");
    console("buffercommand iterupdate 9");
    console("runcommbuffer");
    wait_for_replay(*sim);
    EXPECT_EQ(sim->iterUpdate, 9);
    EXPECT_EQ(stages().size(), 2);
    // the silent line printed nothing, not even its error
    EXPECT_EQ(out.str().find("out of bounds"), std::string::npos);

    // a buffer command read from a file is skipped with a warning; the replay goes on
    sim->command_buffer = {"iterupdate 11", "runcommbuffer", "~clearcommbuffer", "iterupdate 12"};
    out.str("");
    sim->ExecuteCommand("runcommbuffer");
    wait_for_replay(*sim);
    EXPECT_EQ(sim->iterUpdate, 12);
    EXPECT_EQ(sim->command_buffer.size(), 4u);
    EXPECT_NE(out.str().find("skipped"), std::string::npos);
}

TEST_F(CommandTest, RunCommBufferDuringAReplayIsBusy)
{
    for (int i = 0; i < 2000; i++) sim->command_buffer.push_back("iterupdate " + std::to_string(i));
    // the second request comes while the first replay needs 2000 turns of the command mutex; a
    // refusal is only possible while it runs
    bool refused = false;
    for (int attempt = 0; attempt < 20 && !refused; attempt++) {
        sim->ExecuteCommand("runcommbuffer");
        const Strings second = script("*runcommbuffer");
        if (!second.empty()) {
            EXPECT_EQ(second[0].rfind("ERROR : Busy... please wait. Info : ", 0), 0u) << second[0];
            refused = true;
        }
        wait_for_replay(*sim);
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(sim->iterUpdate, 1999);
}

TEST_F(CommandTest, CommandsFromTwoThreadsRunOneAtATime)
{
    // the replay counts up; a client reading beside it must see each value whole and in order
    const int n = 10000;
    for (int i = 1; i <= n; i++) sim->command_buffer.push_back("iterupdate " + std::to_string(i));
    sim->ExecuteCommand("runcommbuffer");

    int last = 0;
    bool ordered = true;
    for (int i = 0; i < n; i++) {
        const Strings read = sim->ExecuteScriptCommand("*iterupdate");
        ASSERT_EQ(read.size(), 1u);
        const int now = std::stoi(read[0]);
        if (now < last || (now != 100 && now > n)) ordered = false;
        if (now != 100) last = now;
    }
    wait_for_replay(*sim);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(sim->iterUpdate, n);
}
