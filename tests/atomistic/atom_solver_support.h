#pragma once

// An atomistic mesh advanced by the solvers without a super-mesh: the shared state and driver of
// the micromagnetic solver, the atomistic solver served after it, and equation objects on
// simple-cubic meshes whose effective field the test sets (nothing recomputes it).

#include <cmath>
#include <memory>
#include <vector>

#include "atom_test_support.h"
#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_ODECommon.h"
#include "solvers/ODECommon.h"

namespace atomtest {

class AtomSolverTest : public AtomTest {
protected:
    ODECommon ode;
    std::unique_ptr<Atom_ODECommon> atom;
    std::vector<std::unique_ptr<Atom_Mesh_Cubic>> meshes;
    std::vector<std::unique_ptr<Atom_DifferentialEquationCubic>> equations;

    void SetUp() override
    {
        AtomTest::SetUp();
        atom = std::make_unique<Atom_ODECommon>(ode);
        ode.set_pointers(atom.get());
    }
    void TearDown() override
    {
        equations.clear();
        meshes.clear();
        ode.set_pointers(nullptr);
        atom.reset();
        AtomTest::TearDown();
    }

    // both solvers on an equation (the micromagnetic one LLG) and a method
    void select(int equation, int method)
    {
        ASSERT_EQ(ode.SetODE(ODE_LLG, method, true).error_code, 0);
        ASSERT_EQ(atom->SetODE(equation, method, false).error_code, 0);
        for (auto& e : equations) ASSERT_EQ(e->UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code, 0);
    }

    // a mesh of n cells of size h, every moment m0 (direction) times mu_s, field H; its equation
    Atom_DifferentialEquationCubic& add_mesh(SZ3 n, double h, DBL3 m0, DBL3 H, double mu_s = 2.0, double alpha = 0.0)
    {
        meshes.push_back(std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(n) * h), DBL3(h), &aowner));
        Atom_Mesh_Cubic& m = *meshes.back();
        m.mu_s.set_value(mu_s);
        m.alpha.set_value(alpha);
        for (size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i] = m0.normalized() * mu_s;
        for (size_t i = 0; i < m.Heff1.linear_size(); i++) m.Heff1[i] = H;
        equations.push_back(std::make_unique<Atom_DifferentialEquationCubic>(m, *atom));
        return *equations.back();
    }

    // one completed time step of the driver; false on a driver error
    bool step()
    {
        do {
            if (ode.Iterate()) return false;
        } while (!ode.available);
        return true;
    }

    // steps until the time reaches t (the last step shortened to end there; fixed steps only)
    void run_to(double t)
    {
        while (ode.time < t * (1 - 1e-12)) {
            if (ode.time + ode.dT > t) ode.dT = t - ode.time;
            ASSERT_TRUE(step());
        }
    }

    // a fixed step: the adaptive methods keep dT
    void fix_step(double dT)
    {
        ASSERT_EQ(ode.SetAdaptiveTimeStepCtrl(1e-4, 2.0, dT, dT).error_code, 0);
        ode.dT = dT;
    }
};

}  // namespace atomtest
