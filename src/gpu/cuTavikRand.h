#pragma once

// Random numbers for GPU kernels, the same for a given seed whatever the order in which the
// device runs threads and blocks.
//
// The draws are counter based: the four words of a block are Philox4x32-10 of the counter
// (block number, thread, 0, 0) under a 64-bit key made from the seed. Each thread owns one device
// word, the number of blocks its stream has given so far, so a thread's k-th draw is fixed by
// (seed, thread, k) alone: no thread waits for another and none touches another's word. The
// thread index sits in the counter itself, so the streams of neighbouring threads are unrelated
// blocks of a keyed bijection, not shifted or scaled copies of one sequence, and a stream runs
// 2^32 blocks (2^34 words) before it repeats.
//
// A generator sized for fewer threads than it serves (one state, when the device memory for one
// per thread could not be had) reserves every block with an atomic addition on the shared word
// instead: the counter (reserved number, state, 1, 0) still gives every draw a block of its own,
// but which thread gets which block then depends on the order the threads run in. A generator of
// a state per thread that a kernel opens from more threads than it has states serves the threads
// past its states in the same way from one word of their own after the states (counter (reserved
// number, 0, 2, 0)): the owners' words, which their threads write back without an atomic, are
// never touched by another thread.
//
// In a kernel, a thread draws through a Stream it opens on the generator; the stream writes the
// thread's count back when it closes (its destructor), so the thread's next kernel goes on where
// this one stopped. A thread opens at most one stream on a generator in one kernel.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/HostDevice.h"
#include "core/LcgMix.h"
#include "gpu/cuda_api.h"
#include "gpu/gpu_memory.h"

namespace tavik_rand {

struct Block {
    uint32_t w[4];
};

// 32 x 32 -> 64-bit product: the high word, and the low word in lo
TAVIK_HD constexpr uint32_t mulhilo(uint32_t a, uint32_t b, uint32_t& lo)
{
    const uint64_t p = static_cast<uint64_t>(a) * b;
    lo = static_cast<uint32_t>(p);
    return static_cast<uint32_t>(p >> 32);
}

// Philox4x32 with ten rounds (Salmon, Moraes, Dror and Shaw, SC'11)
TAVIK_HD constexpr Block philox4x32_10(Block c, uint32_t k0, uint32_t k1)
{
    for (int round = 0; round < 10; round++) {
        if (round) {
            k0 += 0x9E3779B9u;
            k1 += 0xBB67AE85u;
        }
        uint32_t lo0 = 0, lo1 = 0;
        const uint32_t hi0 = mulhilo(0xD2511F53u, c.w[0], lo0);
        const uint32_t hi1 = mulhilo(0xCD9E8D57u, c.w[2], lo1);
        c = Block{{hi1 ^ c.w[1] ^ k0, lo1, hi0 ^ c.w[3] ^ k1, lo0}};
    }
    return c;
}

// the generator's key for a seed (the finaliser is a bijection: distinct seeds give distinct keys)
TAVIK_HD constexpr uint32_t key0(uint32_t seed) { return lcg_mix(seed ^ 0x3c6ef372u); }
TAVIK_HD constexpr uint32_t key1(uint32_t seed) { return lcg_mix(seed * 0x9E3779B9u + 0xa54ff53au); }

// word 2 of the counter: a block of a thread's own stream, one reserved on a shared state, or one
// reserved by a thread past the states of a generator of a state per thread
inline constexpr uint32_t own_stream = 0, shared_stream = 1, overflow_stream = 2;

} // namespace tavik_rand

struct cuTavikRand {
    // per state: the blocks given so far (with a state per thread, one more word after them: the
    // blocks given to threads past the states)
    unsigned* states;
    std::size_t states_size;
    // 1: thread t < states_size owns state t; 0: every draw reserves its block atomically on
    // state t mod states_size
    unsigned per_thread;
    // the key, from the seed
    uint32_t key0, key1;

    using self_ptr = cu_ptr<cuTavikRand>;

    // one state, shared, seeded with 0
    static void construct_on_gpu(self_ptr self);
    static void destroy_on_gpu(self_ptr self);

    // A state for each of max(threads, 1) threads, seeded with seed. Out of memory: one shared
    // state, seeded, and the error returned.
    static cudaError_t initialize(self_ptr self, uint32_t seed, std::size_t threads);
    // the key from seed, every state back at the start of its stream
    static void seed_states(self_ptr self, uint32_t seed);
    // A seed from the tick count that differs from those of the other generators seeded in this
    // process, also within one tick (meshes set up together would otherwise get the same noise).
    static uint32_t distinct_seed(uint32_t tick);

    class Stream;
};

static_assert(std::is_trivially_copyable_v<cuTavikRand>);

// the draws, where device code compiles
#if defined(TAVIK_DEVICE_CODE)
class cuTavikRand::Stream {
public:
    __device__ Stream(cuTavikRand& rand, unsigned thread)
        : rand_(rand), state_(rand.states_size ? thread % static_cast<unsigned>(rand.states_size) : 0u),
          owned_(rand.per_thread && thread < rand.states_size),
          count_(owned_ ? rand.states[state_] : 0u)
    {
    }
    __device__ ~Stream()
    {
        if (owned_) rand_.states[state_] = count_;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // the next word of the stream
    __device__ unsigned next_uint()
    {
        if (used_ == 4) refill();
        return block_.w[used_++];
    }
    // in [0, 1]
    __device__ float uniform() { return static_cast<float>(next_uint()) * 2.3283064e-10f; }
    // standard normal (Box-Muller, cosine branch; a first uniform number up to 1e-10 is drawn again)
    __device__ float gaussian()
    {
        float u1 = 0.0f, u2 = 0.0f;
        do {
            u1 = uniform();
            u2 = uniform();
        } while (static_cast<double>(u1) <= 1e-10);
        return sqrtf(-2.0f * logf(u1)) * cosf(u2 * 6.2831855f);
    }

private:
    __device__ void refill()
    {
        uint32_t number = 0, kind = tavik_rand::own_stream;
        uint32_t state = state_;
        if (owned_) number = count_++;
        else if (rand_.per_thread) {
            number = atomicAdd(rand_.states + rand_.states_size, 1u);
            kind = tavik_rand::overflow_stream;
            state = 0u;
        }
        else {
            number = atomicAdd(rand_.states + state_, 1u);
            kind = tavik_rand::shared_stream;
        }
        block_ = tavik_rand::philox4x32_10(tavik_rand::Block{{number, state, kind, 0u}}, rand_.key0, rand_.key1);
        used_ = 0;
    }

    cuTavikRand& rand_;
    unsigned state_;
    bool owned_;
    unsigned count_;
    tavik_rand::Block block_{};
    int used_ = 4;
};
#endif
