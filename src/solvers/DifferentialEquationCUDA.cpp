/*
 * Sizes a GPU equation twin's work arrays for the solver's method and equation, caches their
 * device addresses, and runs each sub-step over them. Sizing and freeing walk the Sublattice
 * descriptors from sublattice(), so one- and two-sublattice kinds share the loops. Those routines
 * end in refresh_pass_arrays, which rebuilds the host-side cache (arrays, the grids, the thermal
 * pointers) that the passes and null checks read. RunSubStep first calls ensure_arrays, then turns
 * the step into a steepest descent or a cell pass supplied by the derived class. Code that resizes
 * or moves a device array must refresh the cache before the next pass.
 */
#include "solvers/DifferentialEquationCUDA.h"

#include "core/ConfigChange.h"
#include "meshes/ManagedMeshCUDA.h"
#include "platform/Tick.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/ODECommon.h"
#include "solvers/ODECommonCUDA.h"
#include "solvers/StepEngine.h"

namespace equation_twin_arrays {

cuSZ3 device_n(const cu_obj<cuVEC<cuReal3>>& a) { return cuVEC<cuReal3>::get_n(a.dev()); }

// Compares axis by axis, not by total: 4x2x1 and 2x4x1 both hold 8 cells but would put values in
// the wrong places if copied linearly.
bool same_counts(const cu_obj<cuVEC<cuReal3>>& a, const VEC<DBL3>& mirror)
{
    const cuSZ3 n = device_n(a);
    return n.x == mirror.n.x && n.y == mirror.n.y && n.z == mirror.n.z;
}

// a device array of n cells, its values from the CPU mirror when asked and the counts agree
bool size_array(cu_obj<cuVEC<cuReal3>>& a, const cuSZ3& n, const VEC<DBL3>* mirror)
{
    // Failure means only that the array could not be had. A mirror that is skipped still returns
    // true, so a caller that needs defined values has to repeat the mirror test, as
    // allocate_arrays does for sM1.
    if (a.is_null() || !cuVEC<cuReal3>::resize_n(a.dev(), n)) return false;
    if (mirror && same_counts(a, *mirror) && mirror->linear_size()) cuVEC<cuReal3>::copy_from_cpu(a.dev(), *mirror);
    return true;
}

// the array emptied, its values first copied into the CPU mirror when asked and the counts agree
void free_array(cu_obj<cuVEC<cuReal3>>& a, VEC<DBL3>* mirror)
{
    if (a.is_null()) return;
    if (mirror && mirror->linear_size() && same_counts(a, *mirror)) cuVEC<cuReal3>::copy_to_cpu(a.dev(), *mirror);
    cuVEC<cuReal3>::clear(a.dev());
}

// the equation reads neighbouring cells: a spin-transfer form while the mesh has an electric field
bool reads_neighbours(const DifferentialEquation& cpu, int setODE)
{
    // The answer depends on the electric field at the time of the call, so it can change between
    // sizing and a later sub-step; RunSubStep checks the buffers again for that reason.
    switch (ode_equation_info(setODE).rhs) {
    case ODERightHandSide::LLGSTT:
    case ODERightHandSide::LLBSTT:
    case ODERightHandSide::SLLGSTT:
    case ODERightHandSide::SLLBSTT: return cpu.pMesh->has_E();
    default: return false;
    }
}

cuReal3* values_of(const cu_obj<cuVEC<cuReal3>>& a)
{
    // An array without cells gives null just as a missing one does, so later code tests one
    // pointer to learn whether an array is usable. Each call reads device memory, which is why the
    // results are cached in refresh_pass_arrays.
    if (a.is_null() || cuVEC<cuReal3>::get_gpu_size(a.dev()) == 0) return nullptr;
    return get_gpu_value(a.dev().member(&cuVEC<cuReal3>::quantity));
}

} // namespace equation_twin_arrays

using namespace equation_twin_arrays;

// Allocates no work arrays here: AllocateMemory and bind_record are pure virtual and cannot be
// dispatched to the derived class while the base is being constructed, so the derived constructor
// does the set-up.
DifferentialEquationCUDA::DifferentialEquationCUDA(DifferentialEquation& owner, const ODEMeshTwinCUDA& mesh_twin)
    : pmeshODE(&owner), pODE(owner.pODE), mesh(mesh_twin)
{}

cu_obj<cuVEC<cuReal3>>* DifferentialEquationCUDA::stage_array(int j)
{
    cu_obj<cuVEC<cuReal3>>* stages[ODE_STAGE_ARRAYS] = {&sEval0, &sEval1, &sEval2, &sEval3, &sEval4, &sEval5, &sEval6};
    return (j >= 0 && j < ODE_STAGE_ARRAYS) ? stages[j] : nullptr;
}

// The index is ignored because the base kind has one sublattice. A kind whose sublattices()
// returns 2 must override this to describe index 1 too. The descriptor only points at members of
// the twin and of the CPU equation and owns nothing.
DifferentialEquationCUDA::Sublattice DifferentialEquationCUDA::sublattice(int)
{
    DifferentialEquation& cpu = *pmeshODE;
    Sublattice b{};
    b.sM1 = &sM1;
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) b.sEval[j] = stage_array(j);
    b.H_stoch = &H_stoch;
    b.Torque_stoch = &Torque_stoch;
    b.rates = &rates;
    b.M = mesh.M;
    b.Heff = mesh.Heff;
    b.cpu_sM1 = &cpu.sM1;
    b.cpu_sEval = cpu.sEval;
    b.cpu_H_stoch = &cpu.H_stoch;
    b.cpu_Torque_stoch = &cpu.Torque_stoch;
    return b;
}

// Tests the cached pointer of the first sublattice, so it costs no device read but is only as
// fresh as the last refresh_pass_arrays.
bool DifferentialEquationCUDA::stochastic() const { return H_stoch_values != nullptr; }

void DifferentialEquationCUDA::GenerateThermalFieldWhenDue()
{
    if (!pODE || !pODE->odeCUDA || !pODE->stoch_draw_due || !stochastic()) return;
    cu_ptr<float> dt = pODE->odeCUDA->dT.dev();
    // The generators take the time step as a device address. While linked this is the solver's own
    // dT; otherwise the elapsed time is first written to deltaT, so that dT, which the integration
    // uses, is left alone.
    if (!pODE->link_dTstoch) {
        set_gpu_value(deltaT.dev(), static_cast<float>(pODE->stoch_draw_dT));
        dt = deltaT.dev();
    }
    if (Torque_stoch_values) GenerateThermalField_and_Torque(dt);
    else GenerateThermalField(dt);
}

void DifferentialEquationCUDA::ensure_arrays()
{
    if (!pODE) return;
    // the mesh twin's M has the cells of the CPU mesh's
    const std::size_t cells = pmeshODE->pMesh->M().linear_size();
    // All three keys must match. A failed sizing leaves sized_method at -1, which matches no valid
    // method, so the allocation is tried again here.
    if (sized_method == pODE->evalMethod && sized_equation == pODE->setODE && sized_cells == cells) return;
    AllocateMemory(false);
}

ErrorRecord DifferentialEquationCUDA::allocate_arrays(const char* context, bool copy_from_cpu)
{
    ErrorRecord error(context);
    // Freeing comes first so that memory held for the previous method or equation is available to
    // the new arrays. Nothing is copied back to the CPU, so device values in the freed arrays are
    // lost.
    CleanupMemory(false);
    DifferentialEquation& cpu = *pmeshODE;
    const int method = pODE ? pODE->evalMethod : EVAL_RKF45;
    const int setODE = pODE ? pODE->setODE : ODE_LLG;
    // An unknown method asks for no stage arrays; sM1 is still sized.
    const int work = is_valid_eval_method(method) ? eval_method_table[method].work_arrays : 0;
    const ODEEquationInfo& info = ode_equation_info(setODE);
    const cuSZ3 n = !mesh.M.device_address() ? cuSZ3() : cuVEC_VC<cuReal3>::get_n(mesh.M);
    // Recorded before any sizing so that only out_of_memory has to undo it. The cell count is the
    // CPU mesh's, the same quantity ensure_arrays compares against.
    sized_method = method;
    sized_equation = setODE;
    sized_cells = cpu.pMesh->M().linear_size();
    const int N = sublattices();
    // Room for two descriptors, as in start_before, so sublattices() must not exceed 2.
    Sublattice sub[2];
    for (int s = 0; s < N; s++) sub[s] = sublattice(s);

    // Both exits refresh the cached addresses, since the clean-up above has already freed arrays
    // that the old cache may point to.
    auto done = [&]() -> ErrorRecord {
        refresh_pass_arrays();
        return error;
    };
    auto out_of_memory = [&]() -> ErrorRecord {
        error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        // sized again at the next sub-step
        sized_method = -1;
        return done();
    };

    for (int s = 0; s < N; s++) {
        Sublattice& b = sub[s];
        if (!size_array(*b.sM1, n, copy_from_cpu ? b.cpu_sM1 : nullptr)) return out_of_memory();
        // without the CPU's start of the step, M itself (dM/dt over no step is 0)
        if (!copy_from_cpu || !same_counts(*b.sM1, *b.cpu_sM1) || !b.cpu_sM1->linear_size()) {
            // The condition above is the exact opposite of the one under which size_array copied
            // the mirror, so sM1 is filled from one source or the other. The copy stays on the
            // device and is skipped for zero cells or a missing address.
            cuReal3* saved = get_gpu_value(b.sM1->dev().member(&cuVEC<cuReal3>::quantity));
            cuReal3* M = b.M.device_address() ? get_gpu_value(b.M.member(&cuVEC<cuReal3>::quantity)) : nullptr;
            if (n.dim() && saved && M) cudaMemcpy(saved, M, n.dim() * sizeof(cuReal3), cudaMemcpyDeviceToDevice);
        }
    }
    for (int s = 0; s < N; s++)
        for (int j = 0; j < work; j++)
            if (!size_array(*sub[s].sEval[j], n, copy_from_cpu ? &sub[s].cpu_sEval[j] : nullptr)) return out_of_memory();
    // The rates have no CPU mirror; a pass rewrites them before reading them, so their contents
    // need not survive a resize.
    if (reads_neighbours(cpu, setODE))
        for (int s = 0; s < N; s++)
            if (!size_array(*sub[s].rates, n, nullptr)) return out_of_memory();

    if (!info.uses_H_stoch) return done();
    const ODEMeshView& view = *cpu.pMesh;
    // The stochastic grid may differ from that of M; a mesh that gives none uses the cell size and
    // counts of M.
    const DBL3 h_s = view.ph_s ? *view.ph_s : view.M().h;
    const SZ3 n_s = view.pn_s ? *view.pn_s : view.M().size();
    const Rect r = view.meshRect();
    auto size_stochastic = [&](cu_obj<cuVEC<cuReal3>>& a, const VEC<DBL3>& mirror) {
        if (a.is_null()) return false;
        // refresh_pass_arrays reads this cell size back from H_stoch as h_s, so it has to be set
        // on the array as well as the cell count.
        set_gpu_value(a.dev().member(&cuVEC<cuReal3>::h), cuReal3(h_s));
        set_gpu_value(a.dev().member(&cuVEC<cuReal3>::rect), cuRect(cuReal3(r.s), cuReal3(r.e)));
        return size_array(a, cuSZ3(n_s.x, n_s.y, n_s.z), copy_from_cpu ? &mirror : nullptr);
    };
    for (int s = 0; s < N; s++) {
        if (!size_stochastic(*sub[s].H_stoch, *sub[s].cpu_H_stoch)) return out_of_memory();
        if (info.uses_Torque_stoch && !size_stochastic(*sub[s].Torque_stoch, *sub[s].cpu_Torque_stoch)) return out_of_memory();
    }

    // a generator state for each stochastic cell (each thread of the thermal kernels owns its own,
    // drawing for every sublattice of its cell), seeded from the tick count
    if (prng.is_null() || cuTavikRand::initialize(prng.dev(), cuTavikRand::distinct_seed(tick_ms()), n_s.dim()) != cudaSuccess)
        error.set_error(ERRCODE_OUTOFGPUMEMORY);
    // A generator failure is reported but does not go through out_of_memory: the arrays stay
    // recorded as sized, and ensure_arrays will not repeat the attempt by itself.
    return done();
}

void DifferentialEquationCUDA::cleanup_arrays(bool copy_to_cpu)
{
    DifferentialEquation& cpu = *pmeshODE;
    const int method = pODE ? pODE->evalMethod : EVAL_RKF45;
    const ODEEquationInfo& info = ode_equation_info(pODE ? pODE->setODE : ODE_LLG);
    const int keep = kept_work_arrays(method);
    const bool keep_rates = reads_neighbours(cpu, pODE ? pODE->setODE : ODE_LLG);
    const int N = sublattices();
    for (int s = 0; s < N; s++) {
        Sublattice b = sublattice(s);
        free_array(*b.sM1, copy_to_cpu ? b.cpu_sM1 : nullptr);
        // Stage arrays below keep stay allocated and the rest are emptied: with keep = 2, sEval0
        // and sEval1 survive and sEval2 onwards are freed.
        for (int j = keep; j < ODE_STAGE_ARRAYS; j++) free_array(*b.sEval[j], copy_to_cpu ? &b.cpu_sEval[j] : nullptr);
        if (!info.uses_H_stoch) free_array(*b.H_stoch, copy_to_cpu ? b.cpu_H_stoch : nullptr);
        if (!info.uses_Torque_stoch) free_array(*b.Torque_stoch, copy_to_cpu ? b.cpu_Torque_stoch : nullptr);
        if (!keep_rates) free_array(*b.rates, nullptr);
        // The kept start belongs to the step history being dropped with sM1; until KeepStepStart
        // runs again, rate_base has nothing to offer for this sublattice.
        start_before[s].clear();
    }
    if (!prng.is_null()) cuTavikRand::initialize(prng.dev(), 0, 0);
    refresh_pass_arrays();
}

void DifferentialEquationCUDA::release_arrays(bool copy_to_cpu)
{
    for (int s = 0; s < sublattices(); s++) {
        Sublattice b = sublattice(s);
        free_array(*b.sM1, copy_to_cpu ? b.cpu_sM1 : nullptr);
        for (int j = 0; j < ODE_STAGE_ARRAYS; j++) free_array(*b.sEval[j], copy_to_cpu ? &b.cpu_sEval[j] : nullptr);
        free_array(*b.H_stoch, copy_to_cpu ? b.cpu_H_stoch : nullptr);
        free_array(*b.Torque_stoch, copy_to_cpu ? b.cpu_Torque_stoch : nullptr);
        free_array(*b.rates, nullptr);
        start_before[s].clear();
    }
    refresh_pass_arrays();
}

// Builds the record in a local and assigns it at the end, with the cached grids and thermal
// pointers reset first, so an array that has gone leaves null or zero and not an old address.
void DifferentialEquationCUDA::refresh_pass_arrays()
{
    cu_step::PassArraysCUDA a{};
    n = n_s = cuSZ3();
    h = h_s = cuReal3();
    H_stoch_values = Torque_stoch_values = H_stoch_2_values = Torque_stoch_2_values = nullptr;
    const int N = sublattices();
    for (int s = 0; s < N; s++) {
        const Sublattice b = sublattice(s);
        cuReal3* M = nullptr;
        if (b.M.device_address()) M = get_gpu_value(b.M.member(&cuVEC<cuReal3>::quantity));
        const cuReal3* Heff = b.Heff.device_address() ? get_gpu_value(b.Heff.member(&cuVEC<cuReal3>::quantity)) : nullptr;
        cuReal3* H = values_of(*b.H_stoch);
        cuReal3* torque = nullptr;
        if (H) {
            const cuSZ3 ns = cuVEC<cuReal3>::get_n(b.H_stoch->dev());
            if (s == 0) {
                n_s = ns;
                h_s = get_gpu_value(b.H_stoch->dev().member(&cuVEC<cuReal3>::h));
            }
            // the thermal arrays of a second sublattice serve only on the cells of the first's
            else if (ns != n_s) H = nullptr;
            cuReal3* t = values_of(*b.Torque_stoch);
            // The torque is used only beside a field and on the same grid; otherwise it stays
            // null.
            if (H && t && cuVEC<cuReal3>::get_n(b.Torque_stoch->dev()) == n_s) torque = t;
        }
        if (s == 0) {
            if (b.M.device_address()) {
                // Cell count, flags and grid are taken from the first sublattice alone, so M2 must
                // have the same cells in the same order.
                a.ncells = static_cast<int>(cuVEC_VC<cuReal3>::get_n(b.M).dim());
                a.flags = get_gpu_value(b.M.member(&cuVEC_VC<cuReal3>::ngbrFlags));
                n = cuVEC_VC<cuReal3>::get_n(b.M);
                h = get_gpu_value(b.M.member(&cuVEC<cuReal3>::h));
            }
            a.M = M;
            a.Heff = Heff;
            a.sM1 = values_of(*b.sM1);
            for (int j = 0; j < ODE_STAGE_ARRAYS; j++) a.sEval[j] = values_of(*b.sEval[j]);
            a.buffer = values_of(*b.rates);
            H_stoch_values = H;
            Torque_stoch_values = torque;
        }
        else {
            a.M2 = M;
            a.Heff2 = Heff;
            a.sM1_2 = values_of(*b.sM1);
            for (int j = 0; j < ODE_STAGE_ARRAYS; j++) a.sEval_2[j] = values_of(*b.sEval[j]);
            a.buffer_2 = values_of(*b.rates);
            H_stoch_2_values = H;
            Torque_stoch_2_values = torque;
        }
    }
    arrays = a;
}

ErrorRecord DifferentialEquationCUDA::update_configuration(const char* context, int message)
{
    ErrorRecord error(context);
    switch (message) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
        // The record is bound before the arrays are sized. Sizing passes false, so sM1 restarts
        // from the current M and not from the CPU mirror.
        bind_record();
        error = AllocateMemory(false);
        break;
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_EQUATION: error = AllocateMemory(false); break;
    case CONFIGCHANGE_MAGNETISATION:
        refresh_pass_arrays();
        RenormalizeMagnetization();
        break;
    default: refresh_pass_arrays(); break;
    }
    return error;
}

void DifferentialEquationCUDA::publish_common_record()
{
    if (mesh.record.device_address() && pODE && pODE->odeCUDA)
        set_gpu_value(mesh.record.member(&ManagedMeshCUDA::pcuDiffEq), pODE->odeCUDA->record.dev().device_address());
}

// Must run while sM1 still holds the start of the step being left, before the next start
// overwrites it.
void DifferentialEquationCUDA::KeepStepStart()
{
    const std::size_t cells = arrays.ncells > 0 ? static_cast<std::size_t>(arrays.ncells) : 0;
    for (int s = 0; s < sublattices(); s++) {
        const cuReal3* saved = s ? arrays.sM1_2 : arrays.sM1;
        cu_arr<cuReal3>& kept = start_before[s];
        if (!saved || !cells) {
            kept.clear();
            continue;
        }
        if (kept.size() != cells && !kept.resize(cells)) continue;
        // A failed copy empties the array, because rate_base judges validity by size alone and
        // would otherwise hand out undefined values.
        if (gpu_detail::checked_copy(kept.data().device_address(), saved, cells * sizeof(cuReal3), cudaMemcpyDeviceToDevice) !=
            cudaSuccess)
            kept.clear();
    }
}

// There are three outcomes. Null with none false: the solver does not ask for this rate, or s is
// out of range. Null with none true: it asks, but dT_before is not positive or no start of the
// right cell count is kept. Otherwise the kept start is returned with none false.
cu_ptr<cuReal3> DifferentialEquationCUDA::rate_base(int s, bool& none) const
{
    none = false;
    if (!pODE || !pODE->RateOverStepBefore() || s < 0 || s >= sublattices()) return cu_ptr<cuReal3>();
    const bool kept = arrays.ncells > 0 && start_before[s].size() == static_cast<std::size_t>(arrays.ncells);
    none = !(pODE->dT_before > 0.0 && kept);
    return none ? cu_ptr<cuReal3>() : start_before[s].data();
}

void DifferentialEquationCUDA::RunSubStep(const ODEStep& step, bool stochastic_any)
{
    if (!pODE || !pODE->odeCUDA) return;
    ensure_arrays();
    // Without the magnetisation or the step's start the sub-step is skipped silently; an
    // allocation error is not reported from here.
    if (!arrays.M || !arrays.sM1) return;
    if (sublattices() == 2 && (!arrays.M2 || !arrays.sM1_2)) return;
    const cu_ptr<ManagedDiffEq_CommonCUDA> common = pODE->odeCUDA->record.dev();
    const bool disabled = pmeshODE->dynamics_disabled();

    if (is_sd_step(step.kind)) {
        // Steepest descent needs the first stage array of each sublattice. This branch returns
        // before the stiffness code, so the CPU object's means are untouched by it.
        if (!arrays.sEval[0] || (sublattices() == 2 && !arrays.sEval_2[0])) return;
        const cu_step::SDPass pass = step.kind == ODEStepKind::SDStart ? cu_step::SDPass::Start
                                     : step.kind == ODEStepKind::SDBB  ? cu_step::SDPass::BB
                                                                       : cu_step::SDPass::Advance;
        run_sd_pass(pass, step.with_mxh && !disabled, step.with_dmdt && !disabled, common);
        return;
    }

    const ODEEquationInfo& info = ode_equation_info(pODE->setODE);
    // Both conditions are needed: the H_stoch array can still have cells under an equation that
    // does not use it, and an equation that uses it may have no array yet.
    const bool noise = info.uses_H_stoch && stochastic();
    step_engine::PassPlan plan = step_engine::plan_substep(step, *pODE, pODE->is_LLG_type, stochastic_any);
    // a mesh whose gyromagnetic ratio is 0 at 0 K leaves the monitors to the other meshes
    if (disabled) plan.mxh = plan.dmdt = step_engine::Measure::None;
    const step_engine::EquationChoice c = step_engine::choose_equation(pODE->equation, pmeshODE->pMesh->has_E(), noise);
    // an electric field that came without a configuration message: the buffers first
    auto buffers = [&] { return arrays.buffer && (sublattices() == 1 || arrays.buffer_2); };
    // AllocateMemory refreshes the cached addresses, so the second test sees the new buffers; if
    // they are still missing the pass is not run, as it would have nowhere to hold the rates.
    if (c.stt && !buffers()) AllocateMemory(false);
    if (c.stt && !buffers()) return;
    // the stiffness estimate, averaged on the device and read back into the CPU object's means
    // for the driver's step cap
    cu_step::StiffnessSumsCUDA stiff;
    const bool estimate = plan.stiff != step_engine::StiffKind::None && !stiff_sum.is_null() && !stiff_count.is_null();
    if (estimate) {
        // The sums must be zeroed before the pass adds to them. Without an estimate, stiff is
        // passed on as constructed, with no addresses set.
        set_gpu_value(stiff_record.dev(), StiffnessRecordCUDA{cuReal3(0.0f, 0.0f, 0.0f), 0});
        stiff.sum = stiff_sum.dev().device_address();
        stiff.count = stiff_count.dev().device_address();
    }
    run_cell_pass(c, plan, common, stiff);
    if (estimate) {
        const StiffnessRecordCUDA r = get_gpu_value(stiff_record.dev());
        const std::size_t count = r.count;
        const cuReal3 sum = r.sum;
        // For example, a sum of (8, 4, 2) over 4 cells gives (2, 1, 0.5). No counted cells gives a
        // default DBL3 in place of a division by zero, and the estimate is still marked as
        // measured.
        pmeshODE->stiff_means = count ? DBL3(sum.x, sum.y, sum.z) / static_cast<double>(count) : DBL3();
        pmeshODE->stiff_measured = true;
    }
}
