#pragma once

// The device cell arrays one GPU pass of the step engine works on (StepKernelCUDA.h).

#include <cstddef>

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

// the stiffness estimate's cell sums of |dY|^2, |dk|^2, dY.dk (each over |M|^2) and their count
struct StiffnessSumsCUDA {
    cuReal3* sum = nullptr;
    std::size_t* count = nullptr;
};

// M = sM1 on every non-empty cell
void restore_magnetisation(const PassArraysCUDA& arrays);
// Every non-empty cell of M holds finite components, found through a device flag the caller owns
// (so that the check of each step allocates nothing); false also when the flag cannot be used or
// the device cannot answer.
bool nonempty_cells_finite(const PassArraysCUDA& arrays, cu_ptr<int> flag);

} // namespace cu_step
