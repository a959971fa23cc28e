/*
 * Advances both sublattices of an antiferromagnetic mesh on the CPU. RunSubStep chooses a cell
 * equation from the solver's settings and hands it to the step engine together with this object,
 * whose arrays() gives the work arrays of either sublattice. GenerateThermalFields fills the
 * stochastic arrays that the noisy equations read, so a due draw has to come before the sub-steps
 * that use it. RenormalizeMagnetization and dMdt2 work on the magnetisation the steps leave
 * behind.
 */
#include "core/CellThreads.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationAFMCUDA.h"

#include <cmath>

DifferentialEquationAFM::DifferentialEquationAFM(ODECommon& solver, ODEMeshView& mesh) : DifferentialEquation(solver, mesh)
{
    // Runs here because virtual calls made in the base constructor would not reach this class's
    // overrides, and the _2 members would not exist yet. A failure is only recorded, so the
    // creator has to read error_on_create.
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

ODESublatticeArrays DifferentialEquationAFM::arrays(int sublattice)
{
    // Index 0 is the base's set; any other index gives the second sublattice. The result points
    // into this object and the mesh, so it must not outlive them.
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
    using namespace afm_cells;
    const ODEMeshView& mesh = *pMesh;
    // Steepest descent returns before the equation is chosen, so the selected equation and the
    // thermal fields play no part in it.
    if (is_sd_step(step.kind)) {
        step_engine::run_sd(*this, step, AFMCellBase(mesh));
        return;
    }
    // Two empty arrays also have equal sizes, hence the separate test for non-zero. Without noise
    // the pair stays default-constructed.
    const bool noise = H_stoch.linear_size() != 0 && H_stoch_2.linear_size() == H_stoch.linear_size();
    StochasticPair stoch;
    if (noise) {
        stoch[0] = cell_inputs::StochasticCells(H_stoch, Torque_stoch, mesh.M());
        stoch[1] = cell_inputs::StochasticCells(H_stoch_2, Torque_stoch_2, mesh.M());
    }
    const step_engine::EquationChoice c = step_engine::choose_equation(pODE->equation, mesh.has_E(), noise);
    switch (c.family) {
    case step_engine::EquationChoice::Family::LLGStatic: run_with(step, LLGStatic(mesh)); break;
    case step_engine::EquationChoice::Family::LLB: step_engine::run_family<LLBFamily>(*this, step, c, mesh, stoch); break;
    default: step_engine::run_family<LLGFamily>(*this, step, c, mesh, stoch); break;
    }
}

void DifferentialEquationAFM::GenerateThermalFields()
{
    if (!pODE || !pODE->stoch_draw_due) return;
    const MeshParams& p = *pMesh->params;
    const DBL2 g0 = p.grel_AFM.value_at_0K;
    if (std::fabs(g0.x + g0.y) <= ode_constants::NONZERO) return;
    // a sublattice whose own grel is zero has no thermal field (its amplitude would be infinite)
    const bool on[2] = {std::fabs(g0.x) > ode_constants::NONZERO, std::fabs(g0.y) > ode_constants::NONZERO};
    const double grel0[2] = {g0.x, g0.y};
    const DBL2 Ms0v = p.Ms_AFM.value_at_0K;
    const double Ms0[2] = {Ms0v.x, Ms0v.y};
    const double dT = pODE->stoch_draw_dT;
    const size_t cells_n = H_stoch.linear_size();
    if (H_stoch_2.linear_size() != cells_n) return;
    // Torques are optional: unless both arrays match the field's cell count, only the fields are
    // drawn.
    const bool with_torque = Torque_stoch.linear_size() == cells_n && Torque_stoch_2.linear_size() == cells_n;
    const cell_inputs::ThermalCells cells(*pMesh, H_stoch);
    DBL3* Hs[2] = {H_stoch.data(), H_stoch_2.data()};
    DBL3* Ts[2] = {Torque_stoch.data(), Torque_stoch_2.data()};
    deviates.prepare();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells.count))
    for (int s = 0; s < cells.count; s++) {
        // s counts stochastic cells, not magnetisation cells, and both sublattices share the
        // temperature of cell s.
        const double T = cells.temperature(s);
        for (int i = 0; i < 2; i++)
            if (on[i]) Hs[i][s] = deviates.normal3() * cellmath::thermal_field_amplitude(T, Ms0[i], dT, grel0[i], cells.V);
        if (!with_torque) continue;
        for (int i = 0; i < 2; i++)
            if (on[i]) Ts[i][s] = deviates.normal3() * cellmath::thermal_torque_amplitude(T, Ms0[i], dT, grel0[i], cells.V);
    }
}

void DifferentialEquationAFM::RenormalizeMagnetization()
{
    VEC_VC<DBL3>& M = pMesh->M();
    const int n = static_cast<int>(M.linear_size());
    const afm_cells::AFMCellBase cell(*pMesh);
    DBL3* m = M.data();
    DBL3* m2 = pMesh->M2().data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++) {
        // The shape of M decides for both sublattices; M2 is not asked which cells are empty.
        if (!M.is_not_empty(idx)) continue;
        double Ms[2];
        cell.lengths(idx, Ms);
        if (Ms[0] != 0.0) m[idx] = cellmath::renormalised(m[idx], Ms[0]);
        if (Ms[1] != 0.0) m2[idx] = cellmath::renormalised(m2[idx], Ms[1]);
    }
}

DBL3 DifferentialEquationAFM::dMdt2(int idx) const
{
    const RateBase base = rate_base(1);
    if (base == RateBase::None) return DBL3();
    // The difference and the time must belong to the same step: start_before goes with dT_before,
    // sM1_2 with dT_last. For example, a component going from 100 to 104 over a dT_last of 2e-15
    // gives 2e15.
    if (base == RateBase::StepBefore) return (pMesh->M2()[idx] - start_before[1][idx]) * (1.0 / pODE->dT_before);
    const double dT_last = pODE ? pODE->dT_last : 0.0;
    return (pMesh->M2()[idx] - sM1_2[idx]) * (1.0 / dT_last);
}

DifferentialEquationCUDA* DifferentialEquationAFM::make_gpu_twin(const ODEMeshTwinCUDA& mesh_twin)
{
    // The twin can come back with error_on_create set, so a non-null pointer alone does not mean
    // it is usable.
    return new DifferentialEquationAFMCUDA(*this, mesh_twin);
}
