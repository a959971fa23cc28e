#include "solvers/DifferentialEquationFM.h"

// the stochastic LLB cell passes of the ferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<false, true>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<true, true>&);
