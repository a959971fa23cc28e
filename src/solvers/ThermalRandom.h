#pragma once

// Standard normal deviates for the thermal fields: one 32-bit linear congruential generator per
// thread, as ThreadRandom (multiplier 1664525, increment 1013904223, state t starting at
// seed (t + 1)), with the Box-Muller transform keeping the second deviate of each pair for the
// thread's next draw.
//
// Each state passes through an avalanche mix before it becomes a uniform u = mix(state) UNIT.
// The raw states of a power-of-two modulus generator are strongly related at lags that are
// multiples of high powers of two; a field draw takes 3 deviates per cell, so with 2^k cells per
// thread a cell's deviates at successive draws sat at such a lag, and an ensemble of macrospins
// then settled visibly colder than the Langevin law. The mix keeps the generator and its seeding
// and removes that structure.
//
// Every thread's state and cached deviate sit on a cache line of their own: the draws write them
// at every call, and shared lines would make the threads of a draw loop wait on each other.
// prepare() is called before every parallel loop that draws: it adds states for a thread count
// raised after construction, so that no two threads ever share a state.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/LcgMix.h"
#include "core/ThreadRandom.h"
#include "core/VAL.h"

class NormalDeviates {
    struct alignas(64) Slot {
        uint32_t state = 0;
        bool cached = false;
        double value = 0.0;
    };

    uint32_t seed;
    std::vector<Slot> slots;

    void grow(size_t count)
    {
        for (size_t t = slots.size(); t < count; t++) {
            Slot s;
            s.state = seed * static_cast<uint32_t>(t + 1);
            slots.push_back(s);
        }
    }

    static uint32_t mix(uint32_t x) { return lcg_mix(x); }

public:
    explicit NormalDeviates(uint32_t seed_) : seed(seed_)
    {
        grow(static_cast<size_t>(std::max({1, omp_get_max_threads(), omp_get_num_procs()})));
    }

    void prepare() { grow(static_cast<size_t>(std::max(1, omp_get_max_threads()))); }

    // one standard normal deviate of the calling thread
    double normal()
    {
        Slot& c = slots[static_cast<size_t>(omp_get_thread_num())];
        if (c.cached) {
            c.cached = false;
            return c.value;
        }
        uint32_t s1, s2;
        double u1;
        do {
            c.state = c.state * 1664525u + 1013904223u;
            s1 = mix(c.state);
            c.state = c.state * 1664525u + 1013904223u;
            s2 = mix(c.state);
            u1 = static_cast<double>(s1) * ThreadRandom::UNIT;
        } while (u1 <= 1e-12);
        const double r = std::sqrt(-2.0 * std::log(u1));
        // 2 pi times the uniform scale
        const double theta = static_cast<double>(s2) * 1.4629180796077717e-09;
        c.value = r * std::sin(theta);
        c.cached = true;
        return r * std::cos(theta);
    }

    // three deviates, the first to z, the second to y, the third to x
    DBL3 normal3()
    {
        const double z = normal(), y = normal(), x = normal();
        return DBL3(x, y, z);
    }
};
