#pragma once

// Conversion of one number type into another as typed values convert: to bool "not zero", to an
// integer by truncation toward zero, to floating point the nearest value. A floating-point value
// outside the range of an integer target is clamped to that range (NaN gives 0), so no conversion
// is undefined; a char takes the low 8 bits of the integer.

#include <cmath>
#include <limits>
#include <type_traits>

template <typename D, typename S>
    requires(std::is_arithmetic_v<D> && std::is_arithmetic_v<S>)
constexpr D number_to(S v)
{
    if constexpr (std::is_same_v<D, bool>) {
        return v != S(0);
    }
    else if constexpr (std::is_same_v<D, char> || std::is_same_v<D, signed char> || std::is_same_v<D, unsigned char>) {
        return static_cast<D>(number_to<int>(v));
    }
    else if constexpr (std::is_integral_v<D> && std::is_floating_point_v<S>) {
        if (std::isnan(v)) return D(0);
        const long double x = static_cast<long double>(v);
        if (x <= static_cast<long double>(std::numeric_limits<D>::min())) return std::numeric_limits<D>::min();
        if (x >= static_cast<long double>(std::numeric_limits<D>::max())) return std::numeric_limits<D>::max();
        return static_cast<D>(v);
    }
    else if constexpr (std::is_same_v<S, bool>) {
        return v ? D(1) : D(0);
    }
    else {
        return static_cast<D>(v);
    }
}
