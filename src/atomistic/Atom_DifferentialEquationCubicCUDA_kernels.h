#pragma once

// Launchers of the atomistic equation twin's kernels (Atom_DifferentialEquationCubicCUDA.cu): the
// step engine's pass over the atomistic device cell equation, steepest descent, the restore, the
// renormalisation and the thermal field.

#include "gpu/cuTavikRand.h"
#include "gpu/cuVAL.h"
#include "solvers/ManagedDiffEqCUDA.h"
#include "solvers/PassArraysCUDA.h"
#include "solvers/PassPlan.h"

struct ManagedAtom_MeshCUDA;

namespace atom_cuda {

// the right-hand side a pass integrates, read by a switch in the cell equation
enum class AtomEquation : int { LLG = 0, SLLG = 1, LLGStatic = 2 };

// What the device cell equations read besides the pass arrays: the mesh record (mu_s, damping,
// grel, temperature), the thermal field (null: none) and the measure factor c = muB / (hx hy hz).
struct AtomCellInputs {
    ManagedAtom_MeshCUDA* mesh = nullptr;
    const cuReal3* H_thermal = nullptr;
    float measure_c = 1.0f;
    AtomEquation equation = AtomEquation::LLG;
};

// One pass of the step engine with the plan over the atomistic cell equation.
void launch_pass(const cu_step::PassArraysCUDA& arrays, const AtomCellInputs& inputs, const step_engine::PassPlan& plan,
                 cu_ptr<ManagedDiffEq_CommonCUDA> common);

// steepest descent (the sums of the Barzilai-Borwein pass into the common record's first three)
void launch_sd(cu_step::SDPass pass, const cu_step::PassArraysCUDA& arrays, const AtomCellInputs& inputs, float dT,
               bool with_mxh, bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common);

// M = sM1 on the evolving cells (empty and skip cells keep their moments)
void launch_restore(const cu_step::PassArraysCUDA& arrays);

// every non-empty cell to its local mu_s; a zero mu_s or a zero moment keeps the cell
void launch_renormalize(const cu_step::PassArraysCUDA& arrays, cu_ptr<ManagedAtom_MeshCUDA> mesh);

// The thermal field of every moment for the elapsed time dt, cell i drawing from stream i of
// prng (a state per moment), so that the field depends on the seed alone.
void launch_thermal_field(cu_ptr<cuTavikRand> prng, cu_ptr<ManagedAtom_MeshCUDA> mesh, cuReal3* field, int ncells,
                          float grel0, cu_ptr<float> dt);

} // namespace atom_cuda
