/*
 * Computes a mesh's own demag tensor in real space on the padded grid and turns it into kernel
 * values in frequency space. Both functions pick the periodic or the open-boundary tensor passes
 * from the image counts, and give up with false at the first allocation or pass that fails. The 2D
 * one runs the x and y line transforms itself, x before y, while the 3D one hands each finished
 * tensor to the convolution.
 */
#include "demag/DemagSelfKernel.h"

#include <cstring>
#include <new>
#include <vector>

#include "demag/DemagKernelLines.h"
#include "demag/DemagTFunc.h"

namespace demag_kernel {

bool self_kernel_2d(const ConvolutionData& conv, const DBL3& hr, bool include_self_demag, DBL3* Kdiag, double* K2D_odiag)
{
    const SZ3 N = conv.N;
    const size_t Nx = N.x, Ny = N.y, hx = N.x / 2 + 1, hy = N.y / 2 + 1;

    VEC<DBL3> D;
    std::vector<double> D2;
    try {
        if (!D.assign_n(SZ3(Nx, Ny, 1), DBL3())) return false;
        D2.assign(Nx * Ny, 0.0);
    }
    catch (const std::bad_alloc&) {
        return false;
    }

    {
        // The block ends the tensor object's life, and with it its scratch memory, before the
        // transform buffers are allocated.
        DemagTFunc dtf;
        const INT3 ni = as_int3(conv.n), Ni = as_int3(N), im = conv.pbc_images;
        const bool ok = has_images(im)
                            ? dtf.CalcTens2D_Ldia_PBC(D, Ni, hr, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z) &&
                                  dtf.CalcTens2D_Lodia_PBC(D2, Ni, hr, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                            : dtf.CalcTens2D_Ldia(D, ni, Ni, hr, include_self_demag, true, ASYMPTOTIC_DISTANCE) &&
                                  dtf.CalcTens2D_Lodia(D2, ni, Ni, hr, true, ASYMPTOTIC_DISTANCE);
        if (!ok) return false;
    }

    DemagKernelLines lines;
    fftw_plan px3 = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Nx, 3);
    fftw_plan px1 = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Nx, 1);
    fftw_plan py3 = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Ny, 3);
    fftw_plan py1 = fftw_one_off_plan(FFTLineKind::RealToComplex, (int)Ny, 1);
    if (!lines.allocate(N, true) || !px3 || !px1 || !py3 || !py1) return false;

    DBL3* d = D.data();
    double* d2 = D2.data();

    // x stage: rows compacted in place to hx values (a row is copied out before it is written)
    for (size_t y = 0; y < Ny; y++) {
        // Compacting in place is possible because hx <= Nx: with Nx = 8 and hx = 5, row 1 is read
        // from 8..15 and written to 5..9, so row 2, starting at 16, is still intact.
        std::memcpy(lines.real3, d + y * Nx, Nx * sizeof(DBL3));
        std::memcpy(lines.real1, d2 + y * Nx, Nx * sizeof(double));
        DemagKernelLines::r2c(px3, lines.real3, lines.cplx3);
        DemagKernelLines::r2c(px1, lines.real1, lines.cplx1);
        for (size_t x = 0; x < hx; x++) {
            const ReIm3& v = lines.cplx3[x];
            d[x + hx * y] = DBL3(v.x.Re, v.y.Re, v.z.Re);
            // The transform of a real odd line is purely imaginary, so the imaginary part alone
            // carries Nxy, as the real part alone carries the even diagonal elements.
            d2[x + hx * y] = lines.cplx1[x].Im;
        }
    }

    // y stage: Nxy is odd along x and y, so its value is -(Im x)(Im y) of the transforms' parts
    for (size_t x = 0; x < hx; x++) {
        lines.gather_column(d, x, hx, Ny);
        for (size_t y = 0; y < Ny; y++) lines.real1[y] = d2[x + hx * y];
        DemagKernelLines::r2c(py3, lines.real3, lines.cplx3);
        DemagKernelLines::r2c(py1, lines.real1, lines.cplx1);
        for (size_t ky = 0; ky < hy; ky++) {
            const ReIm3& v = lines.cplx3[ky];
            Kdiag[x + hx * ky] = DBL3(v.x.Re, v.y.Re, v.z.Re);
            K2D_odiag[x + hx * ky] = -lines.cplx1[ky].Im;
        }
    }
    return true;
}

bool self_kernel_3d(const ConvolutionData& conv, const DBL3& hr, bool include_self_demag, VEC<DBL3>& Kdiag,
                    VEC<DBL3>& Kodiag)
{
    VEC<DBL3> D;
    try {
        if (!D.assign_n(conv.N, DBL3())) return false;
    }
    catch (const std::bad_alloc&) {
        return false;
    }

    KernelFFTLines lines;
    // Allocate returns true on failure, the reverse of DemagKernelLines::allocate.
    if (lines.Allocate(conv.N)) return false;

    DemagTFunc dtf;
    const INT3 ni = as_int3(conv.n), Ni = as_int3(conv.N), im = conv.pbc_images;

    bool ok = has_images(im) ? dtf.CalcTens3D_Ldia_PBC(D, Ni, hr, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                             : dtf.CalcTens3D_Ldia(D, ni, Ni, hr, include_self_demag, true, ASYMPTOTIC_DISTANCE);
    if (!ok || !conv.KernelTensor_FFT3D(lines, D, Kdiag, false)) return false;

    // D is reused for the off-diagonal tensor, so the diagonal one must already have been
    // transformed into Kdiag at this point.
    ok = has_images(im) ? dtf.CalcTens3D_Lodia_PBC(D, Ni, hr, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                        : dtf.CalcTens3D_Lodia(D, ni, Ni, hr, true, ASYMPTOTIC_DISTANCE);
    return ok && conv.KernelTensor_FFT3D(lines, D, Kodiag, true);
}

}  // namespace demag_kernel
