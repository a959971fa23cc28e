#include "solvers/DifferentialEquationAFM.h"

// the deterministic LLG cell passes of the antiferromagnetic equation
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGStatic&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<false, false>&);
template void step_engine::run_substep(DifferentialEquation&, const ODEStep&, const afm_cells::LLGFamily<true, false>&);
