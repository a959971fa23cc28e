/*
 * Keeps the saved states, stage arrays and stochastic arrays of one mesh in step with the solver's
 * chosen method and equation, and reads dM/dt from the saved states. Configuration messages enter
 * through UpdateConfiguration, which fits the stochastic cells, rebuilds the arrays and then
 * passes the message to the GPU twin if there is one. Per-sublattice work goes through
 * sublattices() and arrays(s), so the same loops serve one or two lattices. sM1 holds the start of
 * the current step and start_before that of the step before; rate_base decides which of them a
 * rate may be read from.
 */
#include "solvers/DifferentialEquation.h"

#include <cmath>

#include "core/CellThreads.h"
#include "platform/Tick.h"
#include "solvers/DifferentialEquationCUDA.h"
#include "solvers/StepEngine.h"

DifferentialEquation::DifferentialEquation(ODECommon& solver, ODEMeshView& mesh) : pMesh(&mesh), pODE(&solver)
{
    rng_seed = tick_ms();
    deviates = NormalDeviates(rng_seed);
    equation_id = LUTId(0, solver.register_equation(this));
    // Only a mesh without a stage clock is given the solver's; one already set is left alone.
    if (!mesh.pstage_time) mesh.pstage_time = &solver.stagetime;
}

DifferentialEquation::~DifferentialEquation()
{
    // Must be set before the delete, since the twin is destroyed while this object's arrays still
    // exist and looks at the flag to decide on copying back.
    destroying = true;
    delete pEquationCUDA;
    pEquationCUDA = nullptr;
    // Null after detach_from_solver, when the solver went first and there is no list left to
    // leave.
    if (pODE) {
        pODE->unregister_equation(this, equation_id.y);
        if (pMesh->GetMoveMeshTrigger()) pODE->moving_mesh = false;
    }
}

// The sublattice argument is ignored here because the base has one lattice; a class that returns 2
// from sublattices() has to override this too, or both passes of every loop would work on M.
ODESublatticeArrays DifferentialEquation::arrays(int)
{
    ODESublatticeArrays a;
    a.sM1 = &sM1;
    a.sEval = sEval;
    a.H_stoch = &H_stoch;
    a.Torque_stoch = &Torque_stoch;
    a.rate_buffer = &rate_buffer;
    a.M = pMesh->pM;
    a.Heff = pMesh->pHeff;
    return a;
}

bool DifferentialEquation::magnetisation_finite(bool first_judged)
{
    // With one sublattice and first_judged set the loop runs no pass and the answer is true.
    for (int s = first_judged ? 1 : 0; s < sublattices(); s++) {
        const VEC_VC<DBL3>* M = arrays(s).M;
        if (M && !step_engine::nonempty_cells_finite(*M)) return false;
    }
    return true;
}

bool DifferentialEquation::reads_neighbours() const
{
    if (!pMesh->has_E()) return false;
    switch (ode_equation_info(pODE ? pODE->setODE : ODE_LLG).rhs) {
    case ODERightHandSide::LLGSTT:
    case ODERightHandSide::LLBSTT:
    case ODERightHandSide::SLLGSTT:
    case ODERightHandSide::SLLBSTT: return true;
    default: return false;
    }
}

void DifferentialEquation::RestoreMagnetization()
{
    for (int s = 0; s < sublattices(); s++) {
        ODESublatticeArrays a = arrays(s);
        const int n = static_cast<int>(a.M->linear_size());
        // After CleanupMemory sM1 is empty while M is not; copying then would read past its end,
        // so M stays as it is.
        if (a.sM1->linear_size() != static_cast<size_t>(n)) continue;
        DBL3* M = a.M->data();
        const DBL3* saved = a.sM1->data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int idx = 0; idx < n; idx++) M[idx] = saved[idx];
    }
}

void DifferentialEquation::CleanupMemory()
{
    const int method = pODE ? pODE->evalMethod : EVAL_RKF45;
    const ODEEquationInfo& info = ode_equation_info(pODE ? pODE->setODE : ODE_LLG);
    const int keep = kept_work_arrays(method);
    for (int s = 0; s < sublattices(); s++) {
        ODESublatticeArrays a = arrays(s);
        a.sM1->clear_and_shrink();
        // Swapping with an empty temporary gives the storage back, which clear() would not; the
        // resulting size of 0 is also what makes rate_base refuse this array.
        std::vector<DBL3>().swap(start_before[s]);
        for (int j = keep; j < ODE_STAGE_ARRAYS; j++) a.sEval[j].clear_and_shrink();
        if (!info.uses_H_stoch) a.H_stoch->clear_and_shrink();
        if (!info.uses_Torque_stoch) a.Torque_stoch->clear_and_shrink();
        if (!reads_neighbours()) std::vector<DBL3>().swap(*a.rate_buffer);
    }
}

ErrorRecord DifferentialEquation::AllocateMemory()
{
    ErrorRecord error(class_context());
    // Old arrays go first, so that their memory is available to the new ones.
    CleanupMemory();
    const int method = pODE ? pODE->evalMethod : EVAL_RKF45;
    // An unknown method must not index the table; it gets no stage arrays.
    const int work = is_valid_eval_method(method) ? eval_method_table[method].work_arrays : 0;
    const ODEEquationInfo& info = ode_equation_info(pODE ? pODE->setODE : ODE_LLG);
    const int subs = sublattices();
    const SZ3 n = pMesh->M().size();

    // sM1 starts as a copy of M, so that dM/dt before the first step is 0, not M / dT
    for (int s = 0; s < subs; s++) {
        ODESublatticeArrays a = arrays(s);
        if (!a.sM1->resize(n)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        a.sM1->h = a.M->h;
        a.sM1->rect = a.M->rect;
        const int cells = static_cast<int>(n.dim());
        DBL3* dst = a.sM1->data();
        const DBL3* src = a.M->data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
        for (int idx = 0; idx < cells; idx++) dst[idx] = src[idx];
    }
    for (int s = 0; s < subs; s++) {
        ODESublatticeArrays a = arrays(s);
        for (int j = 0; j < work; j++)
            if (!a.sEval[j].resize(n)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    // Relies on set_stochastic_cells having fitted h_s to the rectangle beforehand, as
    // UpdateConfiguration does.
    const DBL3 h_s = pMesh->ph_s ? *pMesh->ph_s : pMesh->M().h;
    for (int s = 0; s < subs; s++) {
        ODESublatticeArrays a = arrays(s);
        if (info.uses_H_stoch && !a.H_stoch->resize(h_s, pMesh->meshRect())) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        if (info.uses_Torque_stoch && !a.Torque_stoch->resize(h_s, pMesh->meshRect()))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        if (reads_neighbours()) {
            // std::vector reports lack of memory by throwing, the VEC arrays by returning false;
            // both end as the same error code.
            try {
                a.rate_buffer->resize(static_cast<size_t>(n.dim()));
            }
            catch (const std::bad_alloc&) {
                return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
            }
        }
    }
    return error;
}

void DifferentialEquation::set_stochastic_cells()
{
    if (!pMesh->pn_s || !pMesh->ph_s) return;
    SZ3& n_s = *pMesh->pn_s;
    DBL3& h_s = *pMesh->ph_s;
    const VEC_VC<DBL3>& M = pMesh->M();
    // A missing link flag counts as linked: the stochastic cells are then the magnetic ones.
    if (!pMesh->plink_stochastic || *pMesh->plink_stochastic) {
        h_s = M.h;
        n_s = M.size();
        return;
    }
    const DBL3 size = pMesh->meshRect().size();
    auto axis = [](double length, double& h, double h_magnetic) -> size_t {
        // an unusable stochastic cell size takes the magnetic one
        if (!(h > 0.0) || !std::isfinite(h)) h = h_magnetic;
        // Nearest whole number of cells, then h is stretched to fill the length: length 100 with h
        // = 30 gives 3.33, so 3 cells of 33.3. An h of 250 gives 0.4, rounds to 0 and is raised to
        // one cell of 100.
        double count = std::round(length / h);
        if (!(count >= 1.0)) count = 1.0;
        // beyond any storage: the allocation that follows refuses it
        if (count > 1e15) count = 1e15;
        // The bounds above come first because converting a double outside the range of size_t is
        // undefined.
        const size_t c = static_cast<size_t>(count);
        // Written back through the reference into the mesh's h_s, so a later call with the same
        // rectangle finds the same count.
        h = length / static_cast<double>(c);
        return c;
    };
    n_s.x = axis(size.x, h_s.x, M.h.x);
    n_s.y = axis(size.y, h_s.y, M.h.y);
    n_s.z = axis(size.z, h_s.z, M.h.z);
}

ErrorRecord DifferentialEquation::UpdateConfiguration(int message)
{
    ErrorRecord error(class_context());
    switch (message) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_EQUATION:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
        // Has to precede AllocateMemory, which sizes H_stoch and Torque_stoch from h_s.
        set_stochastic_cells();
        error = AllocateMemory();
        // the saved magnetisation is the state now, not the start of the step that led to it:
        // no rate over that step can be read from it
        if (pODE) pODE->dmdt_measured = false;
        break;
    // The arrays keep their size and content here; only the lengths of M are restored.
    case CONFIGCHANGE_MAGNETISATION: RenormalizeMagnetization(); break;
    default: break;
    }
    // Skipped after a CPU error, so the twin never follows a configuration that failed here.
    if (pEquationCUDA && !error.error_code) error = pEquationCUDA->UpdateConfiguration(message);
    return error;
}

ErrorRecord DifferentialEquation::SetGPUState(bool on, const ODEMeshTwinCUDA* mesh_twin)
{
    ErrorRecord error(class_context());
    // the kept start of the step before is of the processor left (and the saved array comes back
    // from the device whole): kept afresh from the next step
    for (std::vector<DBL3>& kept : start_before) std::vector<DBL3>().swap(kept);
    if (!on) {
        delete pEquationCUDA;
        pEquationCUDA = nullptr;
        return error;
    }
    // Switching on twice keeps the existing twin.
    if (pEquationCUDA) return error;
    if (!pODE || !pODE->odeCUDA || !mesh_twin) return error.set_error(ERRCODE_GPU_CRIT);
    DifferentialEquationCUDA* twin = make_gpu_twin(*mesh_twin);
    if (!twin) return error.set_error(ERRCODE_GPU_CRIT);
    error = twin->error_on_create;
    // a generator of one state still draws (code 7); any other code leaves no twin
    if (error.error_code && error.error_code != ERRCODE_OUTOFGPUMEMORY) {
        // a twin that could not be set up holds nothing the CPU arrays lack
        destroying = true;
        delete twin;
        // This object lives on, so the flag is lowered again; otherwise a later twin would copy
        // nothing back when switched off.
        destroying = false;
        return error;
    }
    pEquationCUDA = twin;
    return error;
}

DBL3 DifferentialEquation::dMdt(int idx) const
{
    // Sublattice 0 only. StepBefore is returned only with a solver present and dT_before above 0,
    // so that branch needs no checks of its own.
    const RateBase base = rate_base(0);
    if (base == RateBase::None) return DBL3();
    if (base == RateBase::StepBefore) return (pMesh->M()[idx] - start_before[0][idx]) * (1.0 / pODE->dT_before);
    const double dT_last = pODE ? pODE->dT_last : 0.0;
    return (pMesh->M()[idx] - sM1[idx]) * (1.0 / dT_last);
}

void DifferentialEquation::KeepStepStart(bool gpu)
{
    if (gpu) {
        if (pEquationCUDA) pEquationCUDA->KeepStepStart();
        return;
    }
    for (int s = 0; s < sublattices(); s++) {
        std::vector<DBL3>& saved = arrays(s).sM1->get_vector();
        // On first use, or after the kept array was released, a swap would leave sM1 with the
        // wrong size, so it is copied. Later calls swap without copying cells, after which sM1
        // holds an older start until the next advance overwrites it.
        if (start_before[s].size() != saved.size()) start_before[s] = saved;
        else start_before[s].swap(saved);
    }
}

const void* DifferentialEquation::device_rate_base(int s, double& dT, bool& none) const
{
    none = false;
    // Set whichever record is returned; the caller uses it together with a non-null address.
    dT = pODE ? pODE->dT_before : 0.0;
    return pEquationCUDA ? pEquationCUDA->rate_base(s, none).device_address() : nullptr;
}

DifferentialEquation::RateBase DifferentialEquation::rate_base(int s) const
{
    if (!pODE || !pODE->RateOverStepBefore()) return RateBase::Step;
    // a state put back whose step before was no measured step (or whose kept start went with a
    // change of the arrays) has no rate
    const bool kept = start_before[s].size() == (s ? pMesh->M2() : pMesh->M()).linear_size();
    // The size test catches a start released by CleanupMemory or SetGPUState: 0 differs from the
    // cell count, giving None and a rate of 0.
    return pODE->dT_before > 0.0 && kept ? RateBase::StepBefore : RateBase::None;
}
