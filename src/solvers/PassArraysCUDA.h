#pragma once

// The device cell arrays one GPU pass of the step engine works on (StepKernelCUDA.h).

#include <cstddef>

#include "gpu/cuVAL.h"
#include "solvers/PassPlan.h"

namespace cu_step {

// the cell arrays of one pass (addresses of the arrays' values); the second set is that of
// sublattice B of a two-sublattice mesh (null for a mesh of one sublattice), on the same cells
struct PassArraysCUDA {
    cuReal3* M;
    cuReal3* sM1;
    cuReal3* sEval[step_engine::PASS_STAGE_ARRAYS];
    cuReal3* buffer;
    const cuReal3* Heff;
    const int* flags;
    int ncells;
    cuReal3* M2;
    cuReal3* sM1_2;
    cuReal3* sEval_2[step_engine::PASS_STAGE_ARRAYS];
    cuReal3* buffer_2;
    const cuReal3* Heff2;
};

// the stiffness estimate's cell sums of |dY|^2, |dk|^2, dY.dk (each over |M|^2) and their count
struct StiffnessSumsCUDA {
    cuReal3* sum = nullptr;
    std::size_t* count = nullptr;
};

// the passes of steepest descent: the start, the Barzilai-Borwein sums (into the common record's
// sums of each sublattice) and the advance (with the largest torque and rate when asked)
enum class SDPass : unsigned char { Start, BB, Advance };

// M = sM1 (and M2 = sM1_2) on every non-empty cell
void restore_magnetisation(const PassArraysCUDA& arrays);
// Every non-empty cell of M (and of M2) holds finite components, found through a device flag the caller owns
// (so that the check of each step allocates nothing); false also when the flag cannot be used or
// the device cannot answer.
bool nonempty_cells_finite(const PassArraysCUDA& arrays, cu_ptr<int> flag);
// the kernel of that test alone: *flag set to 1 at a non-empty cell that is not finite, nothing
// zeroed and nothing read back
void mark_not_finite(const PassArraysCUDA& arrays, cu_ptr<int> flag);

} // namespace cu_step
