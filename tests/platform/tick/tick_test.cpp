/*
 * Pins the tick near its 32-bit limit, then releases it to the steady clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/Tick.h"

TEST(Tick, FixedValueHoldsUntilReleased)
{
    platform::fix_tick_ms(0xFFFFFFF0u);
    EXPECT_EQ(tick_ms(), 0xFFFFFFF0u);
    EXPECT_EQ(tick_ms(), 0xFFFFFFF0u);
    platform::release_tick_ms();
    // released: the steady clock in milliseconds, modulo 2^32
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
    // Unsigned subtraction survives the wrap: expected 0xFFFFFFFE and a tick of 3 give 5.
    EXPECT_LE(static_cast<uint32_t>(tick_ms() - expected), 1000u);
}
