#pragma once

// The GPU twin of a two-sublattice (antiferromagnetic) equation object (DifferentialEquationAFM):
// the work arrays of sublattice A (the base's) and their partners of sublattice B, its device
// record ManagedDiffEqAFMCUDA (the common values of the solver's twin, the twin's arrays of both
// sublattices, the mesh twin's record and the selected equation), and the passes over the
// two-sublattice device cell equations of DifferentialEquationAFMCUDA.cu. Every array of
// sublattice B is sized, copied and freed with its partner of sublattice A.

#include "solvers/DifferentialEquationAFMCUDA_kernels.h"
#include "solvers/DifferentialEquationCUDA.h"
#include "solvers/ManagedDiffEqCUDA.h"

class DifferentialEquationAFM;

class DifferentialEquationAFMCUDA : public DifferentialEquationCUDA {
public:
    cu_obj<ManagedDiffEqAFMCUDA> cuDiffEq;
    cu_obj<cuVEC<cuReal3>> sM1_2;
    cu_obj<cuVEC<cuReal3>> sEval0_2, sEval1_2, sEval2_2, sEval3_2, sEval4_2, sEval5_2, sEval6_2;
    cu_obj<cuVEC<cuReal3>> H_stoch_2, Torque_stoch_2;
    cu_obj<cuVEC<cuReal3>> rates_2;

    // Preconditions: the solver's twin exists (pODE->odeCUDA) and the mesh twin's record is bound,
    // with M2 and Heff2. error_on_create: the arrays' set-up, copied from the CPU mirrors.
    DifferentialEquationAFMCUDA(DifferentialEquationAFM& owner, const ODEMeshTwinCUDA& mesh_twin);
    // copies every array back unless the CPU equation is being destroyed
    ~DifferentialEquationAFMCUDA() override;

    ErrorRecord AllocateMemory(bool copy_from_cpu) override;
    void CleanupMemory(bool copy_to_cpu) override;
    void set_ODEFunc_pointers() override;
    // context "DifferentialEquationAFMCUDA"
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
    int sublattices() const override { return 2; }
    Sublattice sublattice(int s) override;
    void run_sd_pass(cu_step::SDPass pass, bool with_mxh, bool with_dmdt, cu_ptr<ManagedDiffEq_CommonCUDA> common) override;
    void run_cell_pass(const step_engine::EquationChoice& choice, const step_engine::PassPlan& plan,
                       cu_ptr<ManagedDiffEq_CommonCUDA> common, const cu_step::StiffnessSumsCUDA& stiff) override;

private:
    DifferentialEquationAFM& afm;
    // what the device cell equations read besides the pass arrays
    afm_cuda::CellInputs cell_inputs() const;
    void draw_thermal(cu_ptr<float> dt, bool with_torque);
};
