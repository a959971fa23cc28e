#pragma once

// Atom_DifferentialEquationCubic: the equation object of a simple-cubic atomistic mesh.
//
// It holds what the time integration keeps per mesh: the moments at the start of the step
// (M1_saved), the stage arrays of the evaluation method (eval[0] .. eval[6]), the thermal field
// of the stochastic equations (H_Thermal, A/m) and the reductions from which the atomistic solver
// reads mxh, dmdt and the local truncation error. Clock, step and method are the shared ones of
// the solvers; the equation is the atomistic solver's (Atom_ODECommon), which the object joins
// when built and leaves when destroyed.
//
// Every sub-step runs the step engine (solvers/StepEngine.h) with a cell equation of this file:
// the rates come from M1 and Heff1, the renormalisation lengths are the local mu_s, and mxh and
// dmdt are measured in the field units of the cells: divided by c = muB / (hx hy hz) as well.
// A cell with a zero moment or a zero local mu_s has no direction: it is not moved, not
// renormalised, not given a thermal field, and a zero moment is not measured.

#include <cstdint>
#include <memory>
#include <vector>

#include "atomistic/Atom_DifferentialEquation.h"
#include "atomistic/Atom_ODECommon.h"
#include "atomistic/Atom_ThermalAmplitude.h"
#include "core/VEC.h"
#include "materials/CellParameter.h"
#include "solvers/CellMath.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/ODEStep.h"
#include "solvers/StepEngine.h"
#include "solvers/ThermalRandom.h"

namespace atom_cells {

using ode_constants::MUB;

using ScalarRecord = CellParameter<double, double>;

// the factor c = muB / (hx hy hz) from moments to magnetisations on the mesh's cells
double cell_factor(const Atom_Mesh_Cubic& mesh);

// What every atomistic cell equation reads: M1, Heff1, the local mu_s and grel, and the measure
// factor c of the mesh's cells.
struct AtomCellBase {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;
    static constexpr bool keeps_zero_length = true;

    const DBL3* M;
    const DBL3* H;
    ScalarRecord mu_c, grel_c;
    double measure_c;

    AtomCellBase(const Atom_Mesh_Cubic& mesh);

    void lengths(int idx, double (&Ms)[1]) const { Ms[0] = mu_c(idx); }
    void sd_parameters(int idx, double (&Ms)[1], double& grel) const
    {
        Ms[0] = mu_c(idx);
        grel = grel_c(idx);
    }
};

// LLG, with the thermal field weighted by sqrt(alpha) in both cross products (Stochastic):
// dM/dt = -gamma grel / (1 + alpha^2) (M x H + (alpha / mu_s) M x (M x H))
template <bool Stochastic>
struct LLGFamily : AtomCellBase {
    ScalarRecord alpha_c;
    const DBL3* H_th;

    LLGFamily(const Atom_Mesh_Cubic& mesh, const DBL3* H_thermal);

    void rates(int idx, DBL3 (&f)[1]) const
    {
        const double mu = mu_c(idx);
        if (mu == 0.0) {
            f[0] = DBL3();
            return;
        }
        const double alpha = alpha_c(idx);
        if constexpr (Stochastic) f[0] = cellmath::llg_rate(M[idx], H[idx] + H_th[idx] * cellmath::root_or_zero(alpha), mu, alpha, grel_c(idx));
        else f[0] = cellmath::llg_rate(M[idx], H[idx], mu, alpha, grel_c(idx));
    }
};

// relaxation without precession: dM/dt = -(gamma grel / 2) (1 / mu_s) M x (M x H)
struct LLGStatic : AtomCellBase {
    using AtomCellBase::AtomCellBase;
    void rates(int idx, DBL3 (&f)[1]) const
    {
        const double mu = mu_c(idx);
        f[0] = mu == 0.0 ? DBL3() : cellmath::llg_static_rate(M[idx], H[idx], mu, grel_c(idx));
    }
};

// LLG where mu_s (non-zero), alpha and grel are the same in every cell: the factors once per
// pass, the object plain memory, two cells at once in the stage loops
struct LLGUniform {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;
    static constexpr bool keeps_zero_length = true;

    const DBL3* M;
    const DBL3* H;
    double mu, alpha_over_mu, pre, measure_c;

    LLGUniform(const DBL3* M_, const DBL3* H_, double mu_, double alpha, double grel, double c)
        : M(M_), H(H_), mu(mu_), alpha_over_mu(alpha / mu_), pre(cellmath::llg_prefactor(alpha, grel)), measure_c(c)
    {}

    void lengths(int, double (&Ms)[1]) const { Ms[0] = mu; }
    void rates(int idx, DBL3 (&f)[1]) const { f[0] = cellmath::llg_rate_factored(M[idx], H[idx], alpha_over_mu, pre); }
#if TAVIK_CELL_PAIRS
    void rates_pair(int idx, cellpair::V2& f) const
    {
        f = cellmath::llg_rate_factored(cellpair::load(M + idx), cellpair::load(H + idx), cellpair::broadcast(alpha_over_mu),
                                        cellpair::broadcast(pre));
    }
#endif
};

}  // namespace atom_cells

class Atom_DifferentialEquationCubicCUDA;

class Atom_DifferentialEquationCubic : public Atom_DifferentialEquation, public StepReductions {
public:
    // result of the allocation made at construction
    ErrorRecord error_on_create;

    VEC<DBL3> M1_saved;
    VEC<DBL3> eval[ODE_STAGE_ARRAYS];
    VEC<DBL3> H_Thermal;

    // seed of the per-thread generators of the thermal field: the tick count at construction
    uint32_t rng_seed = 0;
    // normal deviates of the thermal field, from per-thread generators seeded with rng_seed
    NormalDeviates thread_seeds{0};

    Atom_Mesh_Cubic* mesh = nullptr;
    Atom_ODECommon* pODE = nullptr;
    // id in the atomistic solver's list
    int equation_id = -1;
    // the GPU twin while the GPU is on (its arrays are then the live work state)
    std::unique_ptr<Atom_DifferentialEquationCubicCUDA> pmeshODECUDA;

    // Joins the solver's list and sizes the arrays for the mesh (result in error_on_create).
    Atom_DifferentialEquationCubic(Atom_Mesh_Cubic& mesh_, Atom_ODECommon& solver);
    Atom_DifferentialEquationCubic(const Atom_DifferentialEquationCubic&) = delete;
    Atom_DifferentialEquationCubic& operator=(const Atom_DifferentialEquationCubic&) = delete;
    ~Atom_DifferentialEquationCubic() override;

    // one evaluation sub-step on every cell of the mesh
    void RunSubStep(const ODEStep& step);

    // M1 = M1_saved in every evolving cell (skipped and empty cells keep their moments)
    void RestoreMoments();
    // every non-empty cell to its local mu_s (a zero moment or a zero mu_s stays as it is)
    void RenormalizeMoments();
    // renews H_Thermal when the driver found a field due at this step; nothing for grel0 = 0
    void GenerateThermalField();

    // Sizes M1_saved (a copy of M1), the stage arrays of the method and H_Thermal of the
    // stochastic equations; code 4 ("Out of memory.", critical) at the first array that cannot be had.
    ErrorRecord AllocateMemory();
    // Empties M1_saved and the arrays the method and equation do not use.
    void CleanupMemory();

    ErrorRecord UpdateConfiguration(int message) override;
    // on: the GPU twin over the mesh's twin (code 8 without the mesh's or the solver's twin); off:
    // the twin goes, its arrays copied back
    ErrorRecord SetGPUState(bool on) override;
    // (M1 - M1_saved) / dT_last
    DBL3 dMdt(int idx) override;
    void copy_gpu_state_to_cpu() override;

    // the equations at a cell (dM/dt in muB/s); the spin-transfer forms are the plain ones
    DBL3 LLG(int idx);
    DBL3 LLGStatic(int idx);
    DBL3 LLGSTT(int idx) { return LLG(idx); }
    DBL3 SLLG(int idx);
    DBL3 SLLGSTT(int idx) { return SLLG(idx); }

    // mxh and dmdt are reported as 0: the mesh's gyromagnetic ratio is 0 at 0 K
    bool dynamics_disabled() const;

    // the solver forgets this object (it is being destroyed first)
    void detach_from_solver() { pODE = nullptr; }

private:
    VEC<DBL3> no_torque;
    std::vector<DBL3> rate_buffer;

    bool stochastic_equation() const;
    // the arrays, reductions and settings a sub-step of the step engine works on
    step_engine::SubstepTarget<1> target();
    template <class Cell>
    void run_with(const ODEStep& step, const Cell& cell);
    void run_sd(const ODEStep& step);
};
