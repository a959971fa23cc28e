// The antiferromagnetic equation twin: the LLB passes with the spin-transfer term.

#include "solvers/DifferentialEquationAFMCUDA_cells.h"

namespace afm_cuda::cells {

void run_llb_stt(const PassCall& call) { call.run<LLB<true, false>>(); }

} // namespace afm_cuda::cells
