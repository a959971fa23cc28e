// The store of data-processing arrays: construction, index checks, resizing and the basic editing
// operations.
#include "dataproc/DPArrays.h"

#include "core/CellThreads.h"
#include "platform/Memory.h"
#include "supermesh/SuperMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// A count of zero or less gives an empty store. The member count starts equal to the number of
// slots, and the methods below change only what the slots hold, so index checks against either
// agree.
DPArrays::DPArrays(int count_) : arrays(count_ > 0 ? count_ : 0), count(count_ > 0 ? count_ : 0) {}

// The operations that read one array while resizing another depend on this check, since both would
// otherwise refer to the same storage.
bool DPArrays::valid_distinct_arrays(int a, int b) const
{
    return valid_arrays(a, b) && a != b;
}

bool DPArrays::valid_distinct_arrays(int a, int b, int c, int d) const
{
    return valid_distinct_arrays(std::vector<int>{a, b, c, d});
}

// The list is taken by value because it gets sorted, which leaves the caller's order alone.
// Sorting brings equal indexes side by side, so one pass over neighbours finds duplicates: {3, 1,
// 3} becomes {1, 3, 3} and is refused at the last pair. An empty list counts as valid.
bool DPArrays::valid_distinct_arrays(std::vector<int> indexes) const
{
    if (indexes.empty()) return true;
    std::sort(indexes.begin(), indexes.end());
    if (!valid_arrays(indexes[0])) return false;
    for (size_t i = 1; i < indexes.size(); i++) {
        if (!valid_arrays(indexes[i]) || indexes[i] == indexes[i - 1]) return false;
    }
    return true;
}

// False stands for a bad index as well as for lack of memory. Callers that report
// ERRCODE_OUTOFMEMORY on false therefore check their indexes first.
bool DPArrays::resize_array(int index, size_t length)
{
    if (index < 0 || index >= static_cast<int>(arrays.size())) return false;
    // a length whose memory the machine does not have is refused before any of it is touched:
    // the system grants such a request and ends the program once the pages are written
    const size_t held = arrays[index].capacity();
    if (length > held && !platform::memory_affordable(static_cast<double>(length) * sizeof(double),
                                                      static_cast<double>(held) * sizeof(double)))
        return false;
    return try_resize_vector(arrays[index], length);
}

// Works in two phases, so that no array changes length unless room for all of them was obtained.
// The indexes are used unchecked: the caller must have validated them.
ErrorRecord DPArrays::resize_arrays(const std::string& operation, const std::vector<int>& indexes, size_t length)
{
    double growth = 0.0;
    for (int index : indexes) {
        const size_t capacity = arrays[index].capacity();
        // Only bytes beyond the present capacity count. With capacities 100, 100 and 500 and a
        // length of 300, the growth is 200 + 200 + 0 values, or 3200 bytes. Summing in double
        // keeps a huge length from wrapping around.
        if (length > capacity) growth += static_cast<double>(length - capacity) * sizeof(double);
    }
    bool had = growth == 0.0 || platform::memory_affordable(growth);
    // The first failed reservation clears the flag and ends the loop, and the resizing below is
    // then not reached.
    for (size_t k = 0; had && k < indexes.size(); k++) had = try_reserve_vector(arrays[indexes[k]], length);
    if (!had) {
        char figures[96];
        std::snprintf(figures, sizeof(figures), " : %zu values in each of %zu arrays, %.3g GB", length, indexes.size(),
                      static_cast<double>(length) * sizeof(double) * static_cast<double>(indexes.size()) / 1e9);
        return ErrorRecord(operation + figures).set_error(ERRCODE_OUTOFMEMORY);
    }
    // within the room just had: no allocation (a trim is only a request)
    for (int index : indexes) try_resize_vector(arrays[index], length);
    return ErrorRecord(operation);
}

void DPArrays::clear(int first, int count_)
{
    // The sum is formed in long long because first + count_ could overflow an int. A range that
    // does not fit entirely is ignored rather than cut short.
    if (first < 0 || count_ < 0 || static_cast<long long>(first) + count_ > count) return;
    // Swapping with an empty temporary releases the storage, whereas vector::clear would keep the
    // capacity. The slot itself remains, with length zero.
    for (int i = first; i < first + count_; i++) std::vector<double>().swap(arrays[i]);
}

void DPArrays::clear_all()
{
    for (auto& a : arrays) std::vector<double>().swap(a);
}

bool DPArrays::set_array(int index, const std::vector<double>& values)
{
    if (!valid_arrays(index)) return false;
    // The caller may pass a reference to the very array being set; it already holds the wanted
    // values.
    if (&values == &arrays[index]) return true;
    if (!try_resize_vector(arrays[index], values.size())) return false;
    std::copy(values.begin(), values.end(), arrays[index].begin());
    return true;
}

namespace {

// Appends values[k] to arrays[index + k]: every array first gets room, so nothing is appended
// unless all can be.
bool push_values(std::vector<std::vector<double>>& arrays, int count, int index, const double* values, int n)
{
    // All n consecutive slots must exist: with 10 arrays, a three-component value needs an index
    // of at most 7.
    if (index < 0 || index + n > count) return false;
    try {
        for (int k = 0; k < n; k++) arrays[index + k].reserve(arrays[index + k].size() + 1);
    }
    catch (...) {
        return false;
    }
    // With the room reserved above, these appends cannot allocate and so cannot fail halfway,
    // which keeps the component arrays equally extended.
    for (int k = 0; k < n; k++) arrays[index + k].push_back(values[k]);
    return true;
}

} // namespace

bool DPArrays::push_back(int index, double value)
{
    return push_values(arrays, count, index, &value, 1);
}

bool DPArrays::push_back(int index, const DBL2& value)
{
    const double v[2] = {value.x, value.y};
    return push_values(arrays, count, index, v, 2);
}

bool DPArrays::push_back(int index, const DBL3& value)
{
    const double v[3] = {value.x, value.y, value.z};
    return push_values(arrays, count, index, v, 3);
}

// Splits the vectors into three consecutive arrays: x at index, y at index + 1 and z at index + 2,
// each resized to the number of vectors.
ErrorRecord DPArrays::set_arrays(int index, const std::vector<DBL3>& values)
{
    ErrorRecord error("DPArrays::set_arrays");
    if (!valid_arrays(index, index + 1, index + 2)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const ErrorRecord sized = resize_arrays("DPArrays::set_arrays", {index, index + 1, index + 2}, values.size());
    if (sized) return sized;
    std::vector<double>& x = arrays[index];
    std::vector<double>& y = arrays[index + 1];
    std::vector<double>& z = arrays[index + 2];
    const long long n = static_cast<long long>(values.size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) {
        x[i] = values[i].x;
        y[i] = values[i].y;
        z[i] = values[i].z;
    }
    return error;
}

ErrorRecord DPArrays::append_array(int dp_original, int dp_new)
{
    ErrorRecord error("DPArrays::append_array");
    if (!valid_distinct_arrays(dp_original, dp_new)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& src = arrays[dp_new];
    // The old length must be read before the resize, as it is the offset of the appended part.
    // Appending 2 values to 3 gives length 5, with the new values at positions 3 and 4.
    const size_t L = arrays[dp_original].size();
    if (!resize_array(dp_original, L + src.size())) return error.set_error(ERRCODE_OUTOFMEMORY);
    std::vector<double>& dst = arrays[dp_original];
    const long long n = static_cast<long long>(src.size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) dst[L + i] = src[i];
    return error;
}

// Keeps the first element and then every (skip + 1)th one. For 10 elements and skip 2 the stride
// is 3 and 10 / 3 rounds up to 4, giving elements 0, 3, 6 and 9.
ErrorRecord DPArrays::rarefy(int dp_in, int dp_out, int skip)
{
    ErrorRecord error("DPArrays::rarefy");
    if (!valid_distinct_arrays(dp_in, dp_out) || skip < 1) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& in = arrays[dp_in];
    // the quotient rounded up, an exact quotient not being raised by its rounding error
    double x = static_cast<double>(in.size()) / (static_cast<double>(skip) + 1.0);
    // The cut is relative, but limited to 1e-4 once the quotient exceeds 1000. For 9 elements and
    // skip 2, the quotient 3 becomes 2.9999997 and still rounds up to 3.
    x -= std::min(std::fabs(x) * 1e-7, 1e-4);
    const size_t length = in.empty() ? 0 : static_cast<size_t>(std::ceil(x));
    if (!resize_array(dp_out, length)) return error.set_error(ERRCODE_OUTOFMEMORY);
    std::vector<double>& out = arrays[dp_out];
    const long long n = static_cast<long long>(length);
    // Widened before adding 1, since the largest int skip would otherwise overflow.
    const long long stride = static_cast<long long>(skip) + 1;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) out[i] = in[i * stride];
    return error;
}

namespace {

// the length limited to the elements from start to the end; negative means all of them
size_t limited_length(size_t size, int start, int length)
{
    // Requires start not to exceed size, or the unsigned difference wraps; extract and erase both
    // check this beforehand.
    const size_t rest = size - static_cast<size_t>(start);
    // With size 10 and start 7, a length of 5 or -1 gives 3, while 0 stays 0.
    if (length < 0 || static_cast<size_t>(length) > rest) return rest;
    return static_cast<size_t>(length);
}

} // namespace

ErrorRecord DPArrays::extract(int dp_in, int dp_out, int start_index, int length)
{
    ErrorRecord error("DPArrays::extract");
    // The start must lie on an existing element, so an empty input array is refused. A length of 0
    // is accepted and leaves dp_out empty.
    if (!valid_distinct_arrays(dp_in, dp_out) || start_index < 0 ||
        static_cast<size_t>(start_index) >= arrays[dp_in].size())
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    const std::vector<double>& in = arrays[dp_in];
    const size_t len = limited_length(in.size(), start_index, length);
    if (!resize_array(dp_out, len)) return error.set_error(ERRCODE_OUTOFMEMORY);
    std::vector<double>& out = arrays[dp_out];
    const long long n = static_cast<long long>(len);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (long long i = 0; i < n; i++) out[i] = in[start_index + i];
    return error;
}

ErrorRecord DPArrays::erase(int dp_index, int start_index, int length)
{
    ErrorRecord error("DPArrays::erase");
    if (!valid_arrays(dp_index) || start_index < 0 || static_cast<size_t>(start_index) >= arrays[dp_index].size())
        return error.set_error(ERRCODE_INCORRECTARRAYS);
    std::vector<double>& a = arrays[dp_index];
    const size_t len = limited_length(a.size(), start_index, length);
    if (len == 0) return error;
    // The elements behind the gap move down: erasing 2 from position 1 of a 5-element array leaves
    // the old elements 0, 3 and 4.
    a.erase(a.begin() + start_index, a.begin() + start_index + static_cast<long long>(len));
    // trim the storage to the new length; a failure to trim leaves the spare room
    try {
        a.shrink_to_fit();
    }
    catch (...) {
    }
    return error;
}

ErrorRecord DPArrays::generate_sequence(int dp_index, double start_value, double increment, int points)
{
    ErrorRecord error("DPArrays::generate_sequence");
    if (!valid_arrays(dp_index) || points < 1) return error.set_error(ERRCODE_INCORRECTARRAYS);
    if (!resize_array(dp_index, static_cast<size_t>(points))) return error.set_error(ERRCODE_OUTOFMEMORY);
    std::vector<double>& a = arrays[dp_index];
    const long long n = points;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    // Each value is computed from its index rather than from its predecessor, so rounding errors
    // do not accumulate and the iterations can run in any order. Start 1, increment 0.5 and 4
    // points give 1, 1.5, 2 and 2.5.
    for (long long i = 0; i < n; i++) a[i] = static_cast<double>(i) * increment + start_value;
    return error;
}

ErrorRecord DPArrays::dump_tdep(SuperMesh& smesh, const std::string& meshName, const std::string& paramHandle,
                                double max_temperature, int dp_index)
{
    ErrorRecord error("DPArrays::dump_tdep");
    if (!smesh.contains(meshName)) return error.set_error(ERRCODE_INCORRECTNAME);
    MeshBase* pMesh = smesh[meshName];
    if (!pMesh || !pMesh->contains_param(paramHandle)) return error.set_error(ERRCODE_INCORRECTNAME);
    // The table fills three consecutive arrays, so dp_index + 2 must still be a valid index.
    if (dp_index < 0 || dp_index + 2 >= count) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const int id = pMesh->get_meshparam_id(paramHandle);
    // sample into copies so that a failure leaves the arrays as they were
    std::vector<double> x = arrays[dp_index], y = arrays[dp_index + 1], z = arrays[dp_index + 2];
    if (!pMesh->get_meshparam_t_scaling_table(id, max_temperature, x, y, z)) return error.set_error(ERRCODE_FAILED);
    // Swapping vectors allocates nothing, so once sampling has succeeded all three arrays are
    // replaced together.
    arrays[dp_index].swap(x);
    arrays[dp_index + 1].swap(y);
    arrays[dp_index + 2].swap(z);
    return error;
}
