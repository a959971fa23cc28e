#pragma once

// Standard problem 4 end to end through the super-mesh: the whole micromagnetic chain (mesh,
// parameters, applied field, demag, exchange, LLG with adaptive RKF45) against the published
// results, with the demag of the film computed by the mesh's own module or by the super-mesh
// demag.
//
// The problem (muMAG standard problem 4): a permalloy film of 500 nm x 125 nm x 3 nm, Ms =
// 800 kA/m, A = 13 pJ/m, no anisotropy, relaxed into the S-state, then switched by field 1,
// mu0 H = (-24.6, 4.3, 0) mT, at damping 0.02. Reference values are read from the curves of the
// solutions submitted to the muMAG problem (NIST micromagnetic modeling activity group,
// standard problem 4, 2000) and from the cell-size study of the same problem in A. Vansteenkiste
// et al., "The design and verification of MuMax3", AIP Advances 4, 107133 (2014):
//   - relaxed S-state: <mx> = 0.967, <my> = 0.125, <mz> = 0;
//   - field 1: <my> rises to its maximum of about 0.75 near 0.12 ns while <mx> falls; <mx>
//     first crosses zero at t = 0.137 ns, with <my> = 0.70 and <mz> = -0.1 (its minimum,
//     about -0.17, follows near 0.18 ns);
//   - at 1 ns the film has switched: <mx> = -0.98, with <mz> oscillating within +-0.08.
// The tolerances reflect the spread between the submitted codes and cell sizes: 0.02 in the
// relaxed state, 0.05 in m during the switching, 10 ps in time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace sp4 {

inline constexpr double MU0 = 4e-7 * M_PI;
inline constexpr double Ms = 8e5;

// which module computes the film's demagnetising field
enum class Demag { mesh, supermesh };

inline DBL3 average_m(SuperMesh& sm) { return static_cast<Mesh*>(sm["sp4"])->GetAverageMagnetization(Rect()) / Ms; }

// the mesh kinds and modules, registered before the super-mesh is made
inline void register_kinds()
{
    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();
}

// the film with its modules and parameters, relaxed into the S-state
inline void set_up_and_relax(SuperMesh& sm, Demag demag)
{
    ASSERT_FALSE(sm.AddMesh("sp4", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(500e-9, 125e-9, 3e-9))));
    ASSERT_FALSE(sm.DelMesh("permalloy"));
    ASSERT_FALSE(sm["sp4"]->SetMeshCellsize(DBL3(2.5e-9, 2.5e-9, 3e-9)));
    ASSERT_EQ(sm["sp4"]->GetMeshSize(), SZ3(200, 50, 1));
    for (int id : {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE}) {
        if (id == MOD_DEMAG && demag != Demag::mesh) continue;
        if (!sm["sp4"]->IsModuleSet(id)) {
            ASSERT_FALSE(sm.AddModule("sp4", id));
        }
    }
    if (demag == Demag::supermesh) {
        ASSERT_FALSE(sm.AddModule("supermesh", MOD_SDEMAG));
        ASSERT_FALSE(sm["sp4"]->IsModuleSet(MOD_DEMAG));
        ASSERT_TRUE(sm["sp4"]->IsModuleSet(MOD_SDEMAG_DEMAG));
    }
    ASSERT_FALSE(sm.set_meshparam_value("sp4", "Ms", "8e5"));
    ASSERT_FALSE(sm.set_meshparam_value("sp4", "A", "1.3e-11"));
    ASSERT_FALSE(sm.set_meshparam_value("sp4", "K1", "0"));
    ASSERT_FALSE(sm.set_meshparam_value("sp4", "damping", "1"));
    ASSERT_FALSE(sm.SetODE(ODE_LLG, EVAL_RKF45));

    // from the (1, 1, 1) direction with damping 1 until <m> moves by less than 1e-5 in 100 ps
    // (the torque itself stays at the level the step-error control leaves in the stiffest
    // exchange modes, a few 1e-3 of Ms at the default error limit)
    ASSERT_FALSE(sm.SetMagAngle("sp4", std::acos(1.0 / std::sqrt(3.0)) * 180.0 / M_PI, 45.0));
    ASSERT_FALSE(sm.SetField("sp4", DBL3()));
    ASSERT_FALSE(sm.InitializeAllModules());
    sm.SetTimeStep(1e-13);
    double next_check = 0.1e-9;
    DBL3 m_check = average_m(sm);
    bool stationary = false;
    while (!stationary && sm.GetTime() < 5e-9) {
        sm.AdvanceTime();
        ASSERT_FALSE(sm.GetStepError());
        if (sm.GetTime() < next_check) continue;
        const DBL3 m = average_m(sm), dm = m - m_check;
        stationary = std::max({std::fabs(dm.x), std::fabs(dm.y), std::fabs(dm.z)}) < 1e-5;
        m_check = m;
        next_check += 0.1e-9;
    }
    EXPECT_TRUE(stationary) << "<m> still moving after " << sm.GetTime() << " s";
}

// The relaxed S-state, then field 1 from t = 0 to 1 ns, both against the published results.
inline void expect_published_s_state_and_switching(SuperMesh& sm)
{
    const DBL3 s_state = average_m(sm);
    EXPECT_NEAR(s_state.x, 0.967, 0.02);
    EXPECT_NEAR(s_state.y, 0.125, 0.02);
    EXPECT_NEAR(s_state.z, 0.0, 0.005);

    // field 1 from t = 0
    ASSERT_FALSE(sm.set_meshparam_value("sp4", "damping", "0.02"));
    ASSERT_FALSE(sm.SetField("sp4", DBL3(-24.6e-3, 4.3e-3, 0.0) / MU0));
    sm.ResetODE();
    sm.SetTimeStep(1e-13);
    ASSERT_FALSE(sm.InitializeAllModules());

    double t_prev = 0.0;
    DBL3 m_prev = average_m(sm);
    bool crossed = false;
    double t_cross = 0.0;
    DBL3 m_cross;
    // the last step ends on 1 ns (never closer to it than the smallest step, which the step-size
    // control would then keep)
    const double t_close = 1e-15;
    while (sm.GetTime() < 1e-9 - t_close) {
        if (sm.GetTime() + sm.GetTimeStep() > 1e-9) sm.SetTimeStep(1e-9 - sm.GetTime());
        sm.AdvanceTime();
        ASSERT_FALSE(sm.GetStepError()) << "at t = " << sm.GetTime();
        const double t = sm.GetTime();
        const DBL3 m = average_m(sm);
        if (!crossed && m_prev.x > 0.0 && m.x <= 0.0) {
            // linear interpolation within the step (steps are well below a picosecond here)
            const double f = m_prev.x / (m_prev.x - m.x);
            t_cross = t_prev + f * (t - t_prev);
            m_cross = m_prev + (m - m_prev) * f;
            crossed = true;
        }
        t_prev = t;
        m_prev = m;
    }
    ASSERT_TRUE(crossed) << "<mx> never crossed zero";
    const DBL3 m_end = average_m(sm);
    std::printf("S-state <m> = (%.4f, %.4f, %.4f); first <mx> = 0 at %.4f ns with <my> = %.4f, <mz> = %.4f; "
                "<m>(1 ns) = (%.4f, %.4f, %.4f)\n",
                s_state.x, s_state.y, s_state.z, t_cross * 1e9, m_cross.y, m_cross.z, m_end.x, m_end.y, m_end.z);
    EXPECT_NEAR(t_cross, 0.137e-9, 10e-12);
    EXPECT_NEAR(m_cross.y, 0.70, 0.05);
    EXPECT_NEAR(m_cross.z, -0.1, 0.05);

    EXPECT_NEAR(sm.GetTime(), 1e-9, 2 * t_close);
    EXPECT_NEAR(m_end.x, -0.98, 0.05);
    EXPECT_NEAR(m_end.z, 0.0, 0.1);
}

} // namespace sp4
