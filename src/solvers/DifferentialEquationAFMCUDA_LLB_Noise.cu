// The antiferromagnetic equation twin: the stochastic LLB passes.

#include "solvers/DifferentialEquationAFMCUDA_cells.h"

namespace afm_cuda::cells {

void run_llb_noise(const PassCall& call) { call.run<LLB<false, true>>(); }

} // namespace afm_cuda::cells
