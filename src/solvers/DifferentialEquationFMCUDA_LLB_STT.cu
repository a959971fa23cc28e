// The ferromagnetic equation twin: the LLB passes with the spin-transfer term.

#include "solvers/DifferentialEquationFMCUDA_cells.h"

namespace fm_cuda::cells {

void run_llb_stt(const PassCall& call) { call.run<LLB<true, false>>(); }

} // namespace fm_cuda::cells
