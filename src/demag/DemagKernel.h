#pragma once

// DemagKernel: the demagnetising kernel of one mesh in the frequency space of the FFT convolution,
// and its product with the transformed magnetisation.
//
// The kernel is the discrete Fourier transform of -N on the padded grid (the tensor calculated
// with `minus` set), so the transformed field is the plain product H(k) = K(k) M(k); the 1/N.dim()
// of the inverse transform belongs to the convolution. Every tensor element is even or odd along
// each axis, so each transform is real up to a factor i per odd axis: only the real value of the
// full transform is kept, and only at the non-negative frequencies (N.x/2+1, N.y/2+1, N.z/2+1).
// The products recover the other frequencies from the parities: the diagonal kernels are even
// along every axis, Kxy odd in kx and ky, Kxz odd in kx and kz, Kyz odd in ky and kz.
//
// Two-dimensional meshes (n.z = 1) keep Kdiag of (N.x/2+1, N.y/2+1, 1) and the transformed Nxy
// in K2D_odiag (index kx + ky*(N.x/2+1)); three-dimensional ones Kdiag and Kodiag (xy, xz, yz).
//
// The kernel class of Convolution<Owner, DemagKernel> for the demag module, the single-grid
// super-mesh demag and the atomistic demag (kernel contract: convolution/Convolution.h).

#include <string>
#include <vector>

#include "convolution/ConvolutionData.h"
#include "core/ErrorRecord.h"
#include "core/ReIm.h"
#include "core/VAL.h"
#include "core/VEC.h"

class DemagKernel : public virtual ConvolutionData {
public:
    // two-dimensional kernel only: transformed Nxy, (N.x/2+1)*(N.y/2+1) values
    std::vector<double> K2D_odiag;
    // transformed (Nxx, Nyy, Nzz)
    VEC<DBL3> Kdiag;
    // three-dimensional kernel only: transformed (Nxy, Nxz, Nyz)
    VEC<DBL3> Kodiag;
    // few-plane three-dimensional kernels (slab_lines > 0): Kdiag and Kodiag interleaved in slab
    // order (ConvolutionData::slab_offset), diagonal values at even, off-diagonal at odd entries
    std::vector<DBL3> K_slabs;

public:
    DemagKernel() = default;
    ~DemagKernel() override = default;

    static std::string type_name_text() { return "class DemagKernel"; }

    // Sizes the arrays for the current dimensions, filled with zeros until calculated; error 4
    // (arrays left empty) when memory runs out.
    ErrorRecord AllocateKernelMemory();

    // The kernels of the current dimensions (with the periodic images of ConvolutionData);
    // error 5 when the tensor or its working storage cannot be had. Transform plans come from the
    // process-wide plan store; working storage is released on every exit.
    ErrorRecord Calculate_Demag_Kernels_2D(bool include_self_demag = true);
    ErrorRecord Calculate_Demag_Kernels_3D(bool include_self_demag = true);

    // The product on one transformed line, in place (see the header comment for the parities):
    // the block product of one line.
    void KernelMultiplication_2D(ReIm3* line, int kx) { KernelMultiplication_2D_Block(line, kx, 1); }
    void KernelMultiplication_3D(ReIm3* line, int kx, int ky) { KernelMultiplication_3D_Block(line, kx, 1, ky); }

    // The products on a block of `width` neighbouring lines kx0 .. kx0+width-1 held one after
    // the other (line j at block + j*N.y, or block + j*N.z): each frequency's kernel values of the
    // block's kx are read together. With the kernel in slab order (slab_kernel) a 3D block is
    // always one whole slab of the convolution.
    void KernelMultiplication_2D_Block(ReIm3* block, int kx0, int width)
    {
        const int Ny = (int)N.y, hx = (int)(N.x / 2 + 1), half_y = Ny / 2;
        const DBL3* kd = Kdiag.data();
        const double* kxy = K2D_odiag.data();
        for (int ky = 0; ky < Ny; ky++) {
            const int ky_s = ky <= half_y ? ky : Ny - ky;
            const double s = ky <= half_y ? 1.0 : -1.0;
            const size_t idx = (size_t)kx0 + (size_t)ky_s * hx;
            for (int j = 0; j < width; j++) {
                const DBL3 d = kd[idx + j];
                const double xy = s * kxy[idx + j];
                ReIm3& entry = block[(size_t)j * Ny + ky];
                const ReIm3 m = entry;
                entry = ReIm3(d.x * m.x + xy * m.y, xy * m.x + d.y * m.y, d.z * m.z);
            }
        }
    }

    void KernelMultiplication_3D_Block(ReIm3* block, int kx0, int width, int ky)
    {
        const int Ny = (int)N.y, Nz = (int)N.z, hx = (int)(N.x / 2 + 1), hy = Ny / 2 + 1, hz = Nz / 2 + 1;
        const int ky_s = ky <= Ny / 2 ? ky : Ny - ky;
        const double sy = ky <= Ny / 2 ? 1.0 : -1.0;
        // slab order: the values of this block's (ky, kz) lie together, diagonal and off-diagonal
        // interleaved
        const bool slabs = slab_kernel;
        const DBL3* kd = slabs ? K_slabs.data() : Kdiag.data();
        const DBL3* ko = slabs ? K_slabs.data() + 1 : Kodiag.data();
        const size_t step = slabs ? 2 : 1;
        const size_t base = slabs ? slab_offset(kx0, hy, hz) + (size_t)ky_s * hz * width : (size_t)kx0;
        for (int kz = 0; kz < Nz; kz++) {
            const int kz_s = kz <= Nz / 2 ? kz : Nz - kz;
            const double sz = kz <= Nz / 2 ? 1.0 : -1.0;
            const size_t idx = slabs ? base + (size_t)kz_s * width : base + (size_t)hx * (ky_s + (size_t)hy * kz_s);
            for (int j = 0; j < width; j++) {
                const DBL3 d = kd[(idx + j) * step];
                const DBL3 o = ko[(idx + j) * step];
                const double xy = sy * o.x, xz = sz * o.y, yz = sy * sz * o.z;
                ReIm3& entry = block[(size_t)j * Nz + kz];
                const ReIm3 m = entry;
                entry = ReIm3(d.x * m.x + xy * m.y + xz * m.z, xy * m.x + d.y * m.y + yz * m.z,
                              xz * m.x + yz * m.y + d.z * m.z);
            }
        }
    }
};
