// Shape records: point-in-shape tests of every kind, rotation, method names, polar angles, copies.

#include "core/ShapeSpec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shapes_test_support.h"

namespace {

struct PointCase {
    int kind;
    DBL3 p;
    bool inside;
    const char* what;
};

// Dimensions (4, 2, 2): a = 2, b = 1, c = 1 for every kind but the torus.
TEST(ShapeTests, FacesInsideAndOutsideOfEveryKind)
{
    const DBL3 s(4, 2, 2);
    const PointCase cases[] = {
        {SHAPEKIND_DISK, DBL3(0, 0, 0), true, "disk centre"},
        {SHAPEKIND_DISK, DBL3(1.99, 0, 0.99), true, "disk near rim and top"},
        {SHAPEKIND_DISK, DBL3(2, 0, 0), false, "disk rim"},
        {SHAPEKIND_DISK, DBL3(0, 0, 1), false, "disk top face"},
        {SHAPEKIND_DISK, DBL3(1.5, 0.7, 0), false, "disk box corner region"},
        {SHAPEKIND_RECT, DBL3(1.99, 0.99, -0.99), true, "rect corner inside"},
        {SHAPEKIND_RECT, DBL3(2, 0, 0), false, "rect x face"},
        {SHAPEKIND_RECT, DBL3(0, -1, 0), false, "rect y face"},
        {SHAPEKIND_RECT, DBL3(0, 0, 1), false, "rect z face"},
        // triangle corners (-2,-1), (2,-1), (0,1)
        {SHAPEKIND_TRIANGLE, DBL3(0, 0, 0), true, "triangle centre"},
        {SHAPEKIND_TRIANGLE, DBL3(1, 0, 0), true, "triangle right slanted face"},
        {SHAPEKIND_TRIANGLE, DBL3(-1, 0, 0), false, "triangle left slanted face"},
        {SHAPEKIND_TRIANGLE, DBL3(0, -1, 0), false, "triangle base"},
        {SHAPEKIND_TRIANGLE, DBL3(1.2, 0, 0), false, "triangle beyond right face"},
        {SHAPEKIND_TRIANGLE, DBL3(0, 0, 1), false, "triangle top face"},
        {SHAPEKIND_ELLIPSOID, DBL3(1.99, 0, 0), true, "ellipsoid near x tip"},
        {SHAPEKIND_ELLIPSOID, DBL3(0, 0, 1), false, "ellipsoid z tip"},
        {SHAPEKIND_ELLIPSOID, DBL3(1.5, 0.5, 0.5), false, "ellipsoid outside"},
        // pyramid: base z = -1 of 4 by 2, apex (0, 0, 1); at z = 0 the section is 2 by 1
        {SHAPEKIND_PYRAMID, DBL3(0, 0, 0), true, "pyramid centre"},
        {SHAPEKIND_PYRAMID, DBL3(0.99, 0.49, 0), true, "pyramid mid-height corner"},
        {SHAPEKIND_PYRAMID, DBL3(1, 0, 0), false, "pyramid x slanted face"},
        {SHAPEKIND_PYRAMID, DBL3(0, 0.5, 0), false, "pyramid y slanted face"},
        {SHAPEKIND_PYRAMID, DBL3(0, 0, -1), false, "pyramid base"},
        // tetrahedron: base triangle at z = -1, apex (0, 0, 1)
        {SHAPEKIND_TETRAHEDRON, DBL3(0, -0.5, -0.5), true, "tetrahedron low inside"},
        {SHAPEKIND_TETRAHEDRON, DBL3(0, -0.9, 0.9), false, "tetrahedron near apex off axis"},
        {SHAPEKIND_TETRAHEDRON, DBL3(0, -1, 0), false, "tetrahedron y = -b face"},
        {SHAPEKIND_TETRAHEDRON, DBL3(0, 0, -1), false, "tetrahedron base"},
        // cone: base diameters 4 by 2 at z = -1; at z = 0 the section has semi-axes 1 and 0.5
        {SHAPEKIND_CONE, DBL3(0.99, 0, 0), true, "cone mid-height inside"},
        {SHAPEKIND_CONE, DBL3(1, 0, 0), false, "cone mid-height surface"},
        {SHAPEKIND_CONE, DBL3(0, 0, -1), false, "cone base"},
        {SHAPEKIND_CONE, DBL3(0, 0, 0.99), true, "cone below apex"},
    };
    for (const PointCase& c : cases) {
        ShapeTest t = shape_test_of_kind(c.kind);
        ASSERT_TRUE((bool)t) << c.what;
        EXPECT_EQ(t(c.p, s), c.inside) << c.what;
    }
}

TEST(ShapeTests, TorusTubeAroundItsSpine)
{
    // outer diameters 10 and 6, tube diameter 2: spine ellipse semi-axes 4 and 2
    ShapeTest t = shape_test_of_kind(SHAPEKIND_TORUS);
    const DBL3 s(10, 6, 2);
    EXPECT_TRUE(t(DBL3(4, 0, 0), s));
    EXPECT_TRUE(t(DBL3(4.99, 0, 0), s));
    EXPECT_FALSE(t(DBL3(5, 0, 0), s));
    EXPECT_FALSE(t(DBL3(4, 0, 1), s));
    EXPECT_TRUE(t(DBL3(0, -2.5, 0.5), s));
    EXPECT_FALSE(t(DBL3(0, 0, 0), s));  // the hole; the distance is to the spine point (A, 0, 0)
    EXPECT_TRUE(t(DBL3(-3.5, 0.1, 0.0), s));
    // at the polar origin the distance is taken to (A, 0, 0): a tube wider than A contains the origin
    EXPECT_TRUE(t(DBL3(0, 0, 0), DBL3(6, 6, 4)));
    // a spine semi-axis of zero length: no division by zero, the spine collapses to the centre
    EXPECT_TRUE(t(DBL3(0, 0, 0.5), DBL3(2, 6, 2)));
    EXPECT_FALSE(t(DBL3(0, 2.5, 0), DBL3(2, 6, 2)));
    EXPECT_TRUE(t(DBL3(0.2, 0.2, 0.2), DBL3(2, 2, 2)));
}

TEST(ShapeTests, ZeroDimensionsContainNothing)
{
    for (int kind = 0; kind <= 7; kind++) {
        ShapeTest t = shape_test_of_kind(kind);
        for (DBL3 s : {DBL3(0, 2, 2), DBL3(4, 0, 2), DBL3(4, 2, 0)}) {
            for (DBL3 p : {DBL3(0, 0, 0), DBL3(0.1, -0.1, 0.0), DBL3(0, 0, 0.05)}) {
                bool in = t(p, s);
                EXPECT_TRUE(in == false || kind == SHAPEKIND_TORUS) << "kind " << kind;
            }
        }
    }
    EXPECT_FALSE((bool)shape_test_of_kind(8));
    EXPECT_FALSE((bool)shape_test_of_kind(-1));
}

TEST(ShapeTests, RotationTurnsTheSolid)
{
    ShapeTest rect = shape_test_of_kind(SHAPEKIND_RECT);
    const DBL3 s(4, 2, 1);
    // phi = 90 degrees about z: the rect extends 2 along x and 4 along y
    ShapeRotation Mz(DBL3(0, 0, PI / 2));
    EXPECT_TRUE(rect(Mz(DBL3(0, 1.9, 0)), s));
    EXPECT_FALSE(rect(Mz(DBL3(1.9, 0, 0)), s));
    EXPECT_TRUE(rect(Mz(DBL3(0.9, 0, 0)), s));
    // theta = 90 degrees about x: the y extent (2) turns onto z
    ShapeRotation Mx(DBL3(0, PI / 2, 0));
    EXPECT_TRUE(rect(Mx(DBL3(0, 0, 0.9)), s));
    EXPECT_FALSE(rect(Mx(DBL3(0, 0.9, 0)), s));
    // psi = 90 degrees about y: the x extent (4) turns onto z
    ShapeRotation My(DBL3(PI / 2, 0, 0));
    EXPECT_TRUE(rect(My(DBL3(0, 0, 1.9)), s));
    EXPECT_FALSE(rect(My(DBL3(1.9, 0, 0)), s));
    // order: first about y, then about x, then about z (fixed axes). The solid's x axis: Ry takes it to
    // -z, Rx(90) takes -z to +y, Rz(90) takes +y to -x: the long axis ends along x.
    ShapeRotation M(DBL3(PI / 2, PI / 2, PI / 2));
    DBL3 along = M(DBL3(1.9, 0, 0));
    EXPECT_TRUE(rect(along, s));
    EXPECT_NEAR(std::fabs(along.x), 1.9, 1e-12);
    // the inverse rotation preserves lengths
    ShapeRotation R(DBL3(0.3, -1.1, 2.0));
    EXPECT_NEAR(R(DBL3(1, 2, 3)).norm(), std::sqrt(14.0), 1e-12);
}

TEST(ShapeTests, MethodNames)
{
    ShapeSpec s;
    EXPECT_EQ(s.kind, SHAPEKIND_NONE);
    EXPECT_EQ(s.method, SHAPEMETHOD_NONE);
    EXPECT_EQ(s.get_method_name(), "");
    const char* names[] = {"add", "sub", "and", "xor"};
    for (int m = 0; m < 4; m++) {
        EXPECT_EQ(s.set_method(names[m]), m);
        EXPECT_EQ(s.get_method_name(), names[m]);
    }
    EXPECT_EQ(s.set_method("Add"), -1);
    EXPECT_EQ(s.method, -1);
    EXPECT_EQ(s.set_method("add "), -1);
    EXPECT_EQ(ShapeSpec(SHAPEMETHOD_XOR).get_method_name(), "xor");
    EXPECT_EQ(shape_kind_from_name("tetrahedron"), SHAPEKIND_TETRAHEDRON);
    EXPECT_EQ(shape_kind_from_name("sphere"), SHAPEKIND_NONE);
}

TEST(ShapeTests, PolarAngles)
{
    struct { double x, y, mag, ang; } cases[] = {
        {-1, 0, 1, -180}, {0, -2, 2, -90}, {0, 0, 0, 0}, {0, 3, 3, 90}, {1, 1, std::sqrt(2.0), 45}, {-1, 1, std::sqrt(2.0), 135},
        {-1, -1, std::sqrt(2.0), -135}};
    for (auto c : cases) {
        DBL2 r = Cartesian_to_Polar2D(c.x, c.y);
        EXPECT_NEAR(r.x, c.mag, 1e-12);
        EXPECT_NEAR(r.y, c.ang, 1e-12) << c.x << "," << c.y;
    }
}

TEST(ShapeCopiesTest, ValidityAndRepetitionReduction)
{
    ShapeSpec s(SHAPEKIND_RECT, DBL3(10e-9), DBL3(), DBL3(), INT3(1, 1, 1), DBL3(), SHAPEMETHOD_ADD);
    EXPECT_TRUE(shape_detail::record_valid(s));
    s.dimensions.x = -1e-13;
    EXPECT_TRUE(shape_detail::record_valid(s));
    s.dimensions.x = -1e-9;
    EXPECT_FALSE(shape_detail::record_valid(s));
    s.dimensions.x = 1e-9;
    s.repetitions = INT3(1, -1, 1);
    EXPECT_FALSE(shape_detail::record_valid(s));

    const Rect mesh(DBL3(), DBL3(100e-9, 100e-9, 100e-9));
    struct { int reps; double d; int expect; } cases[] = {{5, 30e-9, 4}, {4, 40e-9, 4}, {5, 20e-9, 5}, {7, 0.0, 7}, {7, -10e-9, 7}};
    for (auto c : cases) {
        ShapeSpec r = s;
        r.repetitions = INT3(c.reps, 1, 1);
        r.displacement = DBL3(c.d, 0, 0);
        shape_detail::reduce_repetitions(r, mesh);
        EXPECT_EQ(r.repetitions.x, c.expect) << c.reps << " " << c.d;
    }
}

TEST(ShapeCopiesTest, CentresAndBoxes)
{
    const Rect mesh(DBL3(1e-6, 0, 0), DBL3(1e-6 + 200e-9, 10e-9, 5e-9));
    const DBL3 h(5e-9, 5e-9, 5e-9);
    const SZ3 n(40, 2, 1);
    // the bounding cube of the rect at x = 63 nm reaches the cell 110..115 nm
    ShapeSpec s(SHAPEKIND_RECT, DBL3(100e-9, 10e-9, 5e-9), DBL3(63e-9, 5e-9, 2.5e-9), DBL3(), INT3(3, 1, 1), DBL3(300e-9, 0, 0),
                SHAPEMETHOD_ADD);
    shape_detail::reduce_repetitions(s, mesh);
    EXPECT_EQ(s.repetitions.x, 2);  // 3*300 > 500 nm: round(500/300) = 2
    ShapeCopies c;
    ASSERT_TRUE(shape_copies(s, s.dimensions.norm() / 2, h, n, mesh, c));
    ASSERT_EQ(c.centres.size(), 2u);
    EXPECT_NEAR(c.centres[1].x, 363e-9, 1e-18);
    EXPECT_EQ(c.boxes[0].e.x, 23);  // cell 22 (110..115 nm) is included
    EXPECT_EQ(c.boxes[0].s.x, 2);  // 63 nm - 50.31 nm lies in cell 2
    EXPECT_EQ(c.boxes[1].count(), 0);  // the second copy's cube lies beyond the mesh
    // a copy wholly below the mesh visits nothing either
    s.position = DBL3(-200e-9, 5e-9, 2.5e-9);
    ASSERT_TRUE(shape_copies(s, s.dimensions.norm() / 2, h, n, mesh, c));
    EXPECT_EQ(c.boxes[0].count(), 0);
    // zero repetitions: no copy
    s.repetitions = INT3(2, 0, 1);
    ASSERT_TRUE(shape_copies(s, 1e-9, h, n, mesh, c));
    EXPECT_TRUE(c.centres.empty());
}

} // namespace
