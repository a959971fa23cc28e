// The GPU Oersted kernel's array and its calculation on the host: a CPU OerstedKernel set to the
// GPU convolution's grid computes the kept transformed tensor in double precision; its values
// are narrowed to float, rearranged into the GPU layout and copied to the device.

#include "convolution/OerstedKernelCUDA.h"

#include <new>
#include <vector>

#include "convolution/OerstedKernel.h"

// The x and y strides must match the size given in AllocateKernelMemory. With N = (8, 4, 4), Hx =
// 5 and Hy = 3, so frequency (1, 2, 1) lands at 2 + 3 (1 + 5) = 20 transposed and at 1 + 5 (2 + 3)
// = 26 otherwise.
std::size_t OerstedKernelCUDA::kernel_index(std::size_t kx, std::size_t ky, std::size_t kz) const
{
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1;
    return transpose_xy ? ky + Hy * (kx + Hx * kz) : kx + Hx * (ky + Hy * kz);
}

ErrorRecord OerstedKernelCUDA::AllocateKernelMemory()
{
    ErrorRecord error("OerstedKernelCUDA::AllocateKernelMemory");
    if (oe_kernel.is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1, Hz = N.z / 2 + 1;
    const cuSZ3 size = transpose_xy ? cuSZ3(Hy, Hx, Hz) : cuSZ3(Hx, Hy, Hz);
    if (!cuVEC<cuReal3>::assign_n(oe_kernel.dev(), size, cuReal3())) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

ErrorRecord OerstedKernelCUDA::Calculate_Oersted_Kernels_3D()
{
    ErrorRecord error("OerstedKernelCUDA::Calculate_Oersted_Kernels_3D");
    const std::size_t Hx = N.x / 2 + 1, Hy = N.y / 2 + 1, Hz = N.z / 2 + 1;
    // AllocateKernelMemory has to have run for the current N; the null test comes first so that
    // the size is read only from an existing array.
    if (oe_kernel.is_null() || cuVEC<cuReal3>::get_n(oe_kernel.dev()).dim() != Hx * Hy * Hz)
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    try {
        OerstedKernel host;
        // The host's grid is set before its allocation, which sizes the octant from N.
        host.n = SZ3(n.x, n.y, n.z);
        host.N = SZ3(N.x, N.y, N.z);
        host.h = DBL3(static_cast<double>(h.x), static_cast<double>(h.y), static_cast<double>(h.z));
        ErrorRecord host_error = host.AllocateKernelMemory();
        // Runs only after a successful allocation; assigning a successful record changes nothing.
        if (!host_error) host_error = host.Calculate_Oersted_Kernels_3D();
        if (host_error) {
            // Only the code is taken over, so the context names this method alone.
            error.error_code = host_error.error_code;
            return error;
        }
        std::vector<DBL3> values(Hx * Hy * Hz);
        const DBL3* k = host.oe_kernel.data();
        // The source is always x fastest; kernel_index alone decides where each value goes.
        for (std::size_t kz = 0; kz < Hz; kz++)
            for (std::size_t ky = 0; ky < Hy; ky++)
                for (std::size_t kx = 0; kx < Hx; kx++) values[kernel_index(kx, ky, kz)] = k[kx + Hx * (ky + Hy * kz)];
        if (!cuVEC<cuReal3>::copy_from_vector(oe_kernel.dev(), values)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    catch (const std::bad_alloc&) {
        // Reached when a host allocation throws, such as that of values, rather than returning a
        // record.
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}
