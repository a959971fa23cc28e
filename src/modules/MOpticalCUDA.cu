// The magneto-optical twin's kernels: Hmo along +z added in every cell of M, empty cells
// included; the energy term −μ0 Hmo Mz / N of the non-empty cells (N of them), on one
// sub-lattice or on two (the same field on both, the mean of their densities).

#include "modules/MOpticalCUDA.h"

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/ManagedMeshCUDA.h"
#include "modules/LocalModuleKernelsCUDA.h"

namespace moptical_kernels {

__device__ inline float Hmo_at(const ManagedMeshCUDA& mesh, int idx)
{
    float Hmo = mesh.pcHmo->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pcHmo, Hmo);
    return Hmo;
}

__global__ void MOpticalCUDA_UpdateField_FM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const std::size_t n = M.n.dim();
    float term = 0.0f;
    bool offered = false;
    if (Heff.n.dim() == n && static_cast<std::size_t>(idx) < n) {
        const float Hmo = Hmo_at(mesh, idx);
        const cuReal3 H = moptical_cell::field<float>(Hmo);
        Heff.quantity[idx] += H;
        if (do_reduction) {
            const float e = moptical_cell::energy_density<float>(Hmo, M.quantity[idx]);
            const int N = M.nonempty_cells;
            if (M.ngbrFlags[idx] & NGBR_NOTEMPTY) term = N ? e / static_cast<float>(N) : 0.0f;
            offered = true;
            local_module_cuda::write_display(module, idx, H, e);
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, *module.penergy);
}

__global__ void MOpticalCUDA_UpdateField_AFM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const cuVEC_VC<cuReal3>& M2 = *mesh.pM2;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    cuVEC<cuReal3>& Heff2 = *mesh.pHeff2;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const std::size_t n = M.n.dim();
    const bool sized = M2.n.dim() == n && Heff.n.dim() == n && Heff2.n.dim() == n;
    float term = 0.0f;
    bool offered = false;
    if (sized && static_cast<std::size_t>(idx) < n) {
        const float Hmo = Hmo_at(mesh, idx);
        const cuReal3 H = moptical_cell::field<float>(Hmo);
        Heff.quantity[idx] += H;
        Heff2.quantity[idx] += H;
        if (do_reduction) {
            const float eA = moptical_cell::energy_density<float>(Hmo, M.quantity[idx]);
            const float eB = moptical_cell::energy_density<float>(Hmo, M2.quantity[idx]);
            if (M.ngbrFlags[idx] & NGBR_NOTEMPTY) term = local_module_cuda::sublattice_mean_term(eA, eB, M.nonempty_cells);
            offered = true;
            local_module_cuda::write_display(module, idx, H, eA);
            local_module_cuda::write_display2(module, idx, H, eB);
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, *module.penergy);
}

} // namespace moptical_kernels

void MOpticalCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                 bool do_reduction)
{
    cu_launch(moptical_kernels::MOpticalCUDA_UpdateField_FM, cells, mesh, module, do_reduction);
}

void MOpticalCUDA_UpdateField_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                  bool do_reduction)
{
    cu_launch(moptical_kernels::MOpticalCUDA_UpdateField_AFM, cells, mesh, module, do_reduction);
}
