#pragma once

// For tests that make an allocation fail for real in a forked child: the address space of this
// process is capped at its present size plus `left` bytes. The child ends with 0 (the test has
// nothing to show) when the hard limit is below that, with 10 or 11 when the limit cannot be read
// or set.

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

inline void limit_address_space_to_present_plus(double left)
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0;
    statm >> pages;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<double>(sysconf(_SC_PAGESIZE)) + left);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) _exit(0);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
}
