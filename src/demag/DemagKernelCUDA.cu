// The demag kernel products on the GPU: the 2D product (x-fastest or transposed spectra), the 3D
// product (transposed spectra) and the quasi-2D product, which also does the z transforms of
// its column in registers. One thread per spectrum element (per column in quasi-2D).

#include "demag/DemagKernelCUDA.h"

#include "demag/DemagKernelProductsCUDA.h"
#include "gpu/GpuFault.h"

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
__global__ void cu_Demag_ConvProd_q2D_transpose_xy(cuVEC<cuReal3>& Kdiag, cuVEC<cuReal3>& Kodiag, float2* x, float2* y, float2* z,
                                                   cuSZ3& N)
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

} // namespace kernel
} // namespace

namespace {

float2* raw(const cu_arr<float2>& a) { return a.data().device_address(); }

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

///////////////////////////////////////////////////////////////////////////////////////////////////
// The kernel calculated in device memory: the transforms of the tensor arrays and the kernels
// that keep a part of each transform and narrow the last one into the kernel arrays.

namespace {
namespace kernel {

__device__ inline int item_index() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

// the real or imaginary part of the first count transformed values, as the next transform's input
__global__ void keep_part_kernel(int count, double* A, const double2* out, bool imaginary)
{
    const int e = item_index();
    if (e >= count) return;
    A[e] = imaginary ? out[e].y : out[e].x;
}

// Element e = kx + ky Hx + kz Hx Hy of the last transform into its kernel index: its real or
// imaginary part times sign, narrowed to float.
__device__ inline bool kernel_value(const double2* out, int Hx, int Hy, int Hz, bool transpose, bool imaginary, double sign,
                                    int& index, float& value)
{
    const int e = item_index();
    if (e >= Hx * Hy * Hz) return false;
    const int kx = e % Hx, ky = (e / Hx) % Hy, kz = e / (Hx * Hy);
    index = transpose ? ky + kx * Hy + kz * Hx * Hy : e;
    value = static_cast<float>(sign * (imaginary ? out[e].y : out[e].x));
    return true;
}

__global__ void to_kernel_component_kernel(cuVEC<cuReal3>& K, const double2* out, int Hx, int Hy, int Hz, bool transpose,
                                           bool imaginary, double sign, int component)
{
    int index;
    float value;
    if (!kernel_value(out, Hx, Hy, Hz, transpose, imaginary, sign, index, value)) return;
    if (component == 1) K.quantity[index].x = value;
    else if (component == 2) K.quantity[index].y = value;
    else if (component == 3) K.quantity[index].z = value;
}

__global__ void to_kernel_scalar_kernel(cuVEC<float>& K, const double2* out, int Hx, int Hy, bool transpose, bool imaginary,
                                        double sign)
{
    int index;
    float value;
    if (!kernel_value(out, Hx, Hy, 1, transpose, imaginary, sign, index, value)) return;
    K.quantity[index] = value;
}

} // namespace kernel

// a one-dimensional double-precision real-to-complex plan with the strides and distances given
bool make_d2z(int& handle, bool& made, int n, int istride, int idist, int ostride, int odist, int batch)
{
    int inembed = 0, onembed = 0;
    made = cufftPlanMany(&handle, 1, &n, &inembed, istride, idist, &onembed, ostride, odist, CUFFT_D2Z, batch) == CUFFT_SUCCESS;
    return made;
}

bool exec_d2z(int plan, double* in, double2* out)
{
    const cufftResult r = cufftExecD2Z(plan, reinterpret_cast<cufftDoubleReal*>(in), reinterpret_cast<cufftDoubleComplex*>(out));
    return gpu_check_fft(r, "DemagKernelCUDA: cufftExecD2Z", "the tensor transform failed") == CUFFT_SUCCESS;
}

} // namespace

bool DemagKernelCUDA::make_tensor_plans(TensorPlans& plans, bool three_d) const
{
    const int Nx = static_cast<int>(N.x), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const int Hx = Nx / 2 + 1, Hy = Ny / 2 + 1;
    if (!make_d2z(plans.x, plans.made_x, Nx, 1, Nx, 1, Hx, three_d ? Ny * Nz : Ny)) return false;
    // one z plane at a time in 3D
    if (!make_d2z(plans.y, plans.made_y, Ny, Hx, 1, Hx, 1, Hx)) return false;
    return !three_d || make_d2z(plans.z, plans.made_z, Nz, Hx * Hy, 1, Hx * Hy, 1, Hx * Hy);
}

void DemagKernelCUDA::destroy_tensor_plans(TensorPlans& plans) const
{
    if (plans.made_z) cufftDestroy(plans.z);
    if (plans.made_y) cufftDestroy(plans.y);
    if (plans.made_x) cufftDestroy(plans.x);
    plans = TensorPlans();
}

bool DemagKernelCUDA::transform_tensor(double* A, void* out_words, const TensorPlans& plans, bool three_d, const TensorTransform& t)
{
    double2* out = static_cast<double2*>(out_words);
    const int Nx = static_cast<int>(N.x), Ny = static_cast<int>(N.y), Nz = three_d ? static_cast<int>(N.z) : 1;
    const int Hx = Nx / 2 + 1, Hy = Ny / 2 + 1, Hz = three_d ? Nz / 2 + 1 : 1;

    // x: N.y N.z lines of N.x values into Hx values each
    if (!exec_d2z(plans.x, A, out)) return false;
    if (cu_launch(kernel::keep_part_kernel, (size_t)Hx * Ny * Nz, Hx * Ny * Nz, A, out, t.odd_x) != cudaSuccess) return false;
    // y, plane by plane: Hx columns of N.y values into Hy values each
    for (int p = 0; p < Nz; p++)
        if (!exec_d2z(plans.y, A + (size_t)p * Hx * Ny, out + (size_t)p * Hx * Hy)) return false;
    bool imaginary = t.odd_y;
    if (three_d) {
        if (cu_launch(kernel::keep_part_kernel, (size_t)Hx * Hy * Nz, Hx * Hy * Nz, A, out, t.odd_y) != cudaSuccess) return false;
        // z: Hx Hy columns of N.z values into Hz values each
        if (!exec_d2z(plans.z, A, out)) return false;
        imaginary = t.odd_z;
    }
    // the off-diagonal elements are odd along two axes: i i = -1
    const double sign = t.target == KernelTarget::Kdiag ? 1.0 : -1.0;
    const size_t count = (size_t)Hx * Hy * Hz;
    switch (t.target) {
    case KernelTarget::Kdiag:
        return cu_launch(kernel::to_kernel_component_kernel, count, Kdiag.dev(), out, Hx, Hy, Hz, transpose_xy, imaginary, sign,
                         t.component) == cudaSuccess;
    case KernelTarget::Kodiag:
        return cu_launch(kernel::to_kernel_component_kernel, count, Kodiag.dev(), out, Hx, Hy, Hz, transpose_xy, imaginary, sign,
                         t.component) == cudaSuccess;
    case KernelTarget::K2D_odiag:
        return cu_launch(kernel::to_kernel_scalar_kernel, count, K2D_odiag.dev(), out, Hx, Hy, transpose_xy, imaginary, sign) ==
               cudaSuccess;
    }
    return false;
}
