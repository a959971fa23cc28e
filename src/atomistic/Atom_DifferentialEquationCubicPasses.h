#pragma once

// The cell passes of the atomistic equation. They are instantiated in files of their own
// (Atom_DifferentialEquationCubic_*.cpp): each instantiates the step engine for every method and
// stage count, and one file holding all of them was among the slowest of the build.

#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "solvers/StepEngine.h"

template <class Cell>
void Atom_DifferentialEquationCubic::run_with(const ODEStep& step, const Cell& cell)
{
    step_engine::SubstepTarget<1> t = target();
    step_engine::run_substep_on(t, step, cell, [this] { GenerateThermalField(); });
}
