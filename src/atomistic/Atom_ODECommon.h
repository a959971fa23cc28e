#pragma once

// Atom_ODECommon: the atomistic solver as the super-mesh holds it (saved as "atom_odeSolver").
//
// It shares the one time-integration state of the process with the micromagnetic solver (it reads
// and writes that solver's ODESharedState: clock, step, method, step control) and keeps what is
// its own: the atomistic equation, the renormalisation flag, its spin-accumulation flag, the list
// of atomistic equation objects (one per atomistic mesh, in creation order) and the sums of the
// steepest-descent step. The micromagnetic driver serves this list after its own at every
// sub-step through ODECommon_Base.

#include <tuple>

#include "core/vector_lut.h"
#include "solvers/ODECommon.h"
#include "state/ProgramState.h"

class Atom_DifferentialEquationCubic;
class Atom_ODECommonCUDA;
class Atom_Mesh_Cubic;
class MeshOwner;

using Atom_ODECommonSavedTypes =
    std::tuple<int, int, double, double, double, double, int, int, double, double, double, bool, double, double, bool,
               double, double, double, double, double, double, int, int, bool, bool, double, double>;

class Atom_ODECommon : public ODECommon_Base, public ProgramState<Atom_ODECommon, Atom_ODECommonSavedTypes, std::tuple<>> {
public:
    // the shared state (the micromagnetic solver's)
    ODESharedState& shared;
    // selected atomistic equation (ODETYPE_ id): LLG, LLG-STT, sLLG, sLLG-STT, LLG-SA, sLLG-SA or LLGStatic
    int setODE = ODE_LLG;
    // the right-hand side it integrates (the spin-transfer ids integrate the plain forms)
    ODERightHandSide equation = ODERightHandSide::LLG;
    // evolving moments are brought back to the local mu_s at the end of a step
    bool renormalize = true;
    // the atomistic equation solves for the spin accumulation (the "-SA" ids)
    bool is_SA_type = false;

    // every atomistic equation object, in creation order, with stable ids
    vector_lut<Atom_DifferentialEquationCubic*> equations;

    // steepest descent: |dM|^2, |dG|^2 and dM.dG summed over the cells of every atomistic mesh
    // (each term times 1e-12), and the largest turn rate of a cell
    double bb_ss = 0.0, bb_yy = 0.0, bb_sy = 0.0, bb_turn_rate = 0.0;

    // the GPU state while the GPU is on (made after the micromagnetic solver's, whose clock and
    // monitors it shares)
    Atom_ODECommonCUDA* atom_odeCUDA = nullptr;

    explicit Atom_ODECommon(ODESharedState& shared_);
    Atom_ODECommon(const Atom_ODECommon&) = delete;
    Atom_ODECommon& operator=(const Atom_ODECommon&) = delete;
    // equation objects still registered are detached (they no longer reach this solver)
    ~Atom_ODECommon() override;

    // reselects the loaded equation; the loaded step values are kept
    void after_load() override;

    // Selects the equation (an id the atomistic solver does not have becomes LLG) and, when asked,
    // the shared evaluation method, whose record (13 for an id outside the methods) is returned;
    // the equation is selected in any case.
    ErrorRecord SetODE(int equation_id, int method, bool apply_method = true);
    // the moving-mesh trigger held by an atomistic mesh keeps moving_mesh on
    ErrorRecord UpdateConfiguration(int message);
    // on: the GPU state (code 8 without the micromagnetic solver's); off: the equations' twins,
    // then the state, go
    ErrorRecord SetGPUState(bool on);

    // ODECommon_Base, over `equations`
    void RunSubStep(const ODEStep& step) override;
    void Update_mxh_Max() override;
    void Update_dmdt_Max() override;
    void Update_lte_Max() override;
    void Restore() override;
    bool MagnetizationFinite(bool error_judged) override;
    bool MarkNotFiniteCUDA(int* not_finite, bool error_judged) override;
    void ZeroSDSums() override;
    bool GetSDSums(SDSums& sums) const override;
    bool uses_thermal_field() const override;
    void ClearMoveMeshTriggers() override;
    bool SetMoveMeshTriggerOn(int meshId) override;
    int GetMoveMeshTriggerId() const override;
    double CheckMoveMesh() override;
    // the GPU forms, over the equations' twins
    void RunSubStepCUDA(const ODEStep& step, bool stochastic_any) override;
    void RestoreCUDA() override;
    bool draws_on_gpu() const override;
    bool gpu_ready() const override;

    // equation objects enter and leave the list here (their constructors and destructors)
    int register_equation(Atom_DifferentialEquationCubic* equation_object);
    void unregister_equation(int id);
};

// The saved-state code is compiled once, in Atom_ODECommon.cpp.
extern template class ProgramState<Atom_ODECommon, Atom_ODECommonSavedTypes, std::tuple<>>;

// Makes the factory of atomistic-mesh equations serve meshes whose owner has an atomistic solver:
// solver_of gives the solver of an owner (null: the mesh keeps the neutral equation).
void install_atom_equations(std::function<Atom_ODECommon*(MeshOwner*)> solver_of);
