#pragma once

// The pieces of the demag kernel products on the GPU (DemagKernelCUDA.cu): where the kernel value
// of a frequency is stored and with which signs, the 2 x 2 and 3 x 3 products on complex values,
// and the short z transforms of the quasi-2D product, done in registers.
//
// The kernel is kept at the non-negative frequencies only (rows 0 .. N.y/2, planes 0 .. N.z/2).
// The diagonal elements are even in ky and kz; Kxy is odd in ky, Kxz odd in kz, Kyz odd in both,
// so a frequency past the middle reads the mirrored row (plane) with a minus sign on those.

#include "core/HostDevice.h"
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

// full unrolling of the loops over register arrays, so that the arrays stay in registers (host
// compilers have no such pragma; their loops are plain loops)
#if defined(__CUDA_ARCH__)
#define DEMAG_UNROLL _Pragma("unroll")
#else
#define DEMAG_UNROLL
#endif

#if defined(TAVIK_DEVICE_CODE)

namespace demag_products {

TAVIK_HD inline float2 cadd(float2 a, float2 b) { return make_float2(a.x + b.x, a.y + b.y); }
TAVIK_HD inline float2 csub(float2 a, float2 b) { return make_float2(a.x - b.x, a.y - b.y); }
TAVIK_HD inline float2 cmul(float2 a, float2 b) { return make_float2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
TAVIK_HD inline float2 cscale(float s, float2 a) { return make_float2(s * a.x, s * a.y); }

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

// cos(pi j / 16), j = 0 .. 8, rounded to float
TAVIK_HD inline float cos_pi16(int j)
{
    switch (j) {
    case 0: return 1.0f;
    case 1: return 0.98078528f;
    case 2: return 0.92387953f;
    case 3: return 0.83146961f;
    case 4: return 0.70710677f;
    case 5: return 0.55557023f;
    case 6: return 0.38268343f;
    case 7: return 0.19509032f;
    default: return 0.0f;
    }
}

// exp(i pi t / 16) for any integer t: the quadrant taken out, the rest from the table
TAVIK_HD inline float2 twiddle32(int t)
{
    t = ((t % 32) + 32) % 32;
    const int q = t / 8, j = t % 8;
    const float c = cos_pi16(j), s = cos_pi16(8 - j);
    switch (q) {
    case 0: return make_float2(c, s);
    case 1: return make_float2(-s, c);
    case 2: return make_float2(-c, -s);
    default: return make_float2(s, -c);
    }
}

// i with its lowest log2(M) bits in reverse order
TAVIK_HD constexpr int bit_reversed(int i, int M)
{
    int r = 0;
    for (int b = 1; b < M; b <<= 1, i >>= 1) r = (r << 1) | (i & 1);
    return r;
}

// In-place unnormalised transform of M points (M a power of two, at most 16) in registers, radix-2
// decimation in time: sign -1 forward (exp(-2 pi i k z / M)), +1 inverse.
template <int M, int Sign>
TAVIK_HD inline void fft_registers(float2 (&a)[M])
{
    static_assert(M >= 1 && M <= 16 && (M & (M - 1)) == 0, "register transforms of 1 to 16 points");
    // bit-reversed order
DEMAG_UNROLL
    for (int i = 0; i < M; i++) {
        const int r = bit_reversed(i, M);
        if (r > i) {
            const float2 t = a[i];
            a[i] = a[r];
            a[r] = t;
        }
    }
DEMAG_UNROLL
    for (int len = 2; len <= M; len <<= 1) {
DEMAG_UNROLL
        for (int start = 0; start < M; start += len) {
DEMAG_UNROLL
            for (int k = 0; k < len / 2; k++) {
                // exp(Sign 2 pi i k / len) = exp(i pi t / 16) with t = Sign k 32 / len
                const float2 w = twiddle32(Sign * k * (32 / len));
                const float2 u = a[start + k], v = cmul(w, a[start + k + len / 2]);
                a[start + k] = cadd(u, v);
                a[start + k + len / 2] = csub(u, v);
            }
        }
    }
}

} // namespace demag_products

#endif
