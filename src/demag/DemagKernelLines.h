#pragma once

// The line buffers and plans of the demag kernel calculations' one-dimensional transforms: three
// interleaved tensor components (and, for the two-dimensional single-mesh kernel, the lone Nxy
// element) transformed one line at a time. Plans are the process-wide kept ones
// (convolution/FFTWPlans.h); the buffers are FFTW-allocated and released with the object, so every
// exit of a calculation frees them.

#include <fftw3.h>

#include <algorithm>

#include "convolution/FFTWPlans.h"
#include "core/ReIm.h"
#include "core/VAL.h"

class DemagKernelLines {
public:
    // 3*max(N) doubles and max(N.x/2+1, N.y, N.z) complex triples
    double* real3 = nullptr;
    ReIm3* cplx3 = nullptr;
    // max(N) doubles and max(N.x/2+1, N.y, N.z) complex values (single-element lines)
    double* real1 = nullptr;
    ReIm* cplx1 = nullptr;

    DemagKernelLines() = default;
    DemagKernelLines(const DemagKernelLines&) = delete;
    DemagKernelLines& operator=(const DemagKernelLines&) = delete;
    ~DemagKernelLines()
    {
        fftw_free(real3);
        fftw_free(cplx3);
        fftw_free(real1);
        fftw_free(cplx1);
    }

    // False when memory cannot be had.
    bool allocate(const SZ3& N, bool single_lines)
    {
        const size_t longest = std::max({N.x, N.y, N.z});
        const size_t entries = std::max({N.x / 2 + 1, N.y, N.z});
        real3 = fftw_alloc_real(3 * longest);
        cplx3 = reinterpret_cast<ReIm3*>(fftw_alloc_complex(3 * entries));
        if (single_lines) {
            real1 = fftw_alloc_real(longest);
            cplx1 = reinterpret_cast<ReIm*>(fftw_alloc_complex(entries));
            if (!real1 || !cplx1) return false;
        }
        return real3 && cplx3;
    }

    // column x of a plane of rows hx triples wide, Ny rows, into real3
    void gather_column(const DBL3* plane, size_t x, size_t hx, size_t Ny)
    {
        for (size_t y = 0; y < Ny; y++) {
            const DBL3& v = plane[x + hx * y];
            real3[3 * y] = v.x;
            real3[3 * y + 1] = v.y;
            real3[3 * y + 2] = v.z;
        }
    }

    // real line of three components -> complex triples
    static void r2c(fftw_plan plan, double* in, ReIm3* out)
    {
        fftw_execute_dft_r2c(plan, in, reinterpret_cast<fftw_complex*>(out));
    }
    static void r2c(fftw_plan plan, double* in, ReIm* out)
    {
        fftw_execute_dft_r2c(plan, in, reinterpret_cast<fftw_complex*>(out));
    }
    // in-place complex line of three components
    static void c2c(fftw_plan plan, ReIm3* line)
    {
        fftw_execute_dft(plan, reinterpret_cast<fftw_complex*>(line), reinterpret_cast<fftw_complex*>(line));
    }
};
