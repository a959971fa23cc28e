#pragma once

// DifferentialEquation: the equation-of-motion object of one micromagnetic mesh.
//
// It holds what the time integration keeps per mesh: the magnetisation at the start of the step
// (sM1), the stage arrays of the evaluation method (sEval[0] .. sEval[6], the method's sEval0 ..
// sEval6), the stochastic field arrays, and the reductions from which the solver reads mxh, dmdt
// and the local truncation error. Clock, step and method are the solver's (ODECommon), which the
// object joins when built and leaves when destroyed.
//
// The driver hands it one ODEStep per sub-step (RunSubStep). A derived class picks the cell
// equation of the selected right-hand side once per sub-step and runs the step engine with it
// (StepEngine.h): DifferentialEquationFM (one sublattice), DifferentialEquationAFM (two).

#include <cstdint>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/ThreadReduction.h"
#include "core/VEC.h"
#include "core/vector_lut.h"
#include "solvers/ODECommon.h"
#include "solvers/ODEMeshView.h"
#include "solvers/ODEStep.h"
#include "solvers/ThermalRandom.h"

class DifferentialEquationCUDA;
struct ODEMeshTwinCUDA;

inline constexpr int ODE_STAGE_ARRAYS = 7;

// The arrays of one sublattice.
struct ODESublatticeArrays {
    VEC<DBL3>* sM1 = nullptr;
    VEC<DBL3>* sEval = nullptr;  // ODE_STAGE_ARRAYS of them
    VEC<DBL3>* H_stoch = nullptr;
    VEC<DBL3>* Torque_stoch = nullptr;
    // rates of a sub-step whose equation reads neighbouring cells, evaluated before any update
    std::vector<DBL3>* rate_buffer = nullptr;
    VEC_VC<DBL3>* M = nullptr;
    VEC<DBL3>* Heff = nullptr;
};

// The reductions the sub-steps of the step engine fill (StepEngine.h), from which the solvers
// read an equation object's mxh, dmdt and local truncation error.
struct StepReductions {
    ThreadReduction<double> mxh_reduction, dmdt_reduction, lte_reduction;
    ThreadReduction<DBL3> mxh_av_reduction, dmdt_av_reduction;
    // the stiffness estimate of the last sub-step that made one (stiff_measured): the cell means
    // of |dY|^2, |dk|^2 and dY.dk (x, y, z), each cell weighted by 1/|M|^2
    ThreadReduction<DBL3> stiff_reduction;
    DBL3 stiff_means;
    bool stiff_measured = false;

    // the equation's monitors and error as left by the last measuring sub-step
    double get_mxh() const { return mxh_reduction.max_result; }
    double get_dmdt() const { return dmdt_reduction.max_result; }
    double get_lte() const { return lte_reduction.max_result; }
};

class DifferentialEquation : public StepReductions {
public:
    // result of the configuration made at construction; no codes after a clean construction
    ErrorRecord error_on_create;

    // this mesh's estimates of the current stage (the solver's stiff_generation): the largest
    // modulus, the sum of the direction cosines and their count
    double stiff_rho = 0.0, stiff_cosine_sum = 0.0;
    int stiff_estimates = 0, stiff_generation = -1;

    VEC<DBL3> sM1;
    VEC<DBL3> sEval[ODE_STAGE_ARRAYS];
    VEC<DBL3> H_stoch, Torque_stoch;
    std::vector<DBL3> rate_buffer;
    // RK23, RKDP54: the start of the step before the current one, per sublattice (on the device
    // the twin keeps it), for the rate of a state put back at the start of a rejected step
    std::vector<DBL3> start_before[2];

    // seed of the per-thread generators of the thermal fields: the tick count at construction
    uint32_t rng_seed = 0;
    // normal deviates of the thermal fields, from per-thread generators seeded with rng_seed
    NormalDeviates deviates{0};

    ODEMeshView* pMesh = nullptr;
    ODECommon* pODE = nullptr;
    // id in the solver's equation list: (0, minor)
    LUTId equation_id;
    // GPU twin while the GPU is in use (made and freed by SetGPUState)
    DifferentialEquationCUDA* pEquationCUDA = nullptr;
    // the object is being destroyed: its twin copies nothing back
    bool destroying = false;

    DifferentialEquation(ODECommon& solver, ODEMeshView& mesh);
    DifferentialEquation(const DifferentialEquation&) = delete;
    DifferentialEquation& operator=(const DifferentialEquation&) = delete;
    virtual ~DifferentialEquation();

    // one evaluation sub-step on every cell of the mesh
    virtual void RunSubStep(const ODEStep& step) = 0;

    // M = sM1 (and M2 = sM1_2) in every cell
    virtual void RestoreMagnetization();
    // every non-empty cell to the length Ms at the cell (a cell with M = 0 stays as it is)
    virtual void RenormalizeMagnetization() = 0;

    // Sizes sM1 (a copy of M), the stage arrays of the method and the stochastic arrays of the
    // equation; code 4 ("Out of memory.", critical) at the first array that cannot be had.
    virtual ErrorRecord AllocateMemory();
    // Empties sM1 and the arrays the method and equation do not use.
    virtual void CleanupMemory();
    // the CPU handling of a message, then (when it reported no error) the twin's
    virtual ErrorRecord UpdateConfiguration(int message);
    // On: makes the twin over the mesh's twin (code 8, the class in the context, where the solver
    // has no twin, no mesh twin is given or the equation kind has none); the twin's set-up error
    // leaves the object without a twin. Off: the twin goes, copying back what it frees.
    virtual ErrorRecord SetGPUState(bool on, const ODEMeshTwinCUDA* mesh_twin = nullptr);

    // every non-empty cell of M (and M2) holds a finite magnetisation; first_judged: M is known
    // to be finite (the error of the step, measured on it, was), only M2 is looked at
    bool magnetisation_finite(bool first_judged = false);

    // dM/dt of a cell over the last step (over the step before while the solver stands put back
    // at the start of a rejected step: the rate of the state that stands)
    DBL3 dMdt(int idx) const;

    // The saved magnetisation of every sublattice, the start of the step that ended at M, kept
    // as the start of the step before (the advance of a step saves its start next). On the CPU
    // the two arrays swap: the saved array is written on every non-empty cell by the advance,
    // and empty cells are written by no pass, so both arrays hold the same empty cells as long as
    // the kept one began as a copy of the saved one.
    void KeepStepStart(bool gpu);
    // What dM/dt of sublattice s is read over: Step, (M - sM1) / dT_last; StepBefore, over the
    // step before (start_before[s], the solver's dT_before); None, no rate (0).
    enum class RateBase { Step, StepBefore, None };
    RateBase rate_base(int s) const;
    // the twin's form: the device address of the kept start of sublattice s and the step over
    // which the rate is read (null: the twin's record is read; none: no rate)
    const void* device_rate_base(int s, double& dT, bool& none) const;

    // the solver forgets this object (it is being destroyed first)
    void detach_from_solver() { pODE = nullptr; }

    // the arrays of sublattice 0 (M) or 1 (M2)
    virtual int sublattices() const { return 1; }
    virtual ODESublatticeArrays arrays(int sublattice);

    // mxh and dmdt are reported as 0: the mesh's gyromagnetic ratio is 0 at 0 K
    virtual bool dynamics_disabled() const = 0;

    // Renews the stochastic fields when the solver found them due at this step (stochastic_due_test),
    // with the elapsed time it gives; nothing for a zero grel at 0 K.
    virtual void GenerateThermalFields() {}

protected:
    // context of every record made here
    virtual const char* class_context() const = 0;
    // the GPU twin of this kind of equation (null: none is built)
    virtual DifferentialEquationCUDA* make_gpu_twin(const ODEMeshTwinCUDA&) { return nullptr; }
    // the selected equation reads neighbouring cells (a spin-transfer form while the mesh has an
    // electric field): evaluate every cell before updating any
    virtual bool reads_neighbours() const;
    // sets n_s and h_s of the mesh from link_stochastic and the rectangle
    void set_stochastic_cells();
};
