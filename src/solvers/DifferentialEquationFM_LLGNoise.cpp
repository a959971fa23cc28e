#include "solvers/DifferentialEquationFM.h"

// the stochastic LLG cell passes of the ferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<false, true>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLGFamily<true, true>&);
