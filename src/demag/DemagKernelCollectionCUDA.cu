// The products of the GPU kernel collection: one thread per frequency cell multiplies a source's
// spectra by the kernel of its slot and sets (self term) or adds the product into the
// destination's spectra. Reduced kernels (self, z-shifted) are read at the mirror row (and plane)
// with the signs of the elements odd in ky and kz, and conjugated past the middle plane in 3D.

#include "demag/DemagKernelCollectionCUDA.h"

#include "demag/DemagKernelProductsCUDA.h"

namespace {
namespace kernel_collection_kernels {

__device__ inline float2 c_add(float2 a, float2 b) { return float2{a.x + b.x, a.y + b.y}; }
// real a times F
__device__ inline float2 c_real(float a, float2 f) { return float2{a * f.x, a * f.y}; }
// i a times F for real a
__device__ inline float2 c_imag(float a, float2 f) { return float2{-a * f.y, a * f.x}; }
// complex K times F
__device__ inline float2 c_mul(cuReIm k, float2 f) { return float2{k.x * f.x - k.y * f.y, k.x * f.y + k.y * f.x}; }
__device__ inline cuReIm c_conj(cuReIm k) { return cuReIm(k.x, -k.y); }
__device__ inline cuReIm c_sign(float s, cuReIm k) { return cuReIm(s * k.x, s * k.y); }

__device__ inline int cells_2D(const cuSZ3& N) { return static_cast<int>((N.x / 2 + 1) * N.y); }
__device__ inline int cells_3D(const cuSZ3& N) { return static_cast<int>((N.x / 2 + 1) * N.y * N.z); }

// Out += K F, K complex symmetric: diagonal d, off-diagonal o = (xy, xz, yz)
__device__ inline void add_complex(int idx, const cuReIm3& d, const cuReIm3& o, const float2* In_x, const float2* In_y, const float2* In_z,
                                   float2* Out_x, float2* Out_y, float2* Out_z)
{
    const float2 fx = In_x[idx], fy = In_y[idx], fz = In_z[idx];
    Out_x[idx] = c_add(c_add(c_add(Out_x[idx], c_mul(d.x, fx)), c_mul(o.x, fy)), c_mul(o.y, fz));
    Out_y[idx] = c_add(c_add(c_add(Out_y[idx], c_mul(o.x, fx)), c_mul(d.y, fy)), c_mul(o.z, fz));
    Out_z[idx] = c_add(c_add(c_add(Out_z[idx], c_mul(o.y, fx)), c_mul(o.z, fy)), c_mul(d.z, fz));
}

// the 2D self product at cell idx from stored element k
__device__ inline void self_2D(int idx, int k, float sy, cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z,
                               float2* Out_x, float2* Out_y, float2* Out_z)
{
    const cuReal3 d = K.Kdiag_real.quantity[k];
    const float xy = sy * K.K2D_odiag.quantity[k];
    const float2 fx = In_x[idx], fy = In_y[idx], fz = In_z[idx];
    Out_x[idx] = c_add(c_real(d.x, fx), c_real(xy, fy));
    Out_y[idx] = c_add(c_real(xy, fx), c_real(d.y, fy));
    Out_z[idx] = c_real(d.z, fz);
}

// the 2D z-shifted product (s = -1 for the opposite shift), added
__device__ inline void zshifted_2D(int idx, int k, float sy, float s, cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z,
                                   float2* Out_x, float2* Out_y, float2* Out_z)
{
    const cuReal3 d = K.Kdiag_real.quantity[k], o = K.Kodiag_real.quantity[k];
    const float xy = sy * o.x, xz = s * o.y, yz = s * sy * o.z;
    const float2 fx = In_x[idx], fy = In_y[idx], fz = In_z[idx];
    Out_x[idx] = c_add(c_add(c_add(Out_x[idx], c_real(d.x, fx)), c_real(xy, fy)), c_imag(xz, fz));
    Out_y[idx] = c_add(c_add(c_add(Out_y[idx], c_real(xy, fx)), c_real(d.y, fy)), c_imag(yz, fz));
    Out_z[idx] = c_add(c_add(c_add(Out_z[idx], c_imag(xz, fx)), c_imag(yz, fy)), c_real(d.z, fz));
}

__global__ void cu_KernelMultiplication_2D_Self(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z, float2* Out_x,
                                                float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_2D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int kx = idx % X, ky = (idx / X) % Ny;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    self_2D(idx, kx + X * m.row, m.sy, K, In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

__global__ void cu_KernelMultiplication_2D_Self_transpose_xy(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z,
                                                             float2* Out_x, float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_2D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int ky = idx % Ny, kx = (idx / Ny) % X;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    self_2D(idx, m.row + (Ny / 2 + 1) * kx, m.sy, K, In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

__global__ void cu_KernelMultiplication_2D_zShifted(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z, float2* Out_x,
                                                    float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_2D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int kx = idx % X, ky = (idx / X) % Ny;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    zshifted_2D(idx, kx + X * m.row, m.sy, 1.0f, K, In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

__global__ void cu_KernelMultiplication_2D_zShifted_transpose_xy(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z,
                                                                 float2* Out_x, float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_2D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int ky = idx % Ny, kx = (idx / Ny) % X;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    zshifted_2D(idx, m.row + (Ny / 2 + 1) * kx, m.sy, 1.0f, K, In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

__global__ void cu_KernelMultiplication_2D_inversezShifted(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z,
                                                           float2* Out_x, float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_2D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int kx = idx % X, ky = (idx / X) % Ny;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    zshifted_2D(idx, kx + X * m.row, m.sy, -1.0f, K, In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

__global__ void cu_KernelMultiplication_2D_inversezShifted_transpose_xy(cuKerType& K, const float2* In_x, const float2* In_y,
                                                                        const float2* In_z, float2* Out_x, float2* Out_y, float2* Out_z,
                                                                        cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_2D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y);
    const int ky = idx % Ny, kx = (idx / Ny) % X;
    const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
    zshifted_2D(idx, m.row + (Ny / 2 + 1) * kx, m.sy, -1.0f, K, In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

// the general kernel is stored in the layout of the spectra: its element index is the cell index
__global__ void cu_KernelMultiplication_2D_Regular(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z, float2* Out_x,
                                                   float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_2D(N)) return;
    add_complex(idx, K.Kdiag_cmpl.quantity[idx], K.Kodiag_cmpl.quantity[idx], In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

__global__ void cu_KernelMultiplication_3D_Self_transpose_xy(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z,
                                                             float2* Out_x, float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_3D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const int ky = idx % Ny, kx = (idx / Ny) % X, kz = idx / (X * Ny);
    const DemagKernelMirror m = demag_kernel_mirror(ky, kz, Ny, Nz);
    const int k = m.row + (Ny / 2 + 1) * (kx + X * m.plane);
    const cuReal3 d = K.Kdiag_real.quantity[k], o = K.Kodiag_real.quantity[k];
    const float xy = m.sy * o.x, xz = m.sz * o.y, yz = m.sy * m.sz * o.z;
    const float2 fx = In_x[idx], fy = In_y[idx], fz = In_z[idx];
    Out_x[idx] = c_add(c_add(c_real(d.x, fx), c_real(xy, fy)), c_real(xz, fz));
    Out_y[idx] = c_add(c_add(c_real(xy, fx), c_real(d.y, fy)), c_real(yz, fz));
    Out_z[idx] = c_add(c_add(c_real(xz, fx), c_real(yz, fy)), c_real(d.z, fz));
}

__global__ void cu_KernelMultiplication_3D_zShifted_transpose_xy(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z,
                                                                 float2* Out_x, float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_3D(N)) return;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const int ky = idx % Ny, kx = (idx / Ny) % X, kz = idx / (X * Ny);
    const DemagKernelMirror m = demag_kernel_mirror(ky, kz, Ny, Nz);
    const int k = m.row + (Ny / 2 + 1) * (kx + X * m.plane);
    cuReIm3 d = K.Kdiag_cmpl.quantity[k], o = K.Kodiag_cmpl.quantity[k];
    // past the middle plane the real tensor's spectrum is the conjugate of the stored one
    if (kz > Nz / 2) {
        d = cuReIm3(c_conj(d.x), c_conj(d.y), c_conj(d.z));
        o = cuReIm3(c_conj(o.x), c_conj(o.y), c_conj(o.z));
    }
    o = cuReIm3(c_sign(m.sy, o.x), c_sign(m.sz, o.y), c_sign(m.sy * m.sz, o.z));
    add_complex(idx, d, o, In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

__global__ void cu_KernelMultiplication_3D_Regular(cuKerType& K, const float2* In_x, const float2* In_y, const float2* In_z, float2* Out_x,
                                                   float2* Out_y, float2* Out_z, cuSZ3& N)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= cells_3D(N)) return;
    add_complex(idx, K.Kdiag_cmpl.quantity[idx], K.Kodiag_cmpl.quantity[idx], In_x, In_y, In_z, Out_x, Out_y, Out_z);
}

} // namespace kernel_collection_kernels
} // namespace

namespace kernel_collection_products {

void launch(Kind kind, std::size_t count, cu_ptr<cuKerType> K, const Spectra& s, cu_ptr<cuSZ3> N)
{
#define KC_LAUNCH(name) cu_launch(kernel_collection_kernels::name, count, K, s.in_x, s.in_y, s.in_z, s.out_x, s.out_y, s.out_z, N)
    switch (kind) {
    case Kind::Self2D: KC_LAUNCH(cu_KernelMultiplication_2D_Self); break;
    case Kind::Self2D_T: KC_LAUNCH(cu_KernelMultiplication_2D_Self_transpose_xy); break;
    case Kind::zShifted2D: KC_LAUNCH(cu_KernelMultiplication_2D_zShifted); break;
    case Kind::zShifted2D_T: KC_LAUNCH(cu_KernelMultiplication_2D_zShifted_transpose_xy); break;
    case Kind::inversezShifted2D: KC_LAUNCH(cu_KernelMultiplication_2D_inversezShifted); break;
    case Kind::inversezShifted2D_T: KC_LAUNCH(cu_KernelMultiplication_2D_inversezShifted_transpose_xy); break;
    case Kind::Regular2D: KC_LAUNCH(cu_KernelMultiplication_2D_Regular); break;
    case Kind::Self3D_T: KC_LAUNCH(cu_KernelMultiplication_3D_Self_transpose_xy); break;
    case Kind::zShifted3D_T: KC_LAUNCH(cu_KernelMultiplication_3D_zShifted_transpose_xy); break;
    case Kind::Regular3D: KC_LAUNCH(cu_KernelMultiplication_3D_Regular); break;
    }
#undef KC_LAUNCH
}

} // namespace kernel_collection_products
