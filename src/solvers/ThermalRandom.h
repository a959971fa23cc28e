#pragma once

// Standard normal deviates for the thermal fields: the per-thread 32-bit generator of ThreadRandom
// with the Box-Muller transform, keeping the second deviate of each pair for the thread's next draw.
//
// prepare() is called before every parallel loop that draws: it grows the states and caches to
// the thread count in force, so that a thread count raised after construction never shares a
// state between threads.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/ThreadRandom.h"
#include "core/VAL.h"

class NormalDeviates {
    struct alignas(64) Cache {
        double value = 0.0;
        bool valid = false;
    };

    ThreadRandom rng;
    std::vector<Cache> cache;

public:
    explicit NormalDeviates(uint32_t seed) : rng(static_cast<int>(seed)), cache(rng.size()) {}

    void prepare()
    {
        const size_t threads = static_cast<size_t>(std::max(1, omp_get_max_threads()));
        // new states continue from the first thread's state rather than repeating the seed's sequence
        if (threads > rng.size()) rng = ThreadRandom(static_cast<int>(rng.state(0)));
        if (cache.size() < rng.size()) cache.resize(rng.size());
    }

    // one standard normal deviate of the calling thread
    double normal()
    {
        Cache& c = cache[static_cast<size_t>(omp_get_thread_num())];
        if (c.valid) {
            c.valid = false;
            return c.value;
        }
        uint32_t s1, s2;
        double u1;
        do {
            s1 = rng.next_state();
            s2 = rng.next_state();
            u1 = static_cast<double>(s1) * ThreadRandom::UNIT;
        } while (u1 <= 1e-12);
        const double r = std::sqrt(-2.0 * std::log(u1));
        // 2 pi times the uniform scale
        const double theta = static_cast<double>(s2) * 1.4629180796077717e-09;
        c.value = r * std::sin(theta);
        c.valid = true;
        return r * std::cos(theta);
    }

    // three deviates, the first to z, the second to y, the third to x
    DBL3 normal3()
    {
        const double z = normal(), y = normal(), x = normal();
        return DBL3(x, y, z);
    }
};
