#pragma once

// DifferentialEquationFM: the equation object of a ferromagnetic mesh, and its cell equations.

#include "solvers/CellMath.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/StepEngine.h"

namespace fm_cells {

// what every ferromagnetic cell equation reads
struct FMCellBase {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;

    const ODEMeshView& mesh;
    const MeshParams& p;
    const DBL3* M;
    const DBL3* H;

    explicit FMCellBase(const ODEMeshView& mesh_) : mesh(mesh_), p(*mesh_.params), M(mesh_.M().data()), H(mesh_.Heff().data()) {}

    void lengths(int idx, double (&Ms)[1]) const
    {
        double Ms_v = p.Ms.current_value;
        mesh.update_parameters_mcoarse(idx, p.Ms, Ms_v);
        Ms[0] = Ms_v;
    }
};

struct LLG : FMCellBase {
    using FMCellBase::FMCellBase;
    void rates(int idx, DBL3 (&f)[1]) const
    {
        double Ms = p.Ms.current_value, alpha = p.alpha.current_value, grel = p.grel.current_value;
        mesh.update_parameters_mcoarse(idx, p.Ms, Ms, p.alpha, alpha, p.grel, grel);
        f[0] = cellmath::llg_rate(M[idx], H[idx], Ms, alpha, grel);
    }
};

struct LLGStatic : FMCellBase {
    using FMCellBase::FMCellBase;
    void rates(int idx, DBL3 (&f)[1]) const
    {
        double Ms = p.Ms.current_value, grel = p.grel.current_value;
        mesh.update_parameters_mcoarse(idx, p.Ms, Ms, p.grel, grel);
        f[0] = cellmath::llg_static_rate(M[idx], H[idx], Ms, grel);
    }
};

}  // namespace fm_cells

class DifferentialEquationFM : public DifferentialEquation {
public:
    // Joins the solver's list and sizes the arrays for the mesh (result in error_on_create).
    DifferentialEquationFM(ODECommon& solver, ODEMeshView& mesh);

    void RunSubStep(const ODEStep& step) override;
    void RenormalizeMagnetization() override;
    bool dynamics_disabled() const override { return pMesh->params->grel.value_at_0K == 0.0; }

    // one sub-step with a given cell equation
    template <class Cell>
    void run_with(const ODEStep& step, const Cell& cell)
    {
        step_engine::run_substep(*this, step, cell);
    }

protected:
    const char* class_context() const override { return "DifferentialEquationFM"; }
};
