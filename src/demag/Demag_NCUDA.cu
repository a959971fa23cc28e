// The demag-factor kernels: the CPU cell formula in single precision, one thread per cell of M.

#include "demag/Demag_NCUDA.h"

#include "demag/DemagCellFormulas.h"
#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"

namespace {
namespace kernel {

// H = -N m at every non-empty cell, added to Heff (and Heff2 for two sub-lattices, m then being
// their average). With do_reduction the cell's -(mu0/2) m.H / (non-empty cells) joins the
// module energy and the display arrays that have cells take H and -(mu0/2) m.H; every thread of
// the block reaches the block sum, also those past the last cell or on empty cells.
template <bool two_sublattices>
__device__ inline void add_demag_factor_field(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < mesh.pHeff->n.dim() && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        const cuVAL2<float> Nxy = mesh.pNxy->current_value;
        cuReal3 m = M.quantity[idx];
        if constexpr (two_sublattices) m = cuReal3((m + mesh.pM2->quantity[idx]) * 0.5f);
        const cuReal3 H = demag_factor_field(m, Nxy.x, Nxy.y);
        mesh.pHeff->quantity[idx] += H;
        if constexpr (two_sublattices) mesh.pHeff2->quantity[idx] += H;
        if (do_reduction) {
            const float e = -static_cast<float>(DEMAG_MU0_HALF) * (m * H);
            const int N = M.nonempty_cells;
            energy_term = N ? e / static_cast<float>(N) : 0.0f;
            offered = true;
            if (static_cast<std::size_t>(idx) < module.pModule_Heff->n.dim()) module.pModule_Heff->quantity[idx] = H;
            if (static_cast<std::size_t>(idx) < module.pModule_energy->n.dim()) module.pModule_energy->quantity[idx] = e;
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(energy_term, offered, *module.penergy);
}

__global__ void Demag_NCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    add_demag_factor_field<false>(mesh, module, do_reduction);
}

__global__ void Demag_NCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    add_demag_factor_field<true>(mesh, module, do_reduction);
}

} // namespace kernel
} // namespace

void Demag_NCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::Demag_NCUDA_FM_UpdateField, cells, mesh, module, do_reduction);
}

void Demag_NCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::Demag_NCUDA_AFM_UpdateField, cells, mesh, module, do_reduction);
}
