// The sum over source layers of the multilayered super-mesh demag: one thread per frequency
// multiplies a source's spectrum by its full complex kernel and sets or adds the product; and the
// weighted sum of the layers' energy densities.

#include "supermesh/SDemag_DemagCUDA.h"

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
