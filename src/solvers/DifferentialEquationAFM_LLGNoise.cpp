#include "solvers/DifferentialEquationAFM.h"

// the stochastic LLG cell passes of the antiferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<false, true>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<true, true>&);
