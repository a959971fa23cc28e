#pragma once

// Constants of the solver tests: the gyromagnetic ratio of the equations (m/(A s)), the vacuum
// permeability, and the magnetisation length of their cells (A/m).

inline constexpr double GAMMA = 221276.1569;
inline constexpr double MU0 = 1.256637061435916e-06;
inline constexpr double Ms0 = 8e5;
