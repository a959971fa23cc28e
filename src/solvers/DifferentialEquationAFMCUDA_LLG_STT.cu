// The antiferromagnetic equation twin: the LLG passes with the spin-transfer term.

#include "solvers/DifferentialEquationAFMCUDA_cells.h"

namespace afm_cuda::cells {

void run_llg_stt(const PassCall& call, bool noise)
{
    if (noise) call.run<LLG<true, true>>();
    else call.run<LLG<true, false>>();
}

} // namespace afm_cuda::cells
