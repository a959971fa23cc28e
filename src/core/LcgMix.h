#pragma once

// The avalanche finaliser that the random generators apply to a linear congruential state before
// it becomes a uniform number (host and device): the raw states of a power-of-two modulus are
// strongly related at lags of high powers of two, the mixed ones are not.

#include <cstdint>

#include "core/HostDevice.h"

// the 32-bit finaliser of MurmurHash3: every output bit depends on every state bit
TAVIK_HD constexpr uint32_t lcg_mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    return x;
}
