#include "atomistic/Atom_DifferentialEquationCubicPasses.h"

// the stochastic and the damping-only cell passes of the atomistic equation
template void Atom_DifferentialEquationCubic::run_with(const ODEStep&, const atom_cells::LLGFamily<true>&);
template void Atom_DifferentialEquationCubic::run_with(const ODEStep&, const atom_cells::LLGStatic&);
