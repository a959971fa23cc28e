#pragma once

// The reference of the convolution benchmarks: a multi-threaded FFTW r2c + c2r plan pair of a
// padded grid with three interleaved components, planned with the planner flag of the plan cache.

#include <dlfcn.h>
#include <fftw3.h>
#include <omp.h>

#include <cmath>
#include <mutex>

#include "convolution/FFTWPlans.h"
#include "core/VAL.h"

namespace bench_fftw {

// The threaded planner of libfftw3_omp.
struct ThreadedFFTW {
    int (*init_threads)() = nullptr;
    void (*plan_with_nthreads)(int) = nullptr;
    bool available = false;

    ThreadedFFTW()
    {
        void* lib = dlopen("libfftw3_omp.so.3", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) return;
        init_threads = reinterpret_cast<int (*)()>(dlsym(lib, "fftw_init_threads"));
        plan_with_nthreads = reinterpret_cast<void (*)(int)>(dlsym(lib, "fftw_plan_with_nthreads"));
        available = init_threads && plan_with_nthreads && init_threads();
    }
};

ThreadedFFTW& threaded_fftw()
{
    static ThreadedFFTW t;
    return t;
}

// r2c + c2r of three interleaved components on the padded grid (Nz = 1: a 2D grid).
struct ReferencePair {
    double* real = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_plan forward = nullptr, inverse = nullptr;

    explicit ReferencePair(const SZ3& N)
    {
        int rank = N.z == 1 ? 2 : 3;
        int dims3[3] = {(int)N.z, (int)N.y, (int)N.x};
        int* dims = rank == 2 ? dims3 + 1 : dims3;
        size_t points = N.dim(), half = (N.x / 2 + 1) * N.y * N.z;
        real = fftw_alloc_real(3 * points);
        spectrum = fftw_alloc_complex(3 * half);
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        if (threaded_fftw().available) threaded_fftw().plan_with_nthreads(omp_get_max_threads());
        forward = fftw_plan_many_dft_r2c(rank, dims, 3, real, nullptr, 3, 1, spectrum, nullptr, 3, 1, fftw_planner_flag());
        inverse = fftw_plan_many_dft_c2r(rank, dims, 3, spectrum, nullptr, 3, 1, real, nullptr, 3, 1, fftw_planner_flag());
        // the convolution's own plans are single-threaded
        if (threaded_fftw().available) threaded_fftw().plan_with_nthreads(1);
        for (size_t i = 0; i < 3 * points; i++) real[i] = std::sin(0.001 * i);
    }
};

}  // namespace bench_fftw
