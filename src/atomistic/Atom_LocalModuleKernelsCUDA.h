#pragma once

// The device side of the atomistic local modules' kernels: one thread per moment cell of M1, 128
// threads per block. For a cell that takes part, term(idx, m) gives the module's field H (A/m)
// and the cell's energy E (J), with the field and energy the display arrays show (the same
// unless a module shows a part of its field); H is added to Heff1. Only with compute_energy is
// the cell's share E/(N V) (N the non-empty cells of M1, V the cell volume) summed into the
// module's energy and the display arrays that have cells written (the energy as E/V). Every
// thread of the block reaches the reduction (its barriers), also those past the last cell or on
// empty cells, which offer nothing.

#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/ModulesCUDA.h"

#if defined(TAVIK_DEVICE_CODE)

namespace atom_local_cuda {

// a cell's field and energy, and what its display shows
struct CellTerm {
    cuReal3 H;
    float E;
    cuReal3 H_shown;
    float E_shown;
};

__device__ inline CellTerm shown_as_is(const cuReal3& H, float E) { return CellTerm{H, E, H, E}; }

// every_cell: empty cells take part too (their moment is zero), as the magneto-optical field's
template <bool every_cell = false, typename Term>
__device__ inline void add_field(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module, bool compute_energy, Term&& term)
{
    cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    cuVEC<cuReal3>& Heff1 = *mesh.pHeff1;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M1.n.dim() && (every_cell || (M1.ngbrFlags[idx] & NGBR_NOTEMPTY))) {
        const CellTerm t = term(idx, M1.quantity[idx]);
        Heff1.quantity[idx] += t.H;
        if (compute_energy) {
            const float V = M1.h.x * M1.h.y * M1.h.z;
            const float NV = static_cast<float>(M1.nonempty_cells) * V;
            energy_term = NV > 0.0f ? t.E / NV : 0.0f;
            offered = true;
            if (static_cast<std::size_t>(idx) < module.pModule_Heff->n.dim()) module.pModule_Heff->quantity[idx] = t.H_shown;
            if (static_cast<std::size_t>(idx) < module.pModule_energy->n.dim()) module.pModule_energy->quantity[idx] = t.E_shown / V;
        }
    }
    if (compute_energy) cu_reduce::reduction_sum(energy_term, offered, *module.penergy);
}

} // namespace atom_local_cuda

#endif
