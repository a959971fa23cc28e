#pragma once

// The system tick: milliseconds of a steady clock as an unsigned 32-bit count that wraps about
// every 49.7 days. It seeds the per-thread random generators of the equation objects and meshes.
// Tests fix it to a known value so that seeded results can be reproduced.

#include <cstdint>

namespace platform {

// Milliseconds of the steady clock, modulo 2^32; the fixed value while a test has set one.
uint32_t tick_ms();

// Makes tick_ms() return the given value until release_tick_ms() is called.
void fix_tick_ms(uint32_t value);
void release_tick_ms();

}  // namespace platform

using platform::tick_ms;
