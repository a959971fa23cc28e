// The threads of a run: a fixed team computes with its count on busy processors, the default
// team follows the free ones; and what the threads command says and saves. The processors' load
// comes from a fake reader, not from the machine.

#include <omp.h>

#include <algorithm>
#include <chrono>

#include "core/CellThreads.h"
#include "core/ThreadTeam.h"
#include "run_test_support.h"
#include "services/protected/scoped_env.h"

using namespace runtest;

namespace {

// Four processors of which `other` processors' worth are taken by other work, since the reader
// was set; nothing of this process's.
struct BusyProcessors {
    static inline double other = 4.0;
    static inline std::chrono::steady_clock::time_point start{};

    static ProcessorTimes read()
    {
        ProcessorTimes t;
        t.valid = true;
        t.processors = 4;
        t.wall = std::chrono::steady_clock::now();
        t.busy = other * std::chrono::duration<double>(t.wall - start).count();
        return t;
    }
};

class RunThreadsTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        BusyProcessors::start = std::chrono::steady_clock::now();
        previous = set_processor_times_reader(&BusyProcessors::read);
    }
    void TearDown() override
    {
        set_processor_times_reader(previous);
        RunTest::TearDown();
    }

    // the console text of a command
    std::string console(const std::string& command)
    {
        const size_t before = out.str().size();
        sim->ExecuteCommand(command);
        return out.str().substr(before);
    }

    // the team the run computes with after a few iterations, and the listing meanwhile
    int team_of_a_run(std::string* listing = nullptr)
    {
        one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
        sim->RunSimulation();
        EXPECT_TRUE(wait_iterations(3));
        const int team = sim->RunThreadTeam();
        if (listing) *listing = console("threads");
        sim->StopSimulation();
        EXPECT_TRUE(wait_idle());
        return team;
    }

    // the count the start-up options hold
    std::string saved_count()
    {
        std::ifstream is(sim->startupOptionsFile);
        std::string line, value;
        while (std::getline(is, line))
            if (line == "OmpThreads") std::getline(is, value);
        return value;
    }

    // a new simulation as the program starts one (its command table reads the bound of a team
    // then), with the film of the fixture
    void restart()
    {
        delete sim;
        sim = new TestSimulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        make_film("m1");
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
    }

    ProcessorTimesReader previous = nullptr;
};

TEST_F(RunThreadsTest, AFixedTeamComputesWithItsCountOnBusyProcessorsAndTheDefaultFollowsTheFreeOnes)
{
    const int all = default_thread_count(), fixed = std::min(4, all);
    const struct {
        double other;
        std::string command;
        int team;
    } cases[] = {
        {4.0, "threads " + std::to_string(fixed), fixed},
        // a count equal to all the processors is a fixed team too
        {4.0, "threads " + std::to_string(all), -1},
        {4.0, "threads 0", 1},
        {1.0, "threads 0", -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " with " + std::to_string(c.other) + " of 4 processors busy");
        BusyProcessors::other = c.other;
        console(c.command);
        std::string listing;
        const int team = team_of_a_run(&listing);
        // -1: the whole bound; -3: the three processors left, within the bound
        const int expected = c.team == -1 ? sim->RunThreadBound() : c.team == -3 ? std::min(3, sim->RunThreadBound()) : c.team;
        EXPECT_EQ(team, expected);
        EXPECT_NE(listing.find(team == 1 ? "the run uses 1 thread now" : "the run uses " + std::to_string(team) + " threads now"),
                  std::string::npos)
            << listing;
    }
}

TEST_F(RunThreadsTest, TheThreadsCommandSaysWhatRunsWillDoAndWhatIsSaved)
{
    const int all = default_thread_count();
    if (all < 2) GTEST_SKIP() << "a fixed team below all threads needs two of them";
    const std::string up_to = "up to " + std::to_string(all) + " threads, following the free processors";
    const struct {
        std::string command;
        bool fixed;
        std::string notice, listing, saved;
    } cases[] = {
        {"threads 1", true, "Threads: a fixed team of 1 thread, for the runs that follow; saved in the start-up options for later sessions.",
         "Threads : a fixed team of 1 thread\n", "1"},
        {"threads 0", false, "Threads: " + up_to + ", for the runs that follow; saved in the start-up options for later sessions.",
         "Threads : " + up_to + "\n", "0"},
        {"threads " + std::to_string(all), true,
         "Threads: a fixed team of " + std::to_string(all) +
             " threads, for the runs that follow; the start-up options keep a team of all threads as 0, so later sessions follow "
             "the free processors.",
         "Threads : a fixed team of " + std::to_string(all) + " threads\n", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string said = console(c.command);
        EXPECT_NE(said.find(c.notice), std::string::npos) << said;
        EXPECT_EQ(sim->OmpThreadsFixed, c.fixed);
        // the count's object meets the words around it without blanks of their own
        EXPECT_EQ(console("threads"), c.listing);
        EXPECT_EQ(saved_count(), c.saved);
    }
}

// One bound for a team everywhere, the one threads names: the processors of the affinity mask, or
// OMP_NUM_THREADS when it is set to fewer. A count at the bound is all threads (saved as 0), one
// above it is refused, and a run's team is bound by it; a larger OMP_NUM_THREADS does not raise it.
TEST_F(RunThreadsTest, OneBoundForTheTeamWithOmpNumThreadsBelowOrAboveTheProcessors)
{
    const int processors = affinity_processor_count();
    if (processors < 3) GTEST_SKIP() << "OMP_NUM_THREADS below the processors and above 1 needs three of them";
    const struct {
        std::string variable;
        int bound;
    } cases[] = {{std::to_string(processors - 1), processors - 1}, {std::to_string(processors + 2), processors}, {"", processors}};
    ScopedEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE("OMP_NUM_THREADS " + c.variable);
        env.set("OMP_NUM_THREADS", c.variable.empty() ? nullptr : c.variable.c_str());
        restart();
        const std::string bound = std::to_string(c.bound);
        EXPECT_EQ(console("threads 0"),
                  "Threads: up to " + bound +
                      " threads, following the free processors, for the runs that follow; saved in the start-up options for "
                      "later sessions.\n");
        EXPECT_EQ(console("threads"), "Threads : up to " + bound + " threads, following the free processors\n");
        // a following team of at most the bound, on processors that nothing else takes
        BusyProcessors::other = 0.0;
        EXPECT_LE(team_of_a_run(), c.bound);
        EXPECT_EQ(sim->RunThreadBound(), c.bound);
        // above the bound: refused with the help, the setting kept
        EXPECT_NE(console("threads " + std::to_string(c.bound + 1)).find("USAGE : "), std::string::npos);
        EXPECT_FALSE(sim->OmpThreadsFixed);
        EXPECT_EQ(sim->OmpThreads, c.bound);
        // the bound itself is all threads: a fixed team of them now, 0 in the start-up options
        console("threads " + bound);
        EXPECT_TRUE(sim->OmpThreadsFixed);
        EXPECT_EQ(sim->OmpThreads, c.bound);
        EXPECT_EQ(saved_count(), "0");
        EXPECT_EQ(team_of_a_run(), c.bound);
        // one below it is a fixed team, saved as it is
        console("threads " + std::to_string(c.bound - 1));
        EXPECT_EQ(saved_count(), std::to_string(c.bound - 1));
        console("threads 0");
    }
}

} // namespace
