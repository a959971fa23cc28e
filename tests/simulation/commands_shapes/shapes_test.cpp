// Shape modifiers, generators and composite shapes on the default mesh (80 nm x 80 nm x 10 nm,
// 5 nm cells).

#include "shape_test_support.h"

#include <gmock/gmock.h>

using namespace shapetest;
using ::testing::HasSubstr;

namespace {

// The 17-value definition of a disk centred on the mesh, with the given method.
Strings disk(const std::string& diameter, const std::string& method)
{
    return {"disk", diameter, diameter, "10nm", "40nm", "40nm", "5nm", "0", "0", "0", "1", "1", "1", "0", "0", "0", method};
}

Strings concat(Strings a, const Strings& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(ShapeCommandTest, FlatGeneratorReturnsTheShapeItAppliedOverTheThicknessOrTheZRange)
{
    console("delrect");
    const Strings whole = script("*shape_disk 100nm 100nm 50nm 50nm");
    EXPECT_EQ(whole, (Strings{"disk", "1e-07", "1e-07", "1e-08", "5e-08", "5e-08", "5e-09", "0", "0", "0", "1", "1", "1", "0",
                              "0", "0", "add"}));
    // a disk of radius 50 nm about (50 nm, 50 nm): the cell at the origin corner stays empty
    EXPECT_TRUE(empty_at(DBL3(2.5e-9, 2.5e-9, 2.5e-9)));
    EXPECT_FALSE(empty_at(DBL3(77.5e-9, 77.5e-9, 7.5e-9)));
    const std::vector<bool> diskCells = filled();

    // the returned definition gives the same cells through shape_set
    console("delrect");
    EXPECT_EQ(error_of("shape_set permalloy " + join(whole)), "");
    EXPECT_EQ(filled(), diskCells);

    const Strings ranged = script("*shape_disk 100nm 100nm 50nm 50nm 2nm 6nm");
    ASSERT_EQ(ranged.size(), 17u);
    EXPECT_EQ(ranged[3], "4e-09");
    EXPECT_EQ(ranged[6], "4e-09");

    // a z range out of bounds is refused, not replaced by the whole thickness
    console("delrect");
    EXPECT_THAT(error_of("shape_disk 100nm 100nm 50nm 50nm 0 3"), HasSubstr("Parameter out of bounds."));
    EXPECT_EQ(filled_count(), 0);
}

TEST_F(ShapeCommandTest, SolidGeneratorsTakeDimensionsAndCentreInSpace)
{
    console("delrect");
    const Strings returned = script("*shape_ellipsoid 40nm 40nm 10nm 40nm 40nm 5nm");
    ASSERT_EQ(returned.size(), 17u);
    EXPECT_EQ(returned[0], "ellipsoid");
    EXPECT_FALSE(empty_at(DBL3(37.5e-9, 37.5e-9, 2.5e-9)));
    EXPECT_TRUE(empty_at(DBL3(2.5e-9, 37.5e-9, 2.5e-9)));

    // missing fields: help, nothing applied
    const int before = filled_count();
    EXPECT_THAT(console("shape_cone"), HasSubstr("USAGE : "));
    EXPECT_EQ(filled_count(), before);
}

TEST_F(ShapeCommandTest, ModifiersAreStoredCheckedAndApplied)
{
    // 90 degrees about x turns a bar 20 nm wide along y into one 20 nm high along z: half the cells
    // across y (the mesh is only 10 nm thick)
    console("delrect");
    console("shape_rect 80nm 20nm 40nm 40nm");
    EXPECT_EQ(filled_count(), 16 * 4 * 2);
    console("delrect");
    console("shape_rotation 0 90 0");
    EXPECT_EQ(sim->shape_rotation, DBL3(0, 90, 0));
    console("shape_rect 80nm 20nm 40nm 40nm");
    EXPECT_EQ(filled_count(), 16 * 2 * 2);
    EXPECT_THAT(error_of("shape_rotation 400 0 0"), HasSubstr("Parameter out of bounds."));
    EXPECT_EQ(script("*shape_rotation"), (Strings{"0", "90", "0"}));
    EXPECT_THAT(console("shape_rotation"), HasSubstr("Rotation : "));
    console("shape_rotation 0");

    console("shape_repetitions 2");
    EXPECT_EQ(sim->shape_repetitions, INT3(2, 2, 2));
    EXPECT_THAT(error_of("shape_repetitions 0 1 1"), HasSubstr("Parameter out of bounds."));
    EXPECT_EQ(sim->shape_repetitions, INT3(2, 2, 2));
    // two copies of a 10 nm square, 40 nm apart along x and y
    console("shape_displacement 40nm 40nm 0");
    console("delrect");
    console("shape_rect 10nm 10nm 10nm 10nm");
    EXPECT_EQ(filled_count(), 4 * 4 * 2);
    EXPECT_FALSE(empty_at(DBL3(52.5e-9, 52.5e-9, 2.5e-9)));
    console("shape_repetitions 1");

    // the method applies to the next generator; an unknown word is refused and the method stays
    console("resetmesh");
    console("shape_method sub");
    console("shape_rect 80nm 40nm 40nm 20nm");
    EXPECT_EQ(filled_count(), cells() / 2);
    EXPECT_THAT(error_of("shape_method subtract"), HasSubstr("Incorrect std::string."));
    EXPECT_EQ(value("shape_method"), "sub");
}

TEST_F(ShapeCommandTest, CompositeShapesReadWholeDefinitionsOnly)
{
    const Strings big = disk("60nm", "add"), small = disk("20nm", "sub");
    console("delrect");
    console("shape_set " + join(big));
    const int bigCells = filled_count();
    ASSERT_GT(bigCells, 0);

    // 34 fields: both shapes in order, the hole cut from the disk
    console("delrect");
    console("shape_set " + join(concat(big, small)));
    const int ring = filled_count();
    EXPECT_LT(ring, bigCells);
    EXPECT_TRUE(empty_at(DBL3(37.5e-9, 37.5e-9, 2.5e-9)));

    // 33 fields: the surplus is ignored
    console("delrect");
    Strings surplus = concat(big, small);
    surplus.pop_back();
    console("shape_set " + join(surplus));
    EXPECT_EQ(filled_count(), bigCells);

    // 16 fields: help only
    Strings partial = big;
    partial.pop_back();
    EXPECT_THAT(console("shape_set " + join(partial)), HasSubstr("USAGE : "));
    EXPECT_EQ(filled_count(), bigCells);

    // a wrong name anywhere applies nothing, also the valid definitions before it
    Strings circle = small;
    circle[0] = "circle";
    Strings subtract = small;
    subtract[16] = "subtract";
    for (const Strings& bad : {circle, subtract}) {
        console("delrect");
        EXPECT_THAT(error_of("shape_set " + join(concat(big, bad))), HasSubstr("Incorrect name.")) << bad[0] << bad[16];
        EXPECT_EQ(filled_count(), 0);
    }
    // a value out of bounds
    Strings far = big;
    far[4] = "3";
    EXPECT_THAT(error_of("shape_set " + join(far)), HasSubstr("Parameter out of bounds."));
    EXPECT_EQ(filled_count(), 0);

}

TEST_F(ShapeCommandTest, GeneratorMethodsCombineWithThePresentShape)
{
    // a disk added then subtracted leaves nothing
    console("delrect");
    console("shape_disk 60nm 60nm 40nm 40nm");
    ASSERT_GT(filled_count(), 0);
    console("shape_method sub");
    console("shape_disk 60nm 60nm 40nm 40nm");
    EXPECT_EQ(filled_count(), 0);

    // xor with one disk twice restores any shape
    console("resetmesh");
    console("delrect 0 0 0 30nm 80nm 10nm");
    const std::vector<bool> shape = filled();
    console("shape_method xor");
    console("shape_disk 60nm 60nm 40nm 40nm");
    EXPECT_NE(filled(), shape);
    console("shape_disk 60nm 60nm 40nm 40nm");
    EXPECT_EQ(filled(), shape);
}

TEST_F(ShapeCommandTest, CompositeShapesSetAngleParameterAndAverage)
{
    const Strings core = disk("20nm", "add");
    console("shape_setangle " + join(core) + " 90 45");
    const DBL3 inside = M()[DBL3(37.5e-9, 37.5e-9, 2.5e-9)];
    const double ms = inside.norm();
    EXPECT_NEAR(inside.x, ms * std::sqrt(0.5), 1e-9 * ms);
    EXPECT_NEAR(inside.y, ms * std::sqrt(0.5), 1e-9 * ms);
    EXPECT_NEAR(inside.z, 0.0, 1e-9 * ms);
    const DBL3 outside = M()[DBL3(2.5e-9, 2.5e-9, 2.5e-9)];
    EXPECT_NEAR(outside.x, -ms, 1e-9 * ms);

    // the average over the disk: three values of the displayed magnetisation
    const Strings average = script("*shape_get " + join(core));
    ASSERT_EQ(average.size(), 3u);
    EXPECT_NEAR(std::stod(average[0]), ms * std::sqrt(0.5), 1e-5 * ms);

    // a scaling of Ms inside the disk; a definition without a value prints the help
    EXPECT_EQ(error_of("shape_setparam Ms " + join(core) + " 0.5"), "");
    const MatP<double, double>& Ms = dynamic_cast<Mesh*>(sim->SMesh["permalloy"])->Ms;
    ASSERT_TRUE(Ms.is_sdep());
    EXPECT_DOUBLE_EQ(Ms.get_spatial(DBL3(37.5e-9, 37.5e-9, 2.5e-9), 0.0), 0.5 * Ms.current_value);
    EXPECT_DOUBLE_EQ(Ms.get_spatial(DBL3(2.5e-9, 2.5e-9, 2.5e-9), 0.0), Ms.current_value);
    EXPECT_THAT(console("shape_setparam Ms " + join(core)), HasSubstr("USAGE : "));
    EXPECT_THAT(error_of("shape_setparam nosuch " + join(core) + " 0.5"), HasSubstr("Incorrect name."));
}
