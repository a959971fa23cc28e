// The magneto-elastic kernel: the CPU module's field at each non-empty cell of M, in single
// precision, with the strain of the mechanical cell holding the cell's centre; the two factors
// −2 B/(μ0 Ms) are formed in double. Without strain cells the kernel adds nothing (the CPU
// module then gives no field either).

#include "modules/MElasticCUDA.h"

#include "modules/LocalModuleKernelsCUDA.h"

namespace {
namespace kernel {

__global__ void MElasticCUDA_UpdateField_FM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    // no strain: no field (every thread still reaches the reduction)
    const bool strained = mesh.pstrain_diag->n.dim() != 0 && mesh.pstrain_odiag->n.dim() != 0;
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&](int idx, const cuReal3& M, cuReal3& H) {
        if (!strained) {
            H = cuReal3();
            return 0.0f;
        }
        H = melastic_cuda::cell_field(mesh, idx, M);
        return exchange_cell::energy_density<float>(M, H);
    });
}

} // namespace kernel
} // namespace

void MElasticCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::MElasticCUDA_UpdateField_FM, cells, mesh, module, do_reduction);
}
