// Moving-mesh set-ups: the dipole meshes, the starting structure, the trigger and its settings,
// what clearing removes, and a field-driven wall kept near the strip centre.

#include <cmath>

#include "meshes/DipoleMesh.h"
#include "solvers/ODEDefs.h"
#include "ops_test_support.h"

using namespace opstest;

namespace {

// Only the first cell is read, so the result stands for the whole mesh just where the
// magnetisation is uniform, as in a dipole mesh. Dividing by the norm drops the magnitude, which
// lets the tests state plain axes; M[0] must not be zero.
DBL3 direction(MeshBase* mesh)
{
    Mesh* m = dynamic_cast<Mesh*>(mesh);
    const DBL3 v = m->M[0];
    return v / v.norm();
}

// One check on the length of the difference bounds all three components at once. The tolerance
// suits unit vectors, so both arguments are expected to be normalised.
void expect_direction(const DBL3& v, const DBL3& expected, const char* what)
{
    EXPECT_NEAR((v - expected).norm(), 0.0, 1e-9) << what;
}

using Prepare = ErrorRecord (SuperMesh::*)(std::string);

} // namespace

TEST_F(RealOpsTest, TransverseWallSetUpOnAMicronStrip)
{
    SuperMesh sm;
    // The strip gets its size before the preparation because the dipoles are placed against its
    // end faces and share its y and z extents.
    ASSERT_FALSE(sm.SetMeshRect("permalloy", Rect(DBL3(), DBL3(1e-6, 50e-9, 5e-9)), nullptr));
    ASSERT_FALSE(sm.PrepareMovingMesh("permalloy"));

    // These are assertions because the lines below reach through both names.
    ASSERT_TRUE(sm.contains("dip_left") && sm.contains("dip_right"));
    EXPECT_EQ(sm["dip_left"]->GetMeshType(), MESHTYPE_DIPOLE);
    // Each dipole is four times as long as the strip: 4 um ending at x = 0 on the left, and 4 um
    // starting at x = 1 um on the right.
    expect_rect_near(sm["dip_left"]->GetMeshRect(), Rect(DBL3(-4e-6, 0, 0), DBL3(0, 50e-9, 5e-9)));
    expect_rect_near(sm["dip_right"]->GetMeshRect(), Rect(DBL3(1e-6, 0, 0), DBL3(5e-6, 50e-9, 5e-9)));
    expect_direction(direction(sm["dip_left"]), DBL3(1, 0, 0), "left dipole");
    expect_direction(direction(sm["dip_right"]), DBL3(-1, 0, 0), "right dipole");

    // a head-to-head wall centred in the strip, the end tenths along the dipoles
    Mesh* strip = dynamic_cast<Mesh*>(sm["permalloy"]);
    const VEC_VC<DBL3>& M = strip->M;
    const double Ms = strip->Ms.current_value;
    // The first tenth of a 1 um strip runs from 0 to 100 nm, so these points lie near its two ends
    // and at its middle. Taking 1e-6 - x gives the matching points in the last tenth, for example
    // 950 nm for 50 nm.
    for (double x : {2.5e-9, 50e-9, 97.5e-9}) {
        EXPECT_NEAR(M[DBL3(x, 25e-9, 2.5e-9)].x, Ms, 1e-6 * Ms) << x;
        EXPECT_NEAR(M[DBL3(1e-6 - x, 25e-9, 2.5e-9)].x, -Ms, 1e-6 * Ms) << x;
    }
    // cell centres, mirrored about the strip centre
    for (double x : {152.5e-9, 302.5e-9, 452.5e-9}) {
        // The point at 152.5 nm is paired with the one at 847.5 nm. A centred wall has opposite x
        // components there, which would fail if the profile were shifted by even one cell.
        const DBL3 left = M[DBL3(x, 25e-9, 2.5e-9)], right = M[DBL3(1e-6 - x, 25e-9, 2.5e-9)];
        EXPECT_GT(left.x, 0.0) << x;
        EXPECT_NEAR(left.x, -right.x, 1e-6 * Ms) << x;
        // transverse along y inside the wall
        EXPECT_GT(left.y, 0.0) << x;
    }
    // The strip centre at 500 nm lies on a cell face, so 502.5 nm is the first cell centre past
    // it. The x component is small there but not exactly zero, hence the allowance of 5% of Ms.
    EXPECT_LT(std::fabs(M[DBL3(502.5e-9, 25e-9, 2.5e-9)].x), 0.05 * Ms);

    EXPECT_TRUE(sm.IsMovingMeshSet());
    // The trigger is held as a mesh id, not as a name.
    EXPECT_EQ(sm.GetMovingMeshTriggerId(), strip->get_id());
    EXPECT_TRUE(sm.IsMovingMeshAntisymmetric());
    EXPECT_DOUBLE_EQ(sm.GetMovingMeshThreshold(), 0.25);
    EXPECT_TRUE(sm.HasSuperMeshModule(MOD_STRAYFIELD));
    EXPECT_TRUE(sm.scale_rects);
    EXPECT_TRUE(sm.coupled_dipoles);
}

TEST_F(OpsTest, WallSetUpsWriteTheirDirections)
{
    // The member pointer lets one loop run all three variants. The first wall code follows the
    // axis of the dipoles, 1 for x and 3 for z. The second is the axis the magnetisation turns
    // through: y for the transverse and Bloch walls, x for the Neel wall.
    struct Case {
        const char* what;
        Prepare prepare;
        DBL3 left, right;
        INT2 wall;
    } cases[] = {
        {"transverse", &SuperMesh::PrepareMovingMesh, DBL3(1, 0, 0), DBL3(-1, 0, 0), INT2(1, 2)},
        {"Bloch", &SuperMesh::PrepareMovingMesh_Bloch, DBL3(0, 0, 1), DBL3(0, 0, -1), INT2(3, 2)},
        {"Neel", &SuperMesh::PrepareMovingMesh_Neel, DBL3(0, 0, 1), DBL3(0, 0, -1), INT2(3, 1)},
    };
    for (const Case& c : cases) {
        SuperMesh sm;
        ASSERT_FALSE(sm.SetMeshRect("permalloy", nm_rect(0, 0, 0, 400, 40, 5), nullptr));
        RecMesh* strip = rec(sm, "permalloy");
        // Emptying the record here means that the exact comparison below sees only the calls made
        // by the preparation.
        strip->setups.clear();
        ASSERT_FALSE((sm.*c.prepare)("permalloy")) << c.what;
        expect_direction(direction(sm["dip_left"]), c.left, c.what);
        expect_direction(direction(sm["dip_right"]), c.right, c.what);
        // Comparing the whole list fixes the number of calls as well as their order: the wall
        // first, then one angle setting for each end.
        EXPECT_EQ(strip->setups, (std::vector<std::string>{"wall", "angle", "angle"})) << c.what;
        EXPECT_EQ(strip->wall_codes, c.wall) << c.what;
        // the last setting: the last tenth of the strip
        expect_rect_near(strip->last_rect, nm_rect(360, 0, 0, 400, 40, 5), 1e-18);
        EXPECT_TRUE(sm.IsMovingMeshAntisymmetric()) << c.what;
        EXPECT_DOUBLE_EQ(sm.GetMovingMeshThreshold(), 0.25) << c.what;
        EXPECT_TRUE(strip->couple_status) << c.what;
    }
}

TEST_F(OpsTest, SkyrmionSetUpCentresASkyrmionOfHalfTheWidth)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.SetMeshRect("permalloy", nm_rect(0, 0, 0, 400, 100, 5), nullptr));
    // The flag is raised beforehand so that finding it false at the end proves the preparation
    // lowered it, and not that it was never set.
    sm.SetMoveMeshAntisymmetric(true);
    RecMesh* strip = rec(sm, "permalloy");
    strip->setups.clear();
    ASSERT_FALSE(sm.PrepareMovingMesh_Skyrmion("permalloy"));
    EXPECT_EQ(strip->setups, (std::vector<std::string>{"angle", "skyrmion"}));
    // For a strip 100 nm wide the diameter is 50 nm. Centred at (200, 50) nm this gives 175 to 225
    // along x and 25 to 75 along y. The skyrmion is the last call recorded, so last_rect belongs
    // to it.
    expect_rect_near(strip->last_rect, nm_rect(175, 25, 0, 225, 75, 5), 1e-18);
    expect_direction(direction(sm["dip_left"]), DBL3(0, 0, 1), "left dipole");
    expect_direction(direction(sm["dip_right"]), DBL3(0, 0, 1), "right dipole");
    EXPECT_DOUBLE_EQ(sm.GetMovingMeshThreshold(), 0.15);
    // both ends point the same way: the shift test must compare the halves symmetrically
    EXPECT_FALSE(sm.IsMovingMeshAntisymmetric());
}

TEST_F(OpsTest, DipoleNamesAreMadeUnique)
{
    SuperMesh sm;
    // With both dip_left and dip_left1 taken, the search has to go on to dip_left2. Nothing holds
    // dip_right, so that name is used without a number.
    ASSERT_FALSE(sm.AddMesh("dip_left", MESHTYPE_FERROMAGNETIC, nm_rect(0, 200, 0, 80, 280, 10)));
    ASSERT_FALSE(sm.AddMesh("dip_left1", MESHTYPE_FERROMAGNETIC, nm_rect(0, 400, 0, 80, 480, 10)));
    ASSERT_FALSE(sm.PrepareMovingMesh_Neel("permalloy"));
    EXPECT_EQ(sm["dip_left2"]->GetMeshType(), MESHTYPE_DIPOLE);
    EXPECT_EQ(sm["dip_right"]->GetMeshType(), MESHTYPE_DIPOLE);
    EXPECT_EQ(sm["dip_left"]->GetMeshType(), MESHTYPE_FERROMAGNETIC);
}

TEST_F(OpsTest, RefusedPreparationsChangeNothing)
{
    const Prepare variants[] = {&SuperMesh::PrepareMovingMesh, &SuperMesh::PrepareMovingMesh_Bloch,
                                &SuperMesh::PrepareMovingMesh_Neel, &SuperMesh::PrepareMovingMesh_Skyrmion};
    for (Prepare prepare : variants) {
        SuperMesh sm;
        ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, nm_rect(0, 200, 0, 80, 280, 10)));
        ASSERT_FALSE(sm.AddMesh("dip", MESHTYPE_DIPOLE, nm_rect(0, 400, 0, 80, 480, 10)));
        // Meshes of the wrong kind get the same error as a name that does not exist. The count of
        // three below is permalloy, metal and dip, so no dipole was added.
        for (const char* name : {"metal", "dip", "nomesh"}) EXPECT_EQ((sm.*prepare)(name).error_code, ERRCODE_INCORRECTNAME);
        EXPECT_EQ(sm.size(), 3);

        // a mesh in the way of the left dipole; one merely touching the right one's end is not
        sm.SetMoveMeshThreshold(0.4);
        // The threshold of 0.4 differs from the 0.25 and 0.15 that the preparations write, so it
        // shows whether a refused call touched the settings.
        sm.SetMoveMeshAntisymmetric(false);
        ASSERT_FALSE(sm.AddMesh("in_the_way", MESHTYPE_FERROMAGNETIC, nm_rect(-100, 10, 0, -50, 20, 5)));
        ASSERT_FALSE(sm.AddMesh("touching", MESHTYPE_FERROMAGNETIC, nm_rect(400, 0, 0, 480, 80, 10)));
        RecMesh* strip = rec(sm, "permalloy");
        strip->setups.clear();
        ErrorRecord e = (sm.*prepare)("permalloy");
        EXPECT_EQ(e.error_code, ERRCODE_INCORRECTACTION);
        // Five is the three meshes from before plus the two just added. The right dipole has room,
        // yet it must not be left behind when the left one is blocked.
        EXPECT_EQ(sm.size(), 5);
        EXPECT_TRUE(strip->setups.empty());
        EXPECT_FALSE(sm.IsMovingMeshSet());
        EXPECT_DOUBLE_EQ(sm.GetMovingMeshThreshold(), 0.4);
        EXPECT_FALSE(sm.IsMovingMeshAntisymmetric());
        EXPECT_FALSE(sm.HasSuperMeshModule(MOD_STRAYFIELD));
        EXPECT_FALSE(sm.scale_rects);

        // with the room made, a second preparation without clearing finds the first one's dipoles
        ASSERT_FALSE(sm.DelMesh("in_the_way"));
        ASSERT_FALSE((sm.*prepare)("permalloy"));
        strip->setups.clear();
        // The successful preparation has written its own threshold, so 0.4 is put back to make a
        // change by the refused call visible.
        sm.SetMoveMeshThreshold(0.4);
        EXPECT_EQ((sm.*prepare)("permalloy").error_code, ERRCODE_INCORRECTACTION);
        EXPECT_TRUE(strip->setups.empty());
        EXPECT_DOUBLE_EQ(sm.GetMovingMeshThreshold(), 0.4);
    }
}

TEST_F(OpsTest, ClearingRemovesExactlyWhatThePreparationAdded)
{
    SuperMesh sm;
    // This mesh forces the generated left dipole to be called dip_left1, so clearing cannot rely
    // on the plain name without deleting a ferromagnet.
    ASSERT_FALSE(sm.AddMesh("dip_left", MESHTYPE_FERROMAGNETIC, nm_rect(0, 200, 0, 80, 280, 10)));
    ASSERT_FALSE(sm.PrepareMovingMesh("permalloy"));
    ASSERT_TRUE(sm.contains("dip_left1") && sm.contains("dip_right"));
    // the user's own dipole meshes, named like the generated ones
    ASSERT_FALSE(sm.AddMesh("my_dip_left_end", MESHTYPE_DIPOLE, nm_rect(0, 400, 0, 80, 480, 10)));
    // One name contains a generated name and the other begins with one. Removal by partial match,
    // or of every dipole mesh, would take these too.
    ASSERT_FALSE(sm.AddMesh("dip_right_x", MESHTYPE_DIPOLE, nm_rect(0, 600, 0, 80, 680, 10)));
    sm.SetMoveMeshThreshold(0.3);
    RecMesh* strip = rec(sm, "permalloy");

    sm.ClearMovingMesh();
    EXPECT_FALSE(sm.contains("dip_left1"));
    EXPECT_FALSE(sm.contains("dip_right"));
    for (const char* kept : {"permalloy", "dip_left", "my_dip_left_end", "dip_right_x"}) EXPECT_TRUE(sm.contains(kept)) << kept;
    EXPECT_FALSE(sm.IsMovingMeshSet());
    EXPECT_EQ(sm.GetMovingMeshTriggerId(), -1);
    EXPECT_FALSE(sm.HasSuperMeshModule(MOD_STRAYFIELD));
    EXPECT_FALSE(sm.scale_rects);
    EXPECT_FALSE(sm.coupled_dipoles);
    EXPECT_FALSE(strip->couple_status);
    EXPECT_TRUE(sm.IsMovingMeshAntisymmetric());
    // Clearing undoes the meshes, module and flags but leaves the trigger settings alone: the
    // user's 0.3 and the antisymmetric flag both survive.
    EXPECT_DOUBLE_EQ(sm.GetMovingMeshThreshold(), 0.3);
    // The strip must hear of the change last, after any other message that clearing sends it.
    EXPECT_EQ(strip->messages.back(), (int)CONFIGCHANGE_MOVINGMESH);

    // and the set-up can be made again
    EXPECT_FALSE(sm.PrepareMovingMesh("permalloy"));
}
