// The antiferromagnetic equation twin: the LLB passes.

#include "solvers/DifferentialEquationAFMCUDA_cells.h"

namespace afm_cuda::cells {

void run_llb(const PassCall& call) { call.run<LLB<false, false>>(); }

} // namespace afm_cuda::cells
