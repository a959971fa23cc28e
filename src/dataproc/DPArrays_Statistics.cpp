// Statistics of dp arrays: extremes, mean, sum, chunked deviation, amplitude and linear regression.
#include "dataproc/DPArrays.h"

#include "core/CellThreads.h"

#include <algorithm>
#include <cmath>

// Reduces dp arrays to a few numbers: extremes, mean and deviation, sum, deviation within chunks,
// largest amplitude and straight-line fits. Each method checks its input first and sets its
// reference parameters only on success, so a refused call leaves those as they were. Only the
// grouped fits of linreg write to dp arrays. Long sums run as threaded reductions, so their last
// digits can depend on the number of threads.
ErrorRecord DPArrays::get_min_max(int dp_index, DBL2& min_max, INT2* min_max_index)
{
    ErrorRecord error("DPArrays::get_min_max");
    if (!valid_arrays(dp_index) || arrays[dp_index].empty()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    // the first of equal minima, the last of equal maxima
    const std::vector<double>& a = arrays[dp_index];
    const auto [lowest, highest] = std::minmax_element(a.begin(), a.end());
    min_max = DBL2(*lowest, *highest);
    if (min_max_index)
        *min_max_index = INT2(static_cast<int>(lowest - a.begin()), static_cast<int>(highest - a.begin()));
    return error;
}

// The deviation is divided by the count, not the count less one, so a single value gives 0. A
// positive exclusion_ratio adds a second pass that averages only the points near the first mean.
ErrorRecord DPArrays::get_mean(int dp_index, DBL2& mean_stdev, double exclusion_ratio)
{
    ErrorRecord error("DPArrays::get_mean");
    if (!valid_arrays(dp_index) || arrays[dp_index].empty()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& a = arrays[dp_index];
    const long long n = static_cast<long long>(a.size());

    // compensated sum in index order
    double s = 0.0, c = 0.0;
    for (double x : a) {
        const double t = s + x;
        // What rounding loses from the smaller term is kept in c: 1e16, 1, -1e16 leaves s = 0 but
        // c = 1. Reordering this arithmetic would lose it.
        if (std::fabs(s) > std::fabs(x)) c += (s - t) + x;
        else c += (x - t) + s;
        s = t;
    }
    double mean = (s + c) / static_cast<double>(n);

    // a mean that is not a number counts as 0: no exclusion
    if (exclusion_ratio > 0.0 && mean != 0.0 && !std::isnan(mean)) {
        const double inverse = 1.0 / mean;
        // The distance is relative, hence the test for a zero mean. With a ratio of 0.2, the
        // values 10, 10, 10, 14 have mean 11; 14 is off by 0.27 and dropped, leaving a mean of 10.
        auto included = [&](double x) { return std::fabs(x * inverse - 1.0) < exclusion_ratio; };
        long long k = 0;
        double sum = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : k, sum)
        for (long long i = 0; i < n; i++) {
            if (included(a[i])) {
                k++;
                sum += a[i];
            }
        }
        // Nothing may be near the mean: 1, 1, 1, 5 with a ratio of 0.5 has mean 2 and keeps no
        // point. This counts as success, with zeros.
        if (k == 0) {
            mean_stdev = DBL2(0.0, 0.0);
            return error;
        }
        const double m = sum / static_cast<double>(k);
        double variance = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : variance)
        for (long long i = 0; i < n; i++) {
            // Still tested against the first mean, not m, so that the points summed are the k
            // counted.
            if (included(a[i])) variance += (a[i] - m) * (a[i] - m);
        }
        mean_stdev = DBL2(m, std::sqrt(variance / static_cast<double>(k)));
        return error;
    }

    double variance = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : variance)
    for (long long i = 0; i < n; i++) variance += (a[i] - mean) * (a[i] - mean);
    mean_stdev = DBL2(mean, std::sqrt(variance / static_cast<double>(n)));
    return error;
}

// A plain sum without the compensation used in get_mean, so the two can disagree in the last
// digits.
ErrorRecord DPArrays::get_sum(int dp_index, double& sum)
{
    ErrorRecord error("DPArrays::get_sum");
    if (!valid_arrays(dp_index) || arrays[dp_index].empty()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const double* a = arrays[dp_index].data();
    const long long n = static_cast<long long>(arrays[dp_index].size());
    double total = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : total)
    for (long long i = 0; i < n; i++) total += a[i];
    sum = total;
    return error;
}

// Root of the average variance inside consecutive chunks, so drift from chunk to chunk does not
// count.
ErrorRecord DPArrays::get_chunkedstd(int dp_index, int chunk, double& std)
{
    ErrorRecord error("DPArrays::get_chunkedstd");
    if (!valid_arrays(dp_index) || arrays[dp_index].empty()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& a = arrays[dp_index];
    const long long n = static_cast<long long>(a.size());
    const long long width = (chunk < 1 || chunk > n) ? n : chunk;
    const long long K = n / width;

    // each whole chunk's variance from the deviations from its own mean, which cannot come out
    // negative by cancellation; the last shorter chunk takes no part
    double total = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : total)
    for (long long q = 0; q < K; q++) {
        const long long start = q * width;
        double mean = 0.0;
        for (long long i = start; i < start + width; i++) mean += a[i];
        mean /= static_cast<double>(width);
        double variance = 0.0;
        for (long long i = start; i < start + width; i++) variance += (a[i] - mean) * (a[i] - mean);
        total += variance / static_cast<double>(width) / static_cast<double>(K);
    }
    // A left-over tail scales the average variance by K / (K - 1): 10 values in chunks of 4 give a
    // factor of 2. K = 1 would divide by zero.
    if (n % width && K > 1) std = std::sqrt(static_cast<double>(K) * total / static_cast<double>(K - 1));
    else std = std::sqrt(total);
    return error;
}

// Half the peak-to-peak range of the period where it is largest. With 4 points a period, 0, 1, 0,
// -1, 0, 3, 0, -1, 9 gives 1 and 2, so the result is 2; the unfinished third period is ignored.
ErrorRecord DPArrays::get_amplitude(int dp_index, int pointsPeriod, double& amplitude)
{
    ErrorRecord error("DPArrays::get_amplitude");
    if (!valid_arrays(dp_index) || pointsPeriod < 1 || arrays[dp_index].size() < static_cast<size_t>(pointsPeriod))
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& a = arrays[dp_index];
    const size_t periods = a.size() / static_cast<size_t>(pointsPeriod);
    double largest = 0.0;
    for (size_t p = 0; p < periods; p++) {
        const auto first = a.begin() + static_cast<long long>(p * pointsPeriod);
        const auto [lowest, highest] = std::minmax_element(first, first + pointsPeriod);
        largest = std::max(largest, (*highest - *lowest) / 2.0);
    }
    amplitude = largest;
    return error;
}

namespace {

// The line y = g x + c with its standard errors, which stay 0 for a fit through two points.
struct Regression {
    double g = 0.0, g_err = 0.0, c = 0.0, c_err = 0.0;
};

// Least-squares line through the points a to b of x and y (at least two). False, result
// unchanged, when all x are equal (no gradient can be formed).
bool regress(const std::vector<double>& x, const std::vector<double>& y, long long a, long long b, Regression& r)
{
    const long long N = b - a + 1;
    double Sx = 0.0, Sy = 0.0, Sxy = 0.0, Sxx = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(+ : Sx, Sy, Sxy, Sxx)
    for (long long i = a; i <= b; i++) {
        Sx += x[i];
        Sy += y[i];
        Sxy += x[i] * y[i];
        Sxx += x[i] * x[i];
    }
    const double n = static_cast<double>(N);
    // The bound on D is relative: x of 1 and 1 + 1e-8 gives about 1e-16 against 4e-14 and is
    // refused. The negated comparison also refuses a D that is not a number.
    const double D = n * Sxx - Sx * Sx;
    // all-equal x: D is 0, or a rounding residue far below the size of its terms
    if (!(std::fabs(D) > 1e-14 * n * Sxx)) return false;
    const double g = (n * Sxy - Sy * Sx) / D;
    const double c = (Sy - g * Sx) / n;
    double R = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(+ : R)
    for (long long i = a; i <= b; i++) R += (y[i] - (g * x[i] + c)) * (y[i] - (g * x[i] + c));
    r = Regression{g, 0.0, c, 0.0};
    // With two points n - 2 would be 0. The points (0, 0), (1, 1), (2, 3) give D = 6, g = 1.5, R =
    // 1/6 and h = 1/12, so g_err is about 0.289 and c_err 0.373.
    if (N > 2) {
        const double h = (n / (n - 2.0)) * R / D;
        r.g_err = std::sqrt(h);
        r.c_err = std::sqrt(Sxx / n * h);
    }
    return true;
}

} // namespace

// Fits one line through all points or, when neither dp_index_z nor dp_index_out is negative, one
// for each run of equal z.
ErrorRecord DPArrays::linreg(int dp_index_x, int dp_index_y, int dp_index_z, int dp_index_out, DBL2& g, DBL2& c)
{
    ErrorRecord error("DPArrays::linreg");
    if (!valid_distinct_arrays(dp_index_x, dp_index_y)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& x = arrays[dp_index_x];
    const std::vector<double>& y = arrays[dp_index_y];

    if (dp_index_z < 0 || dp_index_out < 0) {
        const long long n = static_cast<long long>(std::min(x.size(), y.size()));
        if (n < 2) return error.set_error(ERRCODE_INCORRECTARRAYS);
        Regression r;
        if (!regress(x, y, 0, n - 1, r)) return error.set_error(ERRCODE_INCORRECTVALUE);
        g = DBL2(r.g, r.g_err);
        c = DBL2(r.c, r.c_err);
        return error;
    }

    if (!valid_distinct_arrays({dp_index_x, dp_index_y, dp_index_z, dp_index_out, dp_index_out + 1, dp_index_out + 2,
                                dp_index_out + 3, dp_index_out + 4}))
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& z = arrays[dp_index_z];
    const long long m = static_cast<long long>(std::min({x.size(), y.size(), z.size()}));
    if (m < 2) return error.set_error(ERRCODE_INCORRECTARRAYS);
    for (int k = 0; k < 5; k++) std::vector<double>().swap(arrays[dp_index_out + k]);

    // the single-precision value of 1e-12, widened
    const double tolerance = static_cast<double>(1e-12f);
    long long start = 0;
    Regression last;
    bool fitted = false;
    while (start < m) {
        // Comparing with the first z of the group keeps a slow drift from chaining into one group.
        // Only neighbours are grouped: z of 1, 1, 2, 2, 1, 1 makes three groups, not two.
        const double z0 = z[start];
        long long end = start + 1;
        while (end < m && -tolerance < z0 - z[end] && z0 - z[end] < tolerance) end++;
        Regression r;
        // groups of one point, or of one x value, have no line: skipped
        if (end - start >= 2 && regress(x, y, start, end - 1, r)) {
            const double values[5] = {z0, r.g, r.g_err, r.c, r.c_err};
            for (int k = 0; k < 5; k++) {
                if (!push_back(dp_index_out + k, values[k])) return error.set_error(ERRCODE_OUTOFMEMORY);
            }
            last = r;
            fitted = true;
        }
        start = end;
    }
    // g and c report the last group fitted. If no group had a line, they keep the caller's values,
    // the five outputs stay empty and no error is set.
    if (fitted) {
        g = DBL2(last.g, last.g_err);
        c = DBL2(last.c, last.c_err);
    }
    return error;
}
