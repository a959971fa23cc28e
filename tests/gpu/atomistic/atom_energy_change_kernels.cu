#include "atom_energy_change_kernels.h"

namespace atom_energy_change_kernels {

__global__ void energy_changes_kernel(ManagedAtom_MeshCUDA& mesh, const int* module_ids, int num_modules, const int* cells,
                                      const cuReal3* trials, float* out, int count)
{
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < count) out[i] = mesh.Get_Atomistic_EnergyChange_SC(cells[i], trials[i], module_ids, num_modules, nullptr);
}

cudaError_t launch_energy_changes(cu_ptr<ManagedAtom_MeshCUDA> mesh, const int* module_ids, int num_modules, const int* cells,
                                  const cuReal3* trials, float* out, int count)
{
    return cu_launch(energy_changes_kernel, static_cast<std::size_t>(count), mesh, module_ids, num_modules, cells, trials, out, count);
}

} // namespace atom_energy_change_kernels
