#pragma once

// Short Fourier transforms of up to 16 points held in a GPU thread's registers, and the quasi-2D
// product of a convolution whose padded z length L is at most 32: the z transforms of a column of
// the transposed spectra done by its thread, around the kernel product the caller gives. Shared
// by the demagnetising and the Oersted convolutions.

#include "core/HostDevice.h"
#include "gpu/cuda_api.h"

// full unrolling of the loops over register arrays, so that the arrays stay in registers (host
// compilers have no such pragma; their loops are plain loops)
#if defined(__CUDA_ARCH__)
#define TAVIK_REGISTER_UNROLL _Pragma("unroll")
#define TAVIK_ROLLED_LOOP _Pragma("unroll 1")
#else
#define TAVIK_REGISTER_UNROLL
#define TAVIK_ROLLED_LOOP
#endif

#if defined(TAVIK_DEVICE_CODE)

namespace register_transforms {

TAVIK_HD inline float2 cadd(float2 a, float2 b) { return make_float2(a.x + b.x, a.y + b.y); }
TAVIK_HD inline float2 csub(float2 a, float2 b) { return make_float2(a.x - b.x, a.y - b.y); }
TAVIK_HD inline float2 cmul(float2 a, float2 b) { return make_float2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
TAVIK_HD inline float2 cscale(float s, float2 a) { return make_float2(s * a.x, s * a.y); }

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
TAVIK_REGISTER_UNROLL
    for (int i = 0; i < M; i++) {
        const int r = bit_reversed(i, M);
        if (r > i) {
            const float2 t = a[i];
            a[i] = a[r];
            a[r] = t;
        }
    }
TAVIK_REGISTER_UNROLL
    for (int len = 2; len <= M; len <<= 1) {
TAVIK_REGISTER_UNROLL
        for (int start = 0; start < M; start += len) {
TAVIK_REGISTER_UNROLL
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

// A load made where it stands, each time: not served from an earlier load of the address kept in
// registers, nor moved out of its loop (the classes of the quasi-2D product read the column once
// each, so that the registers need not hold it meanwhile)
__device__ inline float2 load_again(const float2* p)
{
    const volatile float* q = reinterpret_cast<const volatile float*>(p);
    return make_float2(q[0], q[1]);
}

// The quasi-2D product of column e of the transposed spectra x, y, z (columns per plane), which
// hold the planes 0 .. L/2 - 1 (the input's upper half is zero), done in place. The frequencies
// fall in S classes kz = S r + s, each an M-point transform (M = L / S): with w = exp(-2 pi i / L),
// the class s is the M-point transform of b(p) = w^(s p) sum_m a(p + M m) exp(-2 pi i s m / S) over
// the groups m < S/2 of the input planes; product(kz, x, y, z) multiplies the three components at
// frequency kz by the kernel; the planes p + M m < L/2 of the full inverse transform of length L
// are the sums over the classes of w^(-s p) exp(2 pi i s m / S) times the class's inverse. Two
// classes (M = L/2) up to L = 16; four at L = 32, whose 8-point transforms of the three components
// keep the thread within the registers of four blocks per multiprocessor without spilling.
template <int L, typename Product>
__device__ inline void q2D_column(float2* x, float2* y, float2* z, int e, int columns, const Product& product)
{
    constexpr int H = L / 2, S = L > 16 ? 4 : 2, M = L / S, G = H / M;
    float2* const s[3] = {x, y, z};
    float2 out[3][H];
    float2 f[3][M];
TAVIK_REGISTER_UNROLL
    for (int cls = 0; cls < S; cls++) {
TAVIK_REGISTER_UNROLL
        for (int c = 0; c < 3; c++) {
TAVIK_REGISTER_UNROLL
            for (int p = 0; p < M; p++) {
                float2 a = G > 1 ? load_again(s[c] + e + p * columns) : s[c][e + p * columns];
TAVIK_REGISTER_UNROLL
                for (int m = 1; m < G; m++) {
                    const float2 b = load_again(s[c] + e + (p + M * m) * columns);
                    // exp(-2 pi i cls m / S) = exp(i pi t / 16) with t = -32 cls m / S
                    a = cadd(a, cls ? cmul(b, twiddle32(-cls * m * (32 / S))) : b);
                }
                // w^(cls p) = exp(i pi t / 16) with t = -32 cls p / L
                f[c][p] = cls ? cmul(a, twiddle32(-cls * p * (32 / L))) : a;
            }
            fft_registers<M, -1>(f[c]);
        }
TAVIK_REGISTER_UNROLL
        for (int q = 0; q < M; q++) product(S * q + cls, f[0][q], f[1][q], f[2][q]);
TAVIK_REGISTER_UNROLL
        for (int c = 0; c < 3; c++) {
            fft_registers<M, 1>(f[c]);
TAVIK_REGISTER_UNROLL
            for (int p = 0; p < M; p++) {
                const float2 v = cls ? cmul(f[c][p], twiddle32(cls * p * (32 / L))) : f[c][p];
                if constexpr (G == 1) out[c][p] = cls ? cadd(out[c][p], v) : v;
                else {
                    // a loop left rolled: out, indexed at run time, stays in local memory and the
                    // registers hold the class's transforms alone
TAVIK_ROLLED_LOOP
                    for (int m = 0; m < G; m++) {
                        const float2 u = m ? cmul(v, twiddle32(cls * m * (32 / S))) : v;
                        out[c][p + M * m] = cls ? cadd(out[c][p + M * m], u) : u;
                    }
                }
            }
        }
    }
TAVIK_REGISTER_UNROLL
    for (int c = 0; c < 3; c++)
TAVIK_REGISTER_UNROLL
        for (int p = 0; p < H; p++) s[c][e + p * columns] = out[c][p];
}

} // namespace register_transforms

#endif
