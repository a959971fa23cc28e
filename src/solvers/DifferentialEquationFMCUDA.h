#pragma once

// The GPU twin of a ferromagnetic equation object (DifferentialEquationFM): its work arrays, its
// device record ManagedDiffEqFMCUDA (the common values of the solver's twin, the twin's arrays,
// the mesh twin's record and the selected equation), and the passes over the device cell
// equations of DifferentialEquationFMCUDA.cu.

#include "solvers/DifferentialEquationCUDA.h"
#include "solvers/DifferentialEquationFMCUDA_kernels.h"
#include "solvers/ManagedDiffEqCUDA.h"

class DifferentialEquationFMCUDA : public DifferentialEquationCUDA {
public:
    cu_obj<ManagedDiffEqFMCUDA> cuDiffEq;

    // Preconditions: the solver's twin exists (pODE->odeCUDA) and the mesh twin's record is bound.
    // error_on_create: the arrays' set-up, copied from the CPU mirrors.
    DifferentialEquationFMCUDA(DifferentialEquation& owner, const ODEMeshTwinCUDA& mesh_twin);
    // copies every array back unless the CPU equation is being destroyed
    ~DifferentialEquationFMCUDA() override;

    ErrorRecord AllocateMemory(bool copy_from_cpu) override;
    void CleanupMemory(bool copy_to_cpu) override;
    void set_ODEFunc_pointers() override;
    // context "DifferentialEquationFMCUDA"
    ErrorRecord UpdateConfiguration(int message) override;

    void RestoreMagnetization() override;
    void RenormalizeMagnetization() override;
    bool MagnetizationFinite() override;
    bool finiteness_tested(bool first_judged) const override;
    void MarkNotFinite(cu_ptr<int> flag) override;
    void GenerateThermalField(cu_ptr<float> dT) override;
    void GenerateThermalField_and_Torque(cu_ptr<float> dT) override;

protected:
    void bind_record() override;
    void run_sd_pass(cu_step::SDPass pass, bool with_mxh, bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common) override;
    void run_cell_pass(const step_engine::EquationChoice& choice, const step_engine::PassPlan& plan,
                       cu_ptr<ManagedDiffEq_CommonCUDA> common, const cu_step::StiffnessSumsCUDA& stiff) override;

private:
    // what the device cell equations read besides the pass arrays
    fm_cuda::CellInputs cell_inputs() const;
    // the thermal field (with the torque) for the time step held by dt; nothing for a zero grel at 0 K
    void draw_thermal(cu_ptr<float> dt, bool with_torque);
};
