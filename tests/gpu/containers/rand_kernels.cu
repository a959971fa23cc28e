#include "rand_kernels.h"

namespace {

__global__ void draws_kernel(cuTavikRand& rand, int kind, std::size_t threads, int per_thread, unsigned* raw, float* values)
{
    const unsigned t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= threads) return;
    cuTavikRand::Stream draws(rand, t);
    for (int m = 0; m < per_thread; m++) {
        const std::size_t at = static_cast<std::size_t>(t) * per_thread + m;
        if (kind == 0) raw[at] = draws.next_uint();
        else if (kind == 1) values[at] = draws.uniform();
        else values[at] = draws.gaussian();
    }
}

} // namespace

void launch_draws(cu_ptr<cuTavikRand> rand, int kind, std::size_t threads, int per_thread, unsigned* raw, float* values)
{
    cu_launch(draws_kernel, threads, rand, kind, threads, per_thread, raw, values);
}
