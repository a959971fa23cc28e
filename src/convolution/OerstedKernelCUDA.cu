// The Oersted kernel products on the GPU: the 3D product on the transposed spectra and the
// quasi-2D product, which also does the z transforms of its column in registers. One thread per
// spectrum element (per column in quasi-2D). The product is the CPU's (oersted_formula::multiply)
// on the kept kernel values, mirrored as on the CPU: a row past N.y/2 reads row N.y - ky with kxz
// negated, a plane past N.z/2 reads plane N.z - kz with kxy negated.

#include "convolution/OerstedKernelCUDA.h"

#include "convolution/OerstedKernelFormulas.h"

// full unrolling of the loops over register arrays, so that the arrays stay in registers
#if defined(__CUDA_ARCH__)
#define OERSTED_UNROLL _Pragma("unroll")
#else
#define OERSTED_UNROLL
#endif

namespace oersted_products {

// one spectrum entry of the three components, in the form oersted_formula::multiply takes
struct Complex {
    float Re, Im;
};
struct Complex3 {
    Complex x, y, z;
};

__device__ inline int thread_index() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

TAVIK_HD inline float2 cadd(float2 a, float2 b) { return make_float2(a.x + b.x, a.y + b.y); }
TAVIK_HD inline float2 csub(float2 a, float2 b) { return make_float2(a.x - b.x, a.y - b.y); }
TAVIK_HD inline float2 cmul(float2 a, float2 b) { return make_float2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }

// H = K J in place at frequency (kx, ky, kz) of an Ny x Nz grid of the kernel (Hx = N.x/2 + 1)
TAVIK_HD inline void product(const cuVEC<cuReal3>& kernel, int kx, int ky, int kz, int Hx, int Ny, int Nz, float2& x, float2& y,
                             float2& z)
{
    const bool upper_y = ky > Ny / 2, upper_z = kz > Nz / 2;
    const int row = upper_y ? Ny - ky : ky, plane = upper_z ? Nz - kz : kz;
    const int Hy = Ny / 2 + 1;
    const cuReal3 K = kernel.quantity[row + Hy * (kx + Hx * plane)];
    Complex3 v{{x.x, x.y}, {y.x, y.y}, {z.x, z.y}};
    oersted_formula::multiply(v, upper_z ? -K.x : K.x, upper_y ? -K.y : K.y, K.z);
    x = make_float2(v.x.Re, v.x.Im);
    y = make_float2(v.y.Re, v.y.Im);
    z = make_float2(v.z.Re, v.z.Im);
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

// exp(i pi t / 16) for any integer t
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

TAVIK_HD constexpr int bit_reversed(int i, int M)
{
    int r = 0;
    for (int b = 1; b < M; b <<= 1, i >>= 1) r = (r << 1) | (i & 1);
    return r;
}

// In-place unnormalised transform of M points (a power of two, at most 16) in registers, radix-2
// decimation in time: sign -1 forward, +1 inverse.
template <int M, int Sign>
TAVIK_HD inline void fft_registers(float2 (&a)[M])
{
    static_assert(M >= 1 && M <= 16 && (M & (M - 1)) == 0, "register transforms of 1 to 16 points");
OERSTED_UNROLL
    for (int i = 0; i < M; i++) {
        const int r = bit_reversed(i, M);
        if (r > i) {
            const float2 t = a[i];
            a[i] = a[r];
            a[r] = t;
        }
    }
OERSTED_UNROLL
    for (int len = 2; len <= M; len <<= 1) {
OERSTED_UNROLL
        for (int start = 0; start < M; start += len) {
OERSTED_UNROLL
            for (int k = 0; k < len / 2; k++) {
                const float2 w = twiddle32(Sign * k * (32 / len));
                const float2 u = a[start + k], v = cmul(w, a[start + k + len / 2]);
                a[start + k] = cadd(u, v);
                a[start + k + len / 2] = csub(u, v);
            }
        }
    }
}

// 3D, transposed: element e is ky = e mod N.y, kx = (e div N.y) mod Hx, kz = e div (Hx N.y)
__global__ void cu_Oersted_ConvProd_3D_transpose_xy(cuVEC<cuReal3>& oe_kernel, float2* x, float2* y, float2* z, cuSZ3& N)
{
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const int e = thread_index();
    if (e >= Hx * Ny * Nz) return;
    const int ky = e % Ny, kx = (e / Ny) % Hx, kz = e / (Hx * Ny);
    float2 a = x[e], b = y[e], c = z[e];
    product(oe_kernel, kx, ky, kz, Hx, Ny, Nz, a, b, c);
    x[e] = a;
    y[e] = b;
    z[e] = c;
}

// Quasi-2D with N.z = L, one thread per column (kx, ky) of the transposed spectra, which hold the
// planes 0 .. L/2 - 1 (the input's upper half is zero). With H = L/2 and w = exp(-2 pi i / L):
// the even frequencies 2m are the H-point transform of the planes a(z), the odd ones 2m+1 that of
// a(z) w^z; after the product, the inverse of the even ones plus w^-z times the inverse of the odd
// ones gives the planes z < H of the full inverse transform of length L.
template <int L>
__global__ void cu_Oersted_ConvProd_q2D_transpose_xy(cuVEC<cuReal3>& oe_kernel, float2* x, float2* y, float2* z, cuSZ3& N)
{
    constexpr int H = L / 2;
    const int Hx = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int columns = Hx * Ny;
    const int e = thread_index();
    if (e >= columns) return;
    const int ky = e % Ny, kx = e / Ny;
    float2* const s[3] = {x, y, z};

    float2 out[3][H];
    float2 f[3][H];
OERSTED_UNROLL
    for (int parity = 0; parity < 2; parity++) {
OERSTED_UNROLL
        for (int c = 0; c < 3; c++) {
OERSTED_UNROLL
            for (int p = 0; p < H; p++) {
                const float2 a = s[c][e + p * columns];
                f[c][p] = parity ? cmul(a, twiddle32(-p * (32 / L))) : a;
            }
            fft_registers<H, -1>(f[c]);
        }
OERSTED_UNROLL
        for (int q = 0; q < H; q++) product(oe_kernel, kx, ky, 2 * q + parity, Hx, Ny, L, f[0][q], f[1][q], f[2][q]);
OERSTED_UNROLL
        for (int c = 0; c < 3; c++) {
            fft_registers<H, 1>(f[c]);
OERSTED_UNROLL
            for (int p = 0; p < H; p++) {
                if (parity) out[c][p] = cadd(out[c][p], cmul(f[c][p], twiddle32(p * (32 / L))));
                else out[c][p] = f[c][p];
            }
        }
    }
OERSTED_UNROLL
    for (int c = 0; c < 3; c++)
OERSTED_UNROLL
        for (int p = 0; p < H; p++) s[c][e + p * columns] = out[c][p];
}

float2* spectrum_address(const cu_arr<float2>& a) { return a.data().device_address(); }

} // namespace oersted_products

void OerstedKernelCUDA::KernelMultiplication_3D()
{
    namespace op = oersted_products;
    const std::size_t count = (N.x / 2 + 1) * N.y * N.z;
    cu_launch(op::cu_Oersted_ConvProd_3D_transpose_xy, count, oe_kernel.dev(), op::spectrum_address(spec_x),
              op::spectrum_address(spec_y), op::spectrum_address(spec_z), dev_N.dev());
}

void OerstedKernelCUDA::KernelMultiplication_q2D(int L)
{
    namespace op = oersted_products;
    float2 *x = op::spectrum_address(spec_x), *y = op::spectrum_address(spec_y), *z = op::spectrum_address(spec_z);
    const std::size_t columns = (N.x / 2 + 1) * N.y;
    switch (L) {
    case 4: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<4>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    case 8: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<8>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    case 16: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<16>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    case 32: cu_launch(op::cu_Oersted_ConvProd_q2D_transpose_xy<32>, columns, oe_kernel.dev(), x, y, z, dev_N.dev()); break;
    default: break;
    }
}
