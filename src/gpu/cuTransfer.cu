// Mesh-transfer kernels: one thread per entry adds its weighted source value to the destination
// cell atomically; the zeroing kernels clear every cell of the output meshes first.

#include "gpu/cuReductions.h"
#include "gpu/cuVEC.h"

namespace {

template <typename VType>
__device__ inline bool has_cells(const cuVEC<VType>& v)
{
    return v.n.dim() != 0;
}

template <typename VType>
__global__ void transfer_in_kernel(std::size_t count, VType*& owner, cuVEC<VType>*& mesh_in, cuTransferEntry*& entries)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= count) return;
    const cuTransferEntry e = entries[t];
    cu_reduce::atomic_add_value(owner[e.first.z], mesh_in[e.first.x].quantity[e.first.y] * e.second);
}

template <typename VType>
__global__ void transfer_in_averaged_kernel(std::size_t count, VType*& owner, cuVEC<VType>*& mesh_in, cuVEC<VType>*& mesh_in2,
                                            cuTransferEntry*& entries)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= count) return;
    const cuTransferEntry e = entries[t];
    const VType a = mesh_in[e.first.x].quantity[e.first.y];
    const cuVEC<VType>& second = mesh_in2[e.first.x];
    if (has_cells(second)) cu_reduce::atomic_add_value(owner[e.first.z], ((a + second.quantity[e.first.y]) * e.second) * 0.5f);
    else cu_reduce::atomic_add_value(owner[e.first.z], a * e.second);
}

template <typename VType>
__global__ void transfer_in_multiplied_kernel(std::size_t count, VType*& owner, cuVEC<VType>*& mesh_in,
                                              cuVEC<float>*& mesh_in2_scalar, cuTransferEntry*& entries)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= count) return;
    const cuTransferEntry e = entries[t];
    const VType a = mesh_in[e.first.x].quantity[e.first.y];
    const cuVEC<float>& scalar = mesh_in2_scalar[e.first.x];
    if (has_cells(scalar)) cu_reduce::atomic_add_value(owner[e.first.z], (a * scalar.quantity[e.first.y]) * e.second);
    else cu_reduce::atomic_add_value(owner[e.first.z], a * e.second);
}

template <typename VType>
__global__ void transfer_out_kernel(std::size_t count, VType*& owner, cuVEC<VType>*& mesh_out, cuTransferEntry*& entries)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= count) return;
    const cuTransferEntry e = entries[t];
    cu_reduce::atomic_add_value(mesh_out[e.first.x].quantity[e.first.y], owner[e.first.z] * e.second);
}

template <typename VType>
__global__ void transfer_out_duplicated_kernel(std::size_t count, VType*& owner, cuVEC<VType>*& mesh_out,
                                               cuVEC<VType>*& mesh_out2, cuTransferEntry*& entries)
{
    const std::size_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= count) return;
    const cuTransferEntry e = entries[t];
    const VType value = owner[e.first.z] * e.second;
    cu_reduce::atomic_add_value(mesh_out[e.first.x].quantity[e.first.y], value);
    cuVEC<VType>& second = mesh_out2[e.first.x];
    if (has_cells(second)) cu_reduce::atomic_add_value(second.quantity[e.first.y], value);
}

// every cell of the first meshes output meshes (and of their second meshes where present),
// the grid striding over meshes larger than it
template <typename VType>
__global__ void zero_mesh_out_kernel(int meshes, cuVEC<VType>*& mesh_out, cuVEC<VType>** mesh_out2)
{
    const std::size_t stride = static_cast<std::size_t>(gridDim.x) * blockDim.x;
    for (int m = 0; m < meshes; m++) {
        cuVEC<VType>& out = mesh_out[m];
        cuVEC<VType>* second = mesh_out2 && has_cells((*mesh_out2)[m]) ? &(*mesh_out2)[m] : nullptr;
        for (std::size_t t = blockIdx.x * blockDim.x + threadIdx.x; t < out.n.dim(); t += stride) {
            out.quantity[t] = VType();
            if (second && t < second->n.dim()) second->quantity[t] = VType();
        }
    }
}

} // namespace

template <typename VType>
void cuTransfer<VType>::transfer_in(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values)
{
    cu_launch(transfer_in_kernel<VType>, count, count, owner_values, self.member(&cuTransfer::mesh_in),
              self.member(&cuTransfer::transfer_in_info));
}

template <typename VType>
void cuTransfer<VType>::transfer_in_averaged(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values)
{
    cu_launch(transfer_in_averaged_kernel<VType>, count, count, owner_values, self.member(&cuTransfer::mesh_in),
              self.member(&cuTransfer::mesh_in2), self.member(&cuTransfer::transfer_in_info));
}

template <typename VType>
void cuTransfer<VType>::transfer_in_multiplied(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values)
{
    cu_launch(transfer_in_multiplied_kernel<VType>, count, count, owner_values, self.member(&cuTransfer::mesh_in),
              self.member(&cuTransfer::mesh_in2_scalar), self.member(&cuTransfer::transfer_in_info));
}

template <typename VType>
void cuTransfer<VType>::transfer_out(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values, int zero_meshes)
{
    if (zero_meshes > 0)
        cu_launch(zero_mesh_out_kernel<VType>, count, zero_meshes, self.member(&cuTransfer::mesh_out),
                  static_cast<cuVEC<VType>**>(nullptr));
    cu_launch(transfer_out_kernel<VType>, count, count, owner_values, self.member(&cuTransfer::mesh_out),
              self.member(&cuTransfer::transfer_out_info));
}

template <typename VType>
void cuTransfer<VType>::transfer_out_duplicated(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values,
                                                int zero_meshes)
{
    if (zero_meshes > 0)
        cu_launch(zero_mesh_out_kernel<VType>, count, zero_meshes, self.member(&cuTransfer::mesh_out),
                  self.member(&cuTransfer::mesh_out2).device_address());
    cu_launch(transfer_out_duplicated_kernel<VType>, count, count, owner_values, self.member(&cuTransfer::mesh_out),
              self.member(&cuTransfer::mesh_out2), self.member(&cuTransfer::transfer_out_info));
}

#define TAVIK_CUTRANSFER_OPS(V)                                                                                  \
    template void cuTransfer<V>::transfer_in(cu_ptr<cuTransfer<V>>, std::size_t, cu_ptr<V*>);                    \
    template void cuTransfer<V>::transfer_in_averaged(cu_ptr<cuTransfer<V>>, std::size_t, cu_ptr<V*>);           \
    template void cuTransfer<V>::transfer_in_multiplied(cu_ptr<cuTransfer<V>>, std::size_t, cu_ptr<V*>);         \
    template void cuTransfer<V>::transfer_out(cu_ptr<cuTransfer<V>>, std::size_t, cu_ptr<V*>, int);              \
    template void cuTransfer<V>::transfer_out_duplicated(cu_ptr<cuTransfer<V>>, std::size_t, cu_ptr<V*>, int);
TAVIK_CUTRANSFER_OPS(float)
TAVIK_CUTRANSFER_OPS(cuReal3)
