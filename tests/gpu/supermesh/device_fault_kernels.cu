#include "device_fault_kernels.h"

namespace device_fault_kernels {

__global__ void trapping_kernel()
{
    if (threadIdx.x == 3) __trap();
}

} // namespace device_fault_kernels

cudaError_t launch_trapping_kernel()
{
    using device_fault_kernels::trapping_kernel;
    return TAVIK_LAUNCH(trapping_kernel, dim3(1), dim3(32));
}
