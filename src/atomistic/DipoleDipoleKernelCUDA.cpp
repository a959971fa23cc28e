#include "atomistic/DipoleDipoleKernelCUDA.h"

#include <new>
#include <vector>

#include "atomistic/DipoleDipoleKernel.h"

namespace {

// the CPU kernel of a GPU convolution's grid; its records carry codes 4 and 5
ErrorRecord host_kernel(DipoleDipoleKernel& host, const SZ3& n, const SZ3& N, const INT3& images, const DBL3& h, bool include_self)
{
    host.n = n;
    host.N = N;
    host.pbc_images = images;
    host.h = h;
    // only the plain arrays are narrowed: not the copies in the CPU products' block order
    host.embed_product = false;
    ErrorRecord error = host.AllocateKernelMemory();
    if (error) return error;
    return n.z == 1 ? host.Calculate_DipoleDipole_Kernels_2D(include_self) : host.Calculate_DipoleDipole_Kernels_3D(include_self);
}

} // namespace

std::size_t DipoleDipoleKernelCUDA::layout_index(std::size_t kx, std::size_t ky, std::size_t kz) const
{
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1;
    return transpose_xy ? ky + kx * Hy + kz * Hx * Hy : kx + ky * Hx + kz * Hx * Hy;
}

ErrorRecord DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_2D(bool include_self)
{
    ErrorRecord error("DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_2D");
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1;
    try {
        DipoleDipoleKernel host;
        error = host_kernel(host, SZ3(n.x, n.y, n.z), SZ3(N.x, N.y, N.z), pbc_images, DBL3(h.x, h.y, h.z), include_self);
        if (error) return error;
        std::vector<DBL3> diag(Hx * Hy);
        std::vector<double> odiag(Hx * Hy);
        for (std::size_t ky = 0; ky < Hy; ky++)
            for (std::size_t kx = 0; kx < Hx; kx++) {
                const std::size_t from = kx + ky * Hx, to = layout_index(kx, ky, 0);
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

ErrorRecord DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_3D(bool include_self)
{
    ErrorRecord error("DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_3D");
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1, Hz = N.z / 2 + 1;
    try {
        DipoleDipoleKernel host;
        error = host_kernel(host, SZ3(n.x, n.y, n.z), SZ3(N.x, N.y, N.z), pbc_images, DBL3(h.x, h.y, h.z), include_self);
        if (error) return error;
        std::vector<DBL3> diag(Hx * Hy * Hz), odiag(Hx * Hy * Hz);
        for (std::size_t kz = 0; kz < Hz; kz++)
            for (std::size_t ky = 0; ky < Hy; ky++)
                for (std::size_t kx = 0; kx < Hx; kx++) {
                    const std::size_t from = kx + Hx * (ky + Hy * kz), to = layout_index(kx, ky, kz);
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
