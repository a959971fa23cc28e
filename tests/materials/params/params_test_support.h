#pragma once

// Shared by the parameter evaluation tests: an empty set of equation constants, and values
// compared bit for bit (any two values that are not a number count as the same).

#include <cmath>
#include <cstring>

#include "core/VAL.h"
#include "core/vector_lut.h"
#include "materials/materials_test_support.h"

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }
inline bool same_bits(const DBL2& a, const DBL2& b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y); }
inline bool same_bits(const DBL3& a, const DBL3& b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }
