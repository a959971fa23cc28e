// The ferromagnetic equation twin: the LLG passes with the spin-transfer term.

#include "solvers/DifferentialEquationFMCUDA_cells.h"

namespace fm_cuda::cells {

void run_llg_stt(const PassCall& call, bool noise)
{
    if (noise) call.run<LLG<true, true>>();
    else call.run<LLG<true, false>>();
}

} // namespace fm_cuda::cells
