#include "core/ThreadTeam.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool add_processor_line(const char* line, const cpu_set_t& mask, unsigned long long& busy, int& processors, bool count_nice)
{
    if (std::strncmp(line, "cpu", 3) != 0) return processors == 0;
    const char* text = line + 3;
    // the line of all processors together has no number
    if (*text < '0' || *text > '9') return true;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text, &end, 10);
    if (number >= CPU_SETSIZE || !CPU_ISSET(number, &mask)) return true;
    unsigned long long field[8] = {};
    for (unsigned long long& value : field) value = std::strtoull(end, &end, 10);
    // all but idle and iowait, and nice unless asked for
    busy += field[0] + (count_nice ? field[1] : 0) + field[2] + field[5] + field[6] + field[7];
    processors++;
    return true;
}

// Reads /proc/stat with the system's calls into a small buffer, a line at a time, and allocates
// nothing: the program's getenv calls this before the C++ library has set itself up.
ProcessorTimes read_processor_times()
{
    ProcessorTimes times;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0 || sched_getaffinity(0, sizeof(mask), &mask) != 0) return times;
    // a thread that runs niced has its own time in the nice column, beside niced work that may be
    // as urgent as it is; otherwise niced work yields to it and is not busy
    errno = 0;
    const int priority = getpriority(PRIO_PROCESS, 0);
    const bool count_nice = errno == 0 && priority > 0;
    const int file = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (file < 0) return times;

    char buffer[4096];
    size_t held = 0;
    unsigned long long busy = 0;
    bool more = true;
    while (more) {
        const ssize_t got = read(file, buffer + held, sizeof(buffer) - 1 - held);
        if (got <= 0) break;
        held += static_cast<size_t>(got);
        buffer[held] = '\0';
        char* line = buffer;
        for (char* stop; more && (stop = std::strchr(line, '\n')); line = stop + 1) {
            *stop = '\0';
            more = add_processor_line(line, mask, busy, times.processors, count_nice);
        }
        // a line longer than the buffer is no processor line
        held = line == buffer && held == sizeof(buffer) - 1 ? 0 : held - static_cast<size_t>(line - buffer);
        std::memmove(buffer, line, held);
    }
    close(file);

    timespec own{};
    if (times.processors == 0 || clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0) return times;
    times.wall = std::chrono::steady_clock::now();
    times.busy = static_cast<double>(busy) / static_cast<double>(ticks);
    times.own = static_cast<double>(own.tv_sec) + 1e-9 * static_cast<double>(own.tv_nsec);
    times.valid = true;
    return times;
}

namespace {
std::atomic<ProcessorTimesReader> team_reader{nullptr};
}

ProcessorTimesReader set_processor_times_reader(ProcessorTimesReader reader) { return team_reader.exchange(reader); }

ProcessorTimes read_team_processor_times()
{
    const ProcessorTimesReader reader = team_reader.load();
    return reader ? reader() : read_processor_times();
}

bool processors_shared_now()
{
    const ProcessorTimes before = read_processor_times();
    if (!before.valid) return false;
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(SHARING_READING).count())};
    nanosleep(&pause, nullptr);
    const ProcessorTimes after = read_processor_times();
    if (!after.valid || after.processors != before.processors) return false;
    const double seconds = std::chrono::duration<double>(after.wall - before.wall).count();
    return other_work(after.busy - before.busy, after.own - before.own, seconds, after.processors) >= SHARED_PROCESSORS;
}

double other_work(double busy, double own, double interval, int processors)
{
    if (!(interval > 0.0) || processors <= 0) return 0.0;
    return std::clamp((busy - own) / interval, 0.0, static_cast<double>(processors));
}

int fitted_team(double other, int processors, int bound, int current)
{
    const int most = std::max(1, bound);
    int team = current > 0 ? std::min(current, most) : most;
    if (processors <= 0) return team;
    const double left = processors - other;
    if (left < team - LOWER_MARGIN) team = 1;
    else if (left >= team + RAISE_MARGIN) team = static_cast<int>(std::floor(left + 1.0 - RAISE_MARGIN));
    return std::clamp(team, 1, most);
}

namespace {
// the processors not left whole, as fitted_team counts them
long busy_processors(double other, int processors)
{
    const long left = static_cast<long>(std::floor(processors - other + 1.0 - RAISE_MARGIN));
    return processors - std::clamp(left, 0L, static_cast<long>(processors));
}
} // namespace

std::string team_notice(double other, int processors, int team)
{
    return std::to_string(busy_processors(other, processors)) + " of " + std::to_string(processors) +
           " processors are busy with other work: the run uses " + std::to_string(team) + (team == 1 ? " thread" : " threads");
}

std::string fixed_team_notice(double other, int processors, int team)
{
    return std::to_string(busy_processors(other, processors)) + " of " + std::to_string(processors) +
           " processors are busy with other work: the run keeps its fixed team of " + std::to_string(team) +
           (team == 1 ? " thread" : " threads") + " (threads 0 follows the free processors)";
}

int ThreadTeam::begin(int bound, bool fixed)
{
    // The first reading is taken here, over SHARING_READING before the run computes anything: the
    // run then takes no processor from other work, so the reading shows all of that work, and
    // the first steps already go on the team it leaves room for. Without readings the team is
    // the bound.
    last = read_team_processor_times();
    current = std::max(1, bound);
    fixed_team = fixed;
    fell = false;
    changed = false;
    interval = FIRST_INTERVAL;
    held_value = told_value = current;
    held_below = told_below = false;
    held_since = below_since = last.wall;
    if (last.valid && current > 1) {
        const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(SHARING_READING).count())};
        nanosleep(&pause, nullptr);
        const ProcessorTimes reading = read_team_processor_times();
        if (reading.valid && reading.processors == last.processors) {
            const double seconds = std::chrono::duration<double>(reading.wall - last.wall).count();
            other_processors = other_work(reading.busy - last.busy, reading.own - last.own, seconds, reading.processors);
            // from one thread: the team rises to the whole processors left; a fixed team is told
            // whether other work crowds it
            const int room = fixed ? fitted_team(other_processors, reading.processors, bound, bound)
                                   : fitted_team(other_processors, reading.processors, bound, 1);
            if (!fixed) current = room;
            last = reading;
            hold(room, bound, reading.wall);
        }
        else if (!fixed) current = 1;
    }
    due = (last.valid ? last.wall : std::chrono::steady_clock::now()) + interval;
    return current;
}

bool ThreadTeam::update(int bound, std::chrono::steady_clock::time_point now)
{
    changed = false;
    if (!last.valid) return false;
    if (now < due) return false;
    const ProcessorTimes reading = read_team_processor_times();
    // the mask changed under the run: a new interval begins
    const bool comparable = reading.valid && reading.processors == last.processors;
    fell = false;
    if (comparable) {
        const double seconds = std::chrono::duration<double>(reading.wall - last.wall).count();
        other_processors = other_work(reading.busy - last.busy, reading.own - last.own, seconds, reading.processors);
        if (fixed_team) {
            current = std::max(1, bound);
            hold(fitted_team(other_processors, reading.processors, bound, bound), bound, reading.wall);
        }
        else {
            const int team = fitted_team(other_processors, reading.processors, bound, current);
            fell = team < current;
            current = team;
            hold(team, bound, reading.wall);
        }
    }
    last = reading;
    // a team that fell is measured again soon: the reading on one thread tells what it may rise to
    interval = fell ? FIRST_INTERVAL : std::min<std::chrono::milliseconds>(2 * interval, INTERVAL);
    due = (reading.valid ? reading.wall : now) + interval;
    return comparable;
}

void ThreadTeam::hold(int value, int bound, std::chrono::steady_clock::time_point wall)
{
    changed = false;
    const bool below = value < std::max(1, bound);
    if (value != held_value) {
        held_value = value;
        held_since = wall;
    }
    if (below != held_below) {
        held_below = below;
        below_since = wall;
    }
    // a value that holds, or a team that stays below its bound (or at it) while its value moves
    const bool value_held = held_value != told_value && wall - held_since >= SETTLE_TIME;
    const bool side_held = held_below != told_below && wall - below_since >= SETTLE_TIME;
    if (value_held || side_held) {
        told_value = value;
        told_below = below;
        changed = true;
    }
}
