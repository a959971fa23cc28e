#include "demag/DemagKernel.h"

#include <cstring>
#include <new>

#include "demag/DemagKernelLines.h"
#include "demag/DemagTFunc.h"

namespace {

constexpr int ASYMPTOTIC_DISTANCE = 40;

DBL3 cell_ratios(const DBL3& h) { return h / std::max({h.x, h.y, h.z}); }

INT3 as_int3(const SZ3& v) { return INT3((int)v.x, (int)v.y, (int)v.z); }

bool has_images(const INT3& images) { return images.x || images.y || images.z; }

}  // namespace

ErrorRecord DemagKernel::AllocateKernelMemory()
{
    ErrorRecord error("DemagKernel::AllocateKernelMemory");
    Kdiag.clear_and_shrink();
    Kodiag.clear_and_shrink();
    std::vector<double>().swap(K2D_odiag);

    const size_t hx = N.x / 2 + 1, hy = N.y / 2 + 1, hz = N.z / 2 + 1;
    try {
        if (n.z == 1) {
            if (!Kdiag.assign_n(SZ3(hx, hy, 1), DBL3())) throw std::bad_alloc();
            K2D_odiag.assign(hx * hy, 0.0);
        }
        else {
            if (!Kdiag.assign_n(SZ3(hx, hy, hz), DBL3()) || !Kodiag.assign_n(SZ3(hx, hy, hz), DBL3()))
                throw std::bad_alloc();
        }
    }
    catch (const std::bad_alloc&) {
        Kdiag.clear_and_shrink();
        Kodiag.clear_and_shrink();
        std::vector<double>().swap(K2D_odiag);
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    return error;
}

ErrorRecord DemagKernel::Calculate_Demag_Kernels_2D(bool include_self_demag)
{
    ErrorRecord error("DemagKernel::Calculate_Demag_Kernels_2D");
    const size_t Nx = N.x, Ny = N.y, hx = N.x / 2 + 1, hy = N.y / 2 + 1;
    if (Kdiag.get_vector().size() != hx * hy || K2D_odiag.size() != hx * hy) return error.set_error(ERRCODE_OUTOFMEMORY);

    VEC<DBL3> D;
    std::vector<double> D2;
    try {
        if (!D.assign_n(SZ3(Nx, Ny, 1), DBL3())) throw std::bad_alloc();
        D2.assign(Nx * Ny, 0.0);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }

    {
        DemagTFunc dtf;
        const DBL3 r = cell_ratios(h);
        const INT3 ni = as_int3(n), Ni = as_int3(N), im = pbc_images;
        bool ok = has_images(im)
                      ? dtf.CalcTens2D_Ldia_PBC(D, Ni, r, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z) &&
                            dtf.CalcTens2D_Lodia_PBC(D2, Ni, r, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                      : dtf.CalcTens2D_Ldia(D, ni, Ni, r, include_self_demag, true, ASYMPTOTIC_DISTANCE) &&
                            dtf.CalcTens2D_Lodia(D2, ni, Ni, r, true, ASYMPTOTIC_DISTANCE);
        if (!ok) return error.set_error(ERRCODE_OUTOFMEMORY);
    }

    DemagKernelLines lines;
    fftw_plan px3 = fftw_line_plan(FFTLineKind::RealToComplex, (int)Nx, 3);
    fftw_plan px1 = fftw_line_plan(FFTLineKind::RealToComplex, (int)Nx, 1);
    fftw_plan py3 = fftw_line_plan(FFTLineKind::RealToComplex, (int)Ny, 3);
    fftw_plan py1 = fftw_line_plan(FFTLineKind::RealToComplex, (int)Ny, 1);
    if (!lines.allocate(N, true) || !px3 || !px1 || !py3 || !py1) return error.set_error(ERRCODE_OUTOFMEMORY);

    DBL3* d = D.data();
    double* d2 = D2.data();

    // x stage: rows compacted in place to hx values (a row is copied out before it is written)
    for (size_t y = 0; y < Ny; y++) {
        std::memcpy(lines.real3, d + y * Nx, Nx * sizeof(DBL3));
        std::memcpy(lines.real1, d2 + y * Nx, Nx * sizeof(double));
        DemagKernelLines::r2c(px3, lines.real3, lines.cplx3);
        DemagKernelLines::r2c(px1, lines.real1, lines.cplx1);
        for (size_t x = 0; x < hx; x++) {
            const ReIm3& v = lines.cplx3[x];
            d[x + hx * y] = DBL3(v.x.Re, v.y.Re, v.z.Re);
            d2[x + hx * y] = lines.cplx1[x].Im;
        }
    }

    // y stage: Nxy is odd along x and y, so its value is -(Im x)(Im y) of the transforms' parts
    for (size_t x = 0; x < hx; x++) {
        for (size_t y = 0; y < Ny; y++) {
            const DBL3& v = d[x + hx * y];
            lines.real3[3 * y] = v.x;
            lines.real3[3 * y + 1] = v.y;
            lines.real3[3 * y + 2] = v.z;
            lines.real1[y] = d2[x + hx * y];
        }
        DemagKernelLines::r2c(py3, lines.real3, lines.cplx3);
        DemagKernelLines::r2c(py1, lines.real1, lines.cplx1);
        for (size_t ky = 0; ky < hy; ky++) {
            const ReIm3& v = lines.cplx3[ky];
            Kdiag[x + hx * ky] = DBL3(v.x.Re, v.y.Re, v.z.Re);
            K2D_odiag[x + hx * ky] = -lines.cplx1[ky].Im;
        }
    }
    return error;
}

ErrorRecord DemagKernel::Calculate_Demag_Kernels_3D(bool include_self_demag)
{
    ErrorRecord error("DemagKernel::Calculate_Demag_Kernels_3D");
    const SZ3 K_size(N.x / 2 + 1, N.y / 2 + 1, N.z / 2 + 1);
    if (Kdiag.size() != K_size || Kodiag.size() != K_size) return error.set_error(ERRCODE_OUTOFMEMORY);

    VEC<DBL3> D;
    try {
        if (!D.assign_n(N, DBL3())) throw std::bad_alloc();
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }

    KernelFFTLines lines;
    if (lines.Allocate(N)) return error.set_error(ERRCODE_OUTOFMEMORY);

    DemagTFunc dtf;
    const DBL3 r = cell_ratios(h);
    const INT3 ni = as_int3(n), Ni = as_int3(N), im = pbc_images;

    bool ok = has_images(im) ? dtf.CalcTens3D_Ldia_PBC(D, Ni, r, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                             : dtf.CalcTens3D_Ldia(D, ni, Ni, r, include_self_demag, true, ASYMPTOTIC_DISTANCE);
    if (!ok || !KernelTensor_FFT3D(lines, D, Kdiag, false)) return error.set_error(ERRCODE_OUTOFMEMORY);

    ok = has_images(im) ? dtf.CalcTens3D_Lodia_PBC(D, Ni, r, true, ASYMPTOTIC_DISTANCE, im.x, im.y, im.z)
                        : dtf.CalcTens3D_Lodia(D, ni, Ni, r, true, ASYMPTOTIC_DISTANCE);
    if (!ok || !KernelTensor_FFT3D(lines, D, Kodiag, true)) return error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}
