// The tensorial anisotropy's kernels: the CPU sum over the terms in single precision, the terms
// read from the mesh twin's arrays (Kt; on two sub-lattices Kt for A and Kt2 for B, each with its
// own Ms, K1, K2, K3, the axes common).

#include "modules/Anisotropy_TensorialCUDA.h"

#include "modules/Anisotropy_TensorialCell.h"
#include "modules/LocalModuleKernelsCUDA.h"

namespace {
namespace kernel {

// the sum over the terms of an array at one cell; returns ε, writes H
__device__ inline float tensorial_sum(const cuVEC<cuVAL4<float>>& terms, float Ms, float K1, float K2, float K3,
                                      const cuReal3& ea1, const cuReal3& ea2, const cuReal3& ea3, const cuReal3& M, cuReal3& H)
{
    const int count = static_cast<int>(terms.n.dim());
    return anisotropy_cell::tensorial<float, cuVAL4<float>>(terms.quantity, count, Ms, K1, K2, K3, ea1, ea2, ea3, M, H);
}

__global__ void Anisotropy_TensorialCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& M, cuReal3& H) {
        float Ms = mesh.pMs->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value,
              K3 = mesh.pK3->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value,
                ea3 = mesh.pmcanis_ea3->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pK1, K1, mesh.pK2, K2, mesh.pK3, K3, mesh.pmcanis_ea1, ea1,
                                       mesh.pmcanis_ea2, ea2, mesh.pmcanis_ea3, ea3);
        return tensorial_sum(*mesh.pKt, Ms, K1, K2, K3, ea1, ea2, ea3, M, H);
    });
}

__global__ void Anisotropy_TensorialCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_AFM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& MA, const cuReal3& MB) {
        cuVAL2<float> Ms = mesh.pMs_AFM->current_value, K1 = mesh.pK1_AFM->current_value, K2 = mesh.pK2_AFM->current_value,
                      K3 = mesh.pK3_AFM->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value,
                ea3 = mesh.pmcanis_ea3->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pMs_AFM, Ms, mesh.pK1_AFM, K1, mesh.pK2_AFM, K2, mesh.pK3_AFM, K3,
                                       mesh.pmcanis_ea1, ea1, mesh.pmcanis_ea2, ea2, mesh.pmcanis_ea3, ea3);
        local_module_cuda::CellTerm2 t;
        t.eA = tensorial_sum(*mesh.pKt, Ms.x, K1.x, K2.x, K3.x, ea1, ea2, ea3, MA, t.HA);
        t.eB = tensorial_sum(*mesh.pKt2, Ms.y, K1.y, K2.y, K3.y, ea1, ea2, ea3, MB, t.HB);
        return t;
    });
}

} // namespace kernel
} // namespace

void Anisotropy_TensorialCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                             bool do_reduction)
{
    cu_launch(kernel::Anisotropy_TensorialCUDA_FM_UpdateField, cells, mesh, module, do_reduction);
}

void Anisotropy_TensorialCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                              bool do_reduction)
{
    cu_launch(kernel::Anisotropy_TensorialCUDA_AFM_UpdateField, cells, mesh, module, do_reduction);
}
