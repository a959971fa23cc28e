// Host side of the GPU random generator: sizing and seeding of the states.

#include "gpu/cuTavikRand.h"

#include <vector>

void cuTavikRand::construct_on_gpu(self_ptr self)
{
    gpu_clear_pointer(self.member(&cuTavikRand::states));
    if (gpu_realloc_indirect(self.member(&cuTavikRand::states), 1) != cudaSuccess) gpu_clear_pointer(self.member(&cuTavikRand::states));
    set_gpu_value(self.member(&cuTavikRand::states_size), std::size_t(1));
    seed_states(self, 0);
}

void cuTavikRand::destroy_on_gpu(self_ptr self)
{
    gpu_free_indirect(self.member(&cuTavikRand::states));
}

void cuTavikRand::seed_states(self_ptr self, uint32_t seed)
{
    std::size_t count = 0;
    if (cudaMemcpy(&count, self.member(&cuTavikRand::states_size).device_address(), sizeof(count), cudaMemcpyDeviceToHost) !=
        cudaSuccess)
        return;
    std::vector<unsigned> values;
    if (!try_resize_vector(values, count)) return;
    for (std::size_t i = 0; i < count; i++) values[i] = static_cast<unsigned>(i + 1) * seed;
    unsigned* address = nullptr;
    if (gpu_detail::read_slot(self.member(&cuTavikRand::states), address) != cudaSuccess || !address) return;
    cudaMemcpy(address, values.data(), count * sizeof(unsigned), cudaMemcpyHostToDevice);
}

cudaError_t cuTavikRand::initialize(self_ptr self, uint32_t seed, std::size_t cells)
{
    std::size_t count = cells >> 7;
    if (count == 0) count = 1;
    if (cudaError_t e = gpu_realloc_indirect(self.member(&cuTavikRand::states), count)) {
        if (gpu_realloc_indirect(self.member(&cuTavikRand::states), 1) != cudaSuccess) gpu_clear_pointer(self.member(&cuTavikRand::states));
        set_gpu_value(self.member(&cuTavikRand::states_size), std::size_t(1));
        seed_states(self, seed);
        return e;
    }
    const cudaError_t e = set_gpu_value(self.member(&cuTavikRand::states_size), count);
    seed_states(self, seed);
    return e;
}
