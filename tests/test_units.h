#pragma once

// Units of the test fixtures, defined once for every test program (the files of a program
// compile together in unity units).
inline constexpr double nm = 1e-9;
