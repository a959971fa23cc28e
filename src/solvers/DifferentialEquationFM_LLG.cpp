/*
 * Explicitly instantiates run_substep for four LLG cell types; each such instantiation may appear
 * only once in the program.
 */
#include "solvers/DifferentialEquationFM.h"

// the deterministic LLG cell passes of the ferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGStatic&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGUniform&);
// The second template argument is false here and true in the stochastic LLG instantiations.
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<false, false>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<true, false>&);
