/*
 * Serves ticks from the steady clock, or from a stored value while a process-wide atomic flag is
 * set.
 */
#include "platform/Tick.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {
std::atomic<bool> tick_fixed{false};
std::atomic<uint32_t> tick_value{0};
}  // namespace

uint32_t tick_ms()
{
    if (tick_fixed.load(std::memory_order_acquire)) return tick_value.load(std::memory_order_relaxed);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // Keeps the low 32 bits: 4294967301 ms gives 5.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

void fix_tick_ms(uint32_t value)
{
    // Stored before the flag's release, so a reader whose acquire sees the flag also sees this
    // value.
    tick_value.store(value, std::memory_order_relaxed);
    tick_fixed.store(true, std::memory_order_release);
}

void release_tick_ms() { tick_fixed.store(false, std::memory_order_release); }

}  // namespace platform
