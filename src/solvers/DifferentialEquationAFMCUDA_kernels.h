#pragma once

// Launchers of the antiferromagnetic equation twin's kernels (DifferentialEquationAFMCUDA.cu and
// the pass files): the step engine's pass over a two-sublattice device cell equation of the LLG
// and LLB families, the renormalisation, the thermal fields, steepest descent and the selection of
// the equation in the record.

#include "solvers/DifferentialEquationFMCUDA_kernels.h"

namespace afm_cuda {

using fm_cuda::Family;

// What the two-sublattice cell equations read besides the pass arrays: those of a ferromagnetic
// one (the thermal arrays of sublattice A among them) and the thermal arrays of sublattice B, on
// the same stochastic cells (null: no thermal terms).
struct CellInputs : fm_cuda::CellInputs {
    const cuReal3* H_stoch_2 = nullptr;
    const cuReal3* Torque_stoch_2 = nullptr;
};

// One pass of the step engine with the plan over both sublattices of the family's cell equation
// (the arrays hold both sets), with the spin-transfer term (stt: every cell evaluated into the
// rate buffers before any is updated) and the thermal terms when the inputs hold the fields.
void launch_pass(Family family, bool stt, const cu_step::PassArraysCUDA& arrays, const CellInputs& inputs,
                 const step_engine::PassPlan& plan, cu_ptr<ManagedDiffEq_CommonCUDA> common,
                 const cu_step::StiffnessSumsCUDA& stiff);

// the record's equation index from the equation id it points to
void launch_set_ODEFunc_pointers(cu_ptr<ManagedDiffEqAFMCUDA> record);

// every non-empty cell of M and M2 to its component of Ms_AFM at the cell; a zero component
// leaves its sublattice as it is
void launch_renormalize(const cu_step::PassArraysCUDA& arrays, cu_ptr<ManagedMeshCUDA> mesh);

// The thermal fields (and torques when torque is not null) of both sublattices on every
// stochastic cell, for the time step dt: stochastic cell i draws from stream i of prng, sublattice
// A first. A sublattice whose grel_AFM at 0 K is zero keeps its values.
void launch_thermal_field(cu_ptr<cuTavikRand> prng, const CellInputs& inputs, cuReal3* field, cuReal3* field2,
                          cuReal3* torque, cuReal3* torque2, cu_ptr<float> dt);

// steepest descent on both sublattices with the first component of grel_AFM; the
// Barzilai-Borwein sums of each sublattice into its three sums of the common record
void launch_sd(cu_step::SDPass pass, const cu_step::PassArraysCUDA& arrays, const CellInputs& inputs, float dT, bool with_mxh,
               bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common);

} // namespace afm_cuda
