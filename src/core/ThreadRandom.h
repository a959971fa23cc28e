#pragma once

// ThreadRandom: the CPU pseudo-random generator of the cell-array operations. One unsigned 32-bit
// linear-congruential state per thread (multiplier 1664525, increment 1013904223, modulus 2^32); a draw
// advances the state of the calling thread and returns the new state scaled to [0, 1].
//
// Built from a seed s: state t = s * (t + 1) (wrapping). Serial code (outside parallel regions) always
// draws from state 0, which starts at the seed itself, so operations that draw only in serial code give
// the same results for the same seed whatever the thread count.

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

class ThreadRandom {
    std::vector<uint32_t> states;

    uint32_t& own_state()
    {
        size_t t = (size_t)omp_get_thread_num();
        // a thread number beyond the states built (more threads set later) shares a state: never out of range
        return states[t < states.size() ? t : t % states.size()];
    }

public:
    // 1 / (2^32 - 1), rounded to the nearest double
    static constexpr double UNIT = 2.3283064370807974e-10;

    explicit ThreadRandom(int seed)
    {
        size_t count = (size_t)std::max({1, omp_get_max_threads(), omp_get_num_procs()});
        states.resize(count);
        uint32_t s = (uint32_t)seed;
        for (size_t t = 0; t < count; t++) states[t] = s * (uint32_t)(t + 1);
    }

    size_t size() const { return states.size(); }
    uint32_t state(size_t t) const { return states[t]; }

    // One step of the calling thread's state; returns the new state.
    uint32_t next_state()
    {
        uint32_t& s = own_state();
        s = s * 1664525u + 1013904223u;
        return s;
    }

    // u in [0, 1]
    double rand() { return (double)next_state() * UNIT; }

    // a value scaled to a size L: state * L * UNIT, multiplied in that order
    double rand_scaled(double L) { return (double)next_state() * L * UNIT; }

    // a value in (min, max): state * UNIT * (max - min) + min
    double rand_range(double min, double max) { return (double)next_state() * UNIT * (max - min) + min; }
};
