// A field-driven head-to-head wall in a strip with the moving mesh on.
//
// Without demag and with a uniaxial easy axis along the strip only, the wall has no hard axis:
// it precesses at once under a field along the strip and moves at the precessional velocity of
// the one-dimensional wall, v = alpha / (1 + alpha^2) * gamma * mu0 H * Delta, with
// Delta = sqrt(A / K1) (A. P. Malozemoff and J. C. Slonczewski, Magnetic Domain Walls in Bubble
// Materials, 1979). The moving mesh must keep the wall near the strip centre, so the wall's
// position in the laboratory frame is its position in the strip plus the accumulated shift.
// The methods that judge a step at the next one (RK23, RKDP54) reject trials there: a shift is
// counted only for a state that stands, so every method finds the same velocity.

#include <cmath>

#include "solvers/ODEDefs.h"
#include "ops_test_support.h"

using namespace opstest;

TEST_F(RealOpsTest, FieldDrivenWallStaysNearTheCentreWhileTheShiftGrows)
{
    for (int method : {EVAL_RKF45, EVAL_RK23, EVAL_RKDP54}) {
        SCOPED_TRACE("method " + std::to_string(method));
        SuperMesh sm;
        const double L = 400e-9;
        ASSERT_FALSE(sm.SetMeshRect("permalloy", Rect(DBL3(), DBL3(L, 20e-9, 5e-9)), nullptr));
        ASSERT_FALSE(sm["permalloy"]->SetMeshCellsize(DBL3(2.5e-9, 5e-9, 5e-9)));
        if (sm["permalloy"]->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sm.DelModule("permalloy", MOD_DEMAG));
        }
        for (int id : {MOD_ZEEMAN, MOD_EXCHANGE, MOD_ANIUNI}) {
            if (!sm["permalloy"]->IsModuleSet(id)) {
                ASSERT_FALSE(sm.AddModule("permalloy", id));
            }
        }
        ASSERT_FALSE(sm.set_meshparam_value("permalloy", "Ms", "8e5"));
        ASSERT_FALSE(sm.set_meshparam_value("permalloy", "A", "1.3e-11"));
        ASSERT_FALSE(sm.set_meshparam_value("permalloy", "K1", "5e4"));
        ASSERT_FALSE(sm.set_meshparam_value("permalloy", "damping", "0.5"));
        ASSERT_FALSE(sm.SetODE(ODE_LLG, method));
        ASSERT_FALSE(sm.PrepareMovingMesh("permalloy"));

        const double MU0 = 4e-7 * M_PI;
        ASSERT_FALSE(sm.SetField("permalloy", DBL3(0.05 / MU0, 0, 0)));
        ASSERT_FALSE(sm.InitializeAllModules());
        sm.SetTimeStep(1e-14);

        Mesh* strip = mesh(sm, "permalloy");
        // head-to-head: +x on the left, -x on the right, so <mx> places the wall
        auto wall_in_strip = [&] { return L * (1.0 + strip->GetAverageMagnetization(Rect()).x / 8e5) / 2; };

        const double t_start = 0.4e-9, t_end = 1.2e-9;
        double next = 0.1e-9, lab_start = 0.0, t_lab_start = 0.0;
        while (sm.GetTime() < t_end) {
            sm.AdvanceTime();
            ASSERT_FALSE(sm.GetStepError());
            if (sm.GetTime() < next) continue;
            next += 0.1e-9;
            EXPECT_NEAR(wall_in_strip(), L / 2, 0.1 * L) << "at " << sm.GetTime();
            if (t_lab_start == 0.0 && sm.GetTime() >= t_start) {
                t_lab_start = sm.GetTime();
                lab_start = wall_in_strip() + sm.Get_dwshift();
            }
        }
        const double lab_end = wall_in_strip() + sm.Get_dwshift();
        EXPECT_GT(sm.Get_dwshift(), 0.1 * L);

        const double gamma = 1.7609e11, alpha = 0.5, Delta = std::sqrt(1.3e-11 / 5e4);
        const double v_theory = alpha / (1 + alpha * alpha) * gamma * 0.05 * Delta;
        const double v = (lab_end - lab_start) / (sm.GetTime() - t_lab_start);
        EXPECT_NEAR(v, v_theory, 0.1 * v_theory);
    }
}
