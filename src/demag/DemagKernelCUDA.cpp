// The GPU demag kernel's arrays and its calculation: in device memory (the tensor by
// DemagTFuncCUDA, its transforms by the launchers of DemagKernelCUDA.cu), or on the host, where a
// CPU DemagKernel set to the GPU convolution's grid computes the transformed tensor in double
// precision; its values are narrowed to float, rearranged into the GPU layout and copied to the
// device. The host calculation is the fallback of the device one: the device failures it answers
// do not stop the run unless they left the device faulted (GpuFallbackScope).

#include "demag/DemagKernelCUDA.h"

#include <algorithm>
#include <new>
#include <vector>

#include "demag/DemagKernel.h"
#include "demag/DemagTFuncCUDA.h"
#include "demag/DemagTensorTransformsCUDA.h"
#include "gpu/GpuFault.h"

DBL3 DemagKernelCUDA::cell_ratios() const
{
    const float inverse = 1.0f / std::max({h.x, h.y, h.z});
    return DBL3(static_cast<double>(h.x * inverse), static_cast<double>(h.y * inverse), static_cast<double>(h.z * inverse));
}

std::size_t DemagKernelCUDA::kernel_index(std::size_t kx, std::size_t ky, std::size_t kz) const
{
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1;
    return transpose_xy ? ky + kx * Hy + kz * Hx * Hy : kx + ky * Hx + kz * Hx * Hy;
}

ErrorRecord DemagKernelCUDA::AllocateKernelMemory()
{
    ErrorRecord error("DemagKernelCUDA::AllocateKernelMemory");
    if (K2D_odiag.is_null() || Kdiag.is_null() || Kodiag.is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1, Hz = N.z / 2 + 1;
    const cuSZ3 plane = transpose_xy ? cuSZ3(Hy, Hx, 1) : cuSZ3(Hx, Hy, 1);
    if (n.z == 1) {
        cuVEC<cuReal3>::clear(Kodiag.dev());
        if (!cuVEC<float>::assign_n(K2D_odiag.dev(), plane, 0.0f)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        if (!cuVEC<cuReal3>::assign_n(Kdiag.dev(), plane, cuReal3())) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    else {
        const cuSZ3 size(plane.x, plane.y, Hz);
        cuVEC<float>::clear(K2D_odiag.dev());
        if (!cuVEC<cuReal3>::assign_n(Kodiag.dev(), size, cuReal3())) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        if (!cuVEC<cuReal3>::assign_n(Kdiag.dev(), size, cuReal3())) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    return error;
}

ErrorRecord DemagKernelCUDA::set_up_host_kernel(DemagKernel& host, const DBL3& cell) const
{
    host.n = SZ3(n.x, n.y, n.z);
    host.N = SZ3(N.x, N.y, N.z);
    host.pbc_images = pbc_images;
    host.h = cell;
    // only the plain arrays are narrowed: not the copies in the CPU products' block order
    host.embed_product = false;
    return host.AllocateKernelMemory();
}

bool DemagKernelCUDA::copy_host_kernel(const DemagKernel& host)
{
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1;
    if (n.z == 1) {
        std::vector<DBL3> diag(Hx * Hy);
        std::vector<double> odiag(Hx * Hy);
        for (std::size_t ky = 0; ky < Hy; ky++)
            for (std::size_t kx = 0; kx < Hx; kx++) {
                const std::size_t from = kx + ky * Hx, to = kernel_index(kx, ky, 0);
                diag[to] = host.Kdiag[from];
                odiag[to] = host.K2D_odiag[from];
            }
        return cuVEC<cuReal3>::copy_from_vector(Kdiag.dev(), diag) && cuVEC<float>::copy_from_vector(K2D_odiag.dev(), odiag);
    }
    const std::size_t Hz = N.z / 2 + 1;
    std::vector<DBL3> diag(Hx * Hy * Hz), odiag(Hx * Hy * Hz);
    for (std::size_t kz = 0; kz < Hz; kz++)
        for (std::size_t ky = 0; ky < Hy; ky++)
            for (std::size_t kx = 0; kx < Hx; kx++) {
                const std::size_t from = kx + Hx * (ky + Hy * kz), to = kernel_index(kx, ky, kz);
                diag[to] = host.Kdiag[from];
                odiag[to] = host.Kodiag[from];
            }
    return cuVEC<cuReal3>::copy_from_vector(Kdiag.dev(), diag) && cuVEC<cuReal3>::copy_from_vector(Kodiag.dev(), odiag);
}

namespace {

// The CPU demag kernel of a GPU convolution's grid, the cell shape given by its ratios (the
// tensor is dimensionless). Its records carry codes 4 (kernel arrays) and 5 (tensor and working
// storage).
ErrorRecord host_kernel(const DemagKernelCUDA& gpu, DemagKernel& host, const DBL3& ratios, bool include_self_demag)
{
    ErrorRecord error = gpu.set_up_host_kernel(host, ratios);
    if (error) return error;
    return host.n.z == 1 ? host.Calculate_Demag_Kernels_2D(include_self_demag) : host.Calculate_Demag_Kernels_3D(include_self_demag);
}

} // namespace

ErrorRecord DemagKernelCUDA::calculate(const char* origin, bool two_d, bool include_self_demag, bool initialize_on_gpu)
{
    ErrorRecord error(origin);
    if (initialize_on_gpu) {
        ErrorRecord gpu;
        {
            // a failure of the device calculation is answered by the host calculation below
            GpuFallbackScope fallback;
            gpu = two_d ? Calculate_Demag_Kernels_2D_onGPU(include_self_demag) : Calculate_Demag_Kernels_3D_onGPU(include_self_demag);
            // a failure the calculation did not see (an array fill) spoils it all the same
            if (!gpu && fallback.failure()) gpu.set_error(ERRCODE_OUTOFGPUMEMORY);
        }
        if (!gpu) return gpu;
        error += gpu;
        error.set_warning(WARNCODE_GPU_FALLBACK);
    }
    try {
        DemagKernel host;
        error = host_kernel(*this, host, cell_ratios(), include_self_demag);
        if (error) return error;
        if (!copy_host_kernel(host)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

ErrorRecord DemagKernelCUDA::Calculate_Demag_Kernels_2D(bool include_self_demag, bool initialize_on_gpu)
{
    return calculate("DemagKernelCUDA::Calculate_Demag_Kernels_2D", true, include_self_demag, initialize_on_gpu);
}

ErrorRecord DemagKernelCUDA::Calculate_Demag_Kernels_3D(bool include_self_demag, bool initialize_on_gpu)
{
    return calculate("DemagKernelCUDA::Calculate_Demag_Kernels_3D", false, include_self_demag, initialize_on_gpu);
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// The kernel calculated in device memory

namespace device_kernel {

bool any_images(const INT3& images) { return images.x != 0 || images.y != 0 || images.z != 0; }

// a kernel array holds exactly the cells given (the transfers write every one of them)
template <typename T>
bool sized(const cu_obj<cuVEC<T>>& array, const cuSZ3& size)
{
    const cuSZ3 n = cuVEC<T>::get_n(array.dev());
    return n.x == size.x && n.y == size.y && n.z == size.z;
}

} // namespace device_kernel


ErrorRecord DemagKernelCUDA::Calculate_Demag_Kernels_2D_onGPU(bool include_self_demag)
{
    ErrorRecord error("DemagKernelCUDA::Calculate_Demag_Kernels_2D_onGPU");
    const INT3 grid((int)N.x, (int)N.y, 1), cells((int)n.x, (int)n.y, 1);
    const std::size_t Hx = N.x / 2 + 1, count = N.x * N.y;
    // grid indices of the device kernels are 32-bit
    if (count > 0x7fffffffULL || Hx * N.y > 0x7fffffffULL) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    const cuSZ3 size = transpose_xy ? cuSZ3(N.y / 2 + 1, Hx, 1) : cuSZ3(Hx, N.y / 2 + 1, 1);
    if (Kdiag.is_null() || K2D_odiag.is_null() || !device_kernel::sized(Kdiag, size) || !device_kernel::sized(K2D_odiag, size))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    cu_arr<double> A, B, C;
    cu_arr<double2> out;
    if (!A.resize(count) || !B.resize(count) || !C.resize(count) || !out.resize(Hx * N.y))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    DemagTFuncCUDA tensor;
    const DBL3 h = cell_ratios();
    const INT3 im = pbc_images;
    const int d = demag_kernel::ASYMPTOTIC_DISTANCE;
    bool ok = device_kernel::any_images(im) ? tensor.CalcTens2D_Ldia_PBC(A, B, C, grid, h, true, d, im.x, im.y, im.z)
                             : tensor.CalcTens2D_Ldia(A, B, C, cells, grid, h, include_self_demag, true, d);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);

    using namespace demag_transforms;
    Plans plans;
    const cuSZ3 NN(N.x, N.y, 1);
    ok = demag_transforms::make_plans(plans, NN, false);
    double* arrays[3] = {A.data().device_address(), B.data().device_address(), C.data().device_address()};
    double2* spectrum = out.data().device_address();
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, NN, false, false, false, false, transpose_xy, Target {Kdiag.dev(), {}, c + 1, 1.0});
    ok = ok && (device_kernel::any_images(im) ? tensor.CalcTens2D_Lodia_PBC(A, grid, h, true, d, im.x, im.y, im.z)
                               : tensor.CalcTens2D_Lodia(A, cells, grid, h, true, d));
    // odd along x and y: i i = -1
    ok = ok && demag_transforms::transform(arrays[0], spectrum, plans, NN, false, true, true, false, transpose_xy, Target {{}, K2D_odiag.dev(), 0, -1.0});
    demag_transforms::destroy_plans(plans);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return error;
}

ErrorRecord DemagKernelCUDA::Calculate_Demag_Kernels_3D_onGPU(bool include_self_demag)
{
    ErrorRecord error("DemagKernelCUDA::Calculate_Demag_Kernels_3D_onGPU");
    const INT3 grid((int)N.x, (int)N.y, (int)N.z), cells((int)n.x, (int)n.y, (int)n.z);
    const std::size_t Hx = N.x / 2 + 1, count = N.x * N.y * N.z;
    if (count > 0x7fffffffULL || Hx * N.y * N.z > 0x7fffffffULL) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    const std::size_t Hy = N.y / 2 + 1, Hz = N.z / 2 + 1;
    const cuSZ3 size = transpose_xy ? cuSZ3(Hy, Hx, Hz) : cuSZ3(Hx, Hy, Hz);
    if (Kdiag.is_null() || Kodiag.is_null() || !device_kernel::sized(Kdiag, size) || !device_kernel::sized(Kodiag, size))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    cu_arr<double> A, B, C;
    cu_arr<double2> out;
    if (!A.resize(count) || !B.resize(count) || !C.resize(count) || !out.resize(Hx * N.y * N.z))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    DemagTFuncCUDA tensor;
    const DBL3 h = cell_ratios();
    const INT3 im = pbc_images;
    const int d = demag_kernel::ASYMPTOTIC_DISTANCE;
    bool ok = device_kernel::any_images(im) ? tensor.CalcTens3D_Ldia_PBC(A, B, C, grid, h, true, d, im.x, im.y, im.z)
                             : tensor.CalcTens3D_Ldia(A, B, C, cells, grid, h, include_self_demag, true, d);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);

    using namespace demag_transforms;
    Plans plans;
    ok = demag_transforms::make_plans(plans, N, true);
    double* arrays[3] = {A.data().device_address(), B.data().device_address(), C.data().device_address()};
    double2* spectrum = out.data().device_address();
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, N, true, false, false, false, transpose_xy, Target {Kdiag.dev(), {}, c + 1, 1.0});
    ok = ok && (device_kernel::any_images(im) ? tensor.CalcTens3D_Lodia_PBC(A, B, C, grid, h, true, d, im.x, im.y, im.z)
                               : tensor.CalcTens3D_Lodia(A, B, C, cells, grid, h, true, d));
    // parities: Nxy odd in x and y, Nxz in x and z, Nyz in y and z (i i = -1)
    const bool odd[3][3] = {{true, true, false}, {true, false, true}, {false, true, true}};
    for (int c = 0; ok && c < 3; c++)
        ok = demag_transforms::transform(arrays[c], spectrum, plans, N, true, odd[c][0], odd[c][1], odd[c][2], transpose_xy, Target {Kodiag.dev(), {}, c + 1, -1.0});
    demag_transforms::destroy_plans(plans);
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return error;
}
