// The ferromagnetic equation twin: the LLB passes with the spin-transfer term and the thermal field and torque.

#include "solvers/DifferentialEquationFMCUDA_cells.h"

namespace fm_cuda::cells {

void run_llb_stt_noise(const PassCall& call) { call.run<LLB<true, true>>(); }

} // namespace fm_cuda::cells
