#pragma once

// The device side of the local field modules' kernels: one thread per cell of M, 128 threads per
// block. For a non-empty cell term(idx, M(idx), H) gives the module's field H and returns the
// energy density; the field is added to Heff. Only with do_reduction the cell's term ε/N (N the
// non-empty cells of M) is summed into the module's energy and the display arrays that have
// cells take H and ε. Every thread of the block reaches the reduction (its barriers), also those
// past the last cell or on empty cells, which offer nothing.

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/ManagedMeshCUDA.h"
#include "meshes/ModulesCUDA.h"
#include "modules/ZeemanCell.h"

#if defined(TAVIK_DEVICE_CODE)

namespace local_module_cuda {

// the module's display arrays at a cell, where they have cells
__device__ inline void write_display(ManagedModulesCUDA& module, int idx, const cuReal3& H, float e)
{
    if (static_cast<std::size_t>(idx) < module.pModule_Heff->n.dim()) module.pModule_Heff->quantity[idx] = H;
    if (static_cast<std::size_t>(idx) < module.pModule_energy->n.dim()) module.pModule_energy->quantity[idx] = e;
}

template <typename Term>
__device__ inline void add_field_FM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction, Term&& term)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim() && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        cuReal3 H;
        const float e = term(idx, M.quantity[idx], H);
        Heff.quantity[idx] += H;
        if (do_reduction) {
            const int N = M.nonempty_cells;
            energy_term = N ? e / static_cast<float>(N) : 0.0f;
            offered = true;
            write_display(module, idx, H, e);
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(energy_term, offered, *module.penergy);
}

// The applied-field form: every cell of M, empty or not (M is zero there), takes H = field(idx)
// in Heff (assigned, not added); the energy density is −μ0 M·H.
template <typename Field>
__device__ inline void assign_field_FM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction, Field&& field)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim()) {
        const cuReal3 H = field(idx);
        Heff.quantity[idx] = H;
        if (do_reduction) {
            const float e = zeeman_cell::energy_density<float>(M.quantity[idx], H);
            const int N = M.nonempty_cells;
            energy_term = N ? e / static_cast<float>(N) : 0.0f;
            offered = true;
            write_display(module, idx, H, e);
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(energy_term, offered, *module.penergy);
}

// The cell term of an anisotropy written in the frame ea1, ea2, ea3 with K1 and K2 (biaxial,
// cubic): the parameters Ms, K1, K2, ea1, ea2, ea3 at the cell, in this order, then
// cell(Ms, K1, K2, ea1, ea2, ea3, M, H) -> ε.
template <typename Cell>
__device__ inline float three_axis_term(const ManagedMeshCUDA& mesh, int idx, const cuReal3& M, cuReal3& H, Cell&& cell)
{
    float Ms = mesh.pMs->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value;
    cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value, ea3 = mesh.pmcanis_ea3->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pK1, K1, mesh.pK2, K2, mesh.pmcanis_ea1, ea1, mesh.pmcanis_ea2, ea2,
                                   mesh.pmcanis_ea3, ea3);
    return cell(Ms, K1, K2, ea1, ea2, ea3, M, H);
}

} // namespace local_module_cuda

#endif
