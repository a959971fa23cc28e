#pragma once

// What the demag modules, their GPU twins and the super-mesh and atomistic demag above them share:
// the output quantity and stage type whose settings decide whether a module keeps its
// energy-density display, and the length tolerance of their currency and zero tests.
namespace demag_defs {

// output quantity of the demag energy density, and the Monte Carlo stage type
inline constexpr int DATA_E_DEMAG = 20;
inline constexpr int SS_MONTECARLO = 33;

// lengths (and magnetisations) closer than this count as equal: 1e-12 held in single precision
inline constexpr double LENGTH_TOLERANCE = 9.999999960041972e-13;

} // namespace demag_defs
