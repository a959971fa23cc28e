// The atomistic tensorial anisotropy on the device: the terms (d, n1, n2, n3) of the mesh twin's
// Kt array summed at the cosines m·ea / mu_s, the field the gradient along the axes over
// −mu_s μ0 μB.

#include "atomistic/Atom_Anisotropy_TensorialCUDA.h"

#include "atomistic/Atom_Anisotropy_TensorialCell.h"
#include "atomistic/Atom_LocalModuleCell.h"
#include "atomistic/Atom_LocalModuleKernelsCUDA.h"

namespace {

// the terms of the device array as a range
struct TermList {
    const cuVAL4<float>* first;
    int count;
    TAVIK_HD const cuVAL4<float>* begin() const { return first; }
    TAVIK_HD const cuVAL4<float>* end() const { return first + count; }
};

namespace kernel {

__global__ void Atom_Anisotropy_TensorialCUDA_Cubic_UpdateField(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module,
                                                                bool compute_energy)
{
    atom_local_cuda::add_field(mesh, module, compute_energy, [&mesh](int idx, const cuReal3& m) {
        float mu_s = mesh.pmu_s->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value,
              K3 = mesh.pK3->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value, ea3 = mesh.pmcanis_ea3->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu_s, mesh.pK1, K1, mesh.pK2, K2, mesh.pK3, K3, mesh.pmcanis_ea1, ea1,
                                       mesh.pmcanis_ea2, ea2, mesh.pmcanis_ea3, ea3);
        const TermList terms{mesh.pKt->quantity, static_cast<int>(mesh.pKt->n.dim())};
        const VAL3<float> p = mu_s == 0.0f ? VAL3<float>() : VAL3<float>(m * ea1, m * ea2, m * ea3) / mu_s;
        VAL3<float> g;
        const float e = atom_tensorial_cell::energy<float>(terms, K1, K2, K3, p, &g);
        const float k = atom_module::field_factor(mu_s);
        const cuReal3 H = (ea1 * g.x + ea2 * g.y + ea3 * g.z) * (-k);
        return atom_local_cuda::shown_as_is(H, e);
    });
}

} // namespace kernel
} // namespace

void Atom_Anisotropy_TensorialCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                                     cu_ptr<ManagedModulesCUDA> module, bool compute_energy)
{
    cu_launch(kernel::Atom_Anisotropy_TensorialCUDA_Cubic_UpdateField, cells, mesh, module, compute_energy);
}
