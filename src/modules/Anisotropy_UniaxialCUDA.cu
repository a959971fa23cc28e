// The uniaxial anisotropy's kernels: the CPU cell formula in single precision, on one
// sub-lattice or on two (each with its own Ms, K1, K2, the axis common).

#include "modules/Anisotropy_UniaxialCUDA.h"

#include "modules/Anisotropy_UniaxialCell.h"
#include "modules/LocalModuleKernelsCUDA.h"

namespace {
namespace kernel {

__global__ void Anisotropy_UniaxialCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& M, cuReal3& H) {
        float Ms = mesh.pMs->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pK1, K1, mesh.pK2, K2, mesh.pmcanis_ea1, ea1);
        return anisotropy_cell::uniaxial<float>(Ms, K1, K2, ea1, M, H);
    });
}

__global__ void Anisotropy_UniaxialCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_AFM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& MA, const cuReal3& MB) {
        cuVAL2<float> Ms = mesh.pMs_AFM->current_value, K1 = mesh.pK1_AFM->current_value, K2 = mesh.pK2_AFM->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pMs_AFM, Ms, mesh.pK1_AFM, K1, mesh.pK2_AFM, K2, mesh.pmcanis_ea1, ea1);
        local_module_cuda::CellTerm2 t;
        t.eA = anisotropy_cell::uniaxial<float>(Ms.x, K1.x, K2.x, ea1, MA, t.HA);
        t.eB = anisotropy_cell::uniaxial<float>(Ms.y, K1.y, K2.y, ea1, MB, t.HB);
        return t;
    });
}

} // namespace kernel
} // namespace

void Anisotropy_UniaxialCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                            bool do_reduction)
{
    cu_launch(kernel::Anisotropy_UniaxialCUDA_FM_UpdateField, cells, mesh, module, do_reduction);
}

void Anisotropy_UniaxialCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                             bool do_reduction)
{
    cu_launch(kernel::Anisotropy_UniaxialCUDA_AFM_UpdateField, cells, mesh, module, do_reduction);
}
