// Rectangles, masks and grains: which cells of the default mesh (80 nm x 80 nm x 10 nm, 5 nm cells)
// hold material after each command.

#include "shape_test_support.h"

#include "simulation/mask_test_support.h"

#include <gmock/gmock.h>

using namespace shapetest;
using ::testing::HasSubstr;

TEST_F(ShapeCommandTest, RectanglesAreRelativeToTheMeshAndResetFillsAll)
{
    const int all = cells();
    ASSERT_EQ(filled_count(), all);

    // no rectangle: the whole mesh
    EXPECT_EQ(error_of("delrect"), "");
    EXPECT_EQ(filled_count(), 0);
    console("resetmesh");
    EXPECT_EQ(filled_count(), all);

    // the mesh name may stand anywhere; the box is measured from the mesh's start corner, also
    // when the mesh does not start at the origin
    ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(100e-9, 0, 0), DBL3(180e-9, 80e-9, 10e-9)), {}));
    console("delrect 10nm 10nm 0 20nm 20nm 5nm permalloy");
    EXPECT_EQ(filled_count(), all - 4);
    EXPECT_TRUE(empty_at(DBL3(12.5e-9, 17.5e-9, 2.5e-9)));
    EXPECT_FALSE(empty_at(DBL3(12.5e-9, 17.5e-9, 7.5e-9)));
    EXPECT_FALSE(empty_at(DBL3(2.5e-9, 17.5e-9, 2.5e-9)));

    // addrect needs a rectangle: help, nothing changed
    EXPECT_THAT(console("addrect"), HasSubstr("USAGE : "));
    EXPECT_EQ(filled_count(), all - 4);
    console("addrect 0 0 0 80nm 80nm 10nm");
    EXPECT_EQ(filled_count(), all);

    // a start below the origin is out of bounds
    EXPECT_THAT(error_of("delrect -5nm 0 0 10nm 10nm 10nm"), HasSubstr("Parameter out of bounds."));
    EXPECT_EQ(filled_count(), all);
}

using masktest::write_half_mask;

TEST_F(ShapeCommandTest, MaskFilesFromTheWorkingFolderWithOrWithoutADepth)
{
    write_half_mask(dir / "mask.png");
    const int all = cells();

    // no depth: whole columns under the white half are emptied
    EXPECT_EQ(error_of("loadmaskfile mask"), "");
    EXPECT_EQ(filled_count(), all / 2);
    EXPECT_TRUE(empty_at(DBL3(2.5e-9, 2.5e-9, 2.5e-9)));
    EXPECT_FALSE(empty_at(DBL3(77.5e-9, 2.5e-9, 2.5e-9)));

    // a depth of one cell empties the top layer under the white half only, measured from the top
    console("resetmesh");
    EXPECT_EQ(error_of("loadmaskfile 5e-9 mask permalloy"), "");
    EXPECT_EQ(filled_count(), all - all / 4);
    EXPECT_TRUE(empty_at(DBL3(2.5e-9, 2.5e-9, 7.5e-9)));
    EXPECT_FALSE(empty_at(DBL3(2.5e-9, 2.5e-9, 2.5e-9)));

    // the depth is a length read with its unit: 5nm is one cell, -5nm one cell from the bottom
    for (const char* line : {"loadmaskfile 5nm mask", "loadmaskfile permalloy 5nm mask", "loadmaskfile -5nm mask"}) {
        console("resetmesh");
        EXPECT_EQ(error_of(line), "") << line;
        EXPECT_EQ(filled_count(), all - all / 4) << line;
        const bool bottom = std::string(line).find("-5nm") != std::string::npos;
        EXPECT_EQ(empty_at(DBL3(2.5e-9, 2.5e-9, 7.5e-9)), !bottom) << line;
        EXPECT_EQ(empty_at(DBL3(2.5e-9, 2.5e-9, 2.5e-9)), bottom) << line;
    }

    // an output value in the name
    console("resetmesh");
    const std::string time = sim->ReplaceDataNamesWithValues("%time%");
    write_half_mask(dir / ("mask_" + time + ".png"));
    EXPECT_EQ(error_of("loadmaskfile mask_%time%"), "");
    EXPECT_EQ(filled_count(), all / 2);

    // the extension test is exact: mask.PNG is looked for as mask.PNG.png
    console("resetmesh");
    std::filesystem::copy_file(dir / "mask.png", dir / "upper.PNG");
    EXPECT_THAT(error_of("loadmaskfile " + (dir / "upper.PNG").string()), HasSubstr("Could not load file."));
    EXPECT_EQ(filled_count(), all);
}

TEST_F(ShapeCommandTest, IndividualShapeFlag)
{
    console("individualshape 1");
    EXPECT_TRUE(sim->shape_change_individual);
    EXPECT_EQ(script("*individualshape"), Strings{"1"});
    console("individualshape 0");
    EXPECT_EQ(value("individualshape"), "0");
}

TEST_F(ShapeCommandTest, GrainsRepeatWithTheirSeedAndRefuseSeedZero)
{
    const std::vector<DBL3> uniform = values();
    console("generate2dgrains 40nm");
    const std::vector<DBL3> seed1 = values();
    EXPECT_NE(seed1, uniform);

    console("resetmesh");
    console("generate2dgrains 40nm 1");
    EXPECT_EQ(values(), seed1);
    console("resetmesh");
    console("generate2dgrains 40nm 2");
    EXPECT_NE(values(), seed1);

    console("resetmesh");
    const std::vector<DBL3> before = values();
    EXPECT_THAT(error_of("generate2dgrains 40nm 0"), HasSubstr("Incorrect value."));
    EXPECT_THAT(error_of("generate3dgrains 0 3"), HasSubstr("Incorrect value."));
    EXPECT_EQ(values(), before);
}
