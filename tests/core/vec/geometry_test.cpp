#include <gtest/gtest.h>

#include "core/VEC.h"
#include "test_units.h"

namespace {

// 100 x 50 x 10 nm in 5 nm cells: n = (20, 10, 2)
VEC<double> test_mesh() { return VEC<double>(DBL3(5 * nm), Rect(DBL3(0), DBL3(100 * nm, 50 * nm, 10 * nm))); }

} // namespace

TEST(VecGeometry, CellNumberingAndCentres)
{
    VEC<double> v = test_mesh();
    EXPECT_TRUE(v.n == SZ3(20, 10, 2));
    EXPECT_EQ(v.linear_size(), 400u);
    EXPECT_EQ(v.quantity.size(), 400u);
    EXPECT_TRUE(v.ijk(21) == INT3(1, 1, 0));
    DBL3 c = v.cellidx_to_position(21);
    EXPECT_NEAR(c.x, 7.5 * nm, 1e-20);
    EXPECT_NEAR(c.y, 7.5 * nm, 1e-20);
    EXPECT_NEAR(c.z, 2.5 * nm, 1e-20);
    EXPECT_EQ(v.position_to_cellidx(c), 21);
    EXPECT_EQ(v.index(INT3(1, 1, 0)), 21);
}

TEST(VecGeometry, PositionToCellAtBorders)
{
    VEC<double> v = test_mesh();
    struct Case {
        double x;
        int i;
    };
    // a rounding error below a border counts as on it; a real distance below does not
    for (Case c : {Case{5 * nm - 1e-20, 1}, Case{5 * nm - 1e-12, 0}, Case{5 * nm, 1}, Case{200 * nm, 20},
                   Case{-3 * nm, 0}, Case{99.9 * nm, 19}, Case{100 * nm, 20}}) {
        EXPECT_EQ(v.cellidx_from_position(DBL3(c.x, 1 * nm, 1 * nm)).x, c.i) << c.x;
    }
    // the same allowance holds on a mesh that does not start at the origin
    VEC<double> w(DBL3(2 * nm), Rect(DBL3(-10 * nm, 0, 0), DBL3(10 * nm, 2 * nm, 2 * nm)));
    EXPECT_EQ(w.cellidx_from_position(DBL3(-4 * nm - 1e-22, 0, 0)).x, 3);
    EXPECT_EQ(w.position_to_cellidx(DBL3(6 * nm * (1 - 1e-12), 0, 0)), 3);
}

TEST(VecGeometry, CoveringBox)
{
    VEC<double> v = test_mesh();
    struct Case {
        Rect r;
        Box b;
    };
    for (const Case& c : {
             Case{Rect(DBL3(0), DBL3(10 * nm)), Box(INT3(0), INT3(2, 2, 2))},
             Case{Rect(DBL3(0), DBL3(11 * nm, 10 * nm, 10 * nm)), Box(INT3(0), INT3(3, 2, 2))},
             // a flat rectangle still gets one layer of cells
             Case{Rect(DBL3(0, 0, 5 * nm), DBL3(100 * nm, 50 * nm, 5 * nm)), Box(INT3(0, 0, 1), INT3(20, 10, 2))},
             // never past the mesh
             Case{Rect(DBL3(90 * nm, 0, 0), DBL3(300 * nm, 50 * nm, 10 * nm)), Box(INT3(18, 0, 0), INT3(20, 10, 2))},
             Case{Rect(DBL3(200 * nm), DBL3(300 * nm)), Box()},
         }) {
        Box b = v.box_from_rect_max(c.r);
        EXPECT_TRUE(b == c.b) << b.s.x << "," << b.s.y << "," << b.s.z << " - " << b.e.x << "," << b.e.y << "," << b.e.z;
    }
}

TEST(VecGeometry, InnerBox)
{
    VEC<double> v = test_mesh();
    Box b = v.box_from_rect_min(Rect(DBL3(1 * nm, 0, 0), DBL3(20 * nm, 50 * nm, 10 * nm)));
    EXPECT_TRUE(b == Box(INT3(1, 0, 0), INT3(4, 10, 2)));
    // no inside cell among the first four probes: the start becomes s + (1, 1, 1)
    b = v.box_from_rect_min(Rect(DBL3(1 * nm, 1 * nm, 0), DBL3(20 * nm, 20 * nm, 10 * nm)));
    EXPECT_TRUE(b == Box(INT3(1, 1, 1), INT3(4, 4, 2)));
    EXPECT_TRUE(v.box_from_rect_min(Rect(DBL3(200 * nm), DBL3(300 * nm))) == Box());
}

TEST(VecGeometry, CellSizeLargerThanRectangle)
{
    VEC<DBL3> v(DBL3(30 * nm, 5 * nm, 5 * nm), Rect(DBL3(0), DBL3(10 * nm, 20 * nm, 5 * nm)));
    EXPECT_TRUE(v.n == SZ3(1, 4, 1));
    EXPECT_NEAR(v.h.x, 10 * nm, 1e-22);
    EXPECT_NEAR(v.rect.e.x, 10 * nm, 1e-22);
}

TEST(VecGeometry, CopiesAreIndependentAndOwnTheirTransfer)
{
    VEC<double> a = test_mesh();
    a.set(2.0);
    VEC<double> b(a);
    EXPECT_TRUE(b.n == a.n && b.h == a.h && b.rect == a.rect);
    EXPECT_EQ(b.transfer.owner, &b);
    EXPECT_EQ(a.transfer.owner, &a);
    b[5] = 7.0;
    EXPECT_EQ(a[5], 2.0);

    VEC<double> c;
    c = a;
    EXPECT_EQ(c.transfer.owner, &c);
    EXPECT_EQ(c[5], 2.0);

    VEC<double> d(std::move(c));
    EXPECT_EQ(d.transfer.owner, &d);
    EXPECT_EQ(d.linear_size(), 400u);
    EXPECT_EQ(c.linear_size(), 0u);

    // a vector of arrays keeps every owner right across reallocation
    std::vector<VEC<double>> many(3, a);
    many.emplace_back(a);
    for (auto& m : many) EXPECT_EQ(m.transfer.owner, &m);
}
