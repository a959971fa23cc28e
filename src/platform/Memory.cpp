/*
 * Turns the text of /proc/meminfo into byte counts, and judges from them whether arrays fit and
 * how to word the memory left. Both questions read the file again, and both take an available
 * figure of 0 as unknown.
 */
#include "platform/Memory.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {

MemoryStatus parse_meminfo(const std::string& text)
{
    MemoryStatus status;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key, unit;
        std::uint64_t value = 0;
        if (!(fields >> key >> value)) continue;
        fields >> unit;
        // The unit is optional: 16318452 kB becomes 16710094848 bytes, while a number without kB
        // is taken as bytes.
        const std::uint64_t scale = (unit == "kB") ? 1024u : 1u;
        if (key == "MemAvailable:") status.available_bytes = value * scale;
        else if (key == "MemTotal:") status.total_bytes = value * scale;
    }
    return status;
}

MemoryStatus memory_status()
{
    std::ifstream file("/proc/meminfo");
    if (!file) return MemoryStatus();
    std::ostringstream text;
    text << file.rdbuf();
    return parse_meminfo(text.str());
}

} // namespace platform

namespace platform {

bool memory_affordable(double needed_bytes, double released_bytes)
{
    const MemoryStatus status = memory_status();
    if (status.available_bytes == 0) return true;
    return needed_bytes <= static_cast<double>(status.available_bytes) + released_bytes;
}

std::string available_memory_text()
{
    const MemoryStatus status = memory_status();
    if (status.available_bytes == 0) return "unknown";
    const double bytes = static_cast<double>(status.available_bytes);
    char text[32];
    // Decimal units, unlike the 1024 used in parsing: 16710094848 bytes print as "16.7 GB", and
    // 500000000 as "500 MB".
    if (bytes >= 1e9) std::snprintf(text, sizeof(text), "%.1f GB", bytes / 1e9);
    else std::snprintf(text, sizeof(text), "%.0f MB", bytes / 1e6);
    return text;
}

} // namespace platform
