/*
 * Builds the dipole tensor in real space on the padded grid and transforms it into the kernel
 * arrays. Both entry points first check that those arrays already have the half-spectrum size, so
 * the dimensions must be set beforehand; they then share transform, and a failure at any stage
 * gives the same error code.
 */
#include "atomistic/DipoleDipoleKernel.h"

#include <new>

#include "atomistic/DipoleTFunc.h"

bool DipoleDipoleKernel::transform(bool include_self, VEC<DBL3>& Kd, VEC<DBL3>& Ko) const
{
    VEC<DBL3> D;
    try {
        if (!D.assign_n(N, DBL3())) return false;
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    KernelFFTLines lines;
    if (lines.Allocate(N)) return false;
    // The chain fixes the order: D is refilled with the off-diagonal tensor only after the
    // diagonal has been transformed out of it, and the first failure skips the rest.
    return DipoleTFunc::CalcDiagTens(D, n, N, h, include_self, pbc_images) && KernelTensor_FFT3D(lines, D, Kd, false) &&
           DipoleTFunc::CalcOffDiagTens(D, n, N, h, pbc_images) && KernelTensor_FFT3D(lines, D, Ko, true);
}

ErrorRecord DipoleDipoleKernel::Calculate_DipoleDipole_Kernels_2D(bool include_self)
{
    ErrorRecord error("DipoleDipoleKernel::Calculate_DipoleDipole_Kernels_2D");
    // Parity lets N/2 + 1 points along an axis stand for all N: N.x = 8 keeps 5.
    const size_t hx = N.x / 2 + 1, hy = N.y / 2 + 1;
    if (N.z != 1 || Kdiag.get_vector().size() != hx * hy || K2D_odiag.size() != hx * hy) return error.set_error(ERRCODE_OUTOFMEMORY);
    // on one plane the off-diagonal transform keeps xy alone (xz and yz of the z images cancel)
    VEC<DBL3> Ko;
    try {
        if (!Ko.assign_n(SZ3(hx, hy, 1), DBL3())) return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    if (!transform(include_self, Kdiag, Ko)) return error.set_error(ERRCODE_OUTOFMEMORY);
    for (size_t i = 0; i < hx * hy; i++) K2D_odiag[i] = Ko[i].x;
    return error;
}

ErrorRecord DipoleDipoleKernel::Calculate_DipoleDipole_Kernels_3D(bool include_self)
{
    ErrorRecord error("DipoleDipoleKernel::Calculate_DipoleDipole_Kernels_3D");
    const SZ3 K_size(N.x / 2 + 1, N.y / 2 + 1, N.z / 2 + 1);
    if (Kdiag.size() != K_size || Kodiag.size() != K_size) return error.set_error(ERRCODE_OUTOFMEMORY);
    if (!transform(include_self, Kdiag, Kodiag)) return error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}
