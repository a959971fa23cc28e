// Host side of the GPU random generator: sizing and seeding of the states.

#include "gpu/cuTavikRand.h"

#include <atomic>

namespace {

// the generators seeded through distinct_seed so far in this process
std::atomic<uint32_t> seeded_generators{0};

// writes the state count and the sharing mode
cudaError_t set_layout(cuTavikRand::self_ptr self, std::size_t count, bool per_thread)
{
    if (cudaError_t e = set_gpu_value(self.member(&cuTavikRand::states_size), count)) return e;
    return set_gpu_value(self.member(&cuTavikRand::per_thread), per_thread ? 1u : 0u);
}

} // namespace

void cuTavikRand::construct_on_gpu(self_ptr self)
{
    gpu_clear_pointer(self.member(&cuTavikRand::states));
    if (gpu_realloc_indirect(self.member(&cuTavikRand::states), 1) != cudaSuccess)
        gpu_clear_pointer(self.member(&cuTavikRand::states));
    set_layout(self, 1, false);
    seed_states(self, 0);
}

void cuTavikRand::destroy_on_gpu(self_ptr self)
{
    gpu_free_indirect(self.member(&cuTavikRand::states));
}

void cuTavikRand::seed_states(self_ptr self, uint32_t seed)
{
    set_gpu_value(self.member(&cuTavikRand::key0), tavik_rand::key0(seed));
    set_gpu_value(self.member(&cuTavikRand::key1), tavik_rand::key1(seed));
    const std::size_t count = get_gpu_value(self.member(&cuTavikRand::states_size));
    // with a state per thread, the word of the threads past the states too
    const std::size_t words = count + (get_gpu_value(self.member(&cuTavikRand::per_thread)) ? 1 : 0);
    unsigned* address = nullptr;
    if (gpu_detail::read_slot(self.member(&cuTavikRand::states), address) != cudaSuccess || !address || !count) return;
    cudaMemset(address, 0, words * sizeof(unsigned));
}

uint32_t cuTavikRand::distinct_seed(uint32_t tick)
{
    // successive generators' seeds one golden-ratio step apart: distinct for 2^32 generators
    return tick + seeded_generators.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B9u;
}

cudaError_t cuTavikRand::initialize(self_ptr self, uint32_t seed, std::size_t threads)
{
    const std::size_t count = threads ? threads : 1;
    // a word per state and the word of the threads past them
    if (cudaError_t e = gpu_realloc_indirect(self.member(&cuTavikRand::states), count + 1)) {
        if (gpu_realloc_indirect(self.member(&cuTavikRand::states), 1) != cudaSuccess)
            gpu_clear_pointer(self.member(&cuTavikRand::states));
        set_layout(self, 1, false);
        seed_states(self, seed);
        return e;
    }
    const cudaError_t e = set_layout(self, count, true);
    seed_states(self, seed);
    return e;
}
