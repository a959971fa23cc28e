/*
 * Fits a domain wall on the GPU: kernels add into one device record, and the host reads that
 * record back twice, first for the centre and then for the width, which needs the centre as input.
 * The caller sizes and fills the profile before the fit, since the kernels read it where it lies.
 */
#include "meshes/DWFitCUDA.h"

#include "gpu/gpu_memory.h"

cu_arr<cuVAL2<float>>& DWRunTimeFitCUDA::resize_profile(std::size_t n)
{
    if (n == profile.size()) return profile;
    if (n == 0 || !profile.resize(n)) profile.clear();
    return profile;
}

std::optional<DBL2> DWRunTimeFitCUDA::FitDomainWall(float length)
{
    const int n = static_cast<int>(profile.size());
    if (sums.is_null()) return std::nullopt;
    if (n < 5) return DBL2();
    const cuVAL2<float>* p = profile.data().device_address();

    // The kernels add into the record, so without this the sums of the previous fit would count
    // again.
    launch_dwfit_zero(sums.dev());
    const int Nq = static_cast<int>(0.25f * static_cast<float>(n));
    launch_dwfit_endpoints(p, n, Nq, sums.dev());

    // the moving average of 2c + 1 values
    const int c = static_cast<int>(0.2 * n);
    // The smallest accepted profile, n = 5, gives Nq = 1, c = 1 and m = 3; n = 50 gives 12, 10 and
    // 30.
    const int m = n - 2 * c;
    if (smoothed.size() != static_cast<std::size_t>(m) && !smoothed.resize(static_cast<std::size_t>(m))) {
        smoothed.clear();
        return std::nullopt;
    }
    launch_dwfit_smoothing(p, m, c, smoothed.data().device_address());
    launch_dwfit_x0(smoothed.data().device_address(), m, sums.dev());

    DWFitSums s = get_gpu_value(sums.dev());
    if (s.crossings == 0) return DBL2();
    const float x0 = s.x0 / static_cast<float>(s.crossings);
    if (x0 < length / 4 || x0 > 3 * length / 4) return DBL2();

    launch_dwfit_width(p, n, Nq, x0, sums.dev());
    s = get_gpu_value(sums.dev());
    float widths = s.weighted_widths, weights = s.weights;
    // a wall too narrow for a point below |C| = 0.9 takes the steeper points' estimate
    if (weights == 0.0f) {
        widths = s.steep_widths;
        weights = s.steep_weights;
    }
    if (weights == 0.0f) return DBL2();
    const float D = widths / weights;
    if (D < 0.0f || D > length / 2) return DBL2();
    return DBL2(x0, D);
}
