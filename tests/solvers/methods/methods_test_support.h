#pragma once

// Shared by the evaluation method tests: the magnetisation length of their cells (A/m).

inline constexpr double Ms0 = 8e5;
