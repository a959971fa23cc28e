#pragma once

// The pieces of the demag kernel products on the GPU (DemagKernelCUDA.cu): where the kernel value
// of a frequency is stored and with which signs, the 2 x 2 and 3 x 3 products on complex values,
// the quasi-2D product's z transforms in registers being RegisterTransformsCUDA.h's.
//
// The kernel is kept at the non-negative frequencies only (rows 0 .. N.y/2, planes 0 .. N.z/2).
// The diagonal elements are even in ky and kz; Kxy is odd in ky, Kxz odd in kz, Kyz odd in both,
// so a frequency past the middle reads the mirrored row (plane) with a minus sign on those.

#include "core/HostDevice.h"
#include "convolution/RegisterTransformsCUDA.h"
#include "core/VAL.h"

// The stored row and plane of frequency (ky, kz) on an Ny x Nz grid, and the signs of the
// elements odd in ky (sy) and in kz (sz). ky = Ny/2 and kz = Nz/2 are stored themselves (+1).
struct DemagKernelMirror {
    int row;
    int plane;
    float sy;
    float sz;
};

TAVIK_HD inline DemagKernelMirror demag_kernel_mirror(int ky, int kz, int Ny, int Nz)
{
    DemagKernelMirror m;
    const bool upper_y = ky > Ny / 2, upper_z = kz > Nz / 2;
    m.row = upper_y ? Ny - ky : ky;
    m.sy = upper_y ? -1.0f : 1.0f;
    m.plane = upper_z ? Nz - kz : kz;
    m.sz = upper_z ? -1.0f : 1.0f;
    return m;
}

#if defined(TAVIK_DEVICE_CODE)

namespace demag_products {

using namespace register_transforms;

// (x, y, z) <- K (x, y, z) with the 3D kernel matrix: diagonal d, off-diagonal o = (Kxy, Kxz, Kyz)
// as stored, signed by the mirror; terms summed in the order written.
TAVIK_HD inline void product_3D(const VAL3<float>& d, const VAL3<float>& o, const DemagKernelMirror& m, float2& x, float2& y,
                                float2& z)
{
    const float xy = m.sy * o.x, xz = m.sz * o.y, yz = m.sy * m.sz * o.z;
    const float2 a = x, b = y, c = z;
    x = cadd(cadd(cscale(d.x, a), cscale(xy, b)), cscale(xz, c));
    y = cadd(cadd(cscale(xy, a), cscale(d.y, b)), cscale(yz, c));
    z = cadd(cadd(cscale(xz, a), cscale(yz, b)), cscale(d.z, c));
}

// The 2D form: Kxz = Kyz = 0, Kxy (stored) signed by the mirror along y.
TAVIK_HD inline void product_2D(const VAL3<float>& d, float kxy, const DemagKernelMirror& m, float2& x, float2& y, float2& z)
{
    const float xy = m.sy * kxy;
    const float2 a = x, b = y;
    x = cadd(cscale(d.x, a), cscale(xy, b));
    y = cadd(cscale(xy, a), cscale(d.y, b));
    z = cscale(d.z, z);
}

} // namespace demag_products

#endif
