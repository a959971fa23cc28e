// The products of the GPU kernel collection: one launch per destination, one thread per frequency
// cell summing the products of every source's spectra by the kernel of its slot (the self term
// first) and writing the destination's spectra once. Reduced kernels (self, z-shifted) are read at the mirror row (and plane)
// with the signs of the elements odd in ky and kz, and conjugated past the middle plane in 3D.

#include "demag/DemagKernelCollectionCUDA.h"

#include "demag/DemagKernelProductsCUDA.h"

#include <algorithm>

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
__device__ inline void add_complex(const cuReIm3& d, const cuReIm3& o, float2 fx, float2 fy, float2 fz, float2& ox, float2& oy, float2& oz)
{
    ox = c_add(c_add(c_add(ox, c_mul(d.x, fx)), c_mul(o.x, fy)), c_mul(o.y, fz));
    oy = c_add(c_add(c_add(oy, c_mul(o.x, fx)), c_mul(d.y, fy)), c_mul(o.z, fz));
    oz = c_add(c_add(c_add(oz, c_mul(o.y, fx)), c_mul(o.z, fy)), c_mul(d.z, fz));
}

// the 2D self product from stored element k: sets the sums
__device__ inline void self_2D(int k, float sy, const cuKerType& K, float2 fx, float2 fy, float2 fz, float2& ox, float2& oy, float2& oz)
{
    const cuReal3 d = K.Kdiag_real.quantity[k];
    const float xy = sy * K.K2D_odiag.quantity[k];
    ox = c_add(c_real(d.x, fx), c_real(xy, fy));
    oy = c_add(c_real(xy, fx), c_real(d.y, fy));
    oz = c_real(d.z, fz);
}

// the 2D z-shifted product (s = -1 for the opposite shift), added
__device__ inline void zshifted_2D(int k, float sy, float s, const cuKerType& K, float2 fx, float2 fy, float2 fz, float2& ox, float2& oy,
                                   float2& oz)
{
    const cuReal3 d = K.Kdiag_real.quantity[k], o = K.Kodiag_real.quantity[k];
    const float xy = sy * o.x, xz = s * o.y, yz = s * sy * o.z;
    ox = c_add(c_add(c_add(ox, c_real(d.x, fx)), c_real(xy, fy)), c_imag(xz, fz));
    oy = c_add(c_add(c_add(oy, c_real(xy, fx)), c_real(d.y, fy)), c_imag(yz, fz));
    oz = c_add(c_add(c_add(oz, c_imag(xz, fx)), c_imag(yz, fy)), c_real(d.z, fz));
}

using kernel_collection_products::Kind;
using kernel_collection_products::Term;
using kernel_collection_products::Terms;

// The product of one source at cell idx into the sums: a self term sets them, every other adds.
// Reduced kernels are read at the mirrored row (plane) of the frequency; the general kernel is
// stored in the layout of the spectra (its element index is the cell index).
__device__ inline void term_product(const Term& t, int idx, const cuSZ3& N, float2& ox, float2& oy, float2& oz)
{
    const cuKerType& K = *t.K;
    const int X = static_cast<int>(N.x / 2 + 1), Ny = static_cast<int>(N.y), Nz = static_cast<int>(N.z);
    const float2 fx = t.in_x[idx], fy = t.in_y[idx], fz = t.in_z[idx];
    // the frequency of the cell: x-fastest, or y-fastest (transposed, and every 3D spectrum)
    const bool transposed = t.kind != Kind::Self2D && t.kind != Kind::zShifted2D && t.kind != Kind::inversezShifted2D;
    const int kx = transposed ? (idx / Ny) % X : idx % X;
    const int ky = transposed ? idx % Ny : (idx / X) % Ny;
    switch (t.kind) {
    case Kind::Self2D:
    case Kind::Self2D_T: {
        const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
        self_2D(t.kind == Kind::Self2D ? kx + X * m.row : m.row + (Ny / 2 + 1) * kx, m.sy, K, fx, fy, fz, ox, oy, oz);
        break;
    }
    case Kind::zShifted2D:
    case Kind::zShifted2D_T:
    case Kind::inversezShifted2D:
    case Kind::inversezShifted2D_T: {
        const DemagKernelMirror m = demag_kernel_mirror(ky, 0, Ny, 1);
        const int k = transposed ? m.row + (Ny / 2 + 1) * kx : kx + X * m.row;
        const float s = t.kind == Kind::inversezShifted2D || t.kind == Kind::inversezShifted2D_T ? -1.0f : 1.0f;
        zshifted_2D(k, m.sy, s, K, fx, fy, fz, ox, oy, oz);
        break;
    }
    case Kind::Regular2D:
    case Kind::Regular3D: add_complex(K.Kdiag_cmpl.quantity[idx], K.Kodiag_cmpl.quantity[idx], fx, fy, fz, ox, oy, oz); break;
    case Kind::Self3D_T: {
        const int kz = idx / (X * Ny);
        const DemagKernelMirror m = demag_kernel_mirror(ky, kz, Ny, Nz);
        const int k = m.row + (Ny / 2 + 1) * (kx + X * m.plane);
        const cuReal3 d = K.Kdiag_real.quantity[k], o = K.Kodiag_real.quantity[k];
        const float xy = m.sy * o.x, xz = m.sz * o.y, yz = m.sy * m.sz * o.z;
        ox = c_add(c_add(c_real(d.x, fx), c_real(xy, fy)), c_real(xz, fz));
        oy = c_add(c_add(c_real(xy, fx), c_real(d.y, fy)), c_real(yz, fz));
        oz = c_add(c_add(c_real(xz, fx), c_real(yz, fy)), c_real(d.z, fz));
        break;
    }
    case Kind::zShifted3D_T: {
        const int kz = idx / (X * Ny);
        const DemagKernelMirror m = demag_kernel_mirror(ky, kz, Ny, Nz);
        const int k = m.row + (Ny / 2 + 1) * (kx + X * m.plane);
        cuReIm3 d = K.Kdiag_cmpl.quantity[k], o = K.Kodiag_cmpl.quantity[k];
        // past the middle plane the real tensor's spectrum is the conjugate of the stored one
        if (kz > Nz / 2) {
            d = cuReIm3(c_conj(d.x), c_conj(d.y), c_conj(d.z));
            o = cuReIm3(c_conj(o.x), c_conj(o.y), c_conj(o.z));
        }
        o = cuReIm3(c_sign(m.sy, o.x), c_sign(m.sz, o.y), c_sign(m.sy * m.sz, o.z));
        add_complex(d, o, fx, fy, fz, ox, oy, oz);
        break;
    }
    }
}

// One destination's spectra: the sum over the terms at each of count cells, in the order given,
// kept in registers and written once; with add, the sum starts from the values held (terms of an
// earlier launch), else from zero (the first term is then the self term, which sets it).
__global__ void cu_KernelMultiplication_Sum(Terms terms, float2* Out_x, float2* Out_y, float2* Out_z, cuSZ3& N, int count, bool add)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= count) return;
    float2 ox = add ? Out_x[idx] : float2{0.0f, 0.0f};
    float2 oy = add ? Out_y[idx] : float2{0.0f, 0.0f};
    float2 oz = add ? Out_z[idx] : float2{0.0f, 0.0f};
    for (int t = 0; t < terms.count; t++) term_product(terms.term[t], idx, N, ox, oy, oz);
    Out_x[idx] = ox;
    Out_y[idx] = oy;
    Out_z[idx] = oz;
}

} // namespace kernel_collection_kernels
} // namespace

namespace kernel_collection_products {

void launch_sum(const std::vector<Term>& terms, std::size_t count, float2* out_x, float2* out_y, float2* out_z, cu_ptr<cuSZ3> N)
{
    // as many terms per launch as one launch's arguments hold; usually one launch
    for (std::size_t first = 0; first < terms.size(); first += Terms::capacity) {
        Terms t{};
        t.count = static_cast<int>(std::min<std::size_t>(Terms::capacity, terms.size() - first));
        for (int k = 0; k < t.count; k++) t.term[k] = terms[first + static_cast<std::size_t>(k)];
        cu_launch(kernel_collection_kernels::cu_KernelMultiplication_Sum, count, t, out_x, out_y, out_z, N, static_cast<int>(count), first > 0);
    }
}

} // namespace kernel_collection_products
