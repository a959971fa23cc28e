#pragma once

// Launchers of the ferromagnetic equation twin's kernels (DifferentialEquationFMCUDA.cu): the step
// engine's pass over a device cell equation of the LLG and LLB families, the renormalisation,
// the thermal fields, steepest descent and the selection of the equation in the record.

#include "gpu/cuTavikRand.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "solvers/ManagedDiffEqCUDA.h"
#include "solvers/PassArraysCUDA.h"
#include "solvers/PassPlan.h"

struct ManagedMeshCUDA;
namespace step_engine {
struct EquationChoice;
}

namespace fm_cuda {

enum class Family : unsigned char { LLG, LLGStatic, LLB };

// the family of the step engine's equation choice (DifferentialEquationFMCUDA.cpp)
Family family_of(const step_engine::EquationChoice& c);

// What the device cell equations read besides the pass arrays: the mesh record (parameters,
// temperature), the magnetic grid, and the stochastic cells (null arrays: no thermal terms).
struct CellInputs {
    ManagedMeshCUDA* mesh = nullptr;
    cuSZ3 n;
    cuReal3 h;
    const cuReal3* H_stoch = nullptr;
    const cuReal3* Torque_stoch = nullptr;
    cuSZ3 n_s;
    cuReal3 h_s;
    // the stochastic cells are the magnetic cells
    bool same_cells = true;
};

// One pass of the step engine with the plan over the cell equation of the family, with the
// spin-transfer term (stt; the arrays then hold the rate buffer, every cell evaluated before any
// is updated) and the thermal terms when the inputs hold the stochastic field.
void launch_pass(Family family, bool stt, const cu_step::PassArraysCUDA& arrays, const CellInputs& inputs,
                 const step_engine::PassPlan& plan, cu_ptr<ManagedDiffEq_CommonCUDA> common,
                 const cu_step::StiffnessSumsCUDA& stiff);

// the record's equation index from the equation id it points to
void launch_set_ODEFunc_pointers(cu_ptr<ManagedDiffEqFMCUDA> record);

// every non-empty cell of M to Ms at the cell; Ms = 0 keeps the cell
void launch_renormalize(const cu_step::PassArraysCUDA& arrays, cu_ptr<ManagedMeshCUDA> mesh);

// The thermal field (and torque when torque is not null) on the stochastic cells, for the time
// step dt: cells whose centre lies in an empty or skip magnetic cell keep their values. Stochastic
// cell i draws from stream i of prng (a state per stochastic cell), so the field depends on the
// seed alone, not on the order in which the device runs the cells.
void launch_thermal_field(cu_ptr<cuTavikRand> prng, const CellInputs& inputs, cuReal3* field, cuReal3* torque,
                          const int* flags, cu_ptr<float> dt);

// steepest descent: the start, the Barzilai-Borwein sums (into the common record's first three
// sums) and the advance (with the largest torque and rate when asked)
using cu_step::SDPass;
void launch_sd(SDPass pass, const cu_step::PassArraysCUDA& arrays, const CellInputs& inputs, float dT, bool with_mxh,
               bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common);

} // namespace fm_cuda
