// The roughness kernels: H = F M at each non-empty cell of M with the CPU module's product, in
// single precision (F symmetric: diagonal (xx, yy, zz), off-diagonal (xy, xz, yz)); on two
// sub-lattices the field of the mean moment, H = F (M + M2) / 2, on both.

#include "modules/RoughnessCUDA.h"

#include "modules/LocalModuleKernelsCUDA.h"
#include "modules/RoughnessCell.h"

namespace {
namespace kernel {

__global__ void RoughnessCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, cuVEC<cuReal3>& Fd, cuVEC<cuReal3>& Fo, ManagedModulesCUDA& module,
                                             bool do_reduction)
{
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&](int idx, const cuReal3& M, cuReal3& H) {
        H = cuReal3(roughness_cell::field<float>(Fd.quantity[idx], Fo.quantity[idx], M));
        return roughness_cell::energy_density<float>(M, H);
    });
}

__global__ void RoughnessCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, cuVEC<cuReal3>& Fd, cuVEC<cuReal3>& Fo, ManagedModulesCUDA& module,
                                              bool do_reduction)
{
    local_module_cuda::add_field_AFM(mesh, module, do_reduction, [&](int idx, const cuReal3& MA, const cuReal3& MB) {
        local_module_cuda::CellTerm2 t;
        t.HA = cuReal3(roughness_cell::field<float>(Fd.quantity[idx], Fo.quantity[idx], cuReal3(MA + MB)) * 0.5f);
        t.HB = t.HA;
        t.eA = roughness_cell::energy_density<float>(MA, t.HA);
        t.eB = roughness_cell::energy_density<float>(MB, t.HB);
        return t;
    });
}

} // namespace kernel
} // namespace

void RoughnessCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuVEC<cuReal3>> Fmul_diag,
                                  cu_ptr<cuVEC<cuReal3>> Fmul_offdiag, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::RoughnessCUDA_FM_UpdateField, cells, mesh, Fmul_diag, Fmul_offdiag, module, do_reduction);
}

void RoughnessCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuVEC<cuReal3>> Fmul_diag,
                                   cu_ptr<cuVEC<cuReal3>> Fmul_offdiag, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::RoughnessCUDA_AFM_UpdateField, cells, mesh, Fmul_diag, Fmul_offdiag, module, do_reduction);
}
