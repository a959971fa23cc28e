// The atomistic exchange on the device: the neighbour sum of unit directions times
// J/(mu_s μ0 μB), the cell's energy −(μ0 μB / 2) m·H (every bond once over the mesh).

#include "atomistic/Atom_ExchangeCUDA.h"

#include "atomistic/Atom_ExchangeCell.h"
#include "atomistic/Atom_LocalModuleKernelsCUDA.h"
#include "atomistic/Atom_NeighbourSumsCUDA.h"

namespace {
namespace kernel {

__global__ void Atom_ExchangeCUDA_Cubic_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module, bool compute_energy)
{
    atom_local_cuda::add_field(mesh, module, compute_energy, [&mesh](int idx, const cuReal3& m) {
        float mu_s = mesh.pmu_s->current_value, J = mesh.pJ->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu_s, mesh.pJ, J);
        const double k = static_cast<double>(J) * atom_module::field_factor<double>(mu_s);
        const cuReal3 S = atom_ngbr_cuda::dirsum(*mesh.pM1, idx);
        const cuReal3 H(static_cast<float>(S.x * k), static_cast<float>(S.y * k), static_cast<float>(S.z * k));
        return atom_local_cuda::shown_as_is(H, atom_exchange_cell::energy<float>(m, H));
    });
}

} // namespace kernel
} // namespace

void Atom_ExchangeCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                         bool compute_energy)
{
    cu_launch(kernel::Atom_ExchangeCUDA_Cubic_UpdateField, cells, mesh, module, compute_energy);
}
