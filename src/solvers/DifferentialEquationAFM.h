#pragma once

// DifferentialEquationAFM: the equation object of a two-sublattice antiferromagnetic mesh, and
// its cell equations. Every array of the base has a second-sublattice twin (suffix _2); the cell
// equations return the rates of both sublattices, and the measures come from the first one.

#include "solvers/CellMath.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/StepEngine.h"

namespace afm_cells {

struct AFMCellBase {
    static constexpr int sublattices = 2;
    static constexpr bool reads_neighbours = false;

    const ODEMeshView& mesh;
    const MeshParams& p;
    const DBL3* M;
    const DBL3* H;
    const DBL3* M2;
    const DBL3* H2;

    explicit AFMCellBase(const ODEMeshView& mesh_)
        : mesh(mesh_), p(*mesh_.params), M(mesh_.M().data()), H(mesh_.Heff().data()), M2(mesh_.M2().data()),
          H2(mesh_.Heff2().data())
    {
    }

    void lengths(int idx, double (&Ms)[2]) const
    {
        DBL2 Ms_v = p.Ms_AFM.current_value;
        mesh.update_parameters_mcoarse(idx, p.Ms_AFM, Ms_v);
        Ms[0] = Ms_v.x;
        Ms[1] = Ms_v.y;
    }
};

// each sublattice follows LLG with its own components of Ms_AFM, alpha_AFM, grel_AFM
struct LLG : AFMCellBase {
    using AFMCellBase::AFMCellBase;
    void rates(int idx, DBL3 (&f)[2]) const
    {
        DBL2 Ms = p.Ms_AFM.current_value, alpha = p.alpha_AFM.current_value, grel = p.grel_AFM.current_value;
        mesh.update_parameters_mcoarse(idx, p.Ms_AFM, Ms, p.alpha_AFM, alpha, p.grel_AFM, grel);
        f[0] = cellmath::llg_rate(M[idx], H[idx], Ms.x, alpha.x, grel.x);
        f[1] = cellmath::llg_rate(M2[idx], H2[idx], Ms.y, alpha.y, grel.y);
    }
};

struct LLGStatic : AFMCellBase {
    using AFMCellBase::AFMCellBase;
    void rates(int idx, DBL3 (&f)[2]) const
    {
        DBL2 Ms = p.Ms_AFM.current_value, grel = p.grel_AFM.current_value;
        mesh.update_parameters_mcoarse(idx, p.Ms_AFM, Ms, p.grel_AFM, grel);
        f[0] = cellmath::llg_static_rate(M[idx], H[idx], Ms.x, grel.x);
        f[1] = cellmath::llg_static_rate(M2[idx], H2[idx], Ms.y, grel.y);
    }
};

}  // namespace afm_cells

class DifferentialEquationAFM : public DifferentialEquation {
public:
    VEC<DBL3> sM1_2;
    VEC<DBL3> sEval_2[ODE_STAGE_ARRAYS];
    VEC<DBL3> H_stoch_2, Torque_stoch_2;
    std::vector<DBL3> rate_buffer_2;

    // The mesh view must hold M2 and Heff2.
    DifferentialEquationAFM(ODECommon& solver, ODEMeshView& mesh);

    void RunSubStep(const ODEStep& step) override;
    // a zero component of Ms_AFM leaves its sublattice as it is
    void RenormalizeMagnetization() override;
    bool dynamics_disabled() const override { return pMesh->params->grel_AFM.value_at_0K.x == 0.0; }

    int sublattices() const override { return 2; }
    ODESublatticeArrays arrays(int sublattice) override;

    // dM2/dt of a cell over the last step
    DBL3 dMdt2(int idx) const;

    template <class Cell>
    void run_with(const ODEStep& step, const Cell& cell)
    {
        step_engine::run_substep(*this, step, cell);
    }

protected:
    const char* class_context() const override { return "DifferentialEquationAFM"; }
};
