#pragma once

// The device cell arrays one GPU pass of the step engine works on (StepKernelCUDA.h).

#include "gpu/cuVAL.h"
#include "solvers/PassPlan.h"

namespace cu_step {

// the cell arrays of one pass (addresses of the arrays' values)
struct PassArraysCUDA {
    cuReal3* M;
    cuReal3* sM1;
    cuReal3* sEval[step_engine::PASS_STAGE_ARRAYS];
    cuReal3* buffer;
    const cuReal3* Heff;
    const int* flags;
    int ncells;
};

} // namespace cu_step
