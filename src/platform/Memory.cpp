#include "platform/Memory.h"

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
