// The antiferromagnetic equation twin: the LLG passes without the spin-transfer term, and those of the static LLG.

#include "solvers/DifferentialEquationAFMCUDA_cells.h"

namespace afm_cuda::cells {

void run_llg(const PassCall& call, bool noise)
{
    if (noise) call.run<LLG<false, true>>();
    else call.run<LLG<false, false>>();
}

void run_llg_static(const PassCall& call) { call.run<LLGStatic>(); }

} // namespace afm_cuda::cells
