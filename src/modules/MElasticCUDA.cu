// The magneto-elastic kernel: the CPU module's field at each non-empty cell of M, in single
// precision, with the strain of the mechanical cell holding the cell's centre; the two factors
// −2 B/(μ0 Ms) are formed in double. Without strain cells the kernel adds nothing (the CPU
// module then gives no field either).

#include "modules/MElasticCUDA.h"

#include "modules/Exch_6ngbr_NeuCell.h"
#include "modules/LocalModuleKernelsCUDA.h"
#include "modules/MElasticCell.h"

namespace melastic_cuda {

__device__ inline int axis_cell(float p, float h, std::size_t n)
{
    const int i = static_cast<int>(p / h);
    const int last = static_cast<int>(n) - 1;
    return i < 0 ? 0 : (i > last ? last : i);
}

// the cell of strain array S holding the centre of cell idx of M
__device__ inline int mechanical_cell(const cuVEC_VC<cuReal3>& S, const cuVEC_VC<cuReal3>& M, int idx)
{
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const float x = static_cast<float>(static_cast<double>(i) + 0.5) * M.h.x;
    const float y = static_cast<float>(static_cast<double>(j) + 0.5) * M.h.y;
    const float z = static_cast<float>(static_cast<double>(k) + 0.5) * M.h.z;
    return axis_cell(x, S.h.x, S.n.x) +
           static_cast<int>(S.n.x) * (axis_cell(y, S.h.y, S.n.y) + static_cast<int>(S.n.y) * axis_cell(z, S.h.z, S.n.z));
}

} // namespace melastic_cuda

namespace {
namespace kernel {

__global__ void MElasticCUDA_UpdateField_FM(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    const cuVEC_VC<cuReal3>& sd = *mesh.pstrain_diag;
    const cuVEC_VC<cuReal3>& so = *mesh.pstrain_odiag;
    // no strain: no field (every thread still reaches the reduction)
    const bool strained = sd.n.dim() != 0 && so.n.dim() != 0;
    local_module_cuda::add_field_FM(mesh, module, do_reduction, [&](int idx, const cuReal3& M, cuReal3& H) {
        if (!strained) {
            H = cuReal3();
            return 0.0f;
        }
        float Ms = mesh.pMs->current_value;
        cuVAL2<float> B = mesh.pMEc->current_value;
        cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value, ea3 = mesh.pmcanis_ea3->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pMEc, B, mesh.pmcanis_ea1, ea1, mesh.pmcanis_ea2, ea2, mesh.pmcanis_ea3,
                                       ea3);
        const double mu0Ms = exchange_cell::mu0<double> * static_cast<double>(Ms);
        const float k1 = static_cast<float>(-2.0 * static_cast<double>(B.x) / mu0Ms);
        const float k2 = static_cast<float>(-2.0 * static_cast<double>(B.y) / mu0Ms);
        const cuVEC_VC<cuReal3>& Mv = *mesh.pM;
        H = cuReal3(melastic_cell::field_k<float>(M, Ms, k1, k2, ea1, ea2, ea3, sd.quantity[melastic_cuda::mechanical_cell(sd, Mv, idx)],
                                                  so.quantity[melastic_cuda::mechanical_cell(so, Mv, idx)]));
        return exchange_cell::energy_density<float>(M, H);
    });
}

} // namespace kernel
} // namespace

void MElasticCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::MElasticCUDA_UpdateField_FM, cells, mesh, module, do_reduction);
}
