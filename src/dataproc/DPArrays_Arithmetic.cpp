// Element-wise arithmetic on dp arrays: with a value, with another array, and scalar products.
#include "dataproc/DPArrays.h"

#include "core/CellThreads.h"

#include <algorithm>
#include <cmath>

namespace {

// dest[i] = op(source[i]) over the source's length; dest may be source
template <typename Op>
ErrorRecord value_operation(DPArrays& dp, const char* context, int dp_source, int dp_dest, Op op)
{
    ErrorRecord error(context);
    // Repeated indexes are accepted, since element i of the result depends only on element i of
    // the source.
    if (!dp.valid_arrays(dp_source, dp_dest)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const size_t length = dp[dp_source].size();
    // When dest is the source this asks for the length it already has, so the values survive; any
    // other dest loses its former length.
    if (!dp.resize_array(dp_dest, length)) return error.set_error(ERRCODE_OUTOFMEMORY);
    // Fetched after the resize, which may have moved the storage that both pointers share when
    // dest is the source.
    const double* in = dp[dp_source].data();
    double* out = dp[dp_dest].data();
    const long long n = static_cast<long long>(length);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) out[i] = op(in[i]);
    return error;
}

// dest[i] = op(x1[i], x2[i]) over the shorter input; dest may be either input
template <typename Op>
ErrorRecord array_operation(DPArrays& dp, const char* context, int dp_x1, int dp_x2, int dp_dest, Op op)
{
    ErrorRecord error(context);
    if (!dp.valid_arrays(dp_x1, dp_x2, dp_dest)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    // Must be read before the resize, because dest may be the longer input: with lengths 5 and 3
    // and dest the first, that array is cut to 3 and its last two elements are lost.
    const size_t length = std::min(dp[dp_x1].size(), dp[dp_x2].size());
    if (!dp.resize_array(dp_dest, length)) return error.set_error(ERRCODE_OUTOFMEMORY);
    // All three pointers are taken after the resize, as any of them may refer to the resized
    // array.
    const double* x1 = dp[dp_x1].data();
    const double* x2 = dp[dp_x2].data();
    double* out = dp[dp_dest].data();
    const long long n = static_cast<long long>(length);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    // Both operands are read before out[i] is written and no other iteration uses element i, so
    // working in place is independent of thread order.
    for (long long i = 0; i < n; i++) out[i] = op(x1[i], x2[i]);
    return error;
}

} // namespace

ErrorRecord DPArrays::add(int dp_source, int dp_dest, double value)
{
    return value_operation(*this, "DPArrays::add", dp_source, dp_dest, [value](double x) { return x + value; });
}

ErrorRecord DPArrays::subtract(int dp_source, int dp_dest, double value)
{
    return value_operation(*this, "DPArrays::subtract", dp_source, dp_dest, [value](double x) { return x - value; });
}

ErrorRecord DPArrays::multiply(int dp_source, int dp_dest, double value)
{
    return value_operation(*this, "DPArrays::multiply", dp_source, dp_dest, [value](double x) { return x * value; });
}

// A zero value is not intercepted here: the quotients become infinite or not-a-number by
// floating-point rules, unlike in divide_dparr, which yields 0.
ErrorRecord DPArrays::divide(int dp_source, int dp_dest, double value)
{
    return value_operation(*this, "DPArrays::divide", dp_source, dp_dest, [value](double x) { return x / value; });
}

// Follows std::pow, so a negative element with a non-integer exponent gives not-a-number.
ErrorRecord DPArrays::exponentiate(int dp_source, int dp_dest, double exponent)
{
    return value_operation(*this, "DPArrays::exponentiate", dp_source, dp_dest,
                           [exponent](double x) { return std::pow(x, exponent); });
}

// Projects the vectors held as three component arrays onto u, which is used as given, without
// normalising. The vector (1, 2, 3) with u = (1, 0, 2) gives 1 + 0 + 6 = 7.
ErrorRecord DPArrays::dotproduct(int dp_x, int dp_y, int dp_z, DBL3 u, int dp_out)
{
    ErrorRecord error("DPArrays::dotproduct");
    // Stricter than the other operations: the output may not be one of the inputs, nor may two
    // components share an array.
    if (!valid_distinct_arrays(dp_x, dp_y, dp_z, dp_out)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    // The shortest component sets the length, so each index read below exists in all three arrays.
    const size_t length = std::min({arrays[dp_x].size(), arrays[dp_y].size(), arrays[dp_z].size()});
    if (!resize_array(dp_out, length)) return error.set_error(ERRCODE_OUTOFMEMORY);
    const double* x = arrays[dp_x].data();
    const double* y = arrays[dp_y].data();
    const double* z = arrays[dp_z].data();
    double* out = arrays[dp_out].data();
    const long long n = static_cast<long long>(length);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) out[i] = x[i] * u.x + y[i] * u.y + z[i] * u.z;
    return error;
}

ErrorRecord DPArrays::add_dparr(int dp_x1, int dp_x2, int dp_dest)
{
    return array_operation(*this, "DPArrays::add_dparr", dp_x1, dp_x2, dp_dest, [](double a, double b) { return a + b; });
}

ErrorRecord DPArrays::subtract_dparr(int dp_x1, int dp_x2, int dp_dest)
{
    return array_operation(*this, "DPArrays::subtract_dparr", dp_x1, dp_x2, dp_dest,
                           [](double a, double b) { return a - b; });
}

ErrorRecord DPArrays::multiply_dparr(int dp_x1, int dp_x2, int dp_dest)
{
    return array_operation(*this, "DPArrays::multiply_dparr", dp_x1, dp_x2, dp_dest,
                           [](double a, double b) { return a * b; });
}

// Useful when the divisor has gaps: 6 / 0 is stored as 0, so the result can't be told apart from a
// true zero quotient.
ErrorRecord DPArrays::divide_dparr(int dp_x1, int dp_x2, int dp_dest)
{
    // a zero or not-a-number divisor gives 0
    return array_operation(*this, "DPArrays::divide_dparr", dp_x1, dp_x2, dp_dest,
                           [](double a, double b) { return (b == 0.0 || std::isnan(b)) ? 0.0 : a / b; });
}

// Sums the products over the shorter length and changes no array. Giving the same index twice is
// allowed and yields the sum of squares; an empty input yields 0. After an index error value is
// left as it was.
ErrorRecord DPArrays::dotproduct_dparr(int dp_x1, int dp_x2, double& value)
{
    ErrorRecord error("DPArrays::dotproduct_dparr");
    if (!valid_arrays(dp_x1, dp_x2)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const double* x1 = arrays[dp_x1].data();
    const double* x2 = arrays[dp_x2].data();
    const long long n = static_cast<long long>(std::min(arrays[dp_x1].size(), arrays[dp_x2].size()));
    double sum = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : sum)
    for (long long i = 0; i < n; i++) sum += x1[i] * x2[i];
    value = sum;
    return error;
}
