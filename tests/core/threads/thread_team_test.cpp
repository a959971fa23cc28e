#include <gtest/gtest.h>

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

} // namespace
