#include "solvers/StepKernelCUDA.h"

#include "gpu/gpu_memory.h"

namespace cu_step {

void restore_magnetisation(const PassArraysCUDA& arrays)
{
    cu_launch(restore_kernel, static_cast<std::size_t>(arrays.ncells), arrays);
}

bool nonempty_cells_finite(const PassArraysCUDA& arrays, cu_ptr<int> flag)
{
    if (!flag.device_address()) return false;
    if (set_gpu_value(flag, 0) != cudaSuccess) return false;
    cu_launch(find_not_finite_kernel, static_cast<std::size_t>(arrays.ncells), arrays, flag);
    int found = 1;
    if (gpu_detail::checked_copy(&found, flag.device_address(), sizeof(int), cudaMemcpyDeviceToHost) != cudaSuccess)
        return false;
    return found == 0;
}

void mark_not_finite(const PassArraysCUDA& arrays, cu_ptr<int> flag)
{
    if (flag.device_address()) cu_launch(find_not_finite_kernel, static_cast<std::size_t>(arrays.ncells), arrays, flag);
}

} // namespace cu_step
