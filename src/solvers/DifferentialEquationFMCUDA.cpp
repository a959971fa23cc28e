/*
 * Runs the ferromagnetic equation on the GPU by collecting device pointers and mesh sizes into
 * small input structs and launching kernels with them. Construction allocates the arrays, binds
 * them into the device record and then selects the equation function there. Each pass takes a
 * fresh copy of the inputs and blanks the thermal pointers it must not use, so the twin's own
 * pointers stay as they are. Most operations do nothing when the magnetisation array is absent.
 */
#include "solvers/DifferentialEquationFMCUDA.h"

#include <cmath>

#include "meshes/ManagedMeshCUDA.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/DifferentialEquationFMCUDA_kernels.h"
#include "solvers/ODECommonCUDA.h"
#include "solvers/StepEngine.h"

const char* const fm_twin_context = "DifferentialEquationFMCUDA";

fm_cuda::Family fm_cuda::family_of(const step_engine::EquationChoice& c)
{
    using F = step_engine::EquationChoice::Family;
    // Anything other than LLGStatic and LLB falls to LLG, as in the CPU switch. Spin transfer and
    // noise are not part of the family and reach the launch separately.
    return c.family == F::LLGStatic ? Family::LLGStatic : c.family == F::LLB ? Family::LLB : Family::LLG;
}

DifferentialEquationFMCUDA::DifferentialEquationFMCUDA(DifferentialEquation& owner, const ODEMeshTwinCUDA& mesh_twin)
    : DifferentialEquationCUDA(owner, mesh_twin)
{
    // The device holders are checked before any of them is used. If one is null, the constructor
    // stops with the error set, and neither allocation nor binding takes place.
    const bool holders = !sM1.is_null() && !sEval0.is_null() && !sEval1.is_null() && !sEval2.is_null() && !sEval3.is_null() &&
                         !sEval4.is_null() && !sEval5.is_null() && !sEval6.is_null() && !H_stoch.is_null() &&
                         !Torque_stoch.is_null() && !rates.is_null() && !prng.is_null() && !deltaT.is_null() &&
                         !stiff_sum.is_null() && !stiff_count.is_null() && !not_finite.is_null() && !cuDiffEq.is_null();
    if (!holders) {
        ErrorRecord refused(fm_twin_context);
        error_on_create = refused.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = AllocateMemory(true);
    bind_record();
    set_ODEFunc_pointers();
}

DifferentialEquationFMCUDA::~DifferentialEquationFMCUDA() { release_arrays(!pmeshODE->destroying); }

void DifferentialEquationFMCUDA::bind_record()
{
    // Without the solver's twin there are no common values to bind, so the record is left as it
    // is.
    if (!pODE || !pODE->odeCUDA || cuDiffEq.is_null()) return;
    // the record's source names of the thermal arrays
    struct Arrays {
        const cu_obj<cuVEC<cuReal3>>&sM1, &sEval0, &sEval1, &sEval2, &sEval3, &sEval4, &sEval5, &sEval6, &H_Thermal, &Torque_Thermal;
    } const arrays_of{sM1, sEval0, sEval1, sEval2, sEval3, sEval4, sEval5, sEval6, H_stoch, Torque_stoch};
    ManagedDiffEqFMCUDA::set_pointers(cuDiffEq.dev(), *pODE->odeCUDA, arrays_of, mesh.record);
    publish_common_record();
}

void DifferentialEquationFMCUDA::set_ODEFunc_pointers()
{
    if (!cuDiffEq.is_null()) fm_cuda::launch_set_ODEFunc_pointers(cuDiffEq.dev());
}

ErrorRecord DifferentialEquationFMCUDA::AllocateMemory(bool copy_from_cpu) { return allocate_arrays(fm_twin_context, copy_from_cpu); }

void DifferentialEquationFMCUDA::CleanupMemory(bool copy_to_cpu) { cleanup_arrays(copy_to_cpu); }

ErrorRecord DifferentialEquationFMCUDA::UpdateConfiguration(int message) { return update_configuration(fm_twin_context, message); }

void DifferentialEquationFMCUDA::run_sd_pass(cu_step::SDPass pass, bool with_mxh, bool with_dmdt,
                                             cu_ptr<ManagedDiffEq_CommonCUDA> common)
{
    fm_cuda::CellInputs in = cell_inputs();
    // Descent is deterministic, so both thermal pointers are cleared in this local copy even when
    // the arrays are allocated.
    in.H_stoch = in.Torque_stoch = nullptr;
    fm_cuda::launch_sd(pass, arrays, in, static_cast<float>(pODE->dT), with_mxh, with_dmdt, common);
}

void DifferentialEquationFMCUDA::run_cell_pass(const step_engine::EquationChoice& c, const step_engine::PassPlan& plan,
                                               cu_ptr<ManagedDiffEq_CommonCUDA> common, const cu_step::StiffnessSumsCUDA& stiff)
{
    fm_cuda::CellInputs in = cell_inputs();
    // The launch receives stt as an argument but no noise flag, so a deterministic pass shows only
    // as null thermal pointers.
    if (!c.noise) in.H_stoch = in.Torque_stoch = nullptr;
    // An equation with a thermal field but no thermal torque keeps H_stoch and loses only this
    // pointer; the device LLB form then adds a zero torque.
    if (!ode_equation_info(pODE->setODE).uses_Torque_stoch) in.Torque_stoch = nullptr;
    fm_cuda::launch_pass(fm_cuda::family_of(c), c.stt, arrays, in, plan, common, stiff);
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
    // A mesh without a magnetisation array counts as finite, so it cannot fail the test.
    return !arrays.M || cu_step::nonempty_cells_finite(arrays, not_finite.dev());
}

bool DifferentialEquationFMCUDA::finiteness_tested(bool first_judged) const
{
    // The first judged pass is reported as untested, whatever the arrays hold.
    return !first_judged && arrays.M != nullptr;
}

void DifferentialEquationFMCUDA::MarkNotFinite(cu_ptr<int> flag)
{
    if (arrays.M) cu_step::mark_not_finite(arrays, flag);
}

void DifferentialEquationFMCUDA::draw_thermal(cu_ptr<float> dt, bool with_torque)
{
    const MeshParams& p = *pmeshODE->pMesh->params;
    // A grel of practically zero at 0 K, or a missing field or flags array, leaves the previous
    // thermal values in place.
    if (std::fabs(static_cast<float>(p.grel.value_at_0K)) <= 1e-11f || !H_stoch_values || !arrays.flags) return;
    // The time step is handed on as a device pointer and not read here; a null torque pointer
    // limits the draw to the field.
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
    // With equal cell counts the magnetic index is used directly for the thermal arrays. Otherwise
    // the cell centre decides: with h.x = 5 nm and h_s.x = 10 nm, magnetic cell 3 has its centre
    // at 17.5 nm and reads stochastic cell 1.
    in.same_cells = n_s == n;
    return in;
}
