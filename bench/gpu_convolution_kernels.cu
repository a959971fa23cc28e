// Kernels of the GPU convolution benchmark: the product of a real symmetric 3x3 tensor with the
// three spectra, in place, as a demagnetising kernel's product reads and writes them.

#include "gpu/cuda_api.h"

namespace {

// six real components xx, xy, xz, yy, yz, zz per element; a plane (two-dimensional) tensor has
// no xz and yz
template <bool three_d>
__global__ void bench_symmetric_product(int count, const float* xx, const float* xy, const float* xz, const float* yy,
                                        const float* yz, const float* zz, float2* sx, float2* sy, float2* sz)
{
    const int e = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (e >= count) return;
    const float2 x = sx[e], y = sy[e], z = sz[e];
    const float kxx = xx[e], kxy = xy[e], kyy = yy[e], kzz = zz[e];
    const float kxz = three_d ? xz[e] : 0.0f, kyz = three_d ? yz[e] : 0.0f;
    sx[e] = make_float2(kxx * x.x + kxy * y.x + kxz * z.x, kxx * x.y + kxy * y.y + kxz * z.y);
    sy[e] = make_float2(kxy * x.x + kyy * y.x + kyz * z.x, kxy * x.y + kyy * y.y + kyz * z.y);
    sz[e] = make_float2(kxz * x.x + kyz * y.x + kzz * z.x, kxz * x.y + kyz * y.y + kzz * z.y);
}

} // namespace

void bench_launch_symmetric_product(std::size_t count, bool three_d, const float* const K[6], float2* sx, float2* sy,
                                    float2* sz)
{
    if (three_d)
        cu_launch(bench_symmetric_product<true>, count, static_cast<int>(count), K[0], K[1], K[2], K[3], K[4], K[5], sx, sy, sz);
    else
        cu_launch(bench_symmetric_product<false>, count, static_cast<int>(count), K[0], K[1], K[2], K[3], K[4], K[5], sx, sy,
                  sz);
}
