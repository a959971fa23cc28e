/*
 * Holds the device arrays of one atomistic equation and runs the driver's sub-steps over them.
 * AllocateMemory sizes the arrays for the current method, equation and cell count, and
 * refresh_pass_arrays then caches their raw pointers in arrays and arrays_H_thermal, which the
 * launchers take. RunSubStep first has ensure_arrays check that the sizes still fit, then launches
 * a steepest descent pass or the pass of a plan. Code that may move an array must refresh the
 * cached pointers afterwards, or the next kernel gets a stale one. Values pass between the device
 * and the CPU object only where the counts agree on all three axes.
 */
#include "atomistic/Atom_DifferentialEquationCubicCUDA.h"

#include <cmath>

#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Mesh_CubicCUDA.h"
#include "atomistic/Atom_ODECommonCUDA.h"
#include "gpu/gpu_memory.h"
#include "platform/Tick.h"
#include "solvers/ODECommonCUDA.h"
#include "solvers/StepEngine.h"

namespace atom_equation_twin_arrays {

const char* const atom_twin_context = "Atom_DifferentialEquationCubicCUDA";

cuSZ3 device_n(const cu_obj<cuVEC<cuReal3>>& a) { return cuVEC<cuReal3>::get_n(a.dev()); }

// Equal totals are not enough: 4 x 2 x 1 and 2 x 4 x 1 both hold 8 cells but lay them out
// differently. The array must not be null, which the callers make sure of first.
bool same_counts(const cu_obj<cuVEC<cuReal3>>& a, const VEC<DBL3>& mirror)
{
    const cuSZ3 n = device_n(a);
    return n.x == mirror.n.x && n.y == mirror.n.y && n.z == mirror.n.z;
}

// Null stands for "no array", so later code can test the pointer alone. An emptied array gives
// null through its zero size, whatever pointer the device object still stores.
cuReal3* values_of(const cu_obj<cuVEC<cuReal3>>& a)
{
    if (a.is_null() || cuVEC<cuReal3>::get_gpu_size(a.dev()) == 0) return nullptr;
    return get_gpu_value(a.dev().member(&cuVEC<cuReal3>::quantity));
}

// a device array of n cells, its values from the CPU mirror when asked and the counts agree
bool size_array(cu_obj<cuVEC<cuReal3>>& a, const cuSZ3& n, const VEC<DBL3>* mirror)
{
    if (a.is_null() || !cuVEC<cuReal3>::resize_n(a.dev(), n)) return false;
    // A mirror that is empty or has other counts is passed over and the result is still true, so a
    // caller that needs the values must test for itself whether they were copied, as
    // AllocateMemory does for sM1.
    if (mirror && mirror->linear_size() && same_counts(a, *mirror)) cuVEC<cuReal3>::copy_from_cpu(a.dev(), *mirror);
    return true;
}

// the array emptied, its values first copied into the CPU mirror when asked and the counts agree
void free_array(cu_obj<cuVEC<cuReal3>>& a, VEC<DBL3>* mirror)
{
    if (a.is_null()) return;
    if (mirror && mirror->linear_size() && same_counts(a, *mirror)) cuVEC<cuReal3>::copy_to_cpu(a.dev(), *mirror);
    cuVEC<cuReal3>::clear(a.dev());
}

} // namespace atom_equation_twin_arrays

using namespace atom_equation_twin_arrays;

Atom_DifferentialEquationCubicCUDA::Atom_DifferentialEquationCubicCUDA(Atom_DifferentialEquationCubic& owner,
                                                                       Atom_Mesh_CubicCUDA& mesh_twin)
    : cpu(owner), mesh(mesh_twin)
{
    // Every device object has to exist before anything is read or written through it. On refusal
    // nothing is sized and sized_method stays at -1; the creator learns of it from
    // error_on_create.
    bool held = !sM1.is_null() && !H_Thermal.is_null() && !prng.is_null() && !deltaT.is_null() && !not_finite.is_null() &&
                !cuDiffEq.is_null();
    for (const auto& s : sEval) held = held && !s.is_null();
    if (!held || !cpu.pODE || !cpu.pODE->atom_odeCUDA) {
        ErrorRecord refused(atom_twin_context);
        error_on_create = refused.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = AllocateMemory(true);
    bind_record();
}

Atom_DifferentialEquationCubicCUDA::~Atom_DifferentialEquationCubicCUDA()
{
    // Once the CPU mesh is destroyed the CPU arrays must not be written, so the device arrays are
    // then emptied without a copy.
    const bool back = !mesh.cpu_mesh_destroyed;
    free_array(sM1, back ? &cpu.M1_saved : nullptr);
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) free_array(sEval[j], back ? &cpu.eval[j] : nullptr);
    free_array(H_Thermal, back ? &cpu.H_Thermal : nullptr);
}

void Atom_DifferentialEquationCubicCUDA::copy_to_cpu()
{
    // The device arrays stay allocated here, unlike in the destructor. A CPU array that is empty
    // or has other counts keeps what it holds.
    auto back = [](cu_obj<cuVEC<cuReal3>>& a, VEC<DBL3>& mirror) {
        if (!a.is_null() && mirror.linear_size() && same_counts(a, mirror)) cuVEC<cuReal3>::copy_to_cpu(a.dev(), mirror);
    };
    back(sM1, cpu.M1_saved);
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) back(sEval[j], cpu.eval[j]);
    back(H_Thermal, cpu.H_Thermal);
}

// Method, equation and cell count are read as they stand now and remembered in the sized_ fields,
// against which ensure_arrays compares later. Every return goes through done(), because a resize
// may move the values and the cached pointers must follow, after a failure too.
ErrorRecord Atom_DifferentialEquationCubicCUDA::AllocateMemory(bool copy_from_cpu)
{
    ErrorRecord error(atom_twin_context);
    Atom_ODECommon* ode = cpu.pODE;
    const int method = ode ? ode->shared.evalMethod : EVAL_RKF45;
    const int setODE = ode ? ode->setODE : ODE_LLG;
    // An unknown method gets 0 stage arrays, so the table is not indexed out of range and the loop
    // below empties all of them.
    const int work = is_valid_eval_method(method) ? eval_method_table[method].work_arrays : 0;
    const bool stochastic_equation = ode_equation_info(setODE).uses_H_stoch;
    const cuSZ3 n = mesh.M1.is_null() ? cuSZ3() : cuVEC<cuReal3>::get_n(mesh.M1.dev());
    sized_method = method;
    sized_equation = setODE;
    sized_cells = n.dim();

    auto done = [&]() -> ErrorRecord {
        refresh_pass_arrays();
        return error;
    };
    auto out_of_memory = [&]() -> ErrorRecord {
        error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        // -1 is no valid method, so the next ensure_arrays finds a mismatch and tries the
        // allocation again.
        sized_method = -1;
        return done();
    };

    // sM1: the CPU's start of the step when it has the cells, else a copy of M1 (dM/dt over no
    // step is 0)
    if (!size_array(sM1, n, copy_from_cpu ? &cpu.M1_saved : nullptr)) return out_of_memory();
    // The opposite of the test in size_array: M1 is copied exactly when the CPU's values were not.
    // With copy_from_cpu false, sM1 therefore restarts from the present moments.
    if (!copy_from_cpu || !cpu.M1_saved.linear_size() || !same_counts(sM1, cpu.M1_saved)) {
        cuReal3* saved = values_of(sM1);
        cuReal3* M = get_gpu_value(mesh.M1.dev().member(&cuVEC<cuReal3>::quantity));
        if (n.dim() && saved && M) gpu_detail::checked_copy(saved, M, n.dim() * sizeof(cuReal3), cudaMemcpyDeviceToDevice);
    }
    // Arrays past the method's count are emptied, not kept for later: with work = 1, sEval[0] is
    // sized and the others give their memory back.
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) {
        if (j < work) {
            if (!size_array(sEval[j], n, copy_from_cpu ? &cpu.eval[j] : nullptr)) return out_of_memory();
        }
        else free_array(sEval[j], nullptr);
    }
    // Emptying H_Thermal also turns the noise off: done() then caches a null arrays_H_thermal,
    // which is what stochastic() tests. The generator is cut to 0 states as well.
    if (!stochastic_equation) {
        free_array(H_Thermal, nullptr);
        cuTavikRand::initialize(prng.dev(), 0, 0);
        return done();
    }
    if (!size_array(H_Thermal, n, copy_from_cpu ? &cpu.H_Thermal : nullptr)) return out_of_memory();
    set_gpu_value(H_Thermal.dev().member(&cuVEC<cuReal3>::h), cuReal3(mesh.h));
    set_gpu_value(H_Thermal.dev().member(&cuVEC<cuReal3>::rect), cuRect(mesh.meshRect));
    // a generator state for each moment, seeded from the tick count
    if (cuTavikRand::initialize(prng.dev(), cuTavikRand::distinct_seed(tick_ms()), n.dim()) != cudaSuccess)
        error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return done();
}

// The set is built from nothing, so no pointer from an earlier size survives. A null M means there
// is nothing to step with, and the methods that launch kernels test it first.
void Atom_DifferentialEquationCubicCUDA::refresh_pass_arrays()
{
    cu_step::PassArraysCUDA a{};
    if (!mesh.M1.is_null() && !mesh.Heff1.is_null()) {
        using VC = cuVEC_VC<cuReal3>;
        a.ncells = static_cast<int>(cuVEC<cuReal3>::get_n(mesh.M1.dev()).dim());
        a.flags = get_gpu_value(mesh.M1.dev().member(&VC::ngbrFlags));
        a.M = get_gpu_value(mesh.M1.dev().member(&cuVEC<cuReal3>::quantity));
        a.Heff = get_gpu_value(mesh.Heff1.dev().member(&cuVEC<cuReal3>::quantity));
        // an effective field of other cells than the moments' cannot be stepped with
        if (cuVEC<cuReal3>::get_n(mesh.Heff1.dev()).dim() != static_cast<std::size_t>(a.ncells)) a.M = nullptr;
    }
    a.sM1 = values_of(sM1);
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) a.sEval[j] = values_of(sEval[j]);
    arrays = a;
    arrays_H_thermal = values_of(H_Thermal);
}

// The record holds the addresses of the cuVEC objects, not of their values, so a kernel reading
// through it finds the current size and data. The equation index is a plain copy, however, and has
// to be written again when the equation changes.
void Atom_DifferentialEquationCubicCUDA::bind_record()
{
    Atom_ODECommon* ode = cpu.pODE;
    if (cuDiffEq.is_null() || !ode || !ode->atom_odeCUDA) return;
    ManagedAtom_DiffEqCubicCUDA r{};
    r.pcuaDiffEq = ode->atom_odeCUDA->record.dev().device_address();
    r.pcuaMesh = mesh.managed_view.dev().device_address();
    r.psM1 = sM1.dev().device_address();
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) r.psEval[j] = sEval[j].dev().device_address();
    r.pH_Thermal = H_Thermal.dev().device_address();
    // Any equation other than LLGStatic and SLLG is run as LLG; cell_inputs falls back in the same
    // way.
    r.equation_index = static_cast<int>(ode->equation == ODERightHandSide::LLGStatic ? atom_cuda::AtomEquation::LLGStatic
                                        : ode->equation == ODERightHandSide::SLLG     ? atom_cuda::AtomEquation::SLLG
                                                                                      : atom_cuda::AtomEquation::LLG);
    set_gpu_value(cuDiffEq.dev(), r);
    // the mesh record reads the stage time through the common record
    set_gpu_value(mesh.managed_view.dev().member(&ManagedAtom_MeshCUDA::pcuaDiffEq), r.pcuaDiffEq);
}

ErrorRecord Atom_DifferentialEquationCubicCUDA::UpdateConfiguration(int message)
{
    ErrorRecord error(atom_twin_context);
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
        // Sizing comes before binding, and nothing is read from the CPU arrays: sM1 becomes a copy
        // of the mesh's current M1.
        error = AllocateMemory(false);
        bind_record();
        break;
    case CONFIGCHANGE_MAGNETISATION:
        // The renormalising kernel takes its pointers from arrays, so they are refreshed before it
        // is launched.
        refresh_pass_arrays();
        RenormalizeMoments();
        break;
    // the mesh twin's arrays may have moved
    default: refresh_pass_arrays(); break;
    }
    return error;
}

// Picks up a change of method, equation or cell count that no UpdateConfiguration call has dealt
// with yet. When all three match, the cost is three comparisons.
void Atom_DifferentialEquationCubicCUDA::ensure_arrays()
{
    Atom_ODECommon* ode = cpu.pODE;
    if (!ode) return;
    // the moments' count as M1 holds it now (its host copy: no read of the device in a step)
    if (sized_method == ode->shared.evalMethod && sized_equation == ode->setODE && sized_cells == device_cells(mesh.M1)) return;
    AllocateMemory(false);
    bind_record();
}

// With noise false, SLLG falls back to the default LLG without a thermal field, which is how
// steepest descent asks for it. LLGStatic is kept either way.
atom_cuda::AtomCellInputs Atom_DifferentialEquationCubicCUDA::cell_inputs(bool noise) const
{
    atom_cuda::AtomCellInputs in;
    in.mesh = mesh.managed_view.dev().device_address();
    in.measure_c = static_cast<float>(atom_cells::cell_factor(*mesh.cpu_mesh_cubic));
    const ODERightHandSide rhs = cpu.pODE ? cpu.pODE->equation : ODERightHandSide::LLG;
    if (rhs == ODERightHandSide::LLGStatic) in.equation = atom_cuda::AtomEquation::LLGStatic;
    else if (rhs == ODERightHandSide::SLLG && noise) {
        in.equation = atom_cuda::AtomEquation::SLLG;
        in.H_thermal = arrays_H_thermal;
    }
    return in;
}

// While no draw is due, the field already in H_Thermal stays in use, so sub-steps between two
// draws see the same noise.
void Atom_DifferentialEquationCubicCUDA::GenerateThermalFieldWhenDue()
{
    Atom_ODECommon* ode = cpu.pODE;
    if (!ode || !ode->atom_odeCUDA || !ode->shared.stoch_draw_due || !stochastic()) return;
    const double grel0 = mesh.cpu_mesh_cubic->grel.value_at_0K;
    if (std::fabs(grel0) <= 1e-12) return;
    cu_ptr<float> dt = ode->atom_odeCUDA->shared_twin().dT.dev();
    // The kernel reads the elapsed time through a device pointer. The step's own dT is already on
    // the device; a separate stochastic interval is first written to deltaT.
    if (!ode->shared.link_dTstoch) {
        set_gpu_value(deltaT.dev(), static_cast<float>(ode->shared.stoch_draw_dT));
        dt = deltaT.dev();
    }
    atom_cuda::launch_thermal_field(prng.dev(), mesh.managed_view.dev(), arrays_H_thermal, arrays.ncells,
                                    static_cast<float>(grel0), dt);
}

void Atom_DifferentialEquationCubicCUDA::RunSubStep(const ODEStep& step, bool stochastic_any)
{
    Atom_ODECommon* ode = cpu.pODE;
    if (!ode || !ode->atom_odeCUDA) return;
    // Must come before any use of arrays, since it may replace the pointers tested and launched
    // with below.
    ensure_arrays();
    if (!arrays.M || !arrays.sM1 || arrays.ncells == 0) return;
    const cu_ptr<ManagedDiffEq_CommonCUDA> common = ode->atom_odeCUDA->record.dev();

    if (is_sd_step(step.kind)) {
        if (!arrays.sEval[0]) return;
        // Only steepest descent kinds get here, so whatever is neither SDStart nor SDBB is the
        // Advance pass.
        const cu_step::SDPass pass = step.kind == ODEStepKind::SDStart ? cu_step::SDPass::Start
                                     : step.kind == ODEStepKind::SDBB  ? cu_step::SDPass::BB
                                                                       : cu_step::SDPass::Advance;
        // steepest descent measures every cell whose grel is not negligible, whatever grel0
        atom_cuda::launch_sd(pass, arrays, cell_inputs(false), static_cast<float>(ode->shared.dT), step.with_mxh,
                             step.with_dmdt, common);
        return;
    }
    const int method = ode->shared.evalMethod;
    const int work = is_valid_eval_method(method) ? eval_method_table[method].work_arrays : 0;
    // The launcher takes raw pointers, so one missing stage array drops the whole sub-step and
    // leaves M1 as it was.
    for (int j = 0; j < work; j++)
        if (!arrays.sEval[j]) return;

    step_engine::PassPlan plan = step_engine::plan_substep(step, ode->shared, ode->renormalize, stochastic_any);
    // the driver's stiffness control reads the micromagnetic equations only
    plan.stiff = step_engine::StiffKind::None;
    // a mesh whose gyromagnetic ratio is 0 at 0 K leaves the monitors to the other meshes
    if (cpu.dynamics_disabled()) plan.mxh = plan.dmdt = step_engine::Measure::None;
    // The draw goes ahead of the pass, so that the pass launched next reads the new field.
    if (plan.thermal_first) GenerateThermalFieldWhenDue();
    atom_cuda::launch_pass(arrays, cell_inputs(stochastic()), plan, common);
}

// Takes the moments back to the values in sM1, which must still hold the start of the step being
// undone.
void Atom_DifferentialEquationCubicCUDA::RestoreMoments()
{
    if (arrays.M && arrays.sM1) atom_cuda::launch_restore(arrays);
}

void Atom_DifferentialEquationCubicCUDA::RenormalizeMoments()
{
    if (arrays.M) atom_cuda::launch_renormalize(arrays, mesh.managed_view.dev());
}

// A mesh without moments counts as finite, so it cannot fail the check for the others.
bool Atom_DifferentialEquationCubicCUDA::MomentsFinite()
{
    return !arrays.M || cu_step::nonempty_cells_finite(arrays, not_finite.dev());
}

// The flag is only raised here, so one flag can gather the result of several meshes before it is
// read back once.
bool Atom_DifferentialEquationCubicCUDA::MarkMomentsNotFinite(cu_ptr<int> flag)
{
    if (!arrays.M) return false;
    cu_step::mark_not_finite(arrays, flag);
    return true;
}
