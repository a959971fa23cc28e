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
