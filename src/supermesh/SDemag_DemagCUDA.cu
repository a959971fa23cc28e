// The sum over source layers of the multilayered super-mesh demag: one thread per frequency
// multiplies a source's spectrum by its full complex kernel and sets or adds the product; and the
// weighted sum of the layers' energy densities.

#include "supermesh/SDemag_DemagCUDA.h"

#include "demag/DemagCellFormulas.h"

namespace {
namespace kernel {

__device__ inline float2 cmul(float2 a, float2 b) { return float2{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x}; }
__device__ inline float2 cadd(float2 a, float2 b) { return float2{a.x + b.x, a.y + b.y}; }

__global__ void SDemag_Layer_Product_Kernel(std::size_t count, const float2* K, const float2* in_x, const float2* in_y,
                                            const float2* in_z, float2* out_x, float2* out_y, float2* out_z, bool add)
{
    const std::size_t i = static_cast<std::size_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i >= count) return;
    const float2 s[3] = {in_x[i], in_y[i], in_z[i]};
    float2* const out[3] = {out_x, out_y, out_z};
    for (int r = 0; r < 3; r++) {
        float2 v = cmul(K[(3 * r) * count + i], s[0]);
        v = cadd(v, cmul(K[(3 * r + 1) * count + i], s[1]));
        v = cadd(v, cmul(K[(3 * r + 2) * count + i], s[2]));
        out[r][i] = add ? cadd(out[r][i], v) : v;
    }
}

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

void SDemag_Layer_Product(std::size_t count, const float2* K, const float2* in_x, const float2* in_y, const float2* in_z, float2* out_x,
                          float2* out_y, float2* out_z, bool add)
{
    cu_launch(kernel::SDemag_Layer_Product_Kernel, count, count, K, in_x, in_y, in_z, out_x, out_y, out_z, add);
}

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
