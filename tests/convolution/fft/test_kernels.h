#pragma once

// Test kernels and owners for the convolution template, and the direct-sum reference.
//
// GeneralTestKernel holds a general real 3x3 kernel K(d) given on every point of the padded grid
// (entry (a, b) maps component b of the input to component a of the output) and its spectrum,
// computed here by separable direct DFTs, so the convolution is checked against mathematics only.
// The zero-padded (or, along a periodic axis, circular) convolution it must give is
//   Out(r) = sum over cells r' of K((r - r') mod N) . In(r').

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "convolution/Convolution.h"

namespace convtest {

using cplx = std::complex<double>;

// the cubic 5 nm cell of the convolution tests
inline const DBL3 h5(5e-9);

inline std::vector<double> random_values(size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& x : v) x = dist(gen);
    return v;
}

inline VEC<DBL3> random_field(const SZ3& n, unsigned seed)
{
    VEC<DBL3> v(n);
    std::vector<double> r = random_values(3 * n.dim(), seed);
    for (size_t i = 0; i < n.dim(); i++) v[i] = DBL3(r[3 * i], r[3 * i + 1], r[3 * i + 2]);
    return v;
}

// In-place direct DFT (exponent sign -1) of a complex array of size (Nx, Ny, Nz), x fastest, along
// one axis.
inline void dft_axis(std::vector<cplx>& a, const SZ3& N, int axis)
{
    size_t len = axis == 0 ? N.x : (axis == 1 ? N.y : N.z);
    size_t stride = axis == 0 ? 1 : (axis == 1 ? N.x : N.x * N.y);
    std::vector<cplx> line(len), out(len);
    for (size_t start = 0; start < a.size(); start++) {
        // each line starts where its own axis index is zero
        size_t coord = (start / stride) % len;
        if (coord != 0) continue;
        for (size_t i = 0; i < len; i++) line[i] = a[start + i * stride];
        for (size_t k = 0; k < len; k++) {
            cplx s = 0.0;
            for (size_t i = 0; i < len; i++)
                s += line[i] * std::polar(1.0, -2.0 * std::numbers::pi * (double)((k * i) % len) / (double)len);
            out[k] = s;
        }
        for (size_t k = 0; k < len; k++) a[start + k * stride] = out[k];
    }
}

inline std::vector<cplx> dft_3d(const std::vector<double>& real, const SZ3& N)
{
    std::vector<cplx> a(real.begin(), real.end());
    for (int axis = 0; axis < 3; axis++) dft_axis(a, N, axis);
    return a;
}

class GeneralTestKernel : public virtual ConvolutionData {
public:
    // real-space kernel, component (a, b) at kernel[3a+b][point of the padded grid]
    std::vector<std::vector<double>> kernel;
    // spectrum at (kx < W, ky < N.y, kz < N.z), component (a, b) at spectrum[3a+b]
    std::vector<std::vector<cplx>> spectrum;

    int allocate_calls = 0;
    bool fail_allocation = false;

    static std::string type_name_text() { return "class GeneralTestKernel"; }

    ErrorRecord AllocateKernelMemory()
    {
        ErrorRecord error("GeneralTestKernel::AllocateKernelMemory");
        allocate_calls++;
        if (fail_allocation) return error.set_error(ERRCODE_OUTOFMEMORY);
        spectrum.assign(9, std::vector<cplx>(W() * N.y * N.z));
        return error;
    }

    // A random general kernel on the current padded grid, and its spectrum.
    void Calculate_Test_Kernels(unsigned seed)
    {
        kernel.assign(9, {});
        size_t points = N.dim();
        for (int c = 0; c < 9; c++) {
            kernel[c] = random_values(points, seed + 17 * c);
            std::vector<cplx> full = dft_3d(kernel[c], N);
            for (size_t kz = 0; kz < N.z; kz++)
                for (size_t ky = 0; ky < N.y; ky++)
                    for (size_t kx = 0; kx < W(); kx++)
                        spectrum[c][kx + W() * (ky + N.y * kz)] = full[kx + N.x * (ky + N.y * kz)];
        }
    }

    // K at frequency index idx times the transformed vector v.
    ReIm3 product(size_t idx, const ReIm3& v) const
    {
        cplx in[3] = {cplx(v.x.Re, v.x.Im), cplx(v.y.Re, v.y.Im), cplx(v.z.Re, v.z.Im)};
        cplx out[3];
        for (int a = 0; a < 3; a++)
            out[a] = spectrum[3 * a][idx] * in[0] + spectrum[3 * a + 1][idx] * in[1] + spectrum[3 * a + 2][idx] * in[2];
        return ReIm3(ReIm(out[0].real(), out[0].imag()), ReIm(out[1].real(), out[1].imag()),
                     ReIm(out[2].real(), out[2].imag()));
    }

    void KernelMultiplication_2D(ReIm3* line, int kx)
    {
        for (size_t ky = 0; ky < N.y; ky++) line[ky] = product(kx + W() * ky, line[ky]);
    }

    void KernelMultiplication_3D(ReIm3* line, int kx, int ky)
    {
        for (size_t kz = 0; kz < N.z; kz++) line[kz] = product(kx + W() * (ky + N.y * kz), line[kz]);
    }

    // The product over the whole spectrum, F into F2 (without embedded multiplication).
    void MultiplySpectrum()
    {
        for (size_t idx = 0; idx < F.linear_size(); idx++) F2[idx] = product(idx, F[idx]);
    }

    // The field of the direct sum over the cells of In.
    VEC<DBL3> direct_sum(const VEC<DBL3>& In) const
    {
        VEC<DBL3> out(n);
        for (size_t z = 0; z < n.z; z++)
            for (size_t y = 0; y < n.y; y++)
                for (size_t x = 0; x < n.x; x++) {
                    DBL3 H;
                    for (size_t zs = 0; zs < n.z; zs++)
                        for (size_t ys = 0; ys < n.y; ys++)
                            for (size_t xs = 0; xs < n.x; xs++) {
                                size_t dx = (x + N.x - xs) % N.x, dy = (y + N.y - ys) % N.y, dz = (z + N.z - zs) % N.z;
                                size_t p = dx + N.x * (dy + N.y * dz);
                                const DBL3& m = In[xs + n.x * (ys + n.y * zs)];
                                H.x += kernel[0][p] * m.x + kernel[1][p] * m.y + kernel[2][p] * m.z;
                                H.y += kernel[3][p] * m.x + kernel[4][p] * m.y + kernel[5][p] * m.z;
                                H.z += kernel[6][p] * m.x + kernel[7][p] * m.y + kernel[8][p] * m.z;
                            }
                    out[x + n.x * (y + n.y * z)] = H;
                }
        return out;
    }
};

// The multiplication that does nothing: the convolution is then the identity.
class IdentityTestKernel : public virtual ConvolutionData {
public:
    static std::string type_name_text() { return "class IdentityTestKernel"; }
    ErrorRecord AllocateKernelMemory() { return ErrorRecord(); }
    void KernelMultiplication_2D(ReIm3*, int) {}
    void KernelMultiplication_3D(ReIm3*, int, int) {}
};

// A kernel made for 3D grids only (no 2D multiplication), named after its owner like a kernel
// template over its module.
template <typename Owner>
class OwnedTestKernel : public virtual ConvolutionData {
public:
    static std::string type_name_text() { return "class OwnedTestKernel<" + Owner::type_name_text() + ">"; }
    ErrorRecord AllocateKernelMemory() { return ErrorRecord(); }
    void KernelMultiplication_3D(ReIm3* line, int, int)
    {
        for (size_t kz = 0; kz < N.z; kz++) line[kz] *= 2.0;
    }
};

// Owners: stand-ins for the modules that derive from the convolution template.
class TestOwner : public Convolution<TestOwner, GeneralTestKernel> {
public:
    static std::string type_name_text() { return "class TestOwner"; }
    TestOwner() = default;
    TestOwner(SZ3 n, DBL3 h, bool embed = true, INT3 pbc = INT3()) : Convolution(n, h, embed, pbc) {}
};

class IdentityOwner : public Convolution<IdentityOwner, IdentityTestKernel> {
public:
    static std::string type_name_text() { return "class IdentityOwner"; }
    IdentityOwner(SZ3 n, DBL3 h, bool embed = true, INT3 pbc = INT3()) : Convolution(n, h, embed, pbc) {}
};

class ThreeDOwner : public Convolution<ThreeDOwner, OwnedTestKernel<ThreeDOwner>> {
public:
    static std::string type_name_text() { return "class ThreeDOwner"; }
    ThreeDOwner(SZ3 n, DBL3 h) : Convolution(n, h) {}
};

// Largest component difference over the largest component of b.
inline double relative_difference(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < b.linear_size(); i++) {
        diff = std::max({diff, std::fabs(a[i].x - b[i].x), std::fabs(a[i].y - b[i].y), std::fabs(a[i].z - b[i].z)});
        scale = std::max({scale, std::fabs(b[i].x), std::fabs(b[i].y), std::fabs(b[i].z)});
    }
    return scale > 0.0 ? diff / scale : diff;
}

inline bool bitwise_equal(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    if (a.linear_size() != b.linear_size()) return false;
    for (size_t i = 0; i < a.linear_size(); i++)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

}  // namespace convtest
