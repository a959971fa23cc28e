#include "solvers/StepKernelCUDA.h"

namespace cu_step {

void restore_magnetisation(const PassArraysCUDA& arrays)
{
    cu_launch(restore_kernel, static_cast<std::size_t>(arrays.ncells), arrays);
}

bool nonempty_cells_finite(const PassArraysCUDA& arrays)
{
    int* flag = nullptr;
    if (cudaMalloc(reinterpret_cast<void**>(&flag), sizeof(int)) != cudaSuccess) return false;
    const int zero = 0;
    int found = 1;
    if (cudaMemcpy(flag, &zero, sizeof(int), cudaMemcpyHostToDevice) == cudaSuccess) {
        cu_launch(find_not_finite_kernel, static_cast<std::size_t>(arrays.ncells), arrays, cu_ptr<int>(flag));
        if (cudaMemcpy(&found, flag, sizeof(int), cudaMemcpyDeviceToHost) != cudaSuccess) found = 1;
    }
    cudaFree(flag);
    return found == 0;
}

} // namespace cu_step
