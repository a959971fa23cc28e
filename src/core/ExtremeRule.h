#pragma once

// The rule of every minimum and maximum over partial results, shared by the CPU reductions and
// the GPU kernels: a value that is not a number takes over and keeps its place whatever comes
// after it, so that one bad value shows in the result instead of being lost behind the
// comparisons (every comparison with it is false).

#include <type_traits>

#include "core/HostDevice.h"

// true when value replaces current as the larger
template <typename V>
TAVIK_HD inline bool takes_over_max(const V& value, const V& current)
{
    if constexpr (std::is_floating_point_v<V>) return value > current || (value != value && current == current);
    else return value > current;
}

// true when value replaces current as the smaller
template <typename V>
TAVIK_HD inline bool takes_over_min(const V& value, const V& current)
{
    if constexpr (std::is_floating_point_v<V>) return value < current || (value != value && current == current);
    else return value < current;
}
