// The atomistic demagnetising-factor field on the device: H = −(μB / V) (Nx m.x, Ny m.y, Nz m.z).

#include "atomistic/Atom_Demag_NCUDA.h"

#include "atomistic/Atom_Demag_NCell.h"
#include "atomistic/Atom_LocalModuleKernelsCUDA.h"

namespace {
namespace kernel {

__global__ void Atom_Demag_NCUDA_Cubic_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module, bool compute_energy)
{
    atom_local_cuda::add_field(mesh, module, compute_energy, [&mesh](int, const cuReal3& m) {
        const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
        const auto N = mesh.pNxy->current_value;
        const float c = atom_demag_n_cell::muB<float> / (M1.h.x * M1.h.y * M1.h.z);
        const cuReal3 H = atom_demag_n_cell::field<float>(N.x, N.y, c, m);
        return atom_local_cuda::shown_as_is(H, atom_demag_n_cell::energy<float>(m, H));
    });
}

} // namespace kernel
} // namespace

void Atom_Demag_NCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                        bool compute_energy)
{
    cu_launch(kernel::Atom_Demag_NCUDA_Cubic_UpdateField, cells, mesh, module, compute_energy);
}
