#pragma once

// A ferromagnetic mesh with its equation object on a solver, run on the CPU or through the GPU
// twins of mesh and equation: the effective field is fixed (no modules), so a time step is the
// driver's sub-steps alone, as the super-mesh's loop runs them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/meshes/gpu_mesh_test_support.h"
#include "core/ConfigChange.h"
#include "meshes/FMesh.h"
#include "meshes/FMeshCUDA.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/DifferentialEquationFMCUDA.h"
#include "solvers/ODECommon.h"
#include "solvers/ODECommonCUDA.h"

namespace eqtwin {

// the cubic 5 nm cell of the equation twin tests
inline const DBL3 cell5(5e-9);

// the equation's view of the mesh, as the super-mesh's binding fills it
struct MeshView : ODEMeshView {
    FMesh& mesh;
    MeshView(FMesh& m, ODECommon& solver) : mesh(m)
    {
        pM = &m.M;
        pHeff = &m.Heff;
        params = &m;
        pTemp = &m.Temp;
        pE = &m.E;
        pelC = &m.elC;
        pn_s = &m.n_s;
        ph_s = &m.h_s;
        plink_stochastic = &m.link_stochastic;
        pmeshRect = &m.meshRect;
        pstage_time = &solver.stagetime;
    }
    double CheckMoveMesh(bool, double) override { return 0.0; }
    void MoveMesh(double) override {}
    void SetMoveMeshTrigger(bool) override {}
    bool GetMoveMeshTrigger() const override { return false; }
    int GetMeshId() const override { return 0; }
};

// The mesh, its view and its equation. The constructor's set-up fills M, Heff and the parameters
// before the equation sizes its arrays.
struct Magnet {
    FMesh mesh;
    MeshView view;
    std::unique_ptr<DifferentialEquationFM> eq;

    Magnet(MeshOwner& owner, const Rect& rect, const DBL3& cell, ODECommon& solver, const std::function<void(FMesh&)>& setup)
        : mesh(rect, cell, &owner), view(mesh, solver)
    {
        mesh.Ms.set_value(8e5);
        mesh.alpha.set_value(0.1);
        setup(mesh);
        eq = std::make_unique<DifferentialEquationFM>(solver, view);
    }

    FMeshCUDA& twin() { return *dynamic_cast<FMeshCUDA*>(mesh.pMeshCUDA); }

    // mesh twin, then equation twin over it
    ErrorRecord to_gpu()
    {
        ErrorRecord e = mesh.SetGPUState(true);
        if (e.error_code) return e;
        ODEMeshTwinCUDA t;
        t.record = twin().managed_mesh.dev();
        t.M = twin().M.dev();
        t.Heff = twin().Heff.dev();
        return eq->SetGPUState(true, &t);
    }

    VEC_VC<DBL3> device_M() { return gpumeshtest::gpu_copy(twin().M); }
};

// One time step; false when the driver reported an error.
inline bool advance(ODECommon& solver, bool gpu)
{
    for (;;) {
        const ErrorRecord e = gpu ? solver.IterateCUDA() : solver.Iterate();
        if (e.error_code) return false;
        if (solver.available) return true;
    }
}

inline double component(const DBL3& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

inline const int all_methods[] = {EVAL_EULER, EVAL_TEULER, EVAL_AHEUN, EVAL_ABM, EVAL_RK4, EVAL_RK23,
                                  EVAL_RKF45, EVAL_RKCK45, EVAL_RKDP54, EVAL_RKF56};
inline const int adaptive_methods[] = {EVAL_AHEUN, EVAL_ABM, EVAL_RK23, EVAL_RKF45, EVAL_RKCK45, EVAL_RKDP54, EVAL_RKF56};

// the same method and step on both solvers; fixed: dT_min = dT_max = dT
inline void set_method(ODECommon& solver, int method, double dT, bool fixed)
{
    ASSERT_EQ(solver.SetEvaluationMethod(method).error_code, 0);
    solver.SetdT(dT);
    if (fixed) {
        ASSERT_EQ(solver.SetAdaptiveTimeStepCtrl(solver.err_high_fail, solver.dT_increase, dT, dT).error_code, 0);
    }
}

} // namespace eqtwin
