// The Oersted kernel products on the GPU: the 3D product on the transposed spectra and the
// quasi-2D product, which also does the z transforms of its column in registers. One thread per
// spectrum element (per column in quasi-2D). The product is the CPU's (oersted_formula::multiply)
// on the kept kernel values, mirrored as on the CPU: a row past N.y/2 reads row N.y - ky with kxz
// negated, a plane past N.z/2 reads plane N.z - kz with kxy negated.

#include "convolution/OerstedKernelCUDA.h"

#include "convolution/OerstedKernelFormulas.h"
#include "convolution/RegisterTransformsCUDA.h"

namespace oersted_products {

// one spectrum entry of the three components, in the form oersted_formula::multiply takes
struct Complex {
    float Re, Im;
};
struct Complex3 {
    Complex x, y, z;
};

__device__ inline int thread_index() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

using namespace register_transforms;

// H = K J in place at frequency (kx, ky, kz) of an Ny x Nz grid of the kernel (Hx = N.x/2 + 1)
TAVIK_HD inline void product(const cuVEC<cuReal3>& kernel, int kx, int ky, int kz, int Hx, int Ny, int Nz, float2& x, float2& y,
                             float2& z)
{
    const bool upper_y = ky > Ny / 2, upper_z = kz > Nz / 2;
    const int row = upper_y ? Ny - ky : ky, plane = upper_z ? Nz - kz : kz;
    const int Hy = Ny / 2 + 1;
    const cuReal3 K = kernel.quantity[row + Hy * (kx + Hx * plane)];
    Complex3 v{{x.x, x.y}, {y.x, y.y}, {z.x, z.y}};
    oersted_formula::multiply(v, upper_z ? -K.x : K.x, upper_y ? -K.y : K.y, K.z);
    x = make_float2(v.x.Re, v.x.Im);
    y = make_float2(v.y.Re, v.y.Im);
    z = make_float2(v.z.Re, v.z.Im);
}

// 3D, transposed: element e is ky = e mod N.y, kx = (e div N.y) mod Hx, kz = e div (Hx N.y)
__global__ void cu_Oersted_ConvProd_3D_transpose_xy(cuVEC<cuReal3>& oe_kernel, float2* x, float2* y, float2* z, cuSZ3& N)
{
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const int e = thread_index();
    if (e >= Hx * Ny * Nz) return;
    const int ky = e % Ny, kx = (e / Ny) % Hx, kz = e / (Hx * Ny);
    float2 a = x[e], b = y[e], c = z[e];
    product(oe_kernel, kx, ky, kz, Hx, Ny, Nz, a, b, c);
    x[e] = a;
    y[e] = b;
    z[e] = c;
}

// Quasi-2D with N.z = L, one thread per column (kx, ky) of the transposed spectra, its z
// transforms in registers (register_transforms::q2D_column)
template <int L>
__device__ inline void q2D_product(cuVEC<cuReal3>& oe_kernel, float2* x, float2* y, float2* z, cuSZ3& N)
{
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int columns = Hx * Ny;
    const int e = thread_index();
    if (e >= columns) return;
    const int ky = e % Ny, kx = e / Ny;
    q2D_column<L>(x, y, z, e, columns,
                  [&](int kz, float2& a, float2& b, float2& c) { product(oe_kernel, kx, ky, kz, Hx, Ny, L, a, b, c); });
}

template <int L>
__global__ void cu_Oersted_ConvProd_q2D_transpose_xy(cuVEC<cuReal3>& oe_kernel, float2* x, float2* y, float2* z, cuSZ3& N)
{
    q2D_product<L>(oe_kernel, x, y, z, N);
}

// depth 32 bounded to three blocks of a multiprocessor (unbounded its registers allow two)
template <>
__global__ void __launch_bounds__(CU_BLOCK, 3) cu_Oersted_ConvProd_q2D_transpose_xy<32>(cuVEC<cuReal3>& oe_kernel, float2* x, float2* y,
                                                                                     float2* z, cuSZ3& N)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(CU_BLOCK);
    q2D_product<32>(oe_kernel, x, y, z, N);
}

float2* spectrum_address(const cu_view<float2>& a) { return a.data().device_address(); }

} // namespace oersted_products

void OerstedKernelCUDA::KernelMultiplication_3D()
{
    namespace op = oersted_products;
    const std::size_t count = (N.x / 2 + 1) * N.y * N.z;
    cu_launch(op::cu_Oersted_ConvProd_3D_transpose_xy, count, oe_kernel.dev(), op::spectrum_address(spec_x),
              op::spectrum_address(spec_y), op::spectrum_address(spec_z), dev_N.dev());
}

void OerstedKernelCUDA::KernelMultiplication_q2D(int L)
{
    namespace op = oersted_products;
    float2 *x = op::spectrum_address(spec_x), *y = op::spectrum_address(spec_y), *z = op::spectrum_address(spec_z);
    const std::size_t columns = (N.x / 2 + 1) * N.y;
    switch (L) {
    case 4: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<4>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    case 8: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<8>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    case 16: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<16>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    case 32: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<32>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    default: break;
    }
}
