#pragma once

// Constants shared by the shape tests.

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double nm = 1e-9;
