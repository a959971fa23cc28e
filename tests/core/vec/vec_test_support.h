#pragma once

// Units shared by the VEC tests.

inline constexpr double nm = 1e-9;
