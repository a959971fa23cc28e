#include "record_kernels.h"

namespace {

__global__ void record_words_kernel(const void* const* record, std::size_t count, const void** out)
{
    const std::size_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count) out[i] = record[i];
}

__global__ void parameters_at_cells_kernel(ManagedMeshCUDA& mesh, int cells, float* Ms, cuReal3* ea1)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells) return;
    float Ms_v = mesh.pMs->current_value;
    cuReal3 ea1_v = mesh.pmcanis_ea1->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms_v, mesh.pmcanis_ea1, ea1_v);
    Ms[idx] = Ms_v;
    ea1[idx] = ea1_v;
}

} // namespace

cudaError_t launch_record_words(const void* record, std::size_t count, const void** out)
{
    return cu_launch(record_words_kernel, count, static_cast<const void* const*>(record), count, out);
}

cudaError_t launch_parameters_at_cells(cu_ptr<ManagedMeshCUDA> record, int cells, float* Ms, cuReal3* ea1)
{
    return cu_launch(parameters_at_cells_kernel, static_cast<std::size_t>(cells), record, cells, Ms, ea1);
}
