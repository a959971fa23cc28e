#pragma once

// Helpers for the generator tests: small meshes, and running an operation with 1 and with 8 threads.

#include "test_units.h"
#include "core/VEC_VC.h"

#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace gen_test {


template <typename VType>
VEC_VC<VType> full_mesh(INT3 n, DBL3 h, VType value)
{
    VEC_VC<VType> M;
    M.assign(h, Rect(DBL3(), DBL3(n.x * h.x, n.y * h.y, n.z * h.z)), value);
    return M;
}

// Runs make() with the thread count set to t and restores the previous count afterwards.
template <typename Fn>
auto with_threads(int t, const Fn& make)
{
    const int previous = omp_get_max_threads();
    omp_set_num_threads(t);
    auto result = make();
    omp_set_num_threads(previous);
    return result;
}

template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// the LCG step of the generator, written out
inline uint32_t lcg(uint32_t s) { return s * 1664525u + 1013904223u; }

} // namespace gen_test
