#pragma once

// Units shared by the super-mesh core tests.

inline constexpr double nm = 1e-9;
