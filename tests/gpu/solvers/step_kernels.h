#pragma once

// A pass of the GPU step kernel over a cell equation of fixed field (Landau-Lifshitz-Gilbert in
// the field Heff the arrays hold, uniform Ms, alpha, grel).

#include "solvers/ManagedDiffEqCUDA.h"
#include "solvers/PassPlan.h"
#include "solvers/PassArraysCUDA.h"

void launch_fixed_field_llg_pass(const cu_step::PassArraysCUDA& arrays, float Ms, float alpha, float grel,
                                 const step_engine::PassPlan& plan, cu_ptr<ManagedDiffEq_CommonCUDA> common);
