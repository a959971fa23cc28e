// The transforms of a demag tensor into a kernel in device memory: the cuFFT plans and
// executions, the kernels that keep a part of each transform and the kernels that narrow the
// last one into a kernel array.

#include "demag/DemagTensorTransformsCUDA.h"

#include "convolution/ConvolutionDataCUDA.h"
#include "gpu/GpuFault.h"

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

__global__ void to_kernel_scalar_kernel(cuVEC<float>& K, const double2* out, int Hx, int Hy, int Hz, bool transpose, bool imaginary,
                                        double sign)
{
    int index;
    float value;
    if (!kernel_value(out, Hx, Hy, Hz, transpose, imaginary, sign, index, value)) return;
    K.quantity[index] = value;
}

// the whole complex value of element e, times sign and, with times_i, times i
__global__ void to_kernel_complex_kernel(cuVEC<cuReIm3>& K, const double2* out, int Hx, int Hy, int Hz, bool transpose, double sign,
                                         bool times_i, int component)
{
    const int e = item_index();
    if (e >= Hx * Hy * Hz) return;
    const int kx = e % Hx, ky = (e / Hx) % Hy, kz = e / (Hx * Hy);
    const int index = transpose ? ky + kx * Hy + kz * Hx * Hy : e;
    const double re = times_i ? -out[e].y : out[e].x, im = times_i ? out[e].x : out[e].y;
    const float r = static_cast<float>(sign * re), i = static_cast<float>(sign * im);
    if (component == 1) {
        K.quantity[index].x.x = r;
        K.quantity[index].x.y = i;
    }
    else if (component == 2) {
        K.quantity[index].y.x = r;
        K.quantity[index].y.y = i;
    }
    else if (component == 3) {
        K.quantity[index].z.x = r;
        K.quantity[index].z.y = i;
    }
}

} // namespace kernel

// a one-dimensional double-precision real-to-complex plan with the strides and distances given
bool make_d2z(int& handle, bool& made, int n, int istride, int idist, int ostride, int odist, int batch)
{
    // the storage of a line: its length (at least n, as the library asks of embedding arrays)
    int inembed = n, onembed = n;
    made = cufftPlanMany(&handle, 1, &n, &inembed, istride, idist, &onembed, ostride, odist, CUFFT_D2Z, batch) == CUFFT_SUCCESS;
    return made;
}

bool make_z2z(int& handle, bool& made, int n, int stride, int dist, int batch)
{
    int inembed = n, onembed = n;
    made = cufftPlanMany(&handle, 1, &n, &inembed, stride, dist, &onembed, stride, dist, CUFFT_Z2Z, batch) == CUFFT_SUCCESS;
    return made;
}

bool exec_z2z(int plan, double2* data)
{
    cufftDoubleComplex* d = reinterpret_cast<cufftDoubleComplex*>(data);
    const cufftResult r = cufftExecZ2Z(plan, d, d, CUFFT_FORWARD);
    return gpu_check_fft_exec(r, "demag kernel: cufftExecZ2Z", "the tensor transform failed") == CUFFT_SUCCESS;
}

bool exec_d2z(int plan, double* in, double2* out)
{
    const cufftResult r = cufftExecD2Z(plan, reinterpret_cast<cufftDoubleReal*>(in), reinterpret_cast<cufftDoubleComplex*>(out));
    return gpu_check_fft_exec(r, "demag kernel: cufftExecD2Z", "the tensor transform failed") == CUFFT_SUCCESS;
}

} // namespace

namespace demag_transforms {

bool make_plans(Plans& plans, const cuSZ3& N, bool three_d)
{
    const int Nx = static_cast<int>(N.x), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const int Hx = Nx / 2 + 1, Hy = Ny / 2 + 1;
    if (!make_d2z(plans.x, plans.made_x, Nx, 1, Nx, 1, Hx, three_d ? Ny * Nz : Ny)) return false;
    // one z plane at a time in 3D
    if (!make_d2z(plans.y, plans.made_y, Ny, Hx, 1, Hx, 1, Hx)) return false;
    return !three_d || make_d2z(plans.z, plans.made_z, Nz, Hx * Hy, 1, Hx * Hy, 1, Hx * Hy);
}

void destroy_plans(Plans& plans)
{
    if (plans.made_z) cufftDestroy(plans.z);
    if (plans.made_y) cufftDestroy(plans.y);
    if (plans.made_x) cufftDestroy(plans.x);
    plans = Plans();
}

bool transform(double* A, double2* out, const Plans& plans, const cuSZ3& N, bool three_d, bool odd_x, bool odd_y, bool odd_z,
               bool transpose, const Target& target)
{
    const int Nx = static_cast<int>(N.x), Ny = static_cast<int>(N.y), Nz = three_d ? static_cast<int>(N.z) : 1;
    const int Hx = Nx / 2 + 1, Hy = Ny / 2 + 1, Hz = three_d ? Nz / 2 + 1 : 1;

    // x: N.y N.z lines of N.x values into Hx values each
    if (!exec_d2z(plans.x, A, out)) return false;
    if (cu_launch(kernel::keep_part_kernel, (size_t)Hx * Ny * Nz, Hx * Ny * Nz, A, out, odd_x) != cudaSuccess) return false;
    // y, plane by plane: Hx columns of N.y values into Hy values each
    for (int p = 0; p < Nz; p++)
        if (!exec_d2z(plans.y, A + (size_t)p * Hx * Ny, out + (size_t)p * Hx * Hy)) return false;
    bool imaginary = odd_y;
    if (three_d) {
        if (cu_launch(kernel::keep_part_kernel, (size_t)Hx * Hy * Nz, Hx * Hy * Nz, A, out, odd_y) != cudaSuccess) return false;
        // z: Hx Hy columns of N.z values into Hz values each
        if (!exec_d2z(plans.z, A, out)) return false;
        imaginary = odd_z;
    }
    const size_t count = (size_t)Hx * Hy * Hz;
    if (target.complex)
        return three_d && cu_launch(kernel::to_kernel_complex_kernel, count, target.complex, out, Hx, Hy, Hz, transpose, target.sign,
                                    target.times_i, target.component) == cudaSuccess;
    if (target.component == 0)
        return cu_launch(kernel::to_kernel_scalar_kernel, count, target.scalar, out, Hx, Hy, Hz, transpose, imaginary, target.sign) ==
               cudaSuccess;
    return cu_launch(kernel::to_kernel_component_kernel, count, target.vector, out, Hx, Hy, Hz, transpose, imaginary, target.sign,
                     target.component) == cudaSuccess;
}

bool make_full_plans(FullPlans& plans, const cuSZ3& N, bool three_d)
{
    const int Nx = static_cast<int>(N.x), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const int Hx = Nx / 2 + 1;
    if (!make_d2z(plans.x, plans.made_x, Nx, 1, Nx, 1, Hx, three_d ? Ny * Nz : Ny)) return false;
    // in place, one z plane at a time
    if (!make_z2z(plans.y, plans.made_y, Ny, Hx, 1, Hx)) return false;
    return !three_d || make_z2z(plans.z, plans.made_z, Nz, Hx * Ny, 1, Hx * Ny);
}

void destroy_full_plans(FullPlans& plans)
{
    if (plans.made_z) cufftDestroy(plans.z);
    if (plans.made_y) cufftDestroy(plans.y);
    if (plans.made_x) cufftDestroy(plans.x);
    plans = FullPlans();
}

bool transform_full(double* A, double2* out, const FullPlans& plans, const cuSZ3& N, bool three_d, bool transpose,
                    cu_ptr<cuVEC<cuReIm3>> K, int component)
{
    const int Nx = static_cast<int>(N.x), Ny = static_cast<int>(N.y), Nz = three_d ? static_cast<int>(N.z) : 1;
    const int Hx = Nx / 2 + 1;
    if (!exec_d2z(plans.x, A, out)) return false;
    for (int p = 0; p < Nz; p++)
        if (!exec_z2z(plans.y, out + (size_t)p * Hx * Ny)) return false;
    if (three_d && !exec_z2z(plans.z, out)) return false;
    return cu_launch(kernel::to_kernel_complex_kernel, (size_t)Hx * Ny * Nz, K, out, Hx, Ny, Nz, transpose, 1.0, false, component) ==
           cudaSuccess;
}

} // namespace demag_transforms
