#pragma once

// OerstedKernelCUDA: the Oersted kernel of the GPU convolution, the GPU form of OerstedKernel.
// oe_kernel holds the kept real values (kxy, kxz, kyz) of the transformed tensor at the
// non-negative frequencies (the transformed Kxy, Kxz, Kyz are i times them), in single precision
// and in the order of the transposed spectra: frequency (kx, ky, kz) at
// ky + (N.y/2+1) (kx + (N.x/2+1) kz) (x fastest, kx + (N.x/2+1) (ky + (N.y/2+1) kz), without
// transpose_xy, which a 3D convolution never has).
//
// The kernel is calculated on the host in double precision by a CPU OerstedKernel set to this
// convolution's grid (the cell size as stored here, widened), then narrowed and rearranged. The
// products mirror the stored octant as the CPU ones do and share their formula
// (oersted_formula::multiply). The kernel class of ConvolutionCUDA<OerstedCUDA, OerstedKernelCUDA>
// (contract: convolution/ConvolutionCUDA.h).

#include <string>

#include "convolution/ConvolutionDataCUDA.h"
#include "core/ErrorRecord.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"

class OerstedKernelCUDA : public virtual ConvolutionDataCUDA {
public:
    cu_obj<cuVEC<cuReal3>> oe_kernel;

public:
    OerstedKernelCUDA() = default;
    ~OerstedKernelCUDA() override = default;

    static std::string type_name_text() { return "class OerstedKernelCUDA"; }

    // sizes oe_kernel for the current N and layout (zero-filled); code 6 when it cannot be had
    ErrorRecord AllocateKernelMemory();

    // The kernel of the current dimensions. Code 4 when the host arrays cannot be had, 5 when the
    // host calculation cannot get its working storage, 6 when oe_kernel is not sized for the
    // dimensions or the copy to the device fails.
    ErrorRecord Calculate_Oersted_Kernels_3D();
    // an Oersted convolution always has at least two planes: nothing to calculate
    ErrorRecord Calculate_Oersted_Kernels_2D() { return ErrorRecord("OerstedKernelCUDA::Calculate_Oersted_Kernels_2D"); }

    // the products on the spectra, in place (OerstedKernelCUDA.cu)
    void KernelMultiplication_2D() {}
    void KernelMultiplication_3D();
    // quasi-2D with N.z = L (4, 8, 16 or 32; other values do nothing)
    void KernelMultiplication_q2D(int L);

private:
    // kernel index of frequency (kx, ky, kz) in the current layout
    std::size_t kernel_index(std::size_t kx, std::size_t ky, std::size_t kz) const;
};
