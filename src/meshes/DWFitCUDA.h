#pragma once

// DWRunTimeFitCUDA: the domain-wall fit of DWRunTimeFit on a profile held in device memory, in
// single precision. The mesh fills the profile array (resize_profile, then a component profile
// of its magnetisation) and calls FitDomainWall; only the sums of the fit cross to the host.

#include <cstddef>
#include <optional>

#include "core/VAL.h"
#include "gpu/cuVAL.h"
#include "gpu/cu_obj.h"

// the sums the fit's kernels add into (one device record)
struct DWFitSums {
    float A, B;
    float x0;
    float weighted_widths, weights;
    // the estimates of points with 0.9 <= |C| < 0.999, used when no point lies below 0.9
    float steep_widths, steep_weights;
    unsigned long long crossings;
};

class DWRunTimeFitCUDA {
public:
    cu_obj<DWFitSums> sums;
    cu_arr<cuVAL2<float>> smoothed;
    cu_arr<cuVAL2<float>> profile;

    // the profile array sized to n points; empty after a failed allocation, which the next call
    // tries again
    cu_arr<cuVAL2<float>>& resize_profile(std::size_t n);
    // (x0, D) of the profile array, length its last position minus its first; (0, 0) for no
    // wall; none when the device memory of the fit cannot be had
    std::optional<DBL2> FitDomainWall(float length);
};

// kernel launchers (DWFitCUDA.cu)
cudaError_t launch_dwfit_zero(cu_ptr<DWFitSums> sums);
cudaError_t launch_dwfit_endpoints(const cuVAL2<float>* profile, int n, int Nq, cu_ptr<DWFitSums> sums);
cudaError_t launch_dwfit_smoothing(const cuVAL2<float>* profile, int m, int c, cuVAL2<float>* smoothed);
cudaError_t launch_dwfit_x0(const cuVAL2<float>* smoothed, int m, cu_ptr<DWFitSums> sums);
cudaError_t launch_dwfit_width(const cuVAL2<float>* profile, int n, int Nq, float x0, cu_ptr<DWFitSums> sums);
