// The layers of the multilayered super-mesh demag: the weighted sum of the layers' energy
// densities, and the evaluation speed-up's stored fields on a transfer layer's grid.

#include "supermesh/SDemag_DemagCUDA.h"

#include "demag/DemagCellFormulas.h"

namespace {
namespace kernel {

__global__ void SDemag_Add_Weighted_Energy_Kernel(float& total, float& value, float weight)
{
    if (blockIdx.x == 0 && threadIdx.x == 0) total += weight * value;
}

// the stored fields and their weights, by value
struct GridSavedFields {
    cuVEC<cuReal3>* S[SDemag_DemagCUDA::MAX_SLOTS];
    float w[SDemag_DemagCUDA::MAX_SLOTS];
    int count;
};

__global__ void SDemag_Grid_SubSelf_Kernel(cuVEC<cuReal3>& S, cuVEC<cuReal3>& M, cuReal3& F)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(S.n.dim())) return;
    S.quantity[idx] = S.quantity[idx] - demag_self_field(F, M.quantity[idx]);
}

__global__ void SDemag_Grid_Extrapolate_Kernel(cuVEC<cuReal3>& H, GridSavedFields saved, cuVEC<cuReal3>& M, cuReal3& F)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(H.n.dim())) return;
    const cuReal3* fields[SDemag_DemagCUDA::MAX_SLOTS];
    for (int k = 0; k < saved.count; k++) fields[k] = saved.S[k]->quantity;
    H.quantity[idx] = demag_extrapolated_field(fields, saved.w, saved.count, static_cast<size_t>(idx), F, M.quantity[idx]);
}

} // namespace kernel
} // namespace

void SDemag_Add_Weighted_Energy(cu_ptr<float> total, cu_ptr<float> value, float weight)
{
    cu_launch(kernel::SDemag_Add_Weighted_Energy_Kernel, 1, total, value, weight);
}

void SDemag_Grid_SubSelf(std::size_t cells, cu_ptr<cuVEC<cuReal3>> S, cu_ptr<cuVEC<cuReal3>> M, cu_ptr<cuReal3> self_factors)
{
    cu_launch(kernel::SDemag_Grid_SubSelf_Kernel, cells, S, M, self_factors);
}

void SDemag_Grid_Extrapolate(std::size_t cells, cu_ptr<cuVEC<cuReal3>> H, const std::array<cuVEC<cuReal3>*, 6>& S,
                             const std::array<float, 6>& weights, int count, cu_ptr<cuVEC<cuReal3>> M, cu_ptr<cuReal3> self_factors)
{
    kernel::GridSavedFields saved{};
    for (int k = 0; k < SDemag_DemagCUDA::MAX_SLOTS; k++) {
        saved.S[k] = S[k];
        saved.w[k] = weights[k];
    }
    saved.count = count;
    cu_launch(kernel::SDemag_Grid_Extrapolate_Kernel, cells, H, saved, M, self_factors);
}
