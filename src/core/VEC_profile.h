#pragma once

// VEC line profiles and histograms.

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "core/VEC.h"
#include "platform/Memory.h"

namespace vec_detail {

// Number of points of a profile of a line of the given length: round(length / step) + 1;
// -1 when that many points could never be held.
inline int profile_points(double length, double step)
{
    double N = std::round(length * (1.0 / step)) + 1;
    if (!(N <= (double)std::numeric_limits<int>::max())) return -1;
    return (int)N;
}

// Point i of a profile from start towards end (the start itself for a line of zero length).
inline DBL3 profile_point(const DBL3& start, const DBL3& end, double length, double step, int i)
{
    if (length > 0.0) return start + (end - start) * ((i * step) / length);
    return start;
}

// Angle (radians) between v and the unit direction; cosines just outside -1..1 from rounding are clamped.
inline double angle_to(const DBL3& v, const DBL3& dir)
{
    double c = (v / v.norm()) * dir;
    return std::acos(std::clamp(c, -1.0, 1.0));
}

} // namespace vec_detail

template <typename VType>
std::vector<VType>& VEC<VType>::extract_profile(const DBL3& start, const DBL3& end, double step, const DBL3& stencil)
{
    if (!(step > 0.0)) {
        line_profile.clear();
        return line_profile;
    }
    double length = (end - start).norm();
    int N = vec_detail::profile_points(length, step);
    if (N < 1 || !try_resize_vector(line_profile, (size_t)N)) {
        line_profile.clear();
        return line_profile;
    }
#pragma omp parallel for schedule(static) if (N >= 16)
    for (int i = 0; i < N; i++) {
        DBL3 P = vec_detail::profile_point(start, end, length, step, i);
        line_profile[i] = average_serial(Rect(P - stencil / 2, P + stencil / 2));
    }
    return line_profile;
}

namespace vec_detail {

// Component profile of v along the line: (distance, component comp of the stencil average).
template <typename VType>
std::vector<DBL2>& component_profile(VEC<VType>& v, const DBL3& start, const DBL3& end, double step,
                                     const DBL3& stencil, int comp)
{
    auto& out = v.line_profile_component;
    if (!(step > 0.0)) {
        out.clear();
        return out;
    }
    double length = (end - start).norm();
    int N = profile_points(length, step);
    if (N < 1 || !try_resize_vector(out, (size_t)N)) {
        out.clear();
        return out;
    }
#pragma omp parallel for schedule(static) if (N >= 16)
    for (int i = 0; i < N; i++) {
        DBL3 P = profile_point(start, end, length, step, i);
        VType a = v.average_serial(Rect(P - stencil / 2, P + stencil / 2));
        double c = comp == 0 ? a.x : (comp == 1 ? a.y : a.z);
        out[i] = DBL2(i * step, c);
    }
    return out;
}

} // namespace vec_detail

template <typename VType>
std::vector<DBL2>& VEC<VType>::extract_profile_component_x(const DBL3& start, const DBL3& end, double step,
                                                           const DBL3& stencil)
    requires vec_detail::is_val3<VType>::value
{
    return vec_detail::component_profile(*this, start, end, step, stencil, 0);
}

template <typename VType>
std::vector<DBL2>& VEC<VType>::extract_profile_component_y(const DBL3& start, const DBL3& end, double step,
                                                           const DBL3& stencil)
    requires vec_detail::is_val3<VType>::value
{
    return vec_detail::component_profile(*this, start, end, step, stencil, 1);
}

template <typename VType>
std::vector<DBL2>& VEC<VType>::extract_profile_component_z(const DBL3& start, const DBL3& end, double step,
                                                           const DBL3& stencil)
    requires vec_detail::is_val3<VType>::value
{
    return vec_detail::component_profile(*this, start, end, step, stencil, 2);
}

template <typename VType>
std::vector<DBL2>& VEC<VType>::extract_profile_component_max(const DBL3& start, const DBL3& end, double step,
                                                             const DBL3& stencil)
    requires vec_detail::is_val3<VType>::value
{
    VType A = average_serial(Rect(start - stencil / 2, start + stencil / 2));
    double ax = std::fabs(A.x), ay = std::fabs(A.y), az = std::fabs(A.z);
    int comp = 0;
    if (az > ay && az > ax) comp = 2;
    else if (ay > az && ay > ax) comp = 1;
    return vec_detail::component_profile(*this, start, end, step, stencil, comp);
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Histograms

// The bins of a histogram asked for num_bins (0 or 1: the default 100).
inline size_t histogram_bins(size_t num_bins) { return num_bins < 2 ? 100 : num_bins; }

// The threads a histogram of num_bins bins over the given number of values counts on, each into
// partial counts of its own: the team its loops may start, or the calling thread alone when the
// team's counts would outnumber the values (zeroing and adding them up would cost more than
// counting on one thread, and their memory could run out for nothing).
inline int histogram_threads(size_t num_bins, size_t values)
{
    const int team = std::max(1, omp_get_max_threads());
    return (double)histogram_bins(num_bins) * team > (double)values ? 1 : team;
}

// The bytes of those partial counts; the histogram's two outputs take 2 bins doubles besides.
inline double histogram_working_bytes(size_t num_bins, size_t values)
{
    return (double)histogram_bins(num_bins) * histogram_threads(num_bins, values) * sizeof(double);
}

namespace vec_detail {

// Common body of the magnitude (angular = false) and angle histograms.
template <typename VType>
bool histogram(VEC<VType>& v, std::vector<double>& histogram_x, std::vector<double>& histogram_p, size_t num_bins,
               double& min, double& max, size_t num_nonempty_cells, INT3 c, DBL3* ndir)
{
    const bool angular = ndir != nullptr;
    if (num_bins > (size_t)std::numeric_limits<int>::max()) return false;
    const int B = num_bins < 2 ? 100 : (int)num_bins;
    const SZ3 n = v.n;

    // macrocells: a size below 1 on an axis counts as 1; in macrocell mode an axis whose count
    // rounds to 0 still holds one macrocell, so that no count divides by zero
    c = INT3(std::max(c.x, 1), std::max(c.y, 1), std::max(c.z, 1));
    INT3 M;
    if (c != INT3(1))
        M = INT3((int)std::round((double)n.x / c.x), (int)std::round((double)n.y / c.y),
                 (int)std::round((double)n.z / c.z));
    const bool macro = M != INT3();
    if (macro) M = INT3(std::max(M.x, 1), std::max(M.y, 1), std::max(M.z, 1));
    const double cvol = (double)c.x * c.y * c.z;
    // the values binned, and the threads counting them (the counting loops take no larger team)
    const size_t values = macro ? (size_t)M.x * M.y * M.z : v.linear_size();
    const int T = histogram_threads(num_bins, values);

    // the cells of a macrocell that lie in the mesh: the loops end at the mesh's edge, so that a
    // macrocell larger than the mesh costs no more than the mesh's cells
    auto macro_average = [&](int I, int J, int K) {
        DBL3 A;
        const long long i0 = (long long)I * c.x, j0 = (long long)J * c.y, k0 = (long long)K * c.z;
        const int i1 = (int)std::min<long long>(i0 + c.x, (long long)n.x);
        const int j1 = (int)std::min<long long>(j0 + c.y, (long long)n.y);
        const int k1 = (int)std::min<long long>(k0 + c.z, (long long)n.z);
        for (int k = (int)k0; k < k1; k++)
            for (int j = (int)j0; j < j1; j++)
                for (int i = (int)i0; i < i1; i++) {
                    const DBL3& val = v.quantity[v.index(i, j, k)];
                    if (passes_component(val)) A += val / cvol;
                }
        return A;
    };

    // The partial counts, thread by thread (each thread adds into its own run of B values), had
    // and zeroed before any loop starts: an allocation that fails inside a parallel region ends
    // the program whatever catches it outside. Bins whose counts the machine does not have are
    // refused before anything is asked for: the system would grant them and end the program once
    // their pages are written.
    if (!platform::memory_affordable(histogram_working_bytes(num_bins, values))) return false;
    std::unique_ptr<double[]> counts(new (std::nothrow) double[(size_t)B * (size_t)T]());
    if (!counts) return false;
    auto count_into = [&](int bin, double unit) { counts[(size_t)omp_get_thread_num() * (size_t)B + (size_t)bin] += unit; };

    DBL3 dir;
    if (angular) {
        dir = *ndir;
        if (!passes_component(dir)) {
            dir = v.average_nonempty_in_box(v.whole_box()).normalized();
            if (!passes_component(dir)) dir = DBL3(1, 0, 0);
        }
        else dir = dir.normalized();
        *ndir = dir;
    }

    auto value_of = [&](const DBL3& val) { return angular ? angle_to(val, dir) : val.norm(); };

    // range
    if (!(max > 0.0)) {
        DBL2 range;
        if (!angular && !macro) range = v.get_minmax(v.whole_box());
        else {
            auto& red = v.reduction_scalar;
            red.new_minmax_reduction();
            if (!macro) {
                int ncells = (int)v.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
                for (int idx = 0; idx < ncells; idx++)
                    if (passes_component(v.quantity[idx])) red.reduce_minmax(angle_to(v.quantity[idx], dir));
            }
            else {
                for (int K = 0; K < M.z; K++) {
#pragma omp parallel for schedule(static) if ((long long)M.x * M.y >= 256)
                    for (int J = 0; J < M.y; J++)
                        for (int I = 0; I < M.x; I++) {
                            DBL3 A = macro_average(I, J, K);
                            if (!angular) red.reduce_minmax(A.norm());
                            else if (passes_component(A)) red.reduce_minmax(angle_to(A, dir));
                        }
                }
            }
            // nothing recorded: an empty range rather than the results of an earlier reduction
            if (red.minmax_recorded()) range = red.minmax();
        }
        min = range.x;
        max = range.y;
    }

    const double w = (max - min) / (B - 1);
    const double lo = min - w / 2;

    auto bin_of = [&](double q) {
        double f = std::floor((q - lo) / w);
        if (!std::isfinite(f) || f < 0.0 || f > (double)(B - 1)) return -1;
        return (int)f;
    };

    if (!macro) {
        size_t N = num_nonempty_cells ? num_nonempty_cells : (size_t)v.get_nonempty_cells();
        if (N) {
            const double unit = 1.0 / (double)N;
            int ncells = (int)v.linear_size();
#pragma omp parallel for schedule(static) num_threads(T == 1 ? 1 : cell_loop_threads(ncells))
            for (int idx = 0; idx < ncells; idx++) {
                const DBL3& val = v.quantity[idx];
                if (!passes_component(val)) continue;
                int bin = bin_of(value_of(val));
                if (bin >= 0) count_into(bin, unit);
            }
        }
    }
    else {
        const double unit = 1.0 / ((double)M.x * M.y * M.z);
        for (int K = 0; K < M.z; K++) {
#pragma omp parallel for schedule(static) if ((long long)M.x * M.y >= 256) num_threads(T)
            for (int J = 0; J < M.y; J++)
                for (int I = 0; I < M.x; I++) {
                    DBL3 A = macro_average(I, J, K);
                    if (angular && !passes_component(A)) continue;
                    int bin = bin_of(value_of(A));
                    if (bin >= 0) count_into(bin, unit);
                }
        }
    }

    // both outputs had before either is written: a failure leaves both as they were
    if (!try_reserve_vector(histogram_x, (size_t)B) || !try_reserve_vector(histogram_p, (size_t)B)) return false;
    try_resize_vector(histogram_x, (size_t)B);
    try_resize_vector(histogram_p, (size_t)B);
    for (int b = 0; b < B; b++) {
        histogram_x[b] = b * w + min;
        double s = 0.0;
        for (int t = 0; t < T; t++) s += counts[(size_t)t * (size_t)B + (size_t)b];
        histogram_p[b] = s;
    }
    return true;
}

} // namespace vec_detail

template <typename VType>
bool VEC<VType>::get_mag_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                   size_t num_bins, double& min, double& max, size_t num_nonempty_cells,
                                   INT3 macrocell_dims)
    requires std::is_same_v<VType, DBL3>
{
    return vec_detail::histogram(*this, histogram_x, histogram_p, num_bins, min, max, num_nonempty_cells,
                                 macrocell_dims, nullptr);
}

template <typename VType>
bool VEC<VType>::get_ang_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                   size_t num_bins, double& min, double& max, size_t num_nonempty_cells,
                                   INT3 macrocell_dims, DBL3& ndir)
    requires std::is_same_v<VType, DBL3>
{
    return vec_detail::histogram(*this, histogram_x, histogram_p, num_bins, min, max, num_nonempty_cells,
                                 macrocell_dims, &ndir);
}
