#include "solvers/DifferentialEquationFM.h"

// the deterministic LLB cell passes of the ferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<false, false>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const fm_cells::LLBFamily<true, false>&);
