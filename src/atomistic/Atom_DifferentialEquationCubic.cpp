/*
 * Advances the moments of a cubic atomistic mesh one sub-step at a time: RunSubStep picks a cell
 * equation and passes it, with the work arrays, to the step engine. M1_saved links the parts:
 * AllocateMemory fills it from M1, RestoreMoments goes back to it and dMdt measures from it. The
 * arrays must fit the present mesh and method before a sub-step does anything, so many
 * configuration messages end in AllocateMemory. The GPU twin, while it exists, hears each message
 * after the CPU side has handled it without error.
 */
#include "atomistic/Atom_DifferentialEquationCubic.h"

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_DifferentialEquationCubicCUDA.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Mesh_CubicCUDA.h"
#include "core/CellThreads.h"
#include "platform/Tick.h"
#include "solvers/StepEngine.h"

namespace atom_cells {

double cell_factor(const Atom_Mesh_Cubic& mesh)
{
    const DBL3 h = mesh.M1.h;
    return MUB / (h.x * h.y * h.z);
}

AtomCellBase::AtomCellBase(const Atom_Mesh_Cubic& mesh)
    : M(mesh.M1.data()), H(mesh.Heff1.data()), mu_c(mesh.cell_parameter_mcoarse(mesh.mu_s)),
      grel_c(mesh.cell_parameter_mcoarse(mesh.grel)), measure_c(cell_factor(mesh))
{}

template <bool Stochastic>
LLGFamily<Stochastic>::LLGFamily(const Atom_Mesh_Cubic& mesh, const DBL3* H_thermal)
    : AtomCellBase(mesh), alpha_c(mesh.cell_parameter_mcoarse(mesh.alpha)), H_th(H_thermal)
{}

// The constructor template is defined in this source file, so both forms are instantiated here for
// other files that include the header to link against.
template struct LLGFamily<false>;
template struct LLGFamily<true>;

}  // namespace atom_cells

Atom_DifferentialEquationCubic::Atom_DifferentialEquationCubic(Atom_Mesh_Cubic& mesh_, Atom_ODECommon& solver)
    : mesh(&mesh_), pODE(&solver)
{
    // The seed is set first because the generators on the next line are built from it.
    rng_seed = tick_ms();
    thread_seeds = NormalDeviates(rng_seed);
    equation_id = solver.register_equation(this);
    // Needs mesh and pODE, from which it takes the grid, the method and the equation. A
    // constructor returns nothing, so the outcome waits in error_on_create.
    error_on_create = AllocateMemory();
}

Atom_DifferentialEquationCubic::~Atom_DifferentialEquationCubic()
{
    // The twin was built on this object, so it goes first, while the members and the link to the
    // solver are intact.
    pmeshODECUDA.reset();
    // pODE is null after detach_from_solver, and there is then no list to leave.
    if (pODE) {
        pODE->unregister_equation(equation_id);
        if (mesh->GetMoveMeshTrigger()) pODE->shared.moving_mesh = false;
    }
}

bool Atom_DifferentialEquationCubic::stochastic_equation() const
{
    return pODE && ode_equation_info(pODE->setODE).uses_H_stoch;
}

bool Atom_DifferentialEquationCubic::dynamics_disabled() const { return mesh->grel.value_at_0K == 0.0; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Memory

void Atom_DifferentialEquationCubic::CleanupMemory()
{
    const int keep = kept_work_arrays(pODE ? pODE->shared.evalMethod : EVAL_RKF45);
    // Emptied whatever the method, so after a cleanup alone RestoreMoments and RunSubStep find a
    // size mismatch and return; AllocateMemory fills it again.
    M1_saved.clear_and_shrink();
    for (int j = keep; j < ODE_STAGE_ARRAYS; j++) eval[j].clear_and_shrink();
    if (!stochastic_equation()) H_Thermal.clear_and_shrink();
}

ErrorRecord Atom_DifferentialEquationCubic::AllocateMemory()
{
    ErrorRecord error("Atom_DifferentialEquationCubic");
    // Arrays no longer used are released before new ones are requested, so a change of method
    // needs no room for both sets.
    CleanupMemory();
    const int method = pODE ? pODE->shared.evalMethod : EVAL_RKF45;
    const int work = is_valid_eval_method(method) ? eval_method_table[method].work_arrays : 0;
    const VEC_VC<DBL3>& M1 = mesh->M1;
    const SZ3 n = M1.size();

    // M1_saved starts as a copy of M1, so that dM/dt before the first step is 0, not M1 / dT
    if (!M1_saved.resize(n)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    // resize was given cell counts only, so the cell size and rectangle are copied across
    // separately.
    M1_saved.h = M1.h;
    M1_saved.rect = M1.rect;
    const int cells = static_cast<int>(n.dim());
    DBL3* dst = M1_saved.data();
    const DBL3* src = M1.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
    for (int idx = 0; idx < cells; idx++) dst[idx] = src[idx];

    // A failure here leaves the earlier arrays allocated. RunSubStep compares the size of each
    // stage array with M1 and does nothing until all of them fit.
    for (int j = 0; j < work; j++)
        if (!eval[j].resize(n)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    if (stochastic_equation() && !H_Thermal.resize(M1.h, M1.rect)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    return error;
}

ErrorRecord Atom_DifferentialEquationCubic::UpdateConfiguration(int message)
{
    ErrorRecord error("Atom_DifferentialEquationCubic");
    switch (message) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_EQUATION:
    case CONFIGCHANGE_MODULEADDED:
    // This also copies M1 into M1_saved again, so the start of the previous step is lost and
    // RestoreMoments can go back no further than this message.
    case CONFIGCHANGE_MODULEDELETED: error = AllocateMemory(); break;
    case CONFIGCHANGE_MAGNETISATION:
        // With a twin the live moments are on the device, so the CPU copy is left alone.
        if (!pmeshODECUDA) RenormalizeMoments();
        break;
    default: break;
    }
    if (pmeshODECUDA && !error.error_code) error = pmeshODECUDA->UpdateConfiguration(message);
    return error;
}

ErrorRecord Atom_DifferentialEquationCubic::SetGPUState(bool on)
{
    ErrorRecord error("Atom_DifferentialEquationCubic");
    if (!on) {
        pmeshODECUDA.reset();
        return error;
    }
    // A repeated switch-on keeps the present twin and its work state.
    if (pmeshODECUDA) return error;
    // the twin steps the mesh twin's moments with the solver twin's clock: both come first
    auto* mesh_twin = dynamic_cast<Atom_Mesh_CubicCUDA*>(mesh->paMeshCUDA);
    // The cast gives null both for a missing mesh twin and for one of another mesh type.
    if (!mesh_twin || !pODE || !pODE->atom_odeCUDA) return error.set_error(ERRCODE_GPU_CRIT);
    pmeshODECUDA = std::make_unique<Atom_DifferentialEquationCubicCUDA>(*this, *mesh_twin);
    if (pmeshODECUDA->error_on_create.error_code) {
        error = pmeshODECUDA->error_on_create;
        // A twin that failed to build is dropped, so a non-null pmeshODECUDA means one whose
        // construction succeeded.
        pmeshODECUDA.reset();
    }
    return error;
}

void Atom_DifferentialEquationCubic::copy_gpu_state_to_cpu()
{
    if (pmeshODECUDA) pmeshODECUDA->copy_to_cpu();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Cell loops

void Atom_DifferentialEquationCubic::RestoreMoments()
{
    VEC_VC<DBL3>& M1 = mesh->M1;
    const int n = static_cast<int>(M1.linear_size());
    if (M1_saved.linear_size() != static_cast<size_t>(n)) return;
    DBL3* M = M1.data();
    const DBL3* saved = M1_saved.data();
    const int* flags = M1.ngbrFlags.data();
    // only the cells the steps move: a skipped cell may have been set since M1_saved was written
    // (the first-same-as-last methods judge a step at the start of the next one)
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++)
        if ((flags[idx] & (NGBR_NOTEMPTY | NGBR_SKIPCELL)) == NGBR_NOTEMPTY) M[idx] = saved[idx];
}

void Atom_DifferentialEquationCubic::RenormalizeMoments()
{
    VEC_VC<DBL3>& M1 = mesh->M1;
    const int n = static_cast<int>(M1.linear_size());
    const atom_cells::ScalarRecord mu_c = mesh->cell_parameter_mcoarse(mesh->mu_s);
    DBL3* M = M1.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++) {
        if (!M1.is_not_empty(idx)) continue;
        const double mu = mu_c(idx);
        if (mu != 0.0) M[idx] = cellmath::renormalised(M[idx], mu);
    }
}

void Atom_DifferentialEquationCubic::GenerateThermalField()
{
    if (!pODE || !pODE->shared.stoch_draw_due) return;
    const double grel0 = mesh->grel.value_at_0K;
    // A grel0 of magnitude up to 1e-12 counts as zero here; H_Thermal then keeps its contents.
    if (std::fabs(grel0) <= 1e-12) return;
    const int n = static_cast<int>(H_Thermal.linear_size());
    // Also ends the call when H_Thermal is empty on a mesh with cells, as it is under an equation
    // without a thermal field.
    if (n != static_cast<int>(mesh->M1.linear_size())) return;

    const double dT = pODE->shared.stoch_draw_dT;
    const VEC_VC<DBL3>& M1 = mesh->M1;
    const VEC<double>& Temp = mesh->Temp;
    const bool with_Temp = Temp.linear_size() != 0;
    const double T_base = mesh->base_temperature;
    const atom_cells::ScalarRecord mu_c = mesh->cell_parameter_mcoarse(mesh->mu_s);
    DBL3* Hs = H_Thermal.data();
    // With per-thread generators, the deviates a cell receives depend on how the loop is split, so
    // one seed repeats a field only with the same number of threads.
    thread_seeds.prepare();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
    for (int idx = 0; idx < n; idx++) {
        double T = T_base;
        if (with_Temp) {
            meshparams_eval::grid_site site(M1, idx, &Temp);
            T = site.temperature();
        }
        // Deviates are drawn for empty cells too, so the place of a cell in its thread's sequence
        // does not depend on the shape of the mesh.
        Hs[idx] = thread_seeds.normal3() * atom_cells::thermal_amplitude(T, grel0, mu_c(idx), dT);
    }
}

DBL3 Atom_DifferentialEquationCubic::dMdt(int idx)
{
    const double dT_last = pODE ? pODE->shared.dT_last : 0.0;
    return (mesh->M1[idx] - M1_saved[idx]) * (1.0 / dT_last);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Equations and sub-steps

DBL3 Atom_DifferentialEquationCubic::LLG(int idx)
{
    DBL3 f[1];
    // Builds the whole cell equation, parameter records included, for a single cell. That suits
    // single queries; RunSubStep builds it once for a pass over the mesh.
    atom_cells::LLGFamily<false>(*mesh, nullptr).rates(idx, f);
    return f[0];
}

DBL3 Atom_DifferentialEquationCubic::LLGStatic(int idx)
{
    DBL3 f[1];
    atom_cells::LLGStatic(*mesh).rates(idx, f);
    return f[0];
}

DBL3 Atom_DifferentialEquationCubic::SLLG(int idx)
{
    // Without a thermal field of the mesh's size, H_th[idx] could not be read. The noise-free rate
    // is used instead, the same fallback as in RunSubStep.
    if (H_Thermal.linear_size() != mesh->M1.linear_size()) return LLG(idx);
    DBL3 f[1];
    atom_cells::LLGFamily<true>(*mesh, H_Thermal.data()).rates(idx, f);
    return f[0];
}

step_engine::SubstepTarget<1> Atom_DifferentialEquationCubic::target()
{
    // The target holds pointers to the arrays, not copies, so it is built anew for each sub-step
    // and must not outlive a resize. The caller has checked that pODE is not null.
    step_engine::SubstepTarget<1> t;
    ODESublatticeArrays& a = t.sub[0];
    a.sM1 = &M1_saved;
    a.sEval = eval;
    a.H_stoch = &H_Thermal;
    // This class never sizes no_torque; it only fills the slot for a stochastic torque.
    a.Torque_stoch = &no_torque;
    a.rate_buffer = &rate_buffer;
    a.M = &mesh->M1;
    a.Heff = &mesh->Heff1;
    t.reductions = this;
    t.ode = &pODE->shared;
    t.renormalise = pODE->renormalize;
    // Follows the array actually allocated, not the equation selected.
    t.stochastic = H_Thermal.linear_size() != 0;
    // the driver's stiffness control reads the micromagnetic equations only
    t.stiffness = false;
    t.dynamics_disabled = dynamics_disabled();
    return t;
}

void Atom_DifferentialEquationCubic::run_sd(const ODEStep& step)
{
    step_engine::SubstepTarget<1> t = target();
    // steepest descent measures every cell whose grel is not negligible, whatever grel0
    t.dynamics_disabled = false;
    step_engine::SDPassSums sums;
    step_engine::run_sd_on(t, step, atom_cells::AtomCellBase(*mesh), sums);
    if (step.kind == ODEStepKind::SDBB) {
        // The sums are added to the solver's totals because several meshes can share one solver.
        // From zero, two meshes with ss0 of 2 and 3 leave 5, while turn rates of 0.1 and 0.4 leave
        // the larger, 0.4.
        pODE->bb_ss += sums.ss0;
        pODE->bb_yy += sums.yy0;
        pODE->bb_sy += sums.sy0;
        pODE->bb_turn_rate = std::max(pODE->bb_turn_rate, sums.turn_rate);
    }
}

void Atom_DifferentialEquationCubic::RunSubStep(const ODEStep& step)
{
    using namespace atom_cells;
    if (!pODE) return;
    const VEC_VC<DBL3>& M1 = mesh->M1;
    const size_t n = M1.linear_size();
    // the arrays are those of the method and the mesh: nothing to do until they are allocated
    if (n == 0 || M1_saved.linear_size() != n || mesh->Heff1.linear_size() != n) return;
    const int method = pODE->shared.evalMethod;
    const int work = is_valid_eval_method(method) ? eval_method_table[method].work_arrays : 0;
    for (int j = 0; j < work; j++)
        if (eval[j].linear_size() != n) return;

    // Steepest descent steps depend on their kind alone and bypass the choice of equation below.
    if (is_sd_step(step.kind)) {
        run_sd(step);
        return;
    }
    const bool noise = H_Thermal.linear_size() == n;
    switch (pODE->equation) {
    case ODERightHandSide::LLGStatic: run_with(step, atom_cells::LLGStatic(*mesh)); break;
    case ODERightHandSide::SLLG:
        if (noise) {
            run_with(step, LLGFamily<true>(*mesh, H_Thermal.data()));
            break;
        }
        // Without a matching thermal field the stochastic equation runs as the plain LLG of the
        // default case, which also serves every equation not named above.
        [[fallthrough]];
    default: {
        const ScalarRecord mu_c = mesh->cell_parameter_mcoarse(mesh->mu_s), alpha_c = mesh->cell_parameter_mcoarse(mesh->alpha),
                           grel_c = mesh->cell_parameter_mcoarse(mesh->grel);
        // Uniform parameters let the factors be formed once per pass: mu_s = 2 and alpha = 0.1
        // give alpha_over_mu = 0.05 for every cell. A zero mu_s is kept out because LLGUniform
        // divides by it; LLGFamily tests it in each cell and returns a zero rate.
        if (!mu_c.varies() && !alpha_c.varies() && !grel_c.varies() && mu_c(0) != 0.0) {
            run_with(step, LLGUniform(M1.data(), mesh->Heff1.data(), mu_c(0), alpha_c(0), grel_c(0), cell_factor(*mesh)));
        }
        else run_with(step, LLGFamily<false>(*mesh, nullptr));
        break;
    }
    }
}
