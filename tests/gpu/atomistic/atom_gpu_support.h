#pragma once

// Atomistic meshes on the (emulated) device without a super-mesh: the micromagnetic solver's
// shared state and driver, the atomistic solver served after it, and simple-cubic meshes whose
// equation objects are the atomistic solver's and whose modules are removed (the tests set the
// effective field, which nothing recomputes). gpu_on() makes the twins in the order the
// super-mesh makes them: the solvers' first, then the meshes' and their equations'.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "atomistic/atom_test_support.h"
#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/Atom_ODECommon.h"
#include "gpu/gpu_test_support.h"
#include "solvers/ODECommon.h"
#include "test_units.h"

namespace atom_gpu_test {

using atomtest::GAMMA;
using atomtest::KB;
using atomtest::MUB;

class AtomGpuTest : public GpuTest {
protected:
    atomtest::AtomOwner aowner;
    ODECommon ode;
    std::unique_ptr<Atom_ODECommon> atom;
    std::vector<std::unique_ptr<Atom_Mesh_Cubic>> meshes;

    void SetUp() override
    {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        meshtest::fill_shared_tables();
        clear_module_registrations();
        atomtest::register_atom_test_modules();
        atom = std::make_unique<Atom_ODECommon>(ode);
        ode.set_pointers(atom.get());
        install_atom_equations([this](MeshOwner*) { return atom.get(); });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            gpu_off();
            meshes.clear();
            set_atom_cubic_equation_factory({});
            ode.set_pointers(nullptr);
            atom.reset();
            clear_module_registrations();
        }
        GpuTest::TearDown();
    }

    // a mesh of n cells of size h without modules, every moment m0 (direction) times mu_s, field H
    Atom_Mesh_Cubic& add_mesh(SZ3 n, double h, DBL3 m0, DBL3 H, double mu_s = 2.0, double alpha = 0.0)
    {
        meshes.push_back(std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(n) * h), DBL3(h), &aowner));
        Atom_Mesh_Cubic& m = *meshes.back();
        while (m.pMod.size()) m.DelModule(m.pMod.get_id_from_index(0).x);
        m.mu_s.set_value(mu_s);
        m.alpha.set_value(alpha);
        for (size_t i = 0; i < m.M1.linear_size(); i++) m.M1[i] = m0.normalized() * mu_s;
        for (size_t i = 0; i < m.Heff1.linear_size(); i++) m.Heff1[i] = H;
        // the equation sizes its arrays for the moments just set
        EXPECT_FALSE(m.meshODE->UpdateConfiguration(CONFIGCHANGE_MESHRECT));
        return m;
    }
    Atom_DifferentialEquationCubic& equation(Atom_Mesh_Cubic& m)
    {
        return dynamic_cast<Atom_DifferentialEquationCubic&>(*m.meshODE);
    }

    // both solvers on an equation (the micromagnetic one LLG) and a method
    void select(int eq, int method)
    {
        ASSERT_EQ(ode.SetODE(ODE_LLG, method, true).error_code, 0);
        ASSERT_EQ(atom->SetODE(eq, method, false).error_code, 0);
        for (auto& m : meshes) ASSERT_EQ(m->UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code, 0);
    }
    void fix_step(double dT)
    {
        ASSERT_EQ(ode.SetAdaptiveTimeStepCtrl(1e-4, 2.0, dT, dT).error_code, 0);
        ode.dT = dT;
    }

    ErrorRecord gpu_on()
    {
        ErrorRecord e = ode.SetGPUState(true);
        if (!e) e = atom->SetGPUState(true);
        for (auto& m : meshes)
            if (!e) e = m->SetGPUState(true);
        return e;
    }
    void gpu_off()
    {
        for (auto& m : meshes) m->SetGPUState(false);
        atom->SetGPUState(false);
        ode.SetGPUState(false);
    }

    // one completed time step of the driver (on the device while the twins exist)
    bool step()
    {
        do {
            const ErrorRecord e = ode.odeCUDA ? ode.IterateCUDA() : ode.Iterate();
            if (e) return false;
        } while (!ode.available);
        return true;
    }
    void run_to(double t)
    {
        while (ode.time < t * (1 - 1e-12)) {
            if (ode.time + ode.dT > t) ode.dT = t - ode.time;
            ASSERT_TRUE(step());
        }
    }
};

} // namespace atom_gpu_test
