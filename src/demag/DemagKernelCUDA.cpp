// The GPU demag kernel's arrays and its calculation on the host: a CPU DemagKernel set to the GPU
// convolution's grid computes the transformed tensor in double precision; its values are
// narrowed to float, rearranged into the GPU layout and copied to the device.

#include "demag/DemagKernelCUDA.h"

#include <algorithm>
#include <new>
#include <vector>

#include "demag/DemagKernel.h"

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

namespace {

// The CPU kernel of a GPU convolution's grid: the same cells, padded grid and periodic images,
// the cell shape given by its ratios (the tensor is dimensionless). Its records carry codes 4
// (kernel arrays) and 5 (tensor and working storage).
ErrorRecord host_kernel(DemagKernel& host, const SZ3& n, const SZ3& N, const INT3& images, const DBL3& ratios,
                        bool include_self_demag)
{
    host.n = n;
    host.N = N;
    host.pbc_images = images;
    host.h = ratios;
    // only the plain arrays are narrowed: not the copies in the CPU products' block order
    host.embed_product = false;
    ErrorRecord error = host.AllocateKernelMemory();
    if (error) return error;
    return n.z == 1 ? host.Calculate_Demag_Kernels_2D(include_self_demag) : host.Calculate_Demag_Kernels_3D(include_self_demag);
}

} // namespace

ErrorRecord DemagKernelCUDA::Calculate_Demag_Kernels_2D(bool include_self_demag, bool /*initialize_on_gpu*/)
{
    ErrorRecord error("DemagKernelCUDA::Calculate_Demag_Kernels_2D");
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1;
    try {
        DemagKernel host;
        error = host_kernel(host, SZ3(n.x, n.y, n.z), SZ3(N.x, N.y, N.z), pbc_images, cell_ratios(), include_self_demag);
        if (error) return error;

        std::vector<DBL3> diag(Hx * Hy);
        std::vector<double> odiag(Hx * Hy);
        for (std::size_t ky = 0; ky < Hy; ky++)
            for (std::size_t kx = 0; kx < Hx; kx++) {
                const std::size_t from = kx + ky * Hx, to = kernel_index(kx, ky, 0);
                diag[to] = host.Kdiag[from];
                odiag[to] = host.K2D_odiag[from];
            }
        if (!cuVEC<cuReal3>::copy_from_vector(Kdiag.dev(), diag) || !cuVEC<float>::copy_from_vector(K2D_odiag.dev(), odiag))
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

ErrorRecord DemagKernelCUDA::Calculate_Demag_Kernels_3D(bool include_self_demag, bool /*initialize_on_gpu*/)
{
    ErrorRecord error("DemagKernelCUDA::Calculate_Demag_Kernels_3D");
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1, Hz = N.z / 2 + 1;
    try {
        DemagKernel host;
        error = host_kernel(host, SZ3(n.x, n.y, n.z), SZ3(N.x, N.y, N.z), pbc_images, cell_ratios(), include_self_demag);
        if (error) return error;

        std::vector<DBL3> diag(Hx * Hy * Hz), odiag(Hx * Hy * Hz);
        for (std::size_t kz = 0; kz < Hz; kz++)
            for (std::size_t ky = 0; ky < Hy; ky++)
                for (std::size_t kx = 0; kx < Hx; kx++) {
                    const std::size_t from = kx + Hx * (ky + Hy * kz), to = kernel_index(kx, ky, kz);
                    diag[to] = host.Kdiag[from];
                    odiag[to] = host.Kodiag[from];
                }
        if (!cuVEC<cuReal3>::copy_from_vector(Kdiag.dev(), diag) || !cuVEC<cuReal3>::copy_from_vector(Kodiag.dev(), odiag))
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}
