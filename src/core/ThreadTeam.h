#pragma once

// The team of threads a run computes with, fitted to the processors that other work leaves it.
//
// The threads of a step meet at a barrier after every loop and wait there for their slowest
// member. On a processor that another program also keeps busy a thread loses its time slice
// now and then, and the whole team waits for it: 4 threads on 4 processors that 4 other programs
// keep busy took 3 to 17 times as long as one thread, whatever the threads do while they wait.
// A team no larger than the processors the run can actually have does not wait like that.
//
// So the run measures how much of its processors (its affinity mask) other work takes: the busy
// time of those processors in /proc/stat less this process's own processor time, over an
// interval. The processors left decide the team of the next interval, at least one thread and
// at most the bound the user set (ThreadTeam below; the decision itself is fitted_team).
//
// A reading is exact only while the run takes no processor that other work wants: a team too
// large for the processors left takes its share of them, so that other work shows as less than
// it is. So a run takes its first reading before it computes anything (SHARING_READING) and
// starts on the team that reading leaves room for; a team rises to as many threads as whole
// processors are left (RAISE_MARGIN); and a team that other work crowds (more than LOWER_MARGIN short of the
// processors left) falls to one thread, and a reading a FIRST_INTERVAL later tells how many it
// may have again. Between the margins it stays, so that it does not flap on a figure near a
// whole number. Readings come every INTERVAL after the first ones.
//
// Work at a lower priority than the run (a niced process, the "nice" column of /proc/stat) takes
// a processor only while the run leaves it one, and is not counted as other work.
//
// A user may instead ask for a fixed team: the run then computes with that many threads whatever
// the readings say, and the readings only tell whether other work holds the processors it needs.
// What a run says of its team comes only once a change has held for SETTLE_TIME, so that a
// reading or two on a passing load says nothing.

#include <sched.h>

#include <chrono>
#include <string>

// The figures of one reading: the processor seconds the processors of the affinity mask were
// busy (every process, /proc/stat), this process's processor seconds, and the wall time.
struct ProcessorTimes {
    bool valid = false;
    int processors = 0;
    double busy = 0.0;
    double own = 0.0;
    std::chrono::steady_clock::time_point wall{};
};

// Reads the figures now; not valid where /proc/stat or the affinity mask cannot be read. The
// nice time counts as busy only when the calling thread itself runs niced (its own time is then
// in that column, and niced work may be as urgent as it).
ProcessorTimes read_processor_times();

// Where the team of a run takes its readings: read_processor_times, or the reader a test has set
// (nullptr sets read_processor_times again). Returns the reader set before.
using ProcessorTimesReader = ProcessorTimes (*)();
ProcessorTimesReader set_processor_times_reader(ProcessorTimesReader reader);
ProcessorTimes read_team_processor_times();

// Adds the busy clock ticks of a line of /proc/stat to busy and counts its processor when it is
// the line of a processor of the mask: "cpuN user nice system idle iowait irq softirq steal guest
// guest_nice" (the guest times are part of user and nice already; idle and iowait are not busy;
// nice is busy only when count_nice is set). False once the processor lines are over.
bool add_processor_line(const char* line, const cpu_set_t& mask, unsigned long long& busy, int& processors,
                        bool count_nice = true);

// Whether other work holds the processors of the mask now: half a processor's worth or more of
// it over a reading of SHARING_READING (which this call sleeps through). False where the figures
// cannot be read.
inline constexpr std::chrono::milliseconds SHARING_READING{20};
inline constexpr double SHARED_PROCESSORS = 0.5;
bool processors_shared_now();

// A team falls when the processors left are more than this short of it, and rises when this much
// more than one processor beyond it is left.
inline constexpr double LOWER_MARGIN = 0.3;
inline constexpr double RAISE_MARGIN = 0.8;

// The processors' worth of other work on the mask's processors over an interval of the given
// wall seconds in which they were busy for busy processor seconds, own of them this process's:
// between 0 and processors.
double other_work(double busy, double own, double interval, int processors);

// The team of the next interval from the other work of the last one (processors' worth) on the
// given processors, with the team of the last interval and the bound the setting allows: a team
// rises to the whole processors left (to within 1 - RAISE_MARGIN) once RAISE_MARGIN more than
// one processor beyond it is left, falls to 1 once the processors left are more than
// LOWER_MARGIN short of it, and stays otherwise; always at least 1 and at most the bound.
int fitted_team(double other, int processors, int bound, int current);

// What a run says of its team: "4 of 4 processors are busy with other work: the run uses 1
// thread", where the busy processors are those not left whole (as fitted_team counts them).
std::string team_notice(double other, int processors, int team);
// What a run with a fixed team says when other work holds the processors it needs: "4 of 4
// processors are busy with other work: the run keeps its fixed team of 4 threads (threads 0
// follows the free processors)".
std::string fixed_team_notice(double other, int processors, int team);

// The team of a run: begun at the run's start, updated from the run loop at every iteration
// (it reads the figures only when an interval is over). Used from the run's thread only.
//
// A following team is fitted to the readings within its bound; a fixed team is the bound, and
// its readings give the team the free processors would leave room for (what a following team of
// that bound would keep: the bound, or one thread when other work crowds it). Either value, the
// team or the room, is told once it has held for SETTLE_TIME and differs from the one told last
// (at the start: the bound, what the run is expected to compute with), and so is a value that
// has stayed below the bound (or at it) for SETTLE_TIME while it moved.
class ThreadTeam {
public:
    static constexpr std::chrono::milliseconds FIRST_INTERVAL{50};
    static constexpr std::chrono::milliseconds INTERVAL{500};
    static constexpr std::chrono::seconds SETTLE_TIME{3};

    // A run starts: the first reading (over SHARING_READING, slept through), and the team to
    // begin with: a fixed team the bound, a following one the whole processors the reading
    // leaves, within the bound.
    int begin(int bound, bool fixed = false);
    // Once an interval is over at now (the steady clock): reads the figures and decides the team
    // of the next one (from the figures since the last reading). True when it decided.
    bool update(int bound, std::chrono::steady_clock::time_point now);
    bool update(int bound) { return update(bound, std::chrono::steady_clock::now()); }

    int team() const { return current; }
    bool fixed() const { return fixed_team; }
    // Whether the value told (the team, or a fixed team's room) changed at the last reading: it
    // has held for SETTLE_TIME and differs from the one told before, which it now is. True once
    // per change.
    bool told_change() const { return changed; }
    int told() const { return told_value; }
    // the processors of the mask and the processors' worth of other work in the last interval
    int processors() const { return last.processors; }
    double other() const { return other_processors; }

private:
    // the value of the reading at the given wall time: held, and told once it has held long enough
    void hold(int value, int bound, std::chrono::steady_clock::time_point wall);

    ProcessorTimes last;
    std::chrono::steady_clock::time_point due{};
    std::chrono::milliseconds interval = FIRST_INTERVAL;
    int current = 0;
    bool fixed_team = false;
    bool fell = false;
    double other_processors = 0.0;
    int held_value = 0, told_value = 0;
    bool held_below = false, told_below = false;
    std::chrono::steady_clock::time_point held_since{}, below_since{};
    bool changed = false;
};
