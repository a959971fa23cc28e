#pragma once

// Physical memory of the machine, from /proc/meminfo: the memory available to new work
// (MemAvailable) and the total (MemTotal), in bytes.

#include <cstdint>
#include <string>

namespace platform {

struct MemoryStatus {
    std::uint64_t available_bytes = 0;
    std::uint64_t total_bytes = 0;
};

// The current figures; both 0 when /proc/meminfo cannot be read.
MemoryStatus memory_status();

// The figures from the text of a meminfo file ("MemTotal:  16318452 kB" lines); a key that is
// missing gives 0.
MemoryStatus parse_meminfo(const std::string& text);

} // namespace platform

namespace platform {

// Whether arrays of the given size can be had: false when the machine reports less available
// memory (MemAvailable plus what the arrays they replace free, released_bytes) than they need;
// true when the figures cannot be read (nothing to judge by).
bool memory_affordable(double needed_bytes, double released_bytes = 0.0);

// The available memory as "12.3 GB" (or MB), for messages; "unknown" when it cannot be read.
std::string available_memory_text();

} // namespace platform
