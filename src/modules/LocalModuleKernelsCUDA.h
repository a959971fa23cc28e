#pragma once

// The device side of the local field modules' kernels: one thread per cell of M, 128 threads per
// block. For a non-empty cell term(idx, M(idx), H) gives the module's field H and returns the
// energy density; the field is added to Heff. Only with do_reduction the cell's term ε/N (N the
// non-empty cells of M) is summed into the module's energy and the display arrays that have
// cells take H and ε. Every thread of the block reaches the reduction (its barriers), also those
// past the last cell or on empty cells, which offer nothing.
//
// On two sub-lattices (the _AFM forms) the cell gives a field and an energy density for each:
// sub-lattice A (M, Heff, Module_Heff, Module_energy) and B (M2, Heff2, Module_Heff2,
// Module_energy2); the cell's energy term is (εA + εB)/(2N), as the CPU loops count it.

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

// the second sub-lattice's display arrays at a cell, where they have cells
__device__ inline void write_display2(ManagedModulesCUDA& module, int idx, const cuReal3& H2, float e2)
{
    if (static_cast<std::size_t>(idx) < module.pModule_Heff2->n.dim()) module.pModule_Heff2->quantity[idx] = H2;
    if (static_cast<std::size_t>(idx) < module.pModule_energy2->n.dim()) module.pModule_energy2->quantity[idx] = e2;
}

// a cell's term on two sub-lattices: the fields of A and B and their energy densities
struct CellTerm2 {
    cuReal3 HA, HB;
    float eA, eB;
};

// the energy term of a cell on two sub-lattices: the mean of the two densities over N cells
__device__ inline float sublattice_mean_term(float eA, float eB, int N)
{
    return N ? (eA + eB) / (2.0f * static_cast<float>(N)) : 0.0f;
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

// The two-sub-lattice form: term(idx, M(idx), M2(idx)) -> CellTerm2 at a non-empty cell of M;
// HA is added to Heff, HB to Heff2.
template <typename Term>
__device__ inline void add_field_AFM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction, Term&& term)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuVEC_VC<cuReal3>& M2 = *mesh.pM2;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    cuVEC<cuReal3>& Heff2 = *mesh.pHeff2;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim() && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        const CellTerm2 t = term(idx, M.quantity[idx], M2.quantity[idx]);
        Heff.quantity[idx] += t.HA;
        Heff2.quantity[idx] += t.HB;
        if (do_reduction) {
            energy_term = sublattice_mean_term(t.eA, t.eB, M.nonempty_cells);
            offered = true;
            write_display(module, idx, t.HA, t.eA);
            write_display2(module, idx, t.HB, t.eB);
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

// The applied field on two sub-lattices: H = field(idx) assigned to Heff and Heff2 in every cell;
// the densities are −μ0 M·H and −μ0 M2·H, each shown in its sub-lattice's arrays.
template <typename Field>
__device__ inline void assign_field_AFM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction, Field&& field)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuVEC_VC<cuReal3>& M2 = *mesh.pM2;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    cuVEC<cuReal3>& Heff2 = *mesh.pHeff2;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim()) {
        const cuReal3 H = field(idx);
        Heff.quantity[idx] = H;
        Heff2.quantity[idx] = H;
        if (do_reduction) {
            const float eA = zeeman_cell::energy_density<float>(M.quantity[idx], H);
            const float eB = zeeman_cell::energy_density<float>(M2.quantity[idx], H);
            energy_term = sublattice_mean_term(eA, eB, M.nonempty_cells);
            offered = true;
            write_display(module, idx, H, eA);
            write_display2(module, idx, H, eB);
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

// The same on two sub-lattices: the pairs Ms_AFM, K1_AFM, K2_AFM and the common axes at the cell,
// in this order; A takes the first values with M, B the second with M2.
template <typename Cell>
__device__ inline CellTerm2 three_axis_term_AFM(const ManagedMeshCUDA& mesh, int idx, const cuReal3& MA, const cuReal3& MB,
                                                Cell&& cell)
{
    cuVAL2<float> Ms = mesh.pMs_AFM->current_value, K1 = mesh.pK1_AFM->current_value, K2 = mesh.pK2_AFM->current_value;
    cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value, ea3 = mesh.pmcanis_ea3->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs_AFM, Ms, mesh.pK1_AFM, K1, mesh.pK2_AFM, K2, mesh.pmcanis_ea1, ea1,
                                   mesh.pmcanis_ea2, ea2, mesh.pmcanis_ea3, ea3);
    CellTerm2 t;
    t.eA = cell(Ms.x, K1.x, K2.x, ea1, ea2, ea3, MA, t.HA);
    t.eB = cell(Ms.y, K1.y, K2.y, ea1, ea2, ea3, MB, t.HB);
    return t;
}

} // namespace local_module_cuda

#endif
