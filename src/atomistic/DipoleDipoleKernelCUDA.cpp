/*
 * Calculates the dipole kernel on the CPU in double precision and copies it into the device
 * arrays. The two public methods differ only in the name given to the error record; both run the
 * same host calculation, whose temporary kernel is released on return.
 */
#include "atomistic/DipoleDipoleKernelCUDA.h"

#include <new>

#include "atomistic/DipoleDipoleKernel.h"

namespace {

// the CPU kernel of a GPU convolution's grid; its records carry codes 4 and 5
ErrorRecord host_kernel(const DemagKernelCUDA& gpu, DipoleDipoleKernel& host, const DBL3& h, bool include_self)
{
    ErrorRecord error = gpu.set_up_host_kernel(host, h);
    if (error) return error;
    // The grid chooses the variant, not the public method called: with n.z = 1 the 3D method also
    // gets the 2D kernel.
    return host.n.z == 1 ? host.Calculate_DipoleDipole_Kernels_2D(include_self) : host.Calculate_DipoleDipole_Kernels_3D(include_self);
}

} // namespace

ErrorRecord DipoleDipoleKernelCUDA::calculate_on_host(const char* origin, bool include_self)
{
    ErrorRecord error(origin);
    try {
        DipoleDipoleKernel host;
        error = host_kernel(*this, host, DBL3(h.x, h.y, h.z), include_self);
        if (error) return error;
        if (!copy_host_kernel(host)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

ErrorRecord DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_2D(bool include_self)
{
    return calculate_on_host("DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_2D", include_self);
}

ErrorRecord DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_3D(bool include_self)
{
    return calculate_on_host("DipoleDipoleKernelCUDA::Calculate_DipoleDipole_Kernels_3D", include_self);
}
