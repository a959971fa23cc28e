// Clean-up and conversion of series: ramps for repeated values, offset removal, smoothing,
// monotonic extraction and polar coordinates.
#include "dataproc/DPArrays.h"

#include "core/CellThreads.h"

#include <cmath>

// Rewrites whole dp arrays: ramps in place of runs of equal values, a shift to a zero start, a
// moving average, a non-decreasing selection and a conversion to radius and angle. The methods
// share the arrays member and can be called in any order. Each checks its indexes, sizes its
// outputs and then fills them. The averaging and the selection need outputs apart from their
// inputs; the others also work in place.
ErrorRecord DPArrays::replace_repeats(int dp_index, int dp_index_out)
{
    ErrorRecord error("DPArrays::replace_repeats");
    if (!valid_arrays(dp_index, dp_index_out) || arrays[dp_index].empty()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t n = arrays[dp_index].size();
    if (dp_index != dp_index_out && !resize_array(dp_index_out, n)) return error.set_error(ERRCODE_OUTOFMEMORY);
    const std::vector<double>& in = arrays[dp_index];
    std::vector<double>& out = arrays[dp_index_out];

    // copy, removing single-point spikes (in place a rule reads values an earlier one replaced)
    if (dp_index != dp_index_out) std::copy(in.begin(), in.end(), out.begin());
    if (n >= 3) {
        if (in[1] == in[2] && in[1] != in[0]) out[0] = in[1];
        if (in[2] == in[0] && in[2] != in[1]) out[1] = in[2];
        for (size_t i = 2; i + 2 < n; i++) {
            const double v = in[i - 2];
            if (in[i - 1] == v && in[i + 1] == v && in[i + 2] == v && in[i] != v) out[i] = v;
        }
        if (in[n - 1] == in[n - 3] && in[n - 1] != in[n - 2]) out[n - 2] = in[n - 1];
        out[n - 1] = in[n - 1];
    }
    if (n == 1) return error;

    // the starts of the runs of equal values (a not-a-number value continues its run)
    std::vector<size_t> starts{0};
    double run_value = out[0];
    for (size_t i = 1; i < n; i++) {
        if (out[i] != run_value && !std::isnan(out[i]) && !std::isnan(run_value)) {
            starts.push_back(i);
            run_value = out[i];
        }
    }
    const size_t m = starts.size() - 1;
    // With three runs or more, each start after the first keeps its value and the points between
    // move linearly to the next. 0, 0, 1, 1, 2, 2 has starts 0, 2 and 4 and becomes 0, 0.5, 1,
    // 1.5, 2, 2.5.
    if (m >= 2) {
        std::vector<double> u(starts.size());
        for (size_t q = 0; q <= m; q++) u[q] = out[starts[q]];
        const double a1 = static_cast<double>(starts[1]), a2 = static_cast<double>(starts[2]);
        // The first run follows the line through the second and third starts, carried backwards;
        // its own value takes no part.
        for (size_t k = 0; k < starts[1]; k++) out[k] = u[1] - (a1 - static_cast<double>(k)) * (u[2] - u[1]) / (a2 - a1);
        for (size_t q = 1; q < m; q++) {
            const double aq = static_cast<double>(starts[q]), an = static_cast<double>(starts[q + 1]);
            for (size_t k = starts[q]; k < starts[q + 1]; k++) {
                const double kk = static_cast<double>(k);
                out[k] = ((an - kk) * u[q] + (kk - aq) * u[q + 1]) / (an - aq);
            }
        }
        const double am = static_cast<double>(starts[m]), ap = static_cast<double>(starts[m - 1]);
        // The last run has no next start, so it goes on with the slope before it, unless it is a
        // long plateau: after a run of 2 points, 3 points are ramped (2 / 2 = 1) but 4 stay flat
        // (3 / 2 = 1.5).
        if ((static_cast<double>(n - 1) - am) / (am - ap) < 1.5) {
            const double s = (u[m] - u[m - 1]) / (am - ap);
            for (size_t k = starts[m]; k < n; k++) out[k] = u[m] + (static_cast<double>(k) - am) * s;
        }
    }
    else {
        // One or two runs give a straight line between the end values: 0, 0, 0, 4, 4 becomes 0, 1,
        // 2, 3, 4. Both ends are read beforehand because the loop overwrites them.
        const double first = out[0], last = out[n - 1], span = static_cast<double>(n - 1);
        for (size_t k = 0; k < n; k++) {
            const double kk = static_cast<double>(k);
            out[k] = ((span - kk) * first + kk * last) / span;
        }
    }
    return error;
}

ErrorRecord DPArrays::remove_offset(int dp_index, int dp_index_out)
{
    ErrorRecord error("DPArrays::remove_offset");
    if (!valid_arrays(dp_index, dp_index_out) || arrays[dp_index].empty()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t length = arrays[dp_index].size();
    if (dp_index != dp_index_out && !resize_array(dp_index_out, length)) return error.set_error(ERRCODE_OUTOFMEMORY);
    const double* in = arrays[dp_index].data();
    double* out = arrays[dp_index_out].data();
    // Read once before the loop: in place, out[0] becomes 0 and later points would otherwise
    // subtract that.
    const double offset = in[0];
    const long long n = static_cast<long long>(length);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) out[i] = in[i] - offset;
    return error;
}

ErrorRecord DPArrays::adjacent_averaging(int dp_in, int dp_out, int window_size)
{
    ErrorRecord error("DPArrays::adjacent_averaging");
    // The output must be another array, since the running sum later subtracts input values that
    // writing in place would have replaced.
    if (!valid_distinct_arrays(dp_in, dp_out) || arrays[dp_in].empty() || window_size < 2 ||
        static_cast<size_t>(window_size / 2) > arrays[dp_in].size())
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const long long n = static_cast<long long>(arrays[dp_in].size());
    if (!resize_array(dp_out, static_cast<size_t>(n))) return error.set_error(ERRCODE_OUTOFMEMORY);
    const std::vector<double>& in = arrays[dp_in];
    std::vector<double>& out = arrays[dp_out];
    // Integer halving makes the window 2h - 1 points wide: sizes 4 and 5 both average 3 points,
    // and 2 and 3 copy the series.
    const long long h = window_size / 2;
    // out[i]: the mean of in[i - h + 1] to in[i + h - 1], clipped to the series, as a running sum
    long long lo = 0, hi = -1;
    double sum = 0.0;
    for (long long i = 0; i < n; i++) {
        const long long from = std::max(0LL, i - h + 1), to = std::min(n - 1, i + h - 1);
        while (hi < to) sum += in[++hi];
        while (lo < from) sum -= in[lo++];
        out[i] = sum / static_cast<double>(to - from + 1);
    }
    return error;
}

// Keeps a point when its x is not below the last kept x, so equal values stay: x of 1, 3, 2, 3, 5
// gives 1, 3, 3, 5, and the y beside the 2 goes too.
ErrorRecord DPArrays::extract_monotonic(int dp_in_x, int dp_in_y, int dp_out_x, int dp_out_y)
{
    ErrorRecord error("DPArrays::extract_monotonic");
    if (!valid_distinct_arrays(dp_in_x, dp_in_y, dp_out_x, dp_out_y) || arrays[dp_in_x].empty() ||
        arrays[dp_in_x].size() != arrays[dp_in_y].size())
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& x = arrays[dp_in_x];
    const std::vector<double>& y = arrays[dp_in_y];
    // the kept points are counted first, so that each output is sized once
    std::vector<char> keep(x.size(), 0);
    size_t kept = 1;
    keep[0] = 1;
    double last = x[0];
    for (size_t i = 1; i < x.size(); i++) {
        if (x[i] >= last) {
            keep[i] = 1;
            last = x[i];
            kept++;
        }
    }
    std::vector<double>().swap(arrays[dp_out_x]);
    std::vector<double>().swap(arrays[dp_out_y]);
    if (!resize_array(dp_out_x, kept) || !resize_array(dp_out_y, kept)) return error.set_error(ERRCODE_OUTOFMEMORY);
    std::vector<double>& ox = arrays[dp_out_x];
    std::vector<double>& oy = arrays[dp_out_y];
    for (size_t i = 0, k = 0; i < x.size(); i++) {
        if (!keep[i]) continue;
        ox[k] = x[i];
        oy[k] = y[i];
        k++;
    }
    return error;
}

ErrorRecord DPArrays::Cartesian_to_Polar(int dp_in_x, int dp_in_y, int dp_out_r, int dp_out_theta)
{
    ErrorRecord error("DPArrays::Cartesian_to_Polar");
    const bool in_place = dp_out_r == dp_in_x && dp_out_theta == dp_in_y;
    if (in_place ? !valid_distinct_arrays(dp_in_x, dp_in_y) : !valid_distinct_arrays(dp_in_x, dp_in_y, dp_out_r, dp_out_theta))
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t nx = arrays[dp_in_x].size(), ny = arrays[dp_in_y].size();
    // Each output takes its own input's length, so an in-place call cuts nothing off; only the
    // pairs both inputs have are converted.
    if (!resize_array(dp_out_r, nx) || !resize_array(dp_out_theta, ny)) return error.set_error(ERRCODE_OUTOFMEMORY);
    const double* x = arrays[dp_in_x].data();
    const double* y = arrays[dp_in_y].data();
    double* r = arrays[dp_out_r].data();
    double* theta = arrays[dp_out_theta].data();
    constexpr double degrees = 57.29577951308232;
    const long long n = static_cast<long long>(std::min(nx, ny));
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) {
        // Copied first, because in place r[i] and x[i] are the same element.
        const double xi = x[i], yi = y[i];
        double angle;
        // Angles lie between -180 and 180 degrees: (-1, 1) gives 45 + 90 = 135, (-1, -1) gives 45
        // - 180 = -135, and the negative x axis gives -180. The zero case avoids dividing by xi,
        // and the origin gets 0.
        if (xi > 0.0) angle = std::atan(yi / xi) * degrees;
        else if (xi == 0.0) angle = yi > 0.0 ? 90.0 : (yi < 0.0 ? -90.0 : 0.0);
        else if (yi > 0.0) angle = std::atan(-xi / yi) * degrees + 90.0;
        else angle = std::atan(yi / xi) * degrees - 180.0;
        r[i] = std::sqrt(xi * xi + yi * yi);
        theta[i] = angle;
    }
    return error;
}
