#pragma once

#include "test_units.h"

// Constants shared by the shape tests.

inline constexpr double PI = 3.14159265358979323846;
