#pragma once

// DemagKernelCUDA: the demagnetising kernel of one mesh for the GPU convolution, the GPU form of
// DemagKernel. It holds the same values as the CPU kernel computed on the GPU convolution's
// padded grid: the unnormalised transform of the tensor (calculated with `minus` set) at the
// non-negative frequencies, real by the parities of its elements, in single precision.
//
// Layout (Hx = N.x/2+1, Hy = N.y/2+1, Hz = N.z/2+1): frequency (kx, ky, kz) at
// kx + ky Hx + kz Hx Hy, or with transpose_xy (always in 3D, in 2D from N.y = 2048 on) at
// ky + kx Hy + kz Hx Hy, so that the products read the kernel in the order of the spectra.
// 2D meshes (n.z = 1) keep Kdiag and K2D_odiag (Kxy); 3D ones Kdiag and Kodiag (Kxy, Kxz, Kyz).
//
// The kernel is calculated in device memory (tensor by DemagTFuncCUDA, double-precision FFTs),
// or on the host in double precision by a CPU DemagKernel set to this convolution's grid, then
// narrowed and rearranged. The kernel class of
// ConvolutionCUDA<Owner, DemagKernelCUDA> (contract: convolution/ConvolutionCUDA.h).

#include <string>

#include "convolution/ConvolutionDataCUDA.h"
#include "core/ErrorRecord.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"

class DemagKernel;

class DemagKernelCUDA : public virtual ConvolutionDataCUDA {
public:
    // 2D only: Kxy
    cu_obj<cuVEC<float>> K2D_odiag;
    // (Kxx, Kyy, Kzz)
    cu_obj<cuVEC<cuReal3>> Kdiag;
    // 3D only: (Kxy, Kxz, Kyz)
    cu_obj<cuVEC<cuReal3>> Kodiag;

public:
    DemagKernelCUDA() = default;
    ~DemagKernelCUDA() override = default;

    static std::string type_name_text() { return "class DemagKernelCUDA"; }

    // Sizes the arrays for the current N and layout (zero-filled); code 6 when one cannot be
    // had, the arrays after it left as they were.
    ErrorRecord AllocateKernelMemory();

    // The kernel of the current dimensions and periodic images. With initialize_on_gpu the
    // kernel is first calculated in device memory (the _onGPU forms); when that fails, it is
    // calculated on the host and the record carries warning 2 (error code 0 when the host
    // calculation succeeds). Host calculation: code 5 when the tensor cannot be calculated (kernel
    // unchanged; in 3D Kdiag may already be written when the off-diagonal part fails), 4 when
    // the host kernel arrays cannot be had, 6 when the arrays are not sized for the dimensions
    // or a copy to the device fails.
    ErrorRecord Calculate_Demag_Kernels_2D(bool include_self_demag, bool initialize_on_gpu);
    ErrorRecord Calculate_Demag_Kernels_3D(bool include_self_demag, bool initialize_on_gpu);

    // The kernel calculated in device memory: the tensor in double by DemagTFuncCUDA, transformed
    // by one-dimensional double-precision FFTs along x, y (and z), keeping after each the part
    // that the element's parity leaves nonzero, narrowed to float into the kernel arrays. Code 6
    // when a work array cannot be had (kernel unchanged), 7 when a tensor calculation, an FFT
    // plan, a transform or a launch fails (part of the kernel may be written).
    ErrorRecord Calculate_Demag_Kernels_2D_onGPU(bool include_self_demag);
    ErrorRecord Calculate_Demag_Kernels_3D_onGPU(bool include_self_demag);

    // The products on the spectra (DemagKernelCUDA.cu), in place with the multiplication
    // embedded, else into the product arrays.
    void KernelMultiplication_2D();
    void KernelMultiplication_3D();
    // quasi-2D with N.z = L (4, 8, 16 or 32; other values do nothing): per (kx, ky) column the
    // L/2 stored planes transformed along z, multiplied and transformed back, in place
    void KernelMultiplication_q2D(int L);

    // A CPU kernel set to this convolution's grid (the same cells, padded grid and periodic
    // images, cell size h) with its arrays allocated: only the plain ones, not the copies in the
    // CPU products' block order. Its record carries code 4 when the arrays cannot be had.
    ErrorRecord set_up_host_kernel(DemagKernel& host, const DBL3& h) const;

protected:
    // The transformed arrays of host (calculated on this grid) narrowed to float, rearranged
    // into the GPU layout and copied into Kdiag with K2D_odiag (2D) or Kodiag (3D); false when a
    // copy fails. The staging arrays may throw std::bad_alloc.
    bool copy_host_kernel(const DemagKernel& host);
    // kernel index of frequency (kx, ky) of plane kz in the current layout
    std::size_t kernel_index(std::size_t kx, std::size_t ky, std::size_t kz) const;

private:
    // the kernel of Calculate_Demag_Kernels_2D (two_d) or _3D; origin names the record
    ErrorRecord calculate(const char* origin, bool two_d, bool include_self_demag, bool initialize_on_gpu);
    // the cell size ratios of the tensor calculation: h / max(h), in single precision
    DBL3 cell_ratios() const;
};
