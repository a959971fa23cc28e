// Moving-mesh set-ups and settings, tracking settings and roughness commands.

#include "test_units.h"
#include "shape_test_support.h"

#include <gmock/gmock.h>

using namespace shapetest;
using ::testing::HasSubstr;

namespace {


// Takes the start corner and then the end corner, both in nanometres, not a corner and a size:
// nm_box(0, 200, 0, 80, 280, 10) is a box of 80 x 80 x 10 nm that starts at y = 200 nm.
Rect nm_box(double sx, double sy, double sz, double ex, double ey, double ez)
{
    return Rect(DBL3(sx, sy, sz) * nm, DBL3(ex, ey, ez) * nm);
}

} // namespace

TEST_F(ShapeCommandTest, PreparedDipolesAreNumberedAndAllCleared)
{
    // The second mesh covers the same x range as the default one but lies 120 nm away from it in
    // y, so its own x ends are still free when its turn comes. AddMesh returns something that
    // tests false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(sim->SMesh.AddMesh("second", MESHTYPE_FERROMAGNETIC, nm_box(0, 200, 0, 80, 280, 10)));
    EXPECT_EQ(error_of("preparemovingmesh"), "");
    EXPECT_TRUE(sim->SMesh.contains("dip_left") && sim->SMesh.contains("dip_right"));
    EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), sim->SMesh["permalloy"]->get_id());

    // The plain dipole names are in use by now, so this pair gets the suffix 1, and the trigger
    // passes to the mesh named.
    EXPECT_EQ(error_of("preparemovingmesh second"), "");
    EXPECT_TRUE(sim->SMesh.contains("dip_left1") && sim->SMesh.contains("dip_right1"));
    EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), sim->SMesh["second"]->get_id());

    // the x ends of the first mesh are taken now
    EXPECT_THAT(error_of("preparemovingmesh permalloy"), HasSubstr("Incorrect action for current program state."));

    console("clearmovingmesh");
    for (const char* name : {"dip_left", "dip_right", "dip_left1", "dip_right1"}) EXPECT_FALSE(sim->SMesh.contains(name)) << name;
    // Both dipole pairs go in one call, while the two magnetic meshes stay.
    EXPECT_EQ(sim->SMesh.size(), 2);
    EXPECT_FALSE(sim->SMesh.IsMovingMeshSet());
}

TEST_F(ShapeCommandTest, MovingMeshTriggerByFlagOrName)
{
    // a dipole mesh first: the trigger goes on the first mesh with an equation of motion
    ASSERT_FALSE(sim->SMesh.AddMesh("dipole", MESHTYPE_DIPOLE, nm_box(100, 0, 0, 180, 80, 10)));
    ASSERT_FALSE(sim->SMesh.AddMesh("fm", MESHTYPE_FERROMAGNETIC, nm_box(200, 0, 0, 280, 80, 10)));
    ASSERT_FALSE(sim->SMesh.AddMesh("fm2", MESHTYPE_FERROMAGNETIC, nm_box(300, 0, 0, 380, 80, 10)));
    // Removing the default mesh puts the dipole mesh at index 0. Were permalloy still first, the
    // flag form below could pick it and the step past a dipole mesh would go untested.
    ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
    ASSERT_EQ(sim->SMesh.GetMeshKey(0), "dipole");

    EXPECT_EQ(error_of("movingmesh 1"), "");
    EXPECT_TRUE(sim->SMesh.IsMovingMeshSet());
    EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), sim->SMesh["fm"]->get_id());

    console("movingmesh fm2");
    EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), sim->SMesh["fm2"]->get_id());
    // The mesh's own flag is read as well as the id, so a trigger left behind on fm would show.
    EXPECT_FALSE(sim->SMesh["fm"]->GetMoveMeshTrigger());

    // neither a flag nor a mesh name: refused, the trigger stays
    EXPECT_THAT(error_of("movingmesh 2"), HasSubstr("Incorrect name."));
    EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), sim->SMesh["fm2"]->get_id());
    // a mesh without computed magnetisation can carry no trigger: refused with its name, the
    // trigger stays where it was
    ASSERT_FALSE(sim->SMesh.AddMesh("c1", MESHTYPE_METAL, nm_box(400, 0, 0, 480, 80, 10)));
    for (const std::string name : {"dipole", "c1"}) {
        EXPECT_THAT(error_of("movingmesh " + name), HasSubstr(name + " has no computed magnetisation")) << name;
        EXPECT_TRUE(sim->SMesh.IsMovingMeshSet()) << name;
        EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), sim->SMesh["fm2"]->get_id()) << name;
    }

    console("movingmesh 0");
    EXPECT_FALSE(sim->SMesh.IsMovingMeshSet());
    // An id of -1 means that no mesh holds the trigger.
    EXPECT_EQ(sim->SMesh.GetMovingMeshTriggerId(), -1);

    console("movingmeshasym 0");
    EXPECT_FALSE(sim->SMesh.IsMovingMeshAntisymmetric());
    console("movingmeshthresh 0.4");
    EXPECT_DOUBLE_EQ(sim->SMesh.GetMovingMeshThreshold(), 0.4);
    EXPECT_THAT(error_of("movingmeshthresh 1.5"), HasSubstr("Parameter out of bounds."));
    // Still 0.4, so the refused 1.5 has not replaced the value set before it.
    EXPECT_THAT(console("movingmeshthresh"), HasSubstr("Mesh shift threshold :  0.4 "));
}

TEST_F(ShapeCommandTest, TrackingSettings)
{
    EXPECT_EQ(value("skyposdmul"), "2");
    console("skyposdmul 3.5");
    // Set without a mesh name and read back with one: the value went to permalloy.
    EXPECT_EQ(value("skyposdmul permalloy"), "3.5");
    EXPECT_THAT(error_of("skyposdmul 11"), HasSubstr("Parameter out of bounds."));

    EXPECT_EQ(value("dwposcomponent"), "-1");
    console("dwposcomponent 2");
    EXPECT_EQ(sim->SMesh.Get_dwpos_component(), 2);
    EXPECT_THAT(error_of("dwposcomponent 3"), HasSubstr("Parameter out of bounds."));
    EXPECT_EQ(sim->SMesh.Get_dwpos_component(), 2);
}

TEST_F(ShapeCommandTest, RoughenMeshDefaultsToTheZSideAndSeedOne)
{
    // 1 nm cells along z, so that a 2 nm depth reaches whole cells
    ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5e-9, 5e-9, 1e-9)));
    // 16 x 16 x 10 = 2560 cells, in ten layers of 1 nm.
    const int all = cells();
    EXPECT_EQ(error_of("roughenmesh 2nm"), "");
    const std::vector<bool> rough = filled();
    EXPECT_LT(filled_count(), all);
    // only the top cells are touched
    EXPECT_EQ(filled_count(), all - static_cast<int>(std::count(rough.begin(), rough.end(), false)));
    // The first 16 * 16 * 8 = 2048 indices are the lower eight layers, which a depth of 2 nm from
    // the top must leave whole.
    for (int i = 0; i < 16 * 16 * 8; i++) EXPECT_TRUE(rough[static_cast<size_t>(i)]) << i;

    // Roughening empties cells of the shape it finds, so each comparison has to start from a full
    // mesh.
    console("resetmesh");
    console("roughenmesh 2nm z 1");
    EXPECT_EQ(filled(), rough);
    console("resetmesh");
    console("roughenmesh 2nm z 2");
    EXPECT_NE(filled(), rough);

    EXPECT_THAT(error_of("roughenmesh 2nm w"), HasSubstr("Incorrect value."));
    // The mesh is still rough from seed 2. Without this reset the count below would be under the
    // total even if surfroughenjagged did nothing.
    console("resetmesh");
    EXPECT_EQ(error_of("surfroughenjagged 2nm 20nm"), "");
    EXPECT_LT(filled_count(), all);
}

TEST_F(ShapeCommandTest, RoughnessRefinementNeedsTheModuleAndPositiveCounts)
{
    // The module is absent here too, yet the zero count is what gets reported: the range is
    // checked before the module.
    EXPECT_THAT(error_of("refineroughness 2 2 0"), HasSubstr("Parameter out of bounds."));
    EXPECT_THAT(error_of("refineroughness 2 2 1"), HasSubstr("Incorrect modules configuration."));

    // With the module present, the same line that was refused above succeeds.
    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_ROUGHNESS));
    EXPECT_EQ(error_of("refineroughness 2 2 1"), "");
    EXPECT_THAT(console("refineroughness"), HasSubstr("Roughness refinement cells multiplier :  2, 2, 1 "));
    EXPECT_EQ(error_of("clearroughness"), "");
}
