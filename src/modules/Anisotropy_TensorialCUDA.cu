// The tensorial anisotropy's kernel: the CPU sum over the terms in single precision, the terms
// read from the mesh twin's array (Kt).

#include "modules/Anisotropy_TensorialCUDA.h"

#include "modules/Anisotropy_TensorialCell.h"
#include "modules/LocalModuleKernelsCUDA.h"

namespace {
namespace kernel {

__global__ void Anisotropy_TensorialCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& M, cuReal3& H) {
        float Ms = mesh.pMs->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value,
              K3 = mesh.pK3->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value,
                ea3 = mesh.pmcanis_ea3->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pK1, K1, mesh.pK2, K2, mesh.pK3, K3, mesh.pmcanis_ea1, ea1,
                                       mesh.pmcanis_ea2, ea2, mesh.pmcanis_ea3, ea3);
        const cuVEC<cuVAL4<float>>& Kt = *mesh.pKt;
        return anisotropy_cell::tensorial<float, cuVAL4<float>>(Kt.quantity, static_cast<int>(Kt.n.dim()), Ms, K1, K2, K3, ea1, ea2,
                                                                ea3, M, H);
    });
}

} // namespace kernel
} // namespace

void Anisotropy_TensorialCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                             bool do_reduction)
{
    cu_launch(kernel::Anisotropy_TensorialCUDA_FM_UpdateField, cells, mesh, module, do_reduction);
}
