// The atomistic surface-exchange kernels: one thread per moment of the top (bottom) layer. A
// non-empty moment finds its contact in the array of coupled-mesh records; the pair's Js gives
// the field, added to Heff1, and the energy density −Js m·m'/V; with compute_energy the display
// arrays take them and the block sums the terms ε/count into the module's energy.

#include "atomistic/Atom_SurfExchangeCUDA.h"

#include "atomistic/Atom_SurfExchangeCell.h"
#include "atomistic/Atom_SurfExchangeContactCUDA.h"
#include "gpu/cuReductions.h"

namespace {
namespace kernel {

template <bool top>
__device__ inline void surface_layer(ManagedAtom_MeshCUDA& mesh, const ManagedAtom_MeshCUDA* list, std::size_t count,
                                     ManagedModulesCUDA& module, int coupled_cells_count, bool compute_energy)
{
    using namespace atom_surfexchange_cuda;
    cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const int nx = static_cast<int>(M1.n.x), ny = static_cast<int>(M1.n.y), nz = static_cast<int>(M1.n.z);
    const int q = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    Contact contact{nullptr, 0, cuReal3()};
    const int i = q % nx, j = q / nx;
    const int c = i + nx * (j + ny * (top ? nz - 1 : 0));
    if (q < nx * ny && (M1.ngbrFlags[c] & NGBR_NOTEMPTY) && find_contact(M1, i, j, top, list, count, contact)) {
        float mu_s = mesh.pmu_s->current_value;
        mesh.update_parameters_mcoarse(c, mesh.pmu_s, mu_s);
        const float Js = pair_constant(mesh, top, c, contact);
        const cuReal3 mp = facing_direction(contact);
        const cuReal3 H = cuReal3(atom_surfexchange_cell::field<float>(Js, mu_s, mp));
        const float e = atom_surfexchange_cell::energy<float>(Js, cuReal3(M1.quantity[c].normalized()), mp) / (M1.h.x * M1.h.y * M1.h.z);
        mesh.pHeff1->quantity[c] += H;
        if (compute_energy) {
            if (static_cast<std::size_t>(c) < module.pModule_Heff->n.dim()) module.pModule_Heff->quantity[c] += H;
            if (static_cast<std::size_t>(c) < module.pModule_energy->n.dim()) module.pModule_energy->quantity[c] += e;
            energy_term = coupled_cells_count ? e / static_cast<float>(coupled_cells_count) : 0.0f;
            offered = true;
        }
    }
    // every thread of the block reaches the reduction (its barriers)
    if (compute_energy) cu_reduce::reduction_sum(energy_term, offered, *module.penergy);
}

__global__ void SurfExchangeCUDA_Top_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedAtom_MeshCUDA*& list, std::size_t count,
                                                 ManagedModulesCUDA& module, int& coupled_cells_count, bool compute_energy)
{
    surface_layer<true>(mesh, list, count, module, coupled_cells_count, compute_energy);
}

__global__ void SurfExchangeCUDA_Bot_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedAtom_MeshCUDA*& list, std::size_t count,
                                                 ManagedModulesCUDA& module, int& coupled_cells_count, bool compute_energy)
{
    surface_layer<false>(mesh, list, count, module, coupled_cells_count, compute_energy);
}

} // namespace kernel
} // namespace

void Atom_SurfExchangeCUDA_UpdateField(bool top, std::size_t columns, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                       cu_ptr<ManagedAtom_MeshCUDA*> coupled, std::size_t coupled_count,
                                       cu_ptr<ManagedModulesCUDA> module, cu_ptr<int> coupled_cells_count, bool compute_energy)
{
    if (top) cu_launch(kernel::SurfExchangeCUDA_Top_UpdateField, columns, mesh, coupled, coupled_count, module, coupled_cells_count, compute_energy);
    else cu_launch(kernel::SurfExchangeCUDA_Bot_UpdateField, columns, mesh, coupled, coupled_count, module, coupled_cells_count, compute_energy);
}
