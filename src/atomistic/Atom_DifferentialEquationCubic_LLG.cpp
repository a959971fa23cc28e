#include "atomistic/Atom_DifferentialEquationCubicPasses.h"

// the deterministic LLG cell passes of the atomistic equation
template void Atom_DifferentialEquationCubic::run_with(const ODEStep&, const atom_cells::LLGFamily<false>&);
template void Atom_DifferentialEquationCubic::run_with(const ODEStep&, const atom_cells::LLGUniform&);
