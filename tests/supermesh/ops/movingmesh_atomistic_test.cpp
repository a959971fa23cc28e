// The moving mesh with an atomistic mesh as its trigger.
//
// A sharp head-to-head wall in a chain of moments is an equilibrium of the exchange field (every
// moment is parallel or antiparallel to its neighbours), so nothing but the moving mesh moves it.
// Placed off the centre, the shift test sees the strip's ends out of balance and the mesh shifts
// the moments back by whole cells, one cell a step, until the wall is centred; the accumulated
// shift then equals the wall's starting distance from the centre.

#include <cmath>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Modules.h"
#include "ops_test_support.h"
#include "solvers/ODEDefs.h"

using namespace opstest;

namespace {

class AtomisticMovingMeshTest : public RealOpsTest {
protected:
    static constexpr int N = 40;
    static constexpr double H = 0.5e-9;

    void SetUp() override
    {
        RealOpsTest::SetUp();
        register_atomistic_modules();
    }

    // the super-mesh holding only the chain "atoms" of N moments along x
    static Atom_Mesh_Cubic* make_chain(SuperMesh& sm)
    {
        EXPECT_FALSE(sm.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(0, 0, 0), DBL3(N * H, H, H))));
        EXPECT_FALSE(sm["atoms"]->SetMeshCellsize(DBL3(H)));
        EXPECT_FALSE(sm.DelMesh("permalloy"));
        auto* a = dynamic_cast<Atom_Mesh_Cubic*>(sm["atoms"]);
        if (a) {
            EXPECT_EQ((int)a->M1.n.x, N);
        }
        return a;
    }

    // +x on the cells left of `wall`, -x from it on
    static void set_wall(Atom_Mesh_Cubic& a, int wall)
    {
        const double mu = a.mu_s.current_value;
        for (int i = 0; i < N; i++) a.M1[i] = DBL3(i < wall ? mu : -mu, 0, 0);
    }

    // the first cell pointing along -x
    static int wall_of(const Atom_Mesh_Cubic& a)
    {
        for (int i = 0; i < N; i++)
            if (a.M1[i].x < 0) return i;
        return N;
    }
};

} // namespace

TEST_F(AtomisticMovingMeshTest, TriggerGoesOnTheAtomisticMeshByNameOrAsTheFirstMesh)
{
    SuperMesh sm;
    Atom_Mesh_Cubic* a = make_chain(sm);
    ASSERT_TRUE(a);
    for (const std::string name : {"atoms", ""}) {
        SCOPED_TRACE(name);
        sm.SetMoveMeshTrigger(true, name);
        EXPECT_TRUE(a->GetMoveMeshTrigger());
        EXPECT_EQ(sm.GetMovingMeshTriggerId(), a->get_id());
        sm.SetMoveMeshTrigger(false, name);
        EXPECT_FALSE(a->GetMoveMeshTrigger());
        EXPECT_EQ(sm.GetMovingMeshTriggerId(), -1);
    }
}

TEST_F(AtomisticMovingMeshTest, PreparationOnAnAtomisticStripTriggersIt)
{
    SuperMesh sm;
    Atom_Mesh_Cubic* a = make_chain(sm);
    ASSERT_TRUE(a);
    ASSERT_FALSE(sm.PrepareMovingMesh("atoms"));
    EXPECT_EQ(sm.GetMovingMeshTriggerId(), a->get_id());
    EXPECT_TRUE(sm.contains("dip_left"));
    EXPECT_TRUE(sm.contains("dip_right"));
    sm.ClearMovingMesh();
    EXPECT_EQ(sm.GetMovingMeshTriggerId(), -1);
    EXPECT_FALSE(a->GetMoveMeshTrigger());
}

TEST_F(AtomisticMovingMeshTest, WallOffTheCentreIsShiftedBackByWholeCells)
{
    // a wall right of the centre moves left, one left of it moves right
    for (int start : {N / 2 + 6, N / 2 - 5}) {
        SCOPED_TRACE(start);
        SuperMesh sm;
        Atom_Mesh_Cubic* a = make_chain(sm);
        ASSERT_TRUE(a);
        ASSERT_FALSE(sm.SetODE(ODE_LLG, EVAL_EULER));
        sm.SetMoveMeshTrigger(true, "atoms");
        ASSERT_FALSE(sm.InitializeAllModules());
        sm.SetTimeStep(1e-18);
        set_wall(*a, start);

        const int steps = std::abs(start - N / 2);
        for (int k = 1; k <= steps + 3; k++) {
            sm.AdvanceTime();
            ASSERT_FALSE(sm.GetStepError());
            // one whole cell a step until centred, then no more
            const int expected = start > N / 2 ? std::max(start - k, N / 2) : std::min(start + k, N / 2);
            ASSERT_EQ(wall_of(*a), expected) << "after step " << k;
            // the moments are the starting ones carried by whole cells: no cell holds a mixture
            const double mu = a->mu_s.current_value;
            for (int i = 0; i < N; i++) {
                EXPECT_NEAR(a->M1[i].x, i < expected ? mu : -mu, 1e-9 * mu) << i;
                EXPECT_NEAR(std::hypot(a->M1[i].y, a->M1[i].z), 0.0, 1e-9 * mu) << i;
            }
        }
        // the accumulated shift is the distance the wall was carried back (positive for a wall
        // that started on the right)
        EXPECT_NEAR(sm.Get_dwshift(), (start - N / 2) * H, 1e-6 * H);
    }
}
