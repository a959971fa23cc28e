#pragma once

// DifferentialEquationCUDA: the GPU twin of a micromagnetic equation object while the GPU is on.
//
// The twin keeps in device memory, in single precision, the work arrays of the evaluation method
// (sM1, sEval0 ... sEval6), the thermal field and torque of the stochastic equations and their
// generator; the magnetisation and effective field stay in the mesh's twin, which the twin reaches
// through ODEMeshTwinCUDA. The time integration's common device values (clock, steps, monitors,
// sums) are the solver's twin's (ODECommonCUDA, made and freed by ODECommon::SetGPUState): an
// equation twin only points to them, so making or deleting one never touches another mesh's view.
//
// The driver (ODECommon::IterateCUDA) hands every twin the same ODEStep the CPU equation objects
// get; a twin turns it into the step engine's pass plan and launches the pass kernel over its
// device cell equation (StepKernelCUDA.h).

#include <cstddef>

#include "core/ErrorRecord.h"
#include "gpu/cuTavikRand.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "solvers/ManagedDiffEqCUDA.h"
#include "solvers/ODEStep.h"
#include "solvers/PassPlan.h"
#include "solvers/PassArraysCUDA.h"

class DifferentialEquation;
class ODECommon;
struct ManagedDiffEq_CommonCUDA;
class ODECommonCUDA;
struct ManagedMeshCUDA;
struct ManagedDiffEqFMCUDA;

// What an equation twin needs of its mesh's twin: the device record of the mesh (parameters and
// cell arrays), and the magnetisation and effective field (of both sublattices for a mesh of two).
struct ODEMeshTwinCUDA {
    cu_ptr<ManagedMeshCUDA> record;
    cu_ptr<cuVEC_VC<cuReal3>> M;
    cu_ptr<cuVEC<cuReal3>> Heff;
    cu_ptr<cuVEC_VC<cuReal3>> M2;
    cu_ptr<cuVEC<cuReal3>> Heff2;
};

namespace step_engine {
struct EquationChoice;
}

class DifferentialEquationCUDA {
public:
    // result of the device set-up made by the derived constructor
    ErrorRecord error_on_create;

    cu_obj<cuVEC<cuReal3>> sM1;
    cu_obj<cuVEC<cuReal3>> sEval0, sEval1, sEval2, sEval3, sEval4, sEval5, sEval6;
    cu_obj<cuVEC<cuReal3>> H_stoch, Torque_stoch;
    // the rates of a sub-step whose equation reads neighbouring cells (a spin-transfer form while
    // the mesh has an electric field), evaluated on every cell before any is updated
    cu_obj<cuVEC<cuReal3>> rates;
    // the thermal-field generator: a state for each stochastic cell
    cu_obj<cuTavikRand> prng;
    // the elapsed time a thermal field is drawn for while the stochastic step is not linked to dT
    cu_obj<float> deltaT;
    // the cell sums of the stiffness estimate of the last sub-step that made one, and their count,
    // in one record: zeroed with one copy and read back with one
    struct StiffnessRecordCUDA {
        cuReal3 sum;
        std::size_t count;
    };
    cu_obj<StiffnessRecordCUDA> stiff_record;
    cu_field<cuReal3> stiff_sum{stiff_record.dev().member(&StiffnessRecordCUDA::sum)};
    cu_field<std::size_t> stiff_count{stiff_record.dev().member(&StiffnessRecordCUDA::count)};
    // the flag of the check that M is finite after a step, made with the twin so that no step
    // allocates device memory
    cu_obj<int> not_finite;
    // RK23, RKDP54: the start of the step before the current one, per sublattice (as the CPU
    // object's start_before), copied from sM1 at each advance
    cu_arr<cuReal3> start_before[2];

    // the CPU equation that owns the twin, its solver, and the mesh twin
    DifferentialEquation* pmeshODE;
    ODECommon* pODE;
    ODEMeshTwinCUDA mesh;

    DifferentialEquationCUDA(DifferentialEquation& owner, const ODEMeshTwinCUDA& mesh_twin);
    DifferentialEquationCUDA(const DifferentialEquationCUDA&) = delete;
    DifferentialEquationCUDA& operator=(const DifferentialEquationCUDA&) = delete;
    // frees the twin's own arrays only
    virtual ~DifferentialEquationCUDA() = default;

    // Sizes sM1 and the arrays the method and equation use (code 6 at the first one that cannot be
    // had), copying their CPU mirrors when asked; the generator of the stochastic equations, one
    // state per stochastic cell (code 7 when only one shared state could be had).
    virtual ErrorRecord AllocateMemory(bool copy_from_cpu) = 0;
    // Frees what the method and equation do not use (sM1 always); copy_to_cpu: each freed array
    // first copied into its CPU mirror when the cell counts agree.
    virtual void CleanupMemory(bool copy_to_cpu) = 0;
    // selects the device equation function from the solver's equation id
    virtual void set_ODEFunc_pointers() = 0;
    virtual ErrorRecord UpdateConfiguration(int message) = 0;

    // One evaluation sub-step on every cell, as the CPU object runs it (no thermal draw: the driver
    // draws before the sub-steps that need it): the step engine's plan of the sub-step run by the
    // kind's pass over its device cell equation, with the stiffness estimate read back into the
    // CPU object's means.
    // stochastic_any: some equation of the solver draws thermal fields (RK4 then averages the
    // monitors of every mesh)
    void RunSubStep(const ODEStep& step, bool stochastic_any);
    // M = sM1 on every cell below the count of M
    virtual void RestoreMagnetization() = 0;
    // start_before = sM1 of every sublattice (sized to the cells of M first)
    void KeepStepStart();
    // the start of the step before of sublattice s, when the solver reads the rate over it and
    // one is kept (null otherwise); none: the solver reads no rate at all
    cu_ptr<cuReal3> rate_base(int s, bool& none) const;
    // every non-empty cell of M to Ms at the cell; a cell whose Ms is 0 keeps its M
    virtual void RenormalizeMagnetization() = 0;
    // every non-empty cell of M holds finite components
    virtual bool MagnetizationFinite() = 0;
    // The finiteness test of a completed step looks at this twin's state: it has one, and the
    // step's error estimate has not judged it already (the first sub-lattice is left out of a
    // judged step, as on the CPU).
    virtual bool finiteness_tested(bool first_judged) const = 0;
    // the finiteness kernel over the state, raising *flag where a non-empty cell is not finite
    // (the caller zeroes the flag and reads it)
    virtual void MarkNotFinite(cu_ptr<int> flag) = 0;

    // the thermal field (and torque) drawn for the time step held by dT
    virtual void GenerateThermalField(cu_ptr<float> dT) = 0;
    virtual void GenerateThermalField_and_Torque(cu_ptr<float> dT) = 0;
    // the stochastic field array has cells
    bool stochastic() const;
    // Draws the thermal fields when the solver found them due at this step, for the elapsed time
    // it found (the device time step while linked, else deltaT written with it).
    void GenerateThermalFieldWhenDue();

    // the device addresses of the arrays of a pass (read back from the device arrays; refreshed
    // at every configuration change)
    const cu_step::PassArraysCUDA& pass_arrays() const { return arrays; }

protected:
    // The device arrays of one sublattice and the CPU arrays they mirror.
    struct Sublattice {
        cu_obj<cuVEC<cuReal3>>* sM1;
        cu_obj<cuVEC<cuReal3>>* sEval[ODE_STAGE_ARRAYS];
        cu_obj<cuVEC<cuReal3>>* H_stoch;
        cu_obj<cuVEC<cuReal3>>* Torque_stoch;
        cu_obj<cuVEC<cuReal3>>* rates;
        cu_ptr<cuVEC_VC<cuReal3>> M;
        cu_ptr<cuVEC<cuReal3>> Heff;
        VEC<DBL3>* cpu_sM1;
        VEC<DBL3>* cpu_sEval;
        VEC<DBL3>* cpu_H_stoch;
        VEC<DBL3>* cpu_Torque_stoch;
    };
    // the sublattices of the kind (1, or 2 for a two-sublattice mesh) and the arrays of each
    virtual int sublattices() const { return 1; }
    virtual Sublattice sublattice(int s);

    // The shared forms of AllocateMemory and CleanupMemory: every array of the method and equation
    // of every sublattice, in the order sM1 of each sublattice, the stage arrays of A then of B,
    // the thermal arrays of each sublattice, then the generator (result in context).
    ErrorRecord allocate_arrays(const char* context, bool copy_from_cpu);
    void cleanup_arrays(bool copy_to_cpu);
    // Every array of every sublattice emptied (the twin goes), copied first into its CPU mirror
    // when asked and the counts agree, so that switching the GPU off keeps the work state (the
    // step's start, the stage values, the thermal fields).
    void release_arrays(bool copy_to_cpu);

    // The shared form of UpdateConfiguration (result in context): after loading, the GPU switch
    // and changes of meshes or modules the record is bound again and the arrays sized; after a
    // change of the rectangle or the equation the arrays sized; a change of the magnetisation
    // renormalises; any other message reads the arrays' addresses again (the mesh twin's arrays
    // may have moved).
    ErrorRecord update_configuration(const char* context, int message);
    // writes the kind's record (its error is not reported)
    virtual void bind_record() = 0;
    // the mesh record reads the stage time through the common record, which may be younger
    void publish_common_record();

    // the kind's passes over its device cell equations (RunSubStep has checked the arrays)
    virtual void run_sd_pass(cu_step::SDPass pass, bool with_mxh, bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common) = 0;
    virtual void run_cell_pass(const step_engine::EquationChoice& choice, const step_engine::PassPlan& plan,
                               cu_ptr<ManagedDiffEq_CommonCUDA> common, const cu_step::StiffnessSumsCUDA& stiff) = 0;

    // the arrays are those of the solver's current method and equation and of the current cells
    // of M (else they are sized again first: the driver may run before the configuration message)
    void ensure_arrays();
    // reads back the addresses of M, Heff, their flags and the work arrays of every sublattice
    void refresh_pass_arrays();
    cu_obj<cuVEC<cuReal3>>* stage_array(int j);

    cu_step::PassArraysCUDA arrays{};
    // the grids of M and of the stochastic cells, and the thermal arrays' values (null without
    // cells), read back with the pass arrays
    cuSZ3 n, n_s;
    cuReal3 h, h_s;
    cuReal3* H_stoch_values = nullptr;
    cuReal3* Torque_stoch_values = nullptr;
    cuReal3* H_stoch_2_values = nullptr;
    cuReal3* Torque_stoch_2_values = nullptr;
    // what the arrays were sized for (-1: nothing yet)
    int sized_method = -1, sized_equation = -1;
    std::size_t sized_cells = 0;
};
