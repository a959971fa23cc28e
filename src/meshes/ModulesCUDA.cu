// Kernels of the GPU module base: zeroing the sums and display arrays, the module torque.

#include "meshes/ModulesCUDA.h"

#include "gpu/cuReductions.h"

namespace {

__global__ void zero_module_energy_kernel(float& energy, cuReal3& torque, std::size_t& point_count)
{
    if (threadIdx.x == 0) energy = 0.0f;
    if (threadIdx.x == 1) torque = cuReal3();
    if (threadIdx.x == 2) point_count = 0;
}

__global__ void zero_module_vecs_kernel(ManagedModulesCUDA& record, std::size_t heff_size, std::size_t heff2_size,
                                        std::size_t energy_size, std::size_t energy2_size)
{
    const std::size_t idx = blockIdx.x * blockDim.x + threadIdx.x;
    if (idx < heff_size) record.pModule_Heff->quantity[idx] = cuReal3();
    if (idx < heff2_size) record.pModule_Heff2->quantity[idx] = cuReal3();
    if (idx < energy_size) record.pModule_energy->quantity[idx] = 0.0f;
    if (idx < energy2_size) record.pModule_energy2->quantity[idx] = 0.0f;
}

__global__ void module_torque_kernel(cuVEC_VC<cuReal3>& M, cuVEC<cuReal3>& Heff, cuBox box, cuReal3& torque, std::size_t& count)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
    bool offered = false;
    cuReal3 value;
    if (static_cast<std::size_t>(idx) < M.n.dim() && static_cast<std::size_t>(idx) < Heff.n.dim()) {
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const bool inside = i >= box.s.x && i < box.e.x && j >= box.s.y && j < box.e.y && k >= box.s.z && k < box.e.z;
        if (inside && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
            const cuReal3 m = M.quantity[idx], hf = Heff.quantity[idx];
            value = cuReal3(m.y * hf.z - m.z * hf.y, m.z * hf.x - m.x * hf.z, m.x * hf.y - m.y * hf.x);
            offered = true;
        }
    }
    cu_reduce::reduction_avg(value, offered, torque, count);
}

} // namespace

void launch_zero_module_energy(cu_ptr<float> energy, cu_ptr<cuReal3> torque, cu_ptr<std::size_t> point_count)
{
    TAVIK_LAUNCH(zero_module_energy_kernel, dim3(1), dim3(CU_BLOCK), energy, torque, point_count);
}

void launch_zero_module_vecs(std::size_t cells, cu_ptr<ManagedModulesCUDA> record, std::size_t heff_size, std::size_t heff2_size,
                             std::size_t energy_size, std::size_t energy2_size)
{
    cu_launch(zero_module_vecs_kernel, cells, record, heff_size, heff2_size, energy_size, energy2_size);
}

void launch_module_torque(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<cuReal3>> Module_Heff, const cuBox& box,
                          cu_ptr<cuReal3> torque, cu_ptr<std::size_t> point_count)
{
    cu_launch(module_torque_kernel, cells, M, Module_Heff, box, torque, point_count);
}
