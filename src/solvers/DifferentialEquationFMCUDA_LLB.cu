// The ferromagnetic equation twin: the LLB passes.

#include "solvers/DifferentialEquationFMCUDA_cells.h"

namespace fm_cuda::cells {

void run_llb(const PassCall& call) { call.run<LLB<false, false>>(); }

} // namespace fm_cuda::cells
