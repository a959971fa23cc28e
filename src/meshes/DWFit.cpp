#include "meshes/DWFit.h"
#include "core/CellThreads.h"
#include "meshes/DWFitCUDA.h"

#include <cmath>
#include <new>

DWRunTimeFit::DWRunTimeFit() = default;

DWRunTimeFit::~DWRunTimeFit() = default;

DWRunTimeFitCUDA* DWRunTimeFit::gpu_part()
{
    // a part whose device record could not be had is made again at the next fit
    if (!gpu || gpu->sums.is_null()) {
        try {
            gpu = std::make_unique<DWRunTimeFitCUDA>();
        }
        catch (const std::bad_alloc&) {
            gpu.reset();
            return nullptr;
        }
    }
    return gpu->sums.is_null() ? nullptr : gpu.get();
}

void DWRunTimeFit::release_gpu_part() { gpu.reset(); }

namespace dwfit_detail {
constexpr double PI = 3.14159265358979323846;
// the largest |C| of a point that gives a width when no point lies between 0.1 and 0.9
constexpr double STEEP_WALL_C = 0.999;
}  // namespace dwfit_detail

DBL2 DWRunTimeFit::FitDomainWall(const std::vector<DBL2>& profile)
{
    const int n = (int)profile.size();
    if (n < 5) return DBL2();

    // plateaus: the means of the first and the last quarter
    const int Nq = n / 4;
    double A = 0.0, B = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : A, B) num_threads(cell_loop_threads(Nq))
    for (int i = 0; i < Nq; i++) {
        A += profile[i].y / Nq;
        B += profile[n - Nq + i].y / Nq;
    }
    const double mid = (A + B) / 2.0;
    if (A == B) return DBL2();

    // moving average centred on its point: point j takes the position of point j + c and the
    // mean of the 2c + 1 values around it (a window of 2c values would sit half a cell before the
    // position and scale a constant by 2c / (2c + 1), biasing both centre and width)
    const int c = (int)(0.2 * n);
    const int m = n - 2 * c;
    if ((int)smoothed.size() != m) {
        try {
            smoothed.resize(m);
        }
        catch (const std::bad_alloc&) {
            smoothed.clear();
            return DBL2();
        }
    }
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(m))
    for (int j = 0; j < m; j++) {
        double sum = 0.0;
        for (int k = j; k <= j + 2 * c; k++) sum += profile[k].y;
        smoothed[j] = DBL2(profile[j + c].x, sum / (2 * c + 1));
    }

    // centre: mean of the crossings of mid, each by linear interpolation. A smoothed value that
    // is mid exactly (the centre of a symmetric wall on a profile point) counts on the upper side,
    // so that such a wall gives one crossing, at that point, rather than none from two pairs that
    // each touch mid without crossing it.
    double x0_sum = 0.0;
    int crossings = 0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(m)) reduction(+ : x0_sum, crossings)
    for (int j = 0; j < m - 1; j++) {
        const double a = smoothed[j].y - mid, b = smoothed[j + 1].y - mid;
        if ((a < 0.0) != (b < 0.0)) {
            x0_sum += (b * smoothed[j].x - a * smoothed[j + 1].x) / (b - a);
            crossings++;
        }
    }
    if (!crossings) return DBL2();
    const double x0 = x0_sum / crossings;

    const double len = profile[n - 1].x - profile[0].x;
    if (x0 < len / 4 || x0 > 3 * len / 4) return DBL2();

    // width: weighted mean of the single-point estimates between the plateaus. The points with
    // 0.1 < |C| < 0.9 give the estimate; a wall narrower than about two cells may hold none of
    // them (a 4-cell dwall on its own cells reads 1, 0.96, -0.96, -1), and then the points up to
    // |C| < 0.999 give it instead: a tanh profile gives the width exactly from any one point, only
    // a value close to a plateau is sensitive to noise, which the weight amp^2 - L^2 tempers.
    const double amp = (A - B) / 2.0;
    double weighted_widths = 0.0, weights = 0.0, steep_widths = 0.0, steep_weights = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) \
    reduction(+ : weighted_widths, weights, steep_widths, steep_weights)
    for (int i = Nq; i < n - Nq; i++) {
        const double C = (profile[i].y - mid) / amp;
        const double absC = std::fabs(C);
        if (!(absC > 0.1 && absC < dwfit_detail::STEEP_WALL_C)) continue;
        const double dx = profile[i].x - x0;
        const double Dw = std::fabs(dwfit_detail::PI * dx / std::atanh(C));
        if (Dw == 0.0) continue;
        const double L = amp * std::tanh(-dwfit_detail::PI * dx / Dw) + mid;
        const double w = std::fabs(dx * (amp * amp - L * L));
        if (absC < 0.9) {
            weighted_widths += w * Dw;
            weights += w;
        }
        else {
            steep_widths += w * Dw;
            steep_weights += w;
        }
    }
    if (weights == 0.0) {
        weighted_widths = steep_widths;
        weights = steep_weights;
    }
    if (weights == 0.0) return DBL2();
    const double D = weighted_widths / weights;
    if (D < 0.0 || D > len / 2) return DBL2();
    return DBL2(x0, D);
}
