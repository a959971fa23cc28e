#pragma once

// RoughnessKernel<Owner>: the kernel of the roughness convolution. It holds the demagnetising
// tensor of the roughness module's fine grid in frequency space (sign reversed, so that the
// convolution gives the field of its input directly) and multiplies a transformed line either by
// the diagonal half (K_xx, K_yy, K_zz) or by the off-diagonal half (K_xy, K_xz, K_yz), component
// by component, as the owner's offdiag_pass says. Fed an input whose three components are equal,
// the two passes give the response to each tensor element separately.
//
// Every element is even or odd along every axis, so its spectrum is real or imaginary: only the
// non-zero part is kept, with the factors i collected, at the non-negative frequencies; the
// multiplication mirrors the rest. A flat fine grid (n.z = 1) keeps (K_xx, K_yy, K_zz) and K_xy
// (the xz and yz elements vanish there); a 3D one keeps both halves.
//
// Owner: a class with a readable bool offdiag_pass (the roughness module).

#include <string>
#include <vector>

#include "convolution/ConvolutionData.h"
#include "demag/DemagTFunc.h"

template <typename Owner>
class RoughnessKernel : public virtual ConvolutionData {
public:
    // read for offdiag_pass during the multiplication (set by the owner when it is made)
    Owner* owner = nullptr;

    // 2D only: K_xy at kx + W*ky, W*(N.y/2+1) values
    std::vector<double> kernel_xy_2d;
    // (K_xx, K_yy, K_zz): 2D (W, N.y/2+1, 1), 3D (W, N.y/2+1, N.z/2+1)
    VEC<DBL3> kernel_diag;
    // 3D only: (K_xy, K_xz, K_yz), sized as kernel_diag
    VEC<DBL3> kernel_offdiag;

public:
    RoughnessKernel() = default;
    ~RoughnessKernel() override = default;

    static std::string type_name_text() { return "class RoughnessKernel<" + Owner::type_name_text() + ">"; }

    // Sizes the kernel arrays for the current N and grid dimension (code 4 when memory runs out).
    ErrorRecord AllocateKernelMemory();

    // Demag tensor of the fine grid, transformed into the kernel arrays (code 5 when scratch
    // memory or the tensor cannot be had).
    ErrorRecord Calculate_Roughness_Kernels_2D();
    ErrorRecord Calculate_Roughness_Kernels_3D();

    // In place on the N.y entries of the y-transformed column kx.
    void KernelMultiplication_2D(ReIm3* line, int kx);
    // In place on the N.z entries of the z-transformed line (kx, ky).
    void KernelMultiplication_3D(ReIm3* line, int kx, int ky);
    // The same on a block of `width` neighbouring lines kx0 .. kx0+width-1, line j at
    // block + j*N.y (2D) or block + j*N.z (3D): each frequency's kernel values of the block's kx
    // are read together.
    void KernelMultiplication_2D_Block(ReIm3* block, int kx0, int width);
    void KernelMultiplication_3D_Block(ReIm3* block, int kx0, int width, int ky);

private:
    static std::string context(const char* operation) { return type_name_text().substr(6) + "::" + operation; }

    // asymptotic distance of the tensor calculation, in cells
    static constexpr int asymptotic_distance = 40;

    // cell size normalised to its largest component
    DBL3 normalised_h() const { return h / std::max({h.x, h.y, h.z}); }
    bool periodic() const { return pbc_images.x || pbc_images.y || pbc_images.z; }

    // Walks a transformed line of length L, calling f(entry, frequency, mirrored) once per entry:
    // entry 0, the pairs (j, L - j) with j < L - j, and the middle entry of an even length.
    template <typename Fn>
    static void for_each_entry(int L, Fn&& f)
    {
        f(0, 0, false);
        int j = 1;
        for (; j < L - j; j++) {
            f(j, j, false);
            f(L - j, j, true);
        }
        if (j == L - j) f(j, j, false);
    }

    static void scale(ReIm& v, double k)
    {
        v.Re *= k;
        v.Im *= k;
    }
};

//////////////////////////////////////////////////////////////////////////////////////////////////

template <typename Owner>
ErrorRecord RoughnessKernel<Owner>::AllocateKernelMemory()
{
    ErrorRecord error(context("AllocateKernelMemory"));
    const size_t w = W(), v = N.y / 2 + 1;
    if (n.z == 1) {
        kernel_offdiag.clear_and_shrink();
        std::vector<double>().swap(kernel_xy_2d);
        if (!kernel_diag.assign_n(SZ3(w, v, 1), DBL3()) || !try_resize_vector(kernel_xy_2d, w * v))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    else {
        std::vector<double>().swap(kernel_xy_2d);
        const SZ3 size(w, v, N.z / 2 + 1);
        if (!kernel_diag.assign_n(size, DBL3()) || !kernel_offdiag.assign_n(size, DBL3()))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

template <typename Owner>
ErrorRecord RoughnessKernel<Owner>::Calculate_Roughness_Kernels_2D()
{
    ErrorRecord error(context("Calculate_Roughness_Kernels_2D"));
    const size_t w = W(), v = N.y / 2 + 1;
    if (kernel_diag.size() != SZ3(w, v, 1) || kernel_xy_2d.size() != w * v) return error.set_error(ERRCODE_INCORRECTCONFIG);

    // the tensor of the padded grid: diagonal elements, and the xy element (held in x)
    VEC<DBL3> D, Dxy, K;
    std::vector<double> xy;
    if (!D.assign_n(N, DBL3()) || !Dxy.assign_n(N, DBL3()) || !K.assign_n(SZ3(w, v, 1), DBL3()) ||
        !try_resize_vector(xy, N.x * N.y))
        return error.set_error(ERRCODE_OUTOFMEMORY);

    const INT3 nn((int)n.x, (int)n.y, (int)n.z), NN((int)N.x, (int)N.y, (int)N.z);
    const DBL3 hr = normalised_h();
    bool ok;
    {
        DemagTFunc dtf;
        if (!periodic()) {
            ok = dtf.CalcTens2D_Ldia(D, nn, NN, hr, true, true, asymptotic_distance) &&
                 dtf.CalcTens2D_Lodia(xy, nn, NN, hr, true, asymptotic_distance);
        }
        else {
            ok = dtf.CalcTens2D_Ldia_PBC(D, NN, hr, true, asymptotic_distance, pbc_images.x, pbc_images.y, pbc_images.z) &&
                 dtf.CalcTens2D_Lodia_PBC(xy, NN, hr, true, asymptotic_distance, pbc_images.x, pbc_images.y,
                                          pbc_images.z);
        }
    }
    if (!ok) return error.set_error(ERRCODE_OUTOFMEMORY);
    for (size_t i = 0; i < xy.size(); i++) Dxy[i] = DBL3(xy[i], 0.0, 0.0);

    KernelFFTLines lines;
    if (lines.Allocate(N)) return error.set_error(ERRCODE_OUTOFMEMORY);
    // with one layer the z pass is the identity: the diagonal keeps the real parts along x and y,
    // xy (odd along both) the product of its two imaginary factors
    if (!KernelTensor_FFT3D(lines, D, kernel_diag, false) || !KernelTensor_FFT3D(lines, Dxy, K, true))
        return error.set_error(ERRCODE_OUTOFMEMORY);
    for (size_t i = 0; i < kernel_xy_2d.size(); i++) kernel_xy_2d[i] = K[i].x;
    return error;
}

template <typename Owner>
ErrorRecord RoughnessKernel<Owner>::Calculate_Roughness_Kernels_3D()
{
    ErrorRecord error(context("Calculate_Roughness_Kernels_3D"));
    const SZ3 size(W(), N.y / 2 + 1, N.z / 2 + 1);
    if (n.z < 2 || kernel_diag.size() != size || kernel_offdiag.size() != size)
        return error.set_error(ERRCODE_INCORRECTCONFIG);

    VEC<DBL3> D;
    if (!D.assign_n(N, DBL3())) return error.set_error(ERRCODE_OUTOFMEMORY);
    KernelFFTLines lines;
    if (lines.Allocate(N)) return error.set_error(ERRCODE_OUTOFMEMORY);

    const INT3 nn((int)n.x, (int)n.y, (int)n.z), NN((int)N.x, (int)N.y, (int)N.z);
    const DBL3 hr = normalised_h();
    DemagTFunc dtf;
    const bool diag_ok =
        periodic() ? dtf.CalcTens3D_Ldia_PBC(D, NN, hr, true, asymptotic_distance, pbc_images.x, pbc_images.y, pbc_images.z)
                   : dtf.CalcTens3D_Ldia(D, nn, NN, hr, true, true, asymptotic_distance);
    if (!diag_ok || !KernelTensor_FFT3D(lines, D, kernel_diag, false)) return error.set_error(ERRCODE_OUTOFMEMORY);

    const bool offdiag_ok =
        periodic() ? dtf.CalcTens3D_Lodia_PBC(D, NN, hr, true, asymptotic_distance, pbc_images.x, pbc_images.y, pbc_images.z)
                   : dtf.CalcTens3D_Lodia(D, nn, NN, hr, true, asymptotic_distance);
    if (!offdiag_ok || !KernelTensor_FFT3D(lines, D, kernel_offdiag, true)) return error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

template <typename Owner>
void RoughnessKernel<Owner>::KernelMultiplication_2D(ReIm3* line, int kx)
{
    // the block product of one line
    KernelMultiplication_2D_Block(line, kx, 1);
}

template <typename Owner>
void RoughnessKernel<Owner>::KernelMultiplication_3D(ReIm3* line, int kx, int ky)
{
    // the block product of one line
    KernelMultiplication_3D_Block(line, kx, 1, ky);
}

template <typename Owner>
void RoughnessKernel<Owner>::KernelMultiplication_2D_Block(ReIm3* block, int kx0, int width)
{
    const int w = (int)W(), L = (int)N.y;
    if (!owner->offdiag_pass) {
        const DBL3* k = kernel_diag.data() + kx0;
        for_each_entry(L, [&](int entry, int j, bool) {
            const DBL3* K = k + (size_t)w * j;
            for (int c = 0; c < width; c++) {
                ReIm3& v = block[(size_t)c * L + entry];
                scale(v.x, K[c].x);
                scale(v.y, K[c].y);
                scale(v.z, K[c].z);
            }
        });
    }
    else {
        const double* k = kernel_xy_2d.data() + kx0;
        for_each_entry(L, [&](int entry, int j, bool mirrored) {
            const double* K = k + (size_t)w * j;
            for (int c = 0; c < width; c++) {
                ReIm3& v = block[(size_t)c * L + entry];
                scale(v.x, mirrored ? -K[c] : K[c]);
                v.y = ReIm();
                v.z = ReIm();
            }
        });
    }
}

template <typename Owner>
void RoughnessKernel<Owner>::KernelMultiplication_3D_Block(ReIm3* block, int kx0, int width, int ky)
{
    const int w = (int)W(), v = (int)N.y / 2 + 1, L = (int)N.z;
    const bool y_mirrored = ky > (int)N.y / 2;
    const size_t base = kx0 + (size_t)w * (y_mirrored ? (int)N.y - ky : ky);
    const size_t plane = (size_t)w * v;

    if (!owner->offdiag_pass) {
        const DBL3* k = kernel_diag.data() + base;
        for_each_entry(L, [&](int entry, int j, bool) {
            const DBL3* K = k + plane * j;
            for (int c = 0; c < width; c++) {
                ReIm3& e = block[(size_t)c * L + entry];
                scale(e.x, K[c].x);
                scale(e.y, K[c].y);
                scale(e.z, K[c].z);
            }
        });
    }
    else {
        const DBL3* k = kernel_offdiag.data() + base;
        const double sy = y_mirrored ? -1.0 : 1.0;
        for_each_entry(L, [&](int entry, int j, bool z_mirrored) {
            const DBL3* K = k + plane * j;
            const double sz = z_mirrored ? -1.0 : 1.0;
            for (int c = 0; c < width; c++) {
                ReIm3& e = block[(size_t)c * L + entry];
                scale(e.x, sy * K[c].x);
                scale(e.y, sz * K[c].y);
                scale(e.z, sy * sz * K[c].z);
            }
        });
    }
}

class Roughness;
extern template class RoughnessKernel<Roughness>;
