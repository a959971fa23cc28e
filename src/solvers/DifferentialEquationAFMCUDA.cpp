/*
 * Runs the two-sublattice equation on the GPU, pairing each device array with its CPU mirror in
 * the owning equation object. The constructor checks the mesh twin and the device holders,
 * allocates the arrays, then binds the device record. Sizing, copying and freeing go through
 * shared base routines, which reach the second sublattice through sublattice(). The passes bundle
 * their extra inputs in cell_inputs() and launch kernels over both sublattices at once. Most of
 * them do nothing while the magnetisation pointer is null.
 */
#include "solvers/DifferentialEquationAFMCUDA.h"

#include <cmath>

#include "meshes/ManagedMeshCUDA.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/ODECommonCUDA.h"
#include "solvers/StepEngine.h"

namespace {

// Shared by construction, allocation and configuration updates, so that their errors carry the
// same context.
const char* const afm_twin_context = "DifferentialEquationAFMCUDA";

} // namespace

DifferentialEquationAFMCUDA::DifferentialEquationAFMCUDA(DifferentialEquationAFM& owner, const ODEMeshTwinCUDA& mesh_twin)
    : DifferentialEquationCUDA(owner, mesh_twin), afm(owner)
{
    // a mesh twin without the second sublattice cannot carry this equation
    if (!mesh.M2.device_address() || !mesh.Heff2.device_address()) {
        ErrorRecord refused(afm_twin_context);
        error_on_create = refused.set_error(ERRCODE_GPU_CRIT);
        return;
    }
    // Tests the holders themselves, before anything is allocated inside them. The stage arrays
    // follow in a loop over both sublattices; a null holder must be caught here because the later
    // set-up uses them all.
    bool holders = !sM1.is_null() && !sM1_2.is_null() && !H_stoch.is_null() && !H_stoch_2.is_null() && !Torque_stoch.is_null() &&
                   !Torque_stoch_2.is_null() && !rates.is_null() && !rates_2.is_null() && !prng.is_null() && !deltaT.is_null() &&
                   !stiff_sum.is_null() && !stiff_count.is_null() && !not_finite.is_null() && !cuDiffEq.is_null();
    for (int s = 0; s < 2; s++)
        for (int j = 0; j < ODE_STAGE_ARRAYS; j++) holders = holders && !sublattice(s).sEval[j]->is_null();
    if (!holders) {
        ErrorRecord refused(afm_twin_context);
        error_on_create = refused.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    // An allocation error is kept in error_on_create but does not end the constructor: the record
    // is still bound. Binding comes before the equation is selected, as both write to the same
    // device record.
    error_on_create = AllocateMemory(true);
    bind_record();
    set_ODEFunc_pointers();
}

// The release has to happen in this destructor: by the time the base's runs, the _2 members are
// gone and sublattice() would resolve to the base version.
DifferentialEquationAFMCUDA::~DifferentialEquationAFMCUDA() { release_arrays(!pmeshODE->destroying); }

DifferentialEquationCUDA::Sublattice DifferentialEquationAFMCUDA::sublattice(int s)
{
    if (s == 0) return DifferentialEquationCUDA::sublattice(0);
    Sublattice b{};
    b.sM1 = &sM1_2;
    // Position sets the stage index, so sEval[3] is sEval3_2. ODE_STAGE_ARRAYS has to match the
    // seven entries: a smaller value does not compile, a larger one leaves null pointers that the
    // constructor would dereference.
    cu_obj<cuVEC<cuReal3>>* stages[ODE_STAGE_ARRAYS] = {&sEval0_2, &sEval1_2, &sEval2_2, &sEval3_2, &sEval4_2, &sEval5_2, &sEval6_2};
    for (int j = 0; j < ODE_STAGE_ARRAYS; j++) b.sEval[j] = stages[j];
    b.H_stoch = &H_stoch_2;
    b.Torque_stoch = &Torque_stoch_2;
    b.rates = &rates_2;
    b.M = mesh.M2;
    b.Heff = mesh.Heff2;
    // The CPU mirrors belong to the owning equation object, which therefore has to outlive this
    // twin.
    b.cpu_sM1 = &afm.sM1_2;
    b.cpu_sEval = afm.sEval_2;
    b.cpu_H_stoch = &afm.H_stoch_2;
    b.cpu_Torque_stoch = &afm.Torque_stoch_2;
    return b;
}

void DifferentialEquationAFMCUDA::bind_record()
{
    // Without the solver's own twin there are no common values to point at, so the record is left
    // as it was.
    if (!pODE || !pODE->odeCUDA || cuDiffEq.is_null()) return;
    // the record's source names of the arrays
    struct Arrays {
        // The members are references filled by position, so this order must match the
        // initialiser's: H_Thermal receives H_stoch, for instance. All have the same type, so two
        // swapped entries would still compile.
        const cu_obj<cuVEC<cuReal3>>&sM1, &sM1_2, &sEval0, &sEval1, &sEval2, &sEval3, &sEval4, &sEval5, &sEval6, &sEval0_2,
            &sEval1_2, &sEval2_2, &sEval3_2, &sEval4_2, &sEval5_2, &sEval6_2, &H_Thermal, &H_Thermal_2, &Torque_Thermal,
            &Torque_Thermal_2;
    } const arrays_of{sM1,      sM1_2,    sEval0,   sEval1,   sEval2,   sEval3,  sEval4,    sEval5,       sEval6,        sEval0_2,
                      sEval1_2, sEval2_2, sEval3_2, sEval4_2, sEval5_2, sEval6_2, H_stoch, H_stoch_2, Torque_stoch, Torque_stoch_2};
    ManagedDiffEqAFMCUDA::set_pointers(cuDiffEq.dev(), *pODE->odeCUDA, arrays_of, mesh.record);
    publish_common_record();
}

void DifferentialEquationAFMCUDA::set_ODEFunc_pointers()
{
    if (!cuDiffEq.is_null()) afm_cuda::launch_set_ODEFunc_pointers(cuDiffEq.dev());
}

ErrorRecord DifferentialEquationAFMCUDA::AllocateMemory(bool copy_from_cpu) { return allocate_arrays(afm_twin_context, copy_from_cpu); }

void DifferentialEquationAFMCUDA::CleanupMemory(bool copy_to_cpu) { cleanup_arrays(copy_to_cpu); }

ErrorRecord DifferentialEquationAFMCUDA::UpdateConfiguration(int message) { return update_configuration(afm_twin_context, message); }

// Built afresh for each launch, because the raw pointers and sizes it copies would go stale if the
// arrays were resized.
afm_cuda::CellInputs DifferentialEquationAFMCUDA::cell_inputs() const
{
    afm_cuda::CellInputs in;
    in.mesh = mesh.record.device_address();
    in.n = n;
    in.h = h;
    in.H_stoch = H_stoch_values;
    in.Torque_stoch = Torque_stoch_values;
    in.H_stoch_2 = H_stoch_2_values;
    in.Torque_stoch_2 = Torque_stoch_2_values;
    in.n_s = n_s;
    in.h_s = h_s;
    // Decided by cell counts alone: with n_s at half of n the thermal cells are coarser and this
    // is false.
    in.same_cells = n_s == n;
    return in;
}

void DifferentialEquationAFMCUDA::run_sd_pass(cu_step::SDPass pass, bool with_mxh, bool with_dmdt,
                                              cu_ptr<ManagedDiffEq_CommonCUDA> common)
{
    // The time step is narrowed to single precision for the kernel.
    afm_cuda::launch_sd(pass, arrays, cell_inputs(), static_cast<float>(pODE->dT), with_mxh, with_dmdt, common);
}

void DifferentialEquationAFMCUDA::run_cell_pass(const step_engine::EquationChoice& c, const step_engine::PassPlan& plan,
                                                cu_ptr<ManagedDiffEq_CommonCUDA> common, const cu_step::StiffnessSumsCUDA& stiff)
{
    // A local copy, so clearing pointers below switches terms off for this pass only and leaves
    // the arrays alone.
    afm_cuda::CellInputs in = cell_inputs();
    // the thermal terms only with the fields of both sublattices
    if (!c.noise || !in.H_stoch_2) in.H_stoch = in.Torque_stoch = in.H_stoch_2 = in.Torque_stoch_2 = nullptr;
    // Separate from the noise test: an equation can use thermal fields without torques, and then
    // keeps H_stoch while both torque pointers go in as null.
    if (!ode_equation_info(pODE->setODE).uses_Torque_stoch) in.Torque_stoch = in.Torque_stoch_2 = nullptr;
    afm_cuda::launch_pass(fm_cuda::family_of(c), c.stt, arrays, in, plan, common, stiff);
}

void DifferentialEquationAFMCUDA::RestoreMagnetization()
{
    if (arrays.M && arrays.sM1) cu_step::restore_magnetisation(arrays);
}

void DifferentialEquationAFMCUDA::RenormalizeMagnetization()
{
    if (arrays.M) afm_cuda::launch_renormalize(arrays, mesh.record);
}

bool DifferentialEquationAFMCUDA::MagnetizationFinite()
{
    // With no magnetisation bound there is nothing to fail, so the answer is true.
    return !arrays.M || cu_step::nonempty_cells_finite(arrays, not_finite.dev());
}

// The argument is ignored: the answer depends only on whether a magnetisation is bound, the same
// condition under which MarkNotFinite does its work.
bool DifferentialEquationAFMCUDA::finiteness_tested(bool /*first_judged*/) const
{
    // the second sub-lattice is the CPU's test of a judged step; the kernel tests both in one pass
    return arrays.M != nullptr;
}

void DifferentialEquationAFMCUDA::MarkNotFinite(cu_ptr<int> flag)
{
    // Marks the caller's flag, not the twin's own not_finite; without a magnetisation the flag is
    // left untouched.
    if (arrays.M) cu_step::mark_not_finite(arrays, flag);
}

void DifferentialEquationAFMCUDA::draw_thermal(cu_ptr<float> dt, bool with_torque)
{
    // Both sublattices are drawn or neither is. A field-only draw passes null torque pointers, so
    // torques from an earlier draw stay in their arrays.
    if (!H_stoch_values || !H_stoch_2_values) return;
    cuReal3* torque = with_torque ? Torque_stoch_values : nullptr;
    cuReal3* torque2 = with_torque ? Torque_stoch_2_values : nullptr;
    afm_cuda::launch_thermal_field(prng.dev(), cell_inputs(), H_stoch_values, H_stoch_2_values, torque, torque2, dt);
}

void DifferentialEquationAFMCUDA::GenerateThermalField(cu_ptr<float> dT) { draw_thermal(dT, false); }

void DifferentialEquationAFMCUDA::GenerateThermalField_and_Torque(cu_ptr<float> dT) { draw_thermal(dT, true); }
