#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/CellThreads.h"
#include "core/ThreadTeam.h"

namespace {

struct TeamCase {
    const char* what;
    double other;
    int processors, bound, current;
    int team;
};

TEST(ThreadTeam, FittedTeamFromTheProcessorsLeft)
{
    const std::vector<TeamCase> cases = {
        // a run starts on one thread and takes what is left
        {"idle processors", 0.0, 4, 4, 1, 4},
        {"four busy loops on four processors", 4.0, 4, 4, 1, 1},
        {"three busy loops on seven", 3.0, 7, 7, 1, 4},
        {"other work a little short of a processor leaves it", 2.9, 7, 7, 1, 4},
        {"more than a fifth of a processor taken is not left", 3.25, 7, 7, 1, 3},
        // a crowded team falls to one thread, to be measured again
        {"three busy loops arrive beside a full team", 2.1, 7, 7, 7, 1},
        {"a processor taken from a fitted team", 4.0, 7, 7, 4, 1},
        // between the margins a team stays
        {"a little more other work than the team leaves", 3.25, 7, 7, 4, 4},
        {"nearly a processor more left than the team", 3.25, 7, 7, 3, 3},
        {"most of a processor more left rises", 3.15, 7, 7, 3, 4},
        {"other work leaves", 0.0, 7, 7, 4, 7},
        // the bound and the floor
        {"the bound caps the team", 0.0, 8, 2, 1, 2},
        {"a bound lowered under the team", 0.0, 8, 2, 5, 2},
        {"at least one thread", 4.0, 4, 4, 1, 1},
        {"a bound of 0 means one thread", 0.0, 4, 0, 1, 1},
        {"a bound above the processors", 0.0, 4, 16, 1, 4},
        {"no figures keep the team", 0.0, 0, 8, 3, 3},
        {"no team yet starts from the bound", 0.0, 0, 8, 0, 8},
    };
    for (const TeamCase& c : cases)
        EXPECT_EQ(fitted_team(c.other, c.processors, c.bound, c.current), c.team) << c.what;
}

// Under a steady load the team settles within two readings (a fall to one thread, then the
// rise to what is left) and then stays, for every load and every team it starts from.
TEST(ThreadTeam, SteadyOtherWorkSettlesAndStays)
{
    for (int processors : {1, 4, 7, 15})
        for (int tenths = 0; tenths <= 10 * processors; tenths++) {
            const double other = 0.1 * tenths;
            for (int start = 1; start <= processors; start++) {
                int team = start;
                for (int reading = 0; reading < 2; reading++) team = fitted_team(other, processors, processors, team);
                const int settled = team;
                for (int reading = 0; reading < 5; reading++) team = fitted_team(other, processors, processors, team);
                EXPECT_EQ(team, settled) << processors << " processors, " << other << " busy, from " << start;
                // never more threads than the processors left hold, less the margin
                if (settled > 1) {
                    EXPECT_LE(settled, processors - other + LOWER_MARGIN + 1e-9) << processors << ", " << other;
                }
                // and no whole processor left over
                EXPECT_LT(processors - other, settled + RAISE_MARGIN) << processors << ", " << other;
            }
        }
}

TEST(ThreadTeam, OtherWorkIsTheBusyTimeLessThisProcesss)
{
    // over 2 s, 6 processor seconds busy of which 2 this process's: 2 processors' worth
    EXPECT_DOUBLE_EQ(other_work(6.0, 2.0, 2.0, 4), 2.0);
    // accounting that puts more on this process than on the processors gives none
    EXPECT_DOUBLE_EQ(other_work(1.0, 1.5, 1.0, 4), 0.0);
    EXPECT_DOUBLE_EQ(other_work(10.0, 0.0, 1.0, 4), 4.0);
    EXPECT_DOUBLE_EQ(other_work(3.0, 0.0, 0.0, 4), 0.0);
    EXPECT_DOUBLE_EQ(other_work(3.0, 0.0, 1.0, 0), 0.0);
}

TEST(ThreadTeam, NoticeNamesTheBusyProcessorsAndTheTeam)
{
    EXPECT_EQ(team_notice(4.0, 4, 1), "4 of 4 processors are busy with other work: the run uses 1 thread");
    EXPECT_EQ(team_notice(2.6, 7, 4), "3 of 7 processors are busy with other work: the run uses 4 threads");
    EXPECT_EQ(team_notice(0.1, 7, 7), "0 of 7 processors are busy with other work: the run uses 7 threads");
    // a processor not left whole is busy: what kept the team at one thread
    EXPECT_EQ(team_notice(2.4, 4, 1), "3 of 4 processors are busy with other work: the run uses 1 thread");
}

TEST(ThreadTeam, StatLinesGiveTheBusyTicksOfTheMasksProcessors)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(1, &mask);
    CPU_SET(2, &mask);
    const char* lines[] = {
        "cpu  900 9 90 9000 99 1 2 3 0 0",   // all processors together: not one of them
        "cpu0 100 1 10 1000 11 0 0 0 0 0",   // outside the mask
        "cpu1 100 2 20 5000 40 3 4 5 50 6",  // user nice system irq softirq steal: 134
        "cpu2 7 0 0 300 9",                  // an older kernel's shorter line: 7
        "intr 12345 0 0 0",                  // the processor lines are over
    };
    unsigned long long busy = 0;
    int processors = 0;
    std::vector<bool> more;
    for (const char* line : lines) more.push_back(add_processor_line(line, mask, busy, processors));
    EXPECT_EQ(busy, 141u);
    EXPECT_EQ(processors, 2);
    EXPECT_EQ(more, (std::vector<bool>{true, true, true, true, false}));
    // a line before any processor line does not end them
    int none = 0;
    EXPECT_TRUE(add_processor_line("btime 1", mask, busy, none));
}

TEST(ThreadTeam, ReadingsCountTheAffinityMask)
{
    const ProcessorTimes first = read_processor_times();
    ASSERT_TRUE(first.valid);
    EXPECT_EQ(first.processors, affinity_processor_count());
    const ProcessorTimes second = read_processor_times();
    ASSERT_TRUE(second.valid);
    EXPECT_GE(second.busy, first.busy);
    EXPECT_GE(second.own, first.own);

    // a run begins on the team its first reading leaves room for, within the bound
    ThreadTeam team;
    const int begun = team.begin(8);
    EXPECT_GE(begun, 1);
    EXPECT_LE(begun, std::min(8, first.processors));
    EXPECT_EQ(team.processors(), first.processors);
}

// ---- The team of a run fed by a fake processor-load reader on a clock of its own: what a fixed
// and a following team compute with, and when a change is told.

// Four processors; other work of `other` processors' worth, nothing of this process's. Each
// reading takes SHARING_READING of the fake clock, as the real one takes its pause.
struct FakeLoad {
    static inline int processors = 4;
    static inline double other = 0.0;
    static inline double busy = 0.0;
    static inline std::chrono::steady_clock::time_point now{};

    static void pass(std::chrono::milliseconds time)
    {
        busy += other * std::chrono::duration<double>(time).count();
        now += time;
    }
    static ProcessorTimes read()
    {
        pass(SHARING_READING);
        ProcessorTimes t;
        t.valid = true;
        t.processors = processors;
        t.busy = busy;
        t.wall = now;
        return t;
    }
};

class ThreadTeamReadings : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeLoad::other = 0.0;
        FakeLoad::busy = 0.0;
        FakeLoad::now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        previous = set_processor_times_reader(&FakeLoad::read);
    }
    void TearDown() override { set_processor_times_reader(previous); }

    // runs the team for the given time under the given load in 50 ms iterations; the values told
    std::vector<int> run(ThreadTeam& team, int bound, double other, std::chrono::seconds time)
    {
        FakeLoad::other = other;
        std::vector<int> told;
        for (auto end = FakeLoad::now + time; FakeLoad::now < end;) {
            FakeLoad::pass(std::chrono::milliseconds(50));
            team.update(bound, FakeLoad::now);
            if (team.fixed()) {
                EXPECT_EQ(team.team(), bound);
            }
            if (team.told_change()) told.push_back(team.told());
        }
        return told;
    }

    ProcessorTimesReader previous = nullptr;
};

TEST_F(ThreadTeamReadings, AFixedTeamKeepsItsCountAndAFollowingOneTakesTheFreeProcessors)
{
    const struct {
        double other;
        bool fixed;
        int team;
    } cases[] = {
        {4.0, true, 4}, {4.0, false, 1}, {1.0, true, 4}, {1.0, false, 3}, {0.0, false, 4}, {0.0, true, 4},
    };
    for (const auto& c : cases) {
        FakeLoad::other = c.other;
        ThreadTeam team;
        EXPECT_EQ(team.begin(4, c.fixed), c.team) << c.other << (c.fixed ? " fixed" : " following");
        // and so it stays while the load does
        run(team, 4, c.other, std::chrono::seconds(2));
        EXPECT_EQ(team.team(), c.team) << c.other << (c.fixed ? " fixed" : " following");
    }
}

TEST_F(ThreadTeamReadings, OnlyAChangeThatHoldsIsTold)
{
    ThreadTeam team;
    ASSERT_EQ(team.begin(4), 4);
    // loads that come and go within the settling time are not told, however often
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(run(team, 4, 4.0, std::chrono::seconds(1)), std::vector<int>{});
        EXPECT_EQ(run(team, 4, 0.0, std::chrono::seconds(1)), std::vector<int>{});
    }
    // a load that stays is told once, and its end once
    EXPECT_EQ(run(team, 4, 4.0, std::chrono::seconds(10)), std::vector<int>{1});
    EXPECT_EQ(run(team, 4, 0.0, std::chrono::seconds(10)), std::vector<int>{4});
    // a load that keeps the team below its bound while moving it is told once too
    std::vector<int> moving;
    for (int i = 0; i < 5; i++)
        for (double other : {2.0, 3.0})
            for (int told : run(team, 4, other, std::chrono::seconds(1))) moving.push_back(told);
    ASSERT_EQ(moving.size(), 1u);
    EXPECT_LT(moving[0], 4);
    EXPECT_EQ(run(team, 4, 0.0, std::chrono::seconds(10)), std::vector<int>{4});

    // a team that starts on busy processors tells so once it has held
    FakeLoad::other = 2.0;
    ThreadTeam crowded;
    ASSERT_EQ(crowded.begin(4), 2);
    EXPECT_FALSE(crowded.told_change());
    EXPECT_EQ(run(crowded, 4, 2.0, std::chrono::seconds(10)), std::vector<int>{2});
}

TEST_F(ThreadTeamReadings, AFixedTeamTellsWhenOtherWorkCrowdsIt)
{
    ThreadTeam team;
    ASSERT_EQ(team.begin(4, true), 4);
    EXPECT_EQ(run(team, 4, 0.2, std::chrono::seconds(10)), std::vector<int>{});
    // what the free processors leave room for: one thread, as a following team would fall to
    EXPECT_EQ(run(team, 4, 3.0, std::chrono::seconds(10)), std::vector<int>{1});
    EXPECT_EQ(run(team, 4, 0.0, std::chrono::seconds(10)), std::vector<int>{4});
    EXPECT_EQ(fixed_team_notice(3.0, 4, 4),
              "3 of 4 processors are busy with other work: the run keeps its fixed team of 4 threads (threads 0 follows the free processors)");
}

TEST(ThreadTeamStat, NiceTimeIsBusyOnlyWhenAskedFor)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(0, &mask);
    unsigned long long busy = 0, niced = 0;
    int processors = 0, counted = 0;
    // user 100, nice 900, system 10
    ASSERT_TRUE(add_processor_line("cpu0 100 900 10 1000 0 0 0 0 0 0", mask, busy, processors, false));
    ASSERT_TRUE(add_processor_line("cpu0 100 900 10 1000 0 0 0 0 0 0", mask, niced, counted, true));
    EXPECT_EQ(busy, 110u);
    EXPECT_EQ(niced, 1010u);
    EXPECT_EQ(processors, 1);
}

} // namespace
