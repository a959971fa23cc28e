// The atomistic applied field on the device: Heff1 assigned in every moment cell, the display
// arrays filled, and on a completed step the energy -mu0 muB m.H of each moment summed over the
// non-empty volume.

#include "atomistic/Atom_ZeemanCUDA.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cuReductions.h"

namespace atom_zeeman_kernels {

// mu0 muB (J m / A)
constexpr float muB_mu0 = 1.16540642720034e-29f;

__global__ void field_kernel(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& record, cuReal3& Ha, const cuReal3* field,
                             float inv_cell_volume, float inv_magnetic_volume, bool compute_energy)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int n = static_cast<int>(mesh.pM1->n.dim());
    float e = 0.0f;
    const bool inside = idx < n;
    if (inside) {
        cuReal3 H;
        if (field) H = field[idx];
        else {
            float cHa = mesh.pcHA->current_value;
            mesh.update_parameters_mcoarse(idx, mesh.pcHA, cHa);
            H = Ha * cHa;
        }
        mesh.pHeff1->quantity[idx] = H;
        const cuReal3 m = mesh.pM1->quantity[idx];
        const float E = -muB_mu0 * (m * H);
        if (record.pModule_Heff && record.pModule_Heff->n.dim() == static_cast<std::size_t>(n)) record.pModule_Heff->quantity[idx] = H;
        if (record.pModule_energy && record.pModule_energy->n.dim() == static_cast<std::size_t>(n))
            record.pModule_energy->quantity[idx] = E * inv_cell_volume;
        e = E * inv_magnetic_volume;
    }
    if (compute_energy) cu_reduce::reduction_sum(e, inside, *record.penergy);
}

} // namespace atom_zeeman_kernels

void launch_atom_zeeman_field(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module_record,
                              cu_ptr<cuReal3> Ha, const cuReal3* field, float inv_cell_volume, float inv_magnetic_volume,
                              bool compute_energy)
{
    cu_launch(atom_zeeman_kernels::field_kernel, cells, mesh, module_record, Ha, field, inv_cell_volume, inv_magnetic_volume,
              compute_energy);
}
