#include "solvers/DifferentialEquationFM.h"

DifferentialEquationFM::DifferentialEquationFM(ODECommon& solver, ODEMeshView& mesh) : DifferentialEquation(solver, mesh)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

void DifferentialEquationFM::RunSubStep(const ODEStep& step)
{
    // the right-hand sides not listed here are those of the stochastic, spin-transfer and
    // Landau-Lifshitz-Bloch equations; until they exist their ids integrate LLG
    switch (pODE->equation) {
    case ODERightHandSide::LLGStatic: run_with(step, fm_cells::LLGStatic(*pMesh)); break;
    default: run_with(step, fm_cells::LLG(*pMesh)); break;
    }
}

void DifferentialEquationFM::RenormalizeMagnetization()
{
    VEC_VC<DBL3>& M = pMesh->M();
    const int n = static_cast<int>(M.linear_size());
    const fm_cells::FMCellBase cell(*pMesh);
    DBL3* m = M.data();
#pragma omp parallel for schedule(static)
    for (int idx = 0; idx < n; idx++) {
        if (!M.is_not_empty(idx)) continue;
        double Ms[1];
        cell.lengths(idx, Ms);
        m[idx] = cellmath::renormalised(m[idx], Ms[0]);
    }
}
