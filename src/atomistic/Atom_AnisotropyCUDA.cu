// The atomistic anisotropies of a cell formula on the device: the cosines m·ea / mu_s on the
// axes as stored, the formula's gradient along the axes over −mu_s μ0 μB, its energy per moment.

#include "atomistic/Atom_AnisotropyCUDA.h"

#include "atomistic/Atom_LocalModuleKernelsCUDA.h"

namespace {
namespace kernel {

template <typename Cell>
__global__ void Atom_AnisotropyCUDA_Cubic_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module, bool compute_energy)
{
    atom_local_cuda::add_field(mesh, module, compute_energy, [&mesh](int idx, const cuReal3& m) {
        float mu_s = mesh.pmu_s->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value, ea3 = mesh.pmcanis_ea3->current_value;
        if constexpr (Cell::three_axes)
            mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu_s, mesh.pK1, K1, mesh.pK2, K2, mesh.pmcanis_ea1, ea1, mesh.pmcanis_ea2,
                                           ea2, mesh.pmcanis_ea3, ea3);
        else mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu_s, mesh.pK1, K1, mesh.pK2, K2, mesh.pmcanis_ea1, ea1);
        const float k = atom_module::field_factor(mu_s);
        const float scale = mu_s == 0.0f ? 0.0f : 1.0f / mu_s;
        float a, b = 0.0f, c = 0.0f;
        if constexpr (Cell::three_axes) {
            a = (m * ea1) * scale;
            b = (m * ea2) * scale;
            c = (m * ea3) * scale;
        }
        else a = (m * ea1) * scale;
        const VAL3<float> g = Cell::gradient(K1, K2, a, b, c);
        cuReal3 H = ea1 * (-k * g.x);
        if constexpr (Cell::three_axes) H += ea2 * (-k * g.y) + ea3 * (-k * g.z);
        return atom_local_cuda::shown_as_is(H, Cell::energy(K1, K2, a, b, c));
    });
}

} // namespace kernel
} // namespace

template <typename Cell>
void Atom_AnisotropyCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                           bool compute_energy)
{
    cu_launch(kernel::Atom_AnisotropyCUDA_Cubic_UpdateField<Cell>, cells, mesh, module, compute_energy);
}

template void Atom_AnisotropyCUDA_Cubic_UpdateField<Atom_Anisotropy_UniaxialCell>(std::size_t, cu_ptr<ManagedAtom_MeshCUDA>,
                                                                                   cu_ptr<ManagedModulesCUDA>, bool);
template void Atom_AnisotropyCUDA_Cubic_UpdateField<Atom_Anisotropy_BiaxialCell>(std::size_t, cu_ptr<ManagedAtom_MeshCUDA>,
                                                                                  cu_ptr<ManagedModulesCUDA>, bool);
template void Atom_AnisotropyCUDA_Cubic_UpdateField<Atom_Anisotropy_CubicCell>(std::size_t, cu_ptr<ManagedAtom_MeshCUDA>,
                                                                                cu_ptr<ManagedModulesCUDA>, bool);
