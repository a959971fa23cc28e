// The atomistic magneto-optical field on the device: (0, 0, cHmo) in every cell of M1.

#include "atomistic/Atom_MOpticalCUDA.h"

#include "atomistic/Atom_LocalModuleKernelsCUDA.h"
#include "atomistic/Atom_MOpticalCell.h"

namespace {
namespace kernel {

__global__ void Atom_MOpticalCUDA_Cubic_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module, bool compute_energy)
{
    atom_local_cuda::add_field<true>(mesh, module, compute_energy, [&mesh](int idx, const cuReal3& m) {
        float Hmo = mesh.pcHmo->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pcHmo, Hmo);
        return atom_local_cuda::shown_as_is(cuReal3(0.0f, 0.0f, Hmo), atom_moptical_cell::energy<float>(Hmo, m.z));
    });
}

} // namespace kernel
} // namespace

void Atom_MOpticalCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                         bool compute_energy)
{
    cu_launch(kernel::Atom_MOpticalCUDA_Cubic_UpdateField, cells, mesh, module, compute_energy);
}
