#pragma once

// Random numbers for GPU kernels: 32-bit linear congruential states (multiplier 1664525,
// increment 1013904223) in device memory, each shared by the threads whose index is congruent to
// it modulo the state count and advanced by compare-and-swap, so every draw takes its own step
// of a stream. Uniform and Gaussian numbers pass each step through lcg_mix first; next_uint
// returns the raw step.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/LcgMix.h"
#include "gpu/cuda_api.h"
#include "gpu/gpu_memory.h"

struct cuTavikRand {
    unsigned* states;
    std::size_t states_size;

    using self_ptr = cu_ptr<cuTavikRand>;

    // one state of value 0
    static void construct_on_gpu(self_ptr self);
    static void destroy_on_gpu(self_ptr self);

    // max(cells >> 7, 1) states seeded with seed; out of memory: one state seeded, the error returned
    static cudaError_t initialize(self_ptr self, uint32_t seed, std::size_t cells);
    // state i = (i + 1) seed
    static void seed_states(self_ptr self, uint32_t seed);

    // the step before this draw of the thread's stream
    __device__ unsigned next_uint(unsigned thread);
    // in [0, 1]
    __device__ float uniform(unsigned thread);
    // standard normal (Box-Muller, cosine branch)
    __device__ float gaussian(unsigned thread);
};

static_assert(std::is_trivially_copyable_v<cuTavikRand>);

// the draws, where device code compiles
#if defined(TAVIK_DEVICE_CODE)
__device__ inline unsigned cuTavikRand::next_uint(unsigned thread)
{
    unsigned* s = states + (thread % static_cast<unsigned>(states_size));
    unsigned old = atomicCAS(s, 0u, 0u);
    for (;;) {
        const unsigned seen = atomicCAS(s, old, old * 1664525u + 1013904223u);
        if (seen == old) return old;
        old = seen;
    }
}

__device__ inline float cuTavikRand::uniform(unsigned thread)
{
    return static_cast<float>(lcg_mix(next_uint(thread))) * 2.3283064e-10f;
}

__device__ inline float cuTavikRand::gaussian(unsigned thread)
{
    float u1 = 0.0f, u2 = 0.0f;
    do {
        u1 = uniform(thread);
        u2 = uniform(thread);
    } while (static_cast<double>(u1) <= 1e-10);
    const float c = cosf(u2 * 6.2831855f);
    const float l = logf(u1);
    return static_cast<float>(sqrt(-2.0 * static_cast<double>(l)) * static_cast<double>(c));
}
#endif
