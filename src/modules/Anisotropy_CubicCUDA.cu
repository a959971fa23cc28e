// The cubic anisotropy's kernels: the CPU cell formula in single precision, on one sub-lattice
// or on two (each with its own Ms, K1, K2, the axes common).

#include "modules/Anisotropy_CubicCUDA.h"

#include "modules/Anisotropy_CubicCell.h"
#include "modules/LocalModuleKernelsCUDA.h"

namespace {
namespace kernel {

__global__ void Anisotropy_CubicCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& M, cuReal3& H) {
        return local_module_cuda::three_axis_term(mesh, idx, M, H, anisotropy_cell::cubic<float>);
    });
}

__global__ void Anisotropy_CubicCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    local_module_cuda::add_field_AFM(mesh, module, do_reduction, [&mesh](int idx, const cuReal3& MA, const cuReal3& MB) {
        return local_module_cuda::three_axis_term_AFM(mesh, idx, MA, MB, anisotropy_cell::cubic<float>);
    });
}

} // namespace kernel
} // namespace

void Anisotropy_CubicCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                         bool do_reduction)
{
    cu_launch(kernel::Anisotropy_CubicCUDA_FM_UpdateField, cells, mesh, module, do_reduction);
}

void Anisotropy_CubicCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                          bool do_reduction)
{
    cu_launch(kernel::Anisotropy_CubicCUDA_AFM_UpdateField, cells, mesh, module, do_reduction);
}
