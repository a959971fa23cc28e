#pragma once

// Atom_DifferentialEquationCubicCUDA: the GPU twin of the equation object of a simple-cubic
// atomistic mesh while the GPU is on. It keeps in device memory, in single precision, the moments
// at the start of the step (sM1, the CPU's M1_saved), the stage arrays of the method, the thermal
// field of the stochastic equation and its generator; M1 and Heff1 stay in the mesh's twin. Every
// sub-step turns the driver's ODEStep into the step engine's pass plan and runs the one pass
// kernel (StepKernelCUDA.h) over the atomistic device cell equation.

#include <cstddef>

#include "atomistic/Atom_DifferentialEquationCubicCUDA_kernels.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "core/ErrorRecord.h"
#include "gpu/cuTavikRand.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "solvers/ODEDefs.h"
#include "solvers/ODEStep.h"
#include "solvers/PassArraysCUDA.h"

class Atom_DifferentialEquationCubic;
class Atom_Mesh_CubicCUDA;

// the device record of the twin: its common record, the mesh's record, the work arrays and the
// selected equation (an AtomEquation index, read by a switch)
struct ManagedAtom_DiffEqCubicCUDA {
    ManagedAtom_DiffEq_CommonCUDA* pcuaDiffEq;
    ManagedAtom_MeshCUDA* pcuaMesh;
    cuVEC<cuReal3>* psM1;
    cuVEC<cuReal3>* psEval[ODE_STAGE_ARRAYS];
    cuVEC<cuReal3>* pH_Thermal;
    int equation_index;
};
static_assert(std::is_trivially_copyable_v<ManagedAtom_DiffEqCubicCUDA>);

class Atom_DifferentialEquationCubicCUDA {
public:
    ErrorRecord error_on_create;

    cu_obj<cuVEC<cuReal3>> sM1;
    cu_obj<cuVEC<cuReal3>> sEval[ODE_STAGE_ARRAYS];
    cu_obj<cuVEC<cuReal3>> H_Thermal;
    cu_obj<cuTavikRand> prng;
    // the elapsed time a thermal field is drawn for while the stochastic step is not linked to dT
    cu_obj<float> deltaT;
    // the flag of the check that M1 is finite (made with the twin: no step allocates)
    cu_obj<int> not_finite;
    cu_obj<ManagedAtom_DiffEqCubicCUDA> cuDiffEq;

    // Preconditions: the atomistic solver's twin and the mesh's twin exist. The arrays are sized
    // and copied from the CPU object (code 6 when one cannot be had).
    Atom_DifferentialEquationCubicCUDA(Atom_DifferentialEquationCubic& owner, Atom_Mesh_CubicCUDA& mesh_twin);
    Atom_DifferentialEquationCubicCUDA(const Atom_DifferentialEquationCubicCUDA&) = delete;
    Atom_DifferentialEquationCubicCUDA& operator=(const Atom_DifferentialEquationCubicCUDA&) = delete;
    // copies sM1, the stage arrays and the thermal field back into the CPU object
    ~Atom_DifferentialEquationCubicCUDA();

    // Sizes sM1 (a copy of M1, or of the CPU's M1_saved when asked), the stage arrays of the
    // method and the thermal field of the stochastic equation; frees the rest. Context
    // "Atom_DifferentialEquationCubicCUDA".
    ErrorRecord AllocateMemory(bool copy_from_cpu);
    ErrorRecord UpdateConfiguration(int message);

    // one sub-step of the driver; stochastic_any: some equation of either solver draws thermal
    // fields (the plan then averages the monitors, as for the micromagnetic equations)
    void RunSubStep(const ODEStep& step, bool stochastic_any);
    void RestoreMoments();
    void RenormalizeMoments();
    bool MomentsFinite();
    // the kernel of that test alone, raising *flag (zeroed and read by the caller); false when
    // there are no moments to test
    bool MarkMomentsNotFinite(cu_ptr<int> flag);
    // the thermal field for the time step the driver found due (nothing unless due)
    void GenerateThermalFieldWhenDue();
    bool stochastic() const { return arrays_H_thermal != nullptr; }

    // sM1 (and the stage arrays and thermal field) into the CPU object
    void copy_to_cpu();

    const cu_step::PassArraysCUDA& pass_arrays() const { return arrays; }

private:
    Atom_DifferentialEquationCubic& cpu;
    Atom_Mesh_CubicCUDA& mesh;

    void refresh_pass_arrays();
    void bind_record();
    void ensure_arrays();
    atom_cuda::AtomCellInputs cell_inputs(bool noise) const;

    cu_step::PassArraysCUDA arrays{};
    cuReal3* arrays_H_thermal = nullptr;
    int sized_method = -1, sized_equation = -1;
    std::size_t sized_cells = 0;
};
