// The antiferromagnetic equation twin: the stochastic LLB passes with the spin-transfer term.

#include "solvers/DifferentialEquationAFMCUDA_cells.h"

namespace afm_cuda::cells {

void run_llb_stt_noise(const PassCall& call) { call.run<LLB<true, true>>(); }

} // namespace afm_cuda::cells
