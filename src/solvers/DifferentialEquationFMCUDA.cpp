#include "solvers/DifferentialEquationFMCUDA.h"

#include <cmath>

#include "core/ConfigChange.h"
#include "meshes/ManagedMeshCUDA.h"
#include "platform/Tick.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/DifferentialEquationFMCUDA_kernels.h"
#include "solvers/ODECommonCUDA.h"
#include "solvers/StepEngine.h"

namespace {

const char* const context = "DifferentialEquationFMCUDA";

cuSZ3 device_n(const cu_obj<cuVEC<cuReal3>>& a) { return get_gpu_value(a.dev().member(&cuVEC<cuReal3>::n)); }

bool same_counts(const cu_obj<cuVEC<cuReal3>>& a, const VEC<DBL3>& mirror)
{
    const cuSZ3 n = device_n(a);
    return n.x == mirror.n.x && n.y == mirror.n.y && n.z == mirror.n.z;
}

// a device array of n cells, its values from the CPU mirror when asked and the counts agree
bool size_array(cu_obj<cuVEC<cuReal3>>& a, const cuSZ3& n, const VEC<DBL3>* mirror)
{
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
    switch (ode_equation_info(setODE).rhs) {
    case ODERightHandSide::LLGSTT:
    case ODERightHandSide::LLBSTT:
    case ODERightHandSide::SLLGSTT:
    case ODERightHandSide::SLLBSTT: return cpu.pMesh->has_E();
    default: return false;
    }
}

} // namespace

DifferentialEquationFMCUDA::DifferentialEquationFMCUDA(DifferentialEquation& owner, const ODEMeshTwinCUDA& mesh_twin)
    : DifferentialEquationCUDA(owner, mesh_twin)
{
    const bool holders = !sM1.is_null() && !sEval0.is_null() && !sEval1.is_null() && !sEval2.is_null() && !sEval3.is_null() &&
                         !sEval4.is_null() && !sEval5.is_null() && !sEval6.is_null() && !H_stoch.is_null() &&
                         !Torque_stoch.is_null() && !rates.is_null() && !prng.is_null() && !deltaT.is_null() &&
                         !stiff_sum.is_null() && !stiff_count.is_null() && !not_finite.is_null() && !cuDiffEq.is_null();
    if (!holders) {
        error_on_create = ErrorRecord(context);
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = AllocateMemory(true);
    bind_record();
    set_ODEFunc_pointers();
}

DifferentialEquationFMCUDA::~DifferentialEquationFMCUDA() { CleanupMemory(!pmeshODE->destroying); }

void DifferentialEquationFMCUDA::bind_record()
{
    if (!pODE || !pODE->odeCUDA || cuDiffEq.is_null()) return;
    // the record's source names of the thermal arrays
    struct Arrays {
        const cu_obj<cuVEC<cuReal3>>&sM1, &sEval0, &sEval1, &sEval2, &sEval3, &sEval4, &sEval5, &sEval6, &H_Thermal, &Torque_Thermal;
    } const arrays_of{sM1, sEval0, sEval1, sEval2, sEval3, sEval4, sEval5, sEval6, H_stoch, Torque_stoch};
    ManagedDiffEqFMCUDA::set_pointers(cuDiffEq.dev(), *pODE->odeCUDA, arrays_of, mesh.record);
    // the mesh record reads the stage time through the common record, which may be younger
    if (mesh.record.device_address())
        set_gpu_value(mesh.record.member(&ManagedMeshCUDA::pcuDiffEq), pODE->odeCUDA->record.dev().device_address());
}

void DifferentialEquationFMCUDA::set_ODEFunc_pointers()
{
    if (!cuDiffEq.is_null()) fm_cuda::launch_set_ODEFunc_pointers(cuDiffEq.dev());
}

ErrorRecord DifferentialEquationFMCUDA::AllocateMemory(bool copy_from_cpu)
{
    ErrorRecord error(context);
    CleanupMemory(false);
    DifferentialEquation& cpu = *pmeshODE;
    const int method = pODE ? pODE->evalMethod : EVAL_RKF45;
    const int setODE = pODE ? pODE->setODE : ODE_LLG;
    const int work = is_valid_eval_method(method) ? eval_method_table[method].work_arrays : 0;
    const ODEEquationInfo& info = ode_equation_info(setODE);
    const cuSZ3 n = !mesh.M.device_address() ? cuSZ3() : get_gpu_value(mesh.M.member(&cuVEC<cuReal3>::n));
    sized_method = method;
    sized_equation = setODE;
    sized_cells = cpu.pMesh->M().linear_size();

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

    if (!size_array(sM1, n, copy_from_cpu ? &cpu.sM1 : nullptr)) return out_of_memory();
    // without the CPU's start of the step, M itself (dM/dt over no step is 0)
    if (!copy_from_cpu || !same_counts(sM1, cpu.sM1) || !cpu.sM1.linear_size()) {
        cuReal3* saved = get_gpu_value(sM1.dev().member(&cuVEC<cuReal3>::quantity));
        cuReal3* M = get_gpu_value(mesh.M.member(&cuVEC<cuReal3>::quantity));
        if (n.dim() && saved && M) cudaMemcpy(saved, M, n.dim() * sizeof(cuReal3), cudaMemcpyDeviceToDevice);
    }
    for (int j = 0; j < work; j++)
        if (!size_array(*stage_array(j), n, copy_from_cpu ? &cpu.sEval[j] : nullptr)) return out_of_memory();
    if (reads_neighbours(cpu, setODE) && !size_array(rates, n, nullptr)) return out_of_memory();

    if (!info.uses_H_stoch) return done();
    const ODEMeshView& view = *cpu.pMesh;
    const DBL3 h_s = view.ph_s ? *view.ph_s : view.M().h;
    const SZ3 n_s = view.pn_s ? *view.pn_s : view.M().size();
    const Rect r = view.meshRect();
    auto size_stochastic = [&](cu_obj<cuVEC<cuReal3>>& a, const VEC<DBL3>& mirror) {
        if (a.is_null()) return false;
        set_gpu_value(a.dev().member(&cuVEC<cuReal3>::h), cuReal3(h_s));
        set_gpu_value(a.dev().member(&cuVEC<cuReal3>::rect), cuRect(cuReal3(r.s), cuReal3(r.e)));
        return size_array(a, cuSZ3(n_s.x, n_s.y, n_s.z), copy_from_cpu ? &mirror : nullptr);
    };
    if (!size_stochastic(H_stoch, cpu.H_stoch)) return out_of_memory();
    if (info.uses_Torque_stoch && !size_stochastic(Torque_stoch, cpu.Torque_stoch)) return out_of_memory();

    // a generator state for each stochastic cell (each thread of the thermal kernels owns its own),
    // seeded from the tick count
    if (prng.is_null() || cuTavikRand::initialize(prng.dev(), cuTavikRand::distinct_seed(tick_ms()), n_s.dim()) != cudaSuccess)
        error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return done();
}

void DifferentialEquationFMCUDA::CleanupMemory(bool copy_to_cpu)
{
    DifferentialEquation& cpu = *pmeshODE;
    const int method = pODE ? pODE->evalMethod : EVAL_RKF45;
    const ODEEquationInfo& info = ode_equation_info(pODE ? pODE->setODE : ODE_LLG);
    const int keep = kept_work_arrays(method);
    free_array(sM1, copy_to_cpu ? &cpu.sM1 : nullptr);
    for (int j = keep; j < ODE_STAGE_ARRAYS; j++) free_array(*stage_array(j), copy_to_cpu ? &cpu.sEval[j] : nullptr);
    if (!info.uses_H_stoch) free_array(H_stoch, copy_to_cpu ? &cpu.H_stoch : nullptr);
    if (!info.uses_Torque_stoch) free_array(Torque_stoch, copy_to_cpu ? &cpu.Torque_stoch : nullptr);
    if (!reads_neighbours(cpu, pODE ? pODE->setODE : ODE_LLG)) free_array(rates, nullptr);
    if (!prng.is_null()) cuTavikRand::initialize(prng.dev(), 0, 0);
    refresh_pass_arrays();
}

ErrorRecord DifferentialEquationFMCUDA::UpdateConfiguration(int message)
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
        bind_record();
        error = AllocateMemory(false);
        break;
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_EQUATION: error = AllocateMemory(false); break;
    case CONFIGCHANGE_MAGNETISATION:
        refresh_pass_arrays();
        RenormalizeMagnetization();
        break;
    default:
        // the mesh twin's arrays may have moved with any change of the mesh
        refresh_pass_arrays();
        break;
    }
    return error;
}

void DifferentialEquationFMCUDA::RunSubStep(const ODEStep& step, bool stochastic_any)
{
    if (!pODE || !pODE->odeCUDA) return;
    ensure_arrays();
    if (!arrays.M || !arrays.sM1) return;
    const cu_ptr<ManagedDiffEq_CommonCUDA> common = pODE->odeCUDA->record.dev();
    const bool disabled = pmeshODE->dynamics_disabled();

    fm_cuda::CellInputs in = cell_inputs();
    const ODEEquationInfo& info = ode_equation_info(pODE->setODE);
    const bool noise = info.uses_H_stoch && stochastic();
    if (!noise) in.H_stoch = in.Torque_stoch = nullptr;
    if (!info.uses_Torque_stoch) in.Torque_stoch = nullptr;

    if (is_sd_step(step.kind)) {
        if (!arrays.sEval[0]) return;
        const fm_cuda::SDPass pass = step.kind == ODEStepKind::SDStart ? fm_cuda::SDPass::Start
                                     : step.kind == ODEStepKind::SDBB  ? fm_cuda::SDPass::BB
                                                                       : fm_cuda::SDPass::Advance;
        fm_cuda::launch_sd(pass, arrays, in, static_cast<float>(pODE->dT), step.with_mxh && !disabled,
                           step.with_dmdt && !disabled, common);
        return;
    }

    step_engine::PassPlan plan = step_engine::plan_substep(step, *pODE, pODE->is_LLG_type, stochastic_any);
    // a mesh whose gyromagnetic ratio is 0 at 0 K leaves the monitors to the other meshes
    if (disabled) plan.mxh = plan.dmdt = step_engine::Measure::None;
    const step_engine::EquationChoice c = step_engine::choose_equation(pODE->equation, pmeshODE->pMesh->has_E(), noise);
    // an electric field that came without a configuration message: the buffer first
    if (c.stt && !arrays.buffer) AllocateMemory(false);
    if (c.stt && !arrays.buffer) return;
    fm_cuda::Family family = fm_cuda::Family::LLG;
    if (c.family == step_engine::EquationChoice::Family::LLGStatic) family = fm_cuda::Family::LLGStatic;
    if (c.family == step_engine::EquationChoice::Family::LLB) family = fm_cuda::Family::LLB;
    if (!c.noise) in.H_stoch = in.Torque_stoch = nullptr;
    // the stiffness estimate, averaged on the device and read back into the CPU object's means
    // for the driver's step cap
    cu_step::StiffnessSumsCUDA stiff;
    const bool estimate = plan.stiff != step_engine::StiffKind::None && !stiff_sum.is_null() && !stiff_count.is_null();
    if (estimate) {
        set_gpu_value(stiff_sum.dev(), cuReal3(0.0f, 0.0f, 0.0f));
        set_gpu_value(stiff_count.dev(), std::size_t(0));
        stiff.sum = stiff_sum.dev().device_address();
        stiff.count = stiff_count.dev().device_address();
    }
    fm_cuda::launch_pass(family, c.stt, arrays, in, plan, common, stiff);
    if (estimate) {
        const std::size_t count = get_gpu_value(stiff_count.dev());
        const cuReal3 sum = get_gpu_value(stiff_sum.dev());
        pmeshODE->stiff_means = count ? DBL3(sum.x, sum.y, sum.z) / static_cast<double>(count) : DBL3();
        pmeshODE->stiff_measured = true;
    }
}

void DifferentialEquationFMCUDA::RestoreMagnetization()
{
    if (arrays.M && arrays.sM1) cu_step::restore_magnetisation(arrays);
}

void DifferentialEquationFMCUDA::RenormalizeMagnetization()
{
    if (arrays.M) fm_cuda::launch_renormalize(arrays, mesh.record);
}

bool DifferentialEquationFMCUDA::MagnetizationFinite()
{
    return !arrays.M || cu_step::nonempty_cells_finite(arrays, not_finite.dev());
}

void DifferentialEquationFMCUDA::draw_thermal(cu_ptr<float> dt, bool with_torque)
{
    const MeshParams& p = *pmeshODE->pMesh->params;
    if (std::fabs(static_cast<float>(p.grel.value_at_0K)) <= 1e-11f || !H_stoch_values || !arrays.flags) return;
    fm_cuda::launch_thermal_field(prng.dev(), cell_inputs(), H_stoch_values, with_torque ? Torque_stoch_values : nullptr,
                                  arrays.flags, dt);
}

void DifferentialEquationFMCUDA::GenerateThermalField(cu_ptr<float> dT) { draw_thermal(dT, false); }

void DifferentialEquationFMCUDA::GenerateThermalField_and_Torque(cu_ptr<float> dT) { draw_thermal(dT, true); }

fm_cuda::CellInputs DifferentialEquationFMCUDA::cell_inputs() const
{
    fm_cuda::CellInputs in;
    in.mesh = mesh.record.device_address();
    in.n = n;
    in.h = h;
    in.H_stoch = H_stoch_values;
    in.Torque_stoch = Torque_stoch_values;
    in.n_s = n_s;
    in.h_s = h_s;
    in.same_cells = n_s == n;
    return in;
}
