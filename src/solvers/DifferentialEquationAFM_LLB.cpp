#include "solvers/DifferentialEquationAFM.h"

// the deterministic LLB cell passes of the antiferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<false, false>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<true, false>&);
