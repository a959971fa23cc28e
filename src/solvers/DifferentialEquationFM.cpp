/*
 * Advances the magnetisation of a ferromagnetic mesh on the CPU by turning the solver's equation
 * into one concrete cell equation per sub-step and handing it to the step engine. The cell objects
 * are built anew each time because their parameter records serve a single pass. Thermal arrays are
 * filled by a separate draw, and the sub-steps then read them. Renormalisation is a pass of its
 * own that writes M in place.
 */
#include "core/CellThreads.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/DifferentialEquationFMCUDA.h"

#include <cmath>

DifferentialEquationFM::DifferentialEquationFM(ODECommon& solver, ODEMeshView& mesh) : DifferentialEquation(solver, mesh)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

void DifferentialEquationFM::RunSubStep(const ODEStep& step)
{
    using namespace fm_cells;
    const ODEMeshView& mesh = *pMesh;
    // Steepest descent is settled before any equation is chosen: the base cell supplies Ms and
    // grel, which is all it needs, and no thermal field enters.
    if (is_sd_step(step.kind)) {
        step_engine::run_sd(*this, step, FMCellBase(mesh));
        return;
    }
    // the spin-transfer forms without a current are the plain ones; the stochastic forms without
    // their arrays (not allocated for this equation) the deterministic ones
    const bool noise = H_stoch.linear_size() != 0;
    const cell_inputs::StochasticCells stoch = noise ? cell_inputs::StochasticCells(H_stoch, Torque_stoch, mesh.M())
                                                     : cell_inputs::StochasticCells();
    const step_engine::EquationChoice c = step_engine::choose_equation(pODE->equation, mesh.has_E(), noise);
    switch (c.family) {
    case step_engine::EquationChoice::Family::LLGStatic: run_with(step, LLGStatic(mesh)); break;
    case step_engine::EquationChoice::Family::LLB: step_engine::run_family<LLBFamily>(*this, step, c, mesh, stoch); break;
    default:
        // Fast path for plain LLG. Cell 0 may stand for the whole mesh only if none of Ms, alpha
        // and grel varies; a varying alpha alone sends the step to the per-cell family below.
        if (!c.stt && !c.noise) {
            const MeshParams& p = *mesh.params;
            const ScalarRecord Ms_c = mesh.cell_parameter_mcoarse(p.Ms), alpha_c = mesh.cell_parameter_mcoarse(p.alpha),
                               grel_c = mesh.cell_parameter_mcoarse(p.grel);
            if (!Ms_c.varies() && !alpha_c.varies() && !grel_c.varies()) {
                run_with(step, LLGUniform(mesh, Ms_c(0), alpha_c(0), grel_c(0)));
                break;
            }
        }
        step_engine::run_family<LLGFamily>(*this, step, c, mesh, stoch);
        break;
    }
}

void DifferentialEquationFM::GenerateThermalFields()
{
    // Between due draws the arrays keep their values, so the sub-steps in between see the same
    // field.
    if (!pODE || !pODE->stoch_draw_due) return;
    const MeshParams& p = *pMesh->params;
    const double grel0 = p.grel.value_at_0K;
    if (std::fabs(grel0) <= ode_constants::NONZERO) return;

    const double Ms0 = p.Ms.value_at_0K;
    const double dT = pODE->stoch_draw_dT;
    // The torque is drawn only when its array has as many cells as the field's, since one index s
    // serves both.
    const bool with_torque = Torque_stoch.linear_size() == H_stoch.linear_size();
    const cell_inputs::ThermalCells cells(*pMesh, H_stoch);
    DBL3* Hs = H_stoch.data();
    DBL3* Ts = with_torque ? Torque_stoch.data() : nullptr;
    deviates.prepare();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells.count))
    for (int s = 0; s < cells.count; s++) {
        const double T = cells.temperature(s);
        Hs[s] = deviates.normal3() * cellmath::thermal_field_amplitude(T, Ms0, dT, grel0, cells.V);
        if (Ts) Ts[s] = deviates.normal3() * cellmath::thermal_torque_amplitude(T, Ms0, dT, grel0, cells.V);
    }
}

void DifferentialEquationFM::RenormalizeMagnetization()
{
    VEC_VC<DBL3>& M = pMesh->M();
    const int n = static_cast<int>(M.linear_size());
    const fm_cells::FMCellBase cell(*pMesh);
    DBL3* m = M.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++) {
        // Empty cells stay untouched; the others are rescaled to the Ms read at that cell, which
        // can differ across the mesh.
        if (!M.is_not_empty(idx)) continue;
        double Ms[1];
        cell.lengths(idx, Ms);
        m[idx] = cellmath::renormalised(m[idx], Ms[0]);
    }
}

DifferentialEquationCUDA* DifferentialEquationFM::make_gpu_twin(const ODEMeshTwinCUDA& mesh_twin)
{
    return new DifferentialEquationFMCUDA(*this, mesh_twin);
}
