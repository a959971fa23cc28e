#pragma once

// OerstedKernel: the kernel of the Oersted convolution. On the padded grid of the electric
// super-mesh it computes the cell-averaged Biot-Savart tensor that turns a current density J
// (A/m^2) into the field H (A/m), transforms it and keeps one octant of its spectrum, and
// multiplies transformed lines of J by it inside the convolution.
//
// The tensor is antisymmetric with three independent components (Kxy, Kxz, Kyz), each odd along
// exactly one axis (Kxy along z, Kxz along y, Kyz along x; OerstedKernelFormulas.h), so each
// transformed component is i times a real number, and only that number is kept, at the
// non-negative frequencies; the multiplication mirrors the rest. The convolution is always
// three-dimensional and never periodic: N = 2n along every axis.

#include <string>

#include "convolution/ConvolutionData.h"

class OerstedKernel : public virtual ConvolutionData {
public:
    // (kxy, kxz, kyz) at (kx, ky, kz), kx <= N.x/2, ky <= N.y/2, kz <= N.z/2: the transformed
    // Kxy, Kxz, Kyz there are i times these values
    VEC<DBL3> oe_kernel;

public:
    OerstedKernel() = default;
    ~OerstedKernel() override = default;

    static std::string type_name_text() { return "class OerstedKernel"; }

    // Sizes oe_kernel to the octant of the current N (code 4 when memory runs out).
    ErrorRecord AllocateKernelMemory();

    // Builds the real-space tensor on the padded grid and transforms it into oe_kernel. Code 5,
    // oe_kernel untouched, when the tensor or its transform lines cannot be allocated.
    ErrorRecord Calculate_Oersted_Kernels_3D();

    // H = K J in place on the N.z entries of the z-transformed line (kx, ky).
    void KernelMultiplication_3D(ReIm3* line, int kx, int ky);
    // The same on a block of `width` lines kx0 .. kx0+width-1, line j at block + j*N.z: each
    // frequency's kernel values of the block's kx are read together.
    void KernelMultiplication_3D_Block(ReIm3* block, int kx0, int width, int ky);
    // The same in the layout of the convolution's transforms: entry kz of component c of line j
    // at lines + (3*j + c)*distance + kz*stride.
    void KernelMultiplication_3D_Lines(ReIm* lines, size_t distance, size_t stride, int kx0, int width, int ky);

    // The real-space tensor (Kxy, Kxz, Kyz) on the padded grid, index (ox mod N.x) + N.x*((oy mod
    // N.y) + N.y*(oz mod N.z)) for a cell offset (ox, oy, oz); the middle planes stay zero.
    // False when T cannot be sized.
    bool FillRealSpaceTensor(VEC<DBL3>& T) const;
};
