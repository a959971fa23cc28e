#include "solvers/DifferentialEquationAFM.h"

// the stochastic LLB cell passes of the antiferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<false, true>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLBFamily<true, true>&);
