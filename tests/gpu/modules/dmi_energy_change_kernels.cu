#include "dmi_energy_change_kernels.h"

#include "modules/DMExchangeCUDA.cuh"
#include "modules/MOpticalCUDA.h"

namespace dmi_energy_change_kernels {

// a single thread walks the trials in order: a trial writes M at its cell while it is evaluated,
// so two trials at neighbouring cells must not run at once
__global__ void energy_changes_kernel(ManagedMeshCUDA& mesh, int module, const int* cells, const cuReal3* trials, float* out,
                                      int count)
{
    if (blockIdx.x * blockDim.x + threadIdx.x != 0) return;
    for (int i = 0; i < count; i++) {
        switch (static_cast<Module>(module)) {
        case Module::bulk: out[i] = dmi_cuda::dmexchange_energy_change(mesh, cells[i], trials[i]); break;
        case Module::interfacial: out[i] = dmi_cuda::idmexchange_energy_change(mesh, cells[i], trials[i]); break;
        case Module::directional: out[i] = dmi_cuda::vidmexchange_energy_change(mesh, cells[i], trials[i]); break;
        case Module::moptical: out[i] = moptical_cuda::energy_change(mesh, cells[i], trials[i]); break;
        }
    }
}

cudaError_t launch_energy_changes(cu_ptr<ManagedMeshCUDA> mesh, Module module, const int* cells, const cuReal3* trials, float* out,
                                  int count)
{
    return cu_launch(energy_changes_kernel, 1, mesh, static_cast<int>(module), cells, trials, out, count);
}

} // namespace dmi_energy_change_kernels
