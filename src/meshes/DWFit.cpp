#include "meshes/DWFit.h"
#include "core/CellThreads.h"

#include <cmath>
#include <new>

namespace {
constexpr double PI = 3.14159265358979323846;
}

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

    // centre: mean of the crossings of mid, each by linear interpolation
    double x0_sum = 0.0;
    int crossings = 0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(m)) reduction(+ : x0_sum, crossings)
    for (int j = 0; j < m - 1; j++) {
        const double a = smoothed[j].y - mid, b = smoothed[j + 1].y - mid;
        if (a * b < 0.0) {
            x0_sum += (b * smoothed[j].x - a * smoothed[j + 1].x) / (b - a);
            crossings++;
        }
    }
    if (!crossings) return DBL2();
    const double x0 = x0_sum / crossings;

    const double len = profile[n - 1].x - profile[0].x;
    if (x0 < len / 4 || x0 > 3 * len / 4) return DBL2();

    // width: weighted mean of the single-point estimates between the plateaus
    const double amp = (A - B) / 2.0;
    double weighted_widths = 0.0, weights = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : weighted_widths, weights)
    for (int i = Nq; i < n - Nq; i++) {
        const double C = (profile[i].y - mid) / amp;
        if (!(std::fabs(C) > 0.1 && std::fabs(C) < 0.9)) continue;
        const double dx = profile[i].x - x0;
        const double Dw = std::fabs(PI * dx / std::atanh(C));
        if (Dw == 0.0) continue;
        const double L = amp * std::tanh(-PI * dx / Dw) + mid;
        const double w = std::fabs(dx * (amp * amp - L * L));
        weighted_widths += w * Dw;
        weights += w;
    }
    if (weights == 0.0) return DBL2();
    const double D = weighted_widths / weights;
    if (D < 0.0 || D > len / 2) return DBL2();
    return DBL2(x0, D);
}
