// The ferromagnetic equation twin: the LLB passes with the thermal field and torque.

#include "solvers/DifferentialEquationFMCUDA_cells.h"

namespace fm_cuda::cells {

void run_llb_noise(const PassCall& call) { call.run<LLB<false, true>>(); }

} // namespace fm_cuda::cells
