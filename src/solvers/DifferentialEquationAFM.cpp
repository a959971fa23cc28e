#include "solvers/DifferentialEquationAFM.h"

DifferentialEquationAFM::DifferentialEquationAFM(ODECommon& solver, ODEMeshView& mesh) : DifferentialEquation(solver, mesh)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

ODESublatticeArrays DifferentialEquationAFM::arrays(int sublattice)
{
    if (sublattice == 0) return DifferentialEquation::arrays(0);
    ODESublatticeArrays a;
    a.sM1 = &sM1_2;
    a.sEval = sEval_2;
    a.H_stoch = &H_stoch_2;
    a.Torque_stoch = &Torque_stoch_2;
    a.rate_buffer = &rate_buffer_2;
    a.M = pMesh->pM2;
    a.Heff = pMesh->pHeff2;
    return a;
}

void DifferentialEquationAFM::RunSubStep(const ODEStep& step)
{
    switch (pODE->equation) {
    case ODERightHandSide::LLGStatic: run_with(step, afm_cells::LLGStatic(*pMesh)); break;
    default: run_with(step, afm_cells::LLG(*pMesh)); break;
    }
}

void DifferentialEquationAFM::RenormalizeMagnetization()
{
    VEC_VC<DBL3>& M = pMesh->M();
    const int n = static_cast<int>(M.linear_size());
    const afm_cells::AFMCellBase cell(*pMesh);
    DBL3* m = M.data();
    DBL3* m2 = pMesh->M2().data();
#pragma omp parallel for schedule(static)
    for (int idx = 0; idx < n; idx++) {
        if (!M.is_not_empty(idx)) continue;
        double Ms[2];
        cell.lengths(idx, Ms);
        if (Ms[0] != 0.0) m[idx] = cellmath::renormalised(m[idx], Ms[0]);
        if (Ms[1] != 0.0) m2[idx] = cellmath::renormalised(m2[idx], Ms[1]);
    }
}

DBL3 DifferentialEquationAFM::dMdt2(int idx) const
{
    const double dT_last = pODE ? pODE->dT_last : 0.0;
    return (pMesh->M2()[idx] - sM1_2[idx]) * (1.0 / dT_last);
}
