// The demag kernel products on the GPU: the 2D product (x-fastest or transposed spectra), the 3D
// product (transposed spectra) and the quasi-2D product, which also does the z transforms of
// its column in registers. One thread per spectrum element (per column in quasi-2D).

#include "demag/DemagKernelCUDA.h"

#include "demag/DemagKernelProductsCUDA.h"

namespace {
namespace kernel {

using namespace demag_products;

__device__ inline int thread_index() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

// 2D, x fastest: element e is (kx, ky) = (e mod Hx, e div Hx); kernel at kx + row Hx
__global__ void cu_Demag_ConvProd_2D(cuVEC<cuReal3>& Kdiag, cuVEC<float>& K2D_odiag, float2* x, float2* y, float2* z, float2* ox,
                                     float2* oy, float2* oz, cuSZ3& N)
{
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int e = thread_index();
    if (e >= Hx * Ny) return;
    const int kx = e % Hx, ky = e / Hx;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    const int k = kx + m.row * Hx;
    float2 a = x[e], b = y[e], c = z[e];
    product_2D(Kdiag.quantity[k], K2D_odiag.quantity[k], m, a, b, c);
    ox[e] = a;
    oy[e] = b;
    oz[e] = c;
}

// 2D, transposed: element e is (kx, ky) = (e div N.y, e mod N.y); kernel at row + kx Hy
__global__ void cu_Demag_ConvProd_2D_transpose_xy(cuVEC<cuReal3>& Kdiag, cuVEC<float>& K2D_odiag, float2* x, float2* y, float2* z,
                                                  float2* ox, float2* oy, float2* oz, cuSZ3& N)
{
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Hy = Ny / 2 + 1;
    const int e = thread_index();
    if (e >= Hx * Ny) return;
    const int ky = e % Ny, kx = e / Ny;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    const int k = m.row + kx * Hy;
    float2 a = x[e], b = y[e], c = z[e];
    product_2D(Kdiag.quantity[k], K2D_odiag.quantity[k], m, a, b, c);
    ox[e] = a;
    oy[e] = b;
    oz[e] = c;
}

// 3D, transposed: element e is ky = e mod N.y, kx = (e div N.y) mod Hx, kz = e div (Hx N.y)
__global__ void cu_Demag_ConvProd_3D_transpose_xy(cuVEC<cuReal3>& Kdiag, cuVEC<cuReal3>& Kodiag, float2* x, float2* y, float2* z,
                                                  float2* ox, float2* oy, float2* oz, cuSZ3& N)
{
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z), Hy = Ny / 2 + 1;
    const int e = thread_index();
    if (e >= Hx * Ny * Nz) return;
    const int ky = e % Ny, kx = (e / Ny) % Hx, kz = e / (Hx * Ny);
    const DemagKernelMirror m = demag_kernel_mirror(ky, kz, Ny, Nz);
    const int k = m.row + kx * Hy + m.plane * Hx * Hy;
    float2 a = x[e], b = y[e], c = z[e];
    product_3D(Kdiag.quantity[k], Kodiag.quantity[k], m, a, b, c);
    ox[e] = a;
    oy[e] = b;
    oz[e] = c;
}

// Quasi-2D with N.z = L, one thread per column (kx, ky) of the transposed spectra, its z
// transforms in registers (register_transforms::q2D_column)
template <int L>
__device__ inline void q2D_product(cuVEC<cuReal3>& Kdiag, cuVEC<cuReal3>& Kodiag, float2* x, float2* y, float2* z, cuSZ3& N)
{
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Hy = Ny / 2 + 1;
    const int columns = Hx * Ny;
    const int e = thread_index();
    if (e >= columns) return;
    const int ky = e % Ny, kx = e / Ny;
    q2D_column<L>(x, y, z, e, columns, [&](int kz, float2& a, float2& b, float2& c) {
        const DemagKernelMirror m = demag_kernel_mirror(ky, kz, Ny, L);
        const int k = m.row + kx * Hy + m.plane * Hx * Hy;
        product_3D(Kdiag.quantity[k], Kodiag.quantity[k], m, a, b, c);
    });
}

template <int L>
__global__ void cu_Demag_ConvProd_q2D_transpose_xy(cuVEC<cuReal3>& Kdiag, cuVEC<cuReal3>& Kodiag, float2* x, float2* y, float2* z,
                                                   cuSZ3& N)
{
    q2D_product<L>(Kdiag, Kodiag, x, y, z, N);
}

// depth 32 bounded to three blocks of a multiprocessor (unbounded its registers allow two)
template <>
__global__ void __launch_bounds__(CU_BLOCK, 3)
    cu_Demag_ConvProd_q2D_transpose_xy<32>(cuVEC<cuReal3>& Kdiag, cuVEC<cuReal3>& Kodiag, float2* x, float2* y, float2* z, cuSZ3& N)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(CU_BLOCK);
    q2D_product<32>(Kdiag, Kodiag, x, y, z, N);
}

} // namespace kernel
} // namespace

namespace {

float2* raw(const cu_view<float2>& a) { return a.data().device_address(); }

} // namespace

void DemagKernelCUDA::KernelMultiplication_2D()
{
    float2 *x = raw(spec_x), *y = raw(spec_y), *z = raw(spec_z);
    float2 *ox = embed_product ? x : raw(spec_out_x), *oy = embed_product ? y : raw(spec_out_y), *oz = embed_product ? z : raw(spec_out_z);
    const std::size_t count = (N.x / 2 + 1) * N.y;
    if (transpose_xy)
        cu_launch(kernel::cu_Demag_ConvProd_2D_transpose_xy, count, Kdiag.dev(), K2D_odiag.dev(), x, y, z, ox, oy, oz, dev_N.dev());
    else cu_launch(kernel::cu_Demag_ConvProd_2D, count, Kdiag.dev(), K2D_odiag.dev(), x, y, z, ox, oy, oz, dev_N.dev());
}

void DemagKernelCUDA::KernelMultiplication_3D()
{
    float2 *x = raw(spec_x), *y = raw(spec_y), *z = raw(spec_z);
    float2 *ox = embed_product ? x : raw(spec_out_x), *oy = embed_product ? y : raw(spec_out_y), *oz = embed_product ? z : raw(spec_out_z);
    const std::size_t count = (N.x / 2 + 1) * N.y * N.z;
    cu_launch(kernel::cu_Demag_ConvProd_3D_transpose_xy, count, Kdiag.dev(), Kodiag.dev(), x, y, z, ox, oy, oz, dev_N.dev());
}

void DemagKernelCUDA::KernelMultiplication_q2D(int L)
{
    float2 *x = raw(spec_x), *y = raw(spec_y), *z = raw(spec_z);
    const std::size_t columns = (N.x / 2 + 1) * N.y;
    switch (L) {
    case 4: cu_launch(kernel::cu_Demag_ConvProd_q2D_transpose_xy<4>, columns, Kdiag.dev(), Kodiag.dev(), x, y, z, dev_N.dev()); break;
    case 8: cu_launch(kernel::cu_Demag_ConvProd_q2D_transpose_xy<8>, columns, Kdiag.dev(), Kodiag.dev(), x, y, z, dev_N.dev()); break;
    case 16:
        cu_launch(kernel::cu_Demag_ConvProd_q2D_transpose_xy<16>, columns, Kdiag.dev(), Kodiag.dev(), x, y, z, dev_N.dev());
        break;
    case 32:
        cu_launch(kernel::cu_Demag_ConvProd_q2D_transpose_xy<32>, columns, Kdiag.dev(), Kodiag.dev(), x, y, z, dev_N.dev());
        break;
    default: break;
    }
}
