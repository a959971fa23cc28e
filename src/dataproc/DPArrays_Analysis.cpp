// Hysteresis loops (coercivity, remanence, completion) and the crossings and peaks of signals.
#include "dataproc/DPArrays.h"

#include "core/CellThreads.h"

#include <cmath>

// Finds where y changes sign once with x rising and once with x falling. Both results are built in
// locals and handed over at the end, so an index error leaves the caller's values untouched. A
// direction without a crossing reports (0, 0, 0) and no error, which is also the outcome when x is
// empty.
ErrorRecord DPArrays::get_coercivity(int dp_index_x, int dp_index_y, DBL3& Hc_up, DBL3& Hc_dn)
{
    ErrorRecord error("DPArrays::get_coercivity");
    if (!valid_distinct_arrays(dp_index_x, dp_index_y) || arrays[dp_index_y].empty())
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& x = arrays[dp_index_x];
    const std::vector<double>& y = arrays[dp_index_y];
    const size_t n = std::min(x.size(), y.size());

    DBL3 up(0.0, 0.0, 0.0), down(0.0, 0.0, 0.0);
    // Shared by both searches: the index of the last hit, from which the next search goes on, so
    // the second crossing is looked for only after the first.
    size_t p = 0;
    // Straight line between points i - 1 and i, solved for y = 0. With y going from -2 to 6 and x
    // from 1 to 5, f = -2 / -8 = 0.25 and the crossing lies at 0.75 * 1 + 0.25 * 5 = 2.
    auto interpolate = [&](size_t i) {
        const double f = y[i - 1] / (y[i - 1] - y[i]);
        return (1.0 - f) * x[i - 1] + f * x[i];
    };
    auto search_up = [&]() {
        // Starting at 1 or later keeps x[i - 1] and y[i - 1] inside the arrays.
        for (size_t i = std::max<size_t>(p, 1); i < n; i++) {
            if (y[i] >= 0.0 && x[i] > x[i - 1]) {
                const double H = interpolate(i);
                // The second and third components are the distances from the crossing to the
                // neighbouring points with the lower and the higher x. In the example above they
                // are 1 and 3.
                up = DBL3(H, H - x[i - 1], x[i] - H);
                p = i;
                return;
            }
        }
        // With nothing found, p = n leaves the other search, if it is still to come, no points to
        // visit, so its result stays zero too.
        p = n;
    };
    auto search_down = [&]() {
        for (size_t i = std::max<size_t>(p, 1); i < n; i++) {
            if (!(y[i] >= 0.0) && !(x[i] >= x[i - 1])) {
                const double H = interpolate(i);
                // Here x falls, so x[i] is the lower neighbour; swapping the two differences keeps
                // the same order as in the rising case and both distances positive.
                down = DBL3(H, H - x[i], x[i - 1] - H);
                p = i;
                return;
            }
        }
        p = n;
    };
    // The sign of the first point tells which crossing comes first in the data. As p only moves
    // forward, the searches must run in that order, or the first one could step past the other's
    // crossing.
    if (y[0] < 0.0) {
        search_up();
        search_down();
    }
    else {
        search_down();
        search_up();
    }
    Hc_up = up;
    Hc_dn = down;
    return error;
}

// Reads y at the points where x is zero, without interpolating, and stops after two such points.
// An output for which no point is found keeps the value the caller gave it, so callers should set
// both beforehand.
ErrorRecord DPArrays::get_remanence(int dp_index_x, int dp_index_y, double& Mr_up, double& Mr_dn)
{
    ErrorRecord error("DPArrays::get_remanence");
    if (!valid_distinct_arrays(dp_index_x, dp_index_y) || arrays[dp_index_y].empty())
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& x = arrays[dp_index_x];
    const std::vector<double>& y = arrays[dp_index_y];
    const size_t n = std::min(x.size(), y.size());
    const double tolerance = static_cast<double>(1e-12f);
    int found = 0;
    for (size_t i = 0; i < n && found < 2; i++) {
        // Written as a negated range test so that a not-a-number x is skipped as well.
        if (!(-tolerance < x[i] && x[i] < tolerance)) continue;
        // The sign of y alone picks the output, not the direction of x: points (0, 5) and (0, -5)
        // give Mr_dn = 5 and Mr_up = -5 in either order. Two values of the same sign go to the
        // same output and the later one stays.
        if (y[i] >= 0.0) Mr_dn = y[i];
        else Mr_up = y[i];
        found++;
    }
    return error;
}

// Doubles both arrays in place, the second half being the first with both signs reversed: x = {2,
// -2}, y = {1, -1} become x = {2, -2, -2, 2}, y = {1, -1, -1, 1}.
ErrorRecord DPArrays::complete_hysteresis(int dp_index_x, int dp_index_y)
{
    ErrorRecord error("DPArrays::complete_hysteresis");
    if (!valid_distinct_arrays(dp_index_x, dp_index_y) || arrays[dp_index_y].empty() ||
        arrays[dp_index_x].size() != arrays[dp_index_y].size())
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t L = arrays[dp_index_x].size();
    if (!resize_array(dp_index_x, 2 * L)) return error.set_error(ERRCODE_OUTOFMEMORY);
    if (!resize_array(dp_index_y, 2 * L)) {
        // x has already grown by now; cutting it back to L restores the input, whose first L
        // elements were not touched, and keeps both lengths equal.
        resize_array(dp_index_x, L);
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    // Taken only after both resizes, since a resize can move the storage.
    double* x = arrays[dp_index_x].data();
    double* y = arrays[dp_index_y].data();
    const long long n = static_cast<long long>(L);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) {
        x[L + i] = -x[i];
        y[L + i] = -y[i];
    }
    return error;
}

namespace {

// y non-empty, x of the same length and steps >= 1
bool level_inputs_valid(const DPArrays& dp, int dp_in_x, int dp_in_y, int steps)
{
    // Indexes the store unchecked, so callers test the indexes first and rely on || to skip this
    // call when they are invalid.
    return !dp[dp_in_y].empty() && dp[dp_in_x].size() == dp[dp_in_y].size() && steps >= 1;
}

// level i of steps between the extremes
double level_at(DBL2 extremes, int i, int steps)
{
    // Extremes hold the minimum in x and the maximum in y. For (-1, 3) and 4 steps, i = 0 to 4
    // gives -1, 0, 1, 2, 3: one more level than there are steps.
    return (extremes.y - extremes.x) * static_cast<double>(i) / static_cast<double>(steps) + extremes.x;
}

} // namespace

ErrorRecord DPArrays::crossings_histogram(int dp_in_x, int dp_in_y, int dp_level, int dp_counts, int steps)
{
    ErrorRecord error("DPArrays::crossings_histogram");
    // The outputs must differ from the inputs because they are resized before the inputs are read,
    // which would cut or extend the signal.
    if (!valid_distinct_arrays(dp_in_x, dp_in_y, dp_level, dp_counts) || !level_inputs_valid(*this, dp_in_x, dp_in_y, steps))
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t levels = static_cast<size_t>(steps) + 1;
    if (!resize_array(dp_level, levels) || !resize_array(dp_counts, levels)) return error.set_error(ERRCODE_OUTOFMEMORY);
    DBL2 extremes;
    error = get_min_max(dp_in_y, extremes);
    const std::vector<double>& y = arrays[dp_in_y];
    std::vector<double>& level = arrays[dp_level];
    std::vector<double>& counts = arrays[dp_counts];
    const long long n = static_cast<long long>(y.size());
    const int L = static_cast<int>(levels);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(static_cast<long long>(levels) * n))
    for (int i = 0; i < L; i++) {
        const double l = level_at(extremes, i, steps);
        level[i] = l;
        long long count = 0;
        for (long long j = 1; j < n; j++) {
            const bool above = y[j - 1] > l && y[j] > l;
            const bool below = y[j - 1] < l && y[j] < l;
            // An interval counts unless both its ends lie strictly on the same side, so touching
            // the level is enough. For y = 0, 1, 2 the level 0.5 counts once, while the level 1
            // counts twice, as both intervals touch it.
            if (!above && !below) count++;
        }
        counts[i] = static_cast<double>(count);
    }
    return error;
}

ErrorRecord DPArrays::crossings_frequencies(int dp_in_x, int dp_in_y, int dp_level, int dp_freq_up, int dp_freq_dn, int steps)
{
    ErrorRecord error("DPArrays::crossings_frequencies");
    if (!valid_distinct_arrays({dp_in_x, dp_in_y, dp_level, dp_freq_up, dp_freq_dn}) ||
        !level_inputs_valid(*this, dp_in_x, dp_in_y, steps))
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t levels = static_cast<size_t>(steps) + 1;
    if (!resize_array(dp_level, levels) || !resize_array(dp_freq_up, levels) || !resize_array(dp_freq_dn, levels))
        return error.set_error(ERRCODE_OUTOFMEMORY);
    DBL2 extremes;
    error = get_min_max(dp_in_y, extremes);
    const std::vector<double>& x = arrays[dp_in_x];
    const std::vector<double>& y = arrays[dp_in_y];
    std::vector<double>& level = arrays[dp_level];
    std::vector<double>& up = arrays[dp_freq_up];
    std::vector<double>& dn = arrays[dp_freq_dn];
    const long long n = static_cast<long long>(y.size());
    const int L = static_cast<int>(levels);
    // Crossings divided by the summed spacing; a level without crossings or with an unusable sum
    // gives 0 instead of a division by zero.
    auto frequency = [](long long k, double sum) { return (k > 0 && sum != 0.0 && !std::isnan(sum)) ? k / sum : 0.0; };
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(static_cast<long long>(levels) * n))
    for (int i = 0; i < L; i++) {
        const double l = level_at(extremes, i, steps);
        level[i] = l;
        long long ku = 0, kd = 0;
        // The first spacing is measured from x[0], so each sum amounts to the last crossing's x
        // minus x[0]. Upward crossings at x = 1, 3, 5 with x[0] = 0 give 3 / 5 = 0.6.
        double su = 0.0, sd = 0.0, xu = x[0], xd = x[0];
        for (long long j = 1; j < n; j++) {
            // The crossing is placed at the end of the interval, x[j], without interpolation. A
            // flat interval lying on the level passes this test and the next, and counts in both
            // directions.
            if (y[j - 1] <= l && l <= y[j]) {
                ku++;
                su += x[j] - xu;
                xu = x[j];
            }
            if (y[j - 1] >= l && l >= y[j]) {
                kd++;
                sd += x[j] - xd;
                xd = x[j];
            }
        }
        up[i] = frequency(ku, su);
        dn[i] = frequency(kd, sd);
    }
    return error;
}

ErrorRecord DPArrays::peaks_frequencies(int dp_in_x, int dp_in_y, int dp_level, int dp_freq, int steps)
{
    ErrorRecord error("DPArrays::peaks_frequencies");
    if (!valid_distinct_arrays(dp_in_x, dp_in_y, dp_level, dp_freq) || !level_inputs_valid(*this, dp_in_x, dp_in_y, steps))
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t bands = static_cast<size_t>(steps);
    if (!resize_array(dp_level, bands) || !resize_array(dp_freq, bands)) return error.set_error(ERRCODE_OUTOFMEMORY);
    DBL2 extremes;
    error = get_min_max(dp_in_y, extremes);
    const std::vector<double>& x = arrays[dp_in_x];
    const std::vector<double>& y = arrays[dp_in_y];
    std::vector<double>& level = arrays[dp_level];
    std::vector<double>& freq = arrays[dp_freq];
    const long long n = static_cast<long long>(y.size());
    // The range of y is split into steps bands, and level holds the upper edge of each. For
    // extremes (0, 10) and 5 steps the width is 2, and i = 0 covers 0 to 2.
    const double width = (extremes.y - extremes.x) / static_cast<double>(steps);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(static_cast<long long>(bands) * n))
    for (int i = 0; i < steps; i++) {
        const double top = level_at(extremes, i + 1, steps);
        const double bottom = top - width;
        level[i] = top;
        long long k = 0;
        double sum = 0.0, previous = x[0];
        // The first and last points lack a neighbour and cannot be peaks; with fewer than three
        // points every frequency is 0.
        for (long long j = 1; j + 1 < n; j++) {
            // A peak must exceed both neighbours strictly, so flat tops are left out. Both band
            // edges are inclusive: in the example above, a peak of exactly 4 counts in the bands 2
            // to 4 and 4 to 6.
            if (y[j - 1] < y[j] && y[j] > y[j + 1] && bottom <= y[j] && y[j] <= top) {
                k++;
                sum += x[j] - previous;
                previous = x[j];
            }
        }
        freq[i] = (k > 0 && sum != 0.0 && !std::isnan(sum)) ? k / sum : 0.0;
    }
    return error;
}
