#include <gtest/gtest.h>

#include "core/VEC.h"
#include "test_units.h"

namespace {

VEC<double> line_of(std::vector<double> values)
{
    VEC<double> v;
    v.resize(SZ3(values.size(), 1, 1));
    for (size_t i = 0; i < values.size(); i++) v[i] = values[i];
    return v;
}

std::vector<double> values_of(const VEC<double>& v) { return v.quantity; }

} // namespace

TEST(VecSizing, ResamplingTakesTheNearestLowerCell)
{
    struct Case {
        std::vector<double> from;
        size_t to;
        std::vector<double> expect;
    };
    for (const Case& c : {Case{{1, 2, 3, 4}, 2, {1, 3}}, Case{{1, 2, 3, 4}, 8, {1, 1, 2, 2, 3, 3, 4, 4}},
                          Case{{1, 2, 3}, 2, {1, 2}}, Case{{1, 2, 3}, 3, {1, 2, 3}}}) {
        VEC<double> v = line_of(c.from);
        ASSERT_TRUE(v.mapmesh_newdims(SZ3(c.to, 1, 1)));
        EXPECT_EQ(values_of(v), c.expect);
        EXPECT_EQ(v.quantity.capacity(), c.to);
    }
    // the same rule on every axis
    VEC<double> v;
    v.resize(SZ3(2, 2, 2));
    for (int i = 0; i < 8; i++) v[i] = i;
    ASSERT_TRUE(v.resize(SZ3(4, 4, 4)));
    EXPECT_EQ(v[v.index(3, 2, 1)], 1 + 1 * 2 + 0 * 4);  // old cell (1, 1, 0), indexed with the old counts
}

TEST(VecSizing, ResamplingAnArrayWithoutCellsGivesDefaultCells)
{
    // nothing to resample from: the new cells take the default value, nothing is read
    VEC<DBL3> v;
    ASSERT_TRUE(v.mapmesh_newdims(SZ3(3, 2, 1)));
    EXPECT_EQ(v.n, SZ3(3, 2, 1));
    ASSERT_EQ(v.quantity.size(), 6u);
    for (const DBL3& value : v.quantity) EXPECT_EQ(value, DBL3());

    // flat on one axis: still no cell to read
    VEC<double> flat(SZ3(4, 0, 1));
    ASSERT_TRUE(flat.mapmesh_newdims(SZ3(2, 2, 1)));
    EXPECT_EQ(values_of(flat), std::vector<double>(4, 0.0));
}

TEST(VecSizing, CellCountsBeyondTheIndexRangeAreRefused)
{
    // 2^32 x 2^32 cells: the product does not fit any index (it wraps to 0 in 64 bits)
    const size_t big = size_t(1) << 32;
    VEC<double> v;
    v.resize(SZ3(2, 2, 1));
    v[3] = 7.0;
    for (const SZ3& n : {SZ3(big, big, 1), SZ3(big, 1, 1), SZ3(size_t(1) << 16, size_t(1) << 16, 1)}) {
        EXPECT_FALSE(v.resize(n));
        EXPECT_FALSE(v.mapmesh_newdims(n));
        EXPECT_FALSE(v.assign_n(n, 1.0));
        EXPECT_EQ(v.n, SZ3(2, 2, 1));
        ASSERT_EQ(v.quantity.size(), 4u);
        EXPECT_EQ(v[3], 7.0);
    }

    // a cell size typed a million times too small: the array stays empty instead of holding
    // counts that its storage does not match
    const double edge = 4.294967296;  // 2^32 cells of 1 nm
    VEC<double> w(DBL3(1e-9), Rect(DBL3(edge, edge, 1e-9)));
    EXPECT_EQ(w.n, SZ3());
    EXPECT_TRUE(w.quantity.empty());
    EXPECT_FALSE(w.assign(DBL3(1e-9), Rect(DBL3(edge, edge, 1e-9)), 1.0));
    EXPECT_EQ(w.n, SZ3());

    // a count beyond the range of size_t itself
    VEC<double> tiny(DBL3(1e-300), Rect(DBL3(1.0)));
    EXPECT_EQ(tiny.n, SZ3());

    VEC<double> matrix(SZ3(big, big, 1));
    EXPECT_EQ(matrix.n, SZ3());
    EXPECT_TRUE(matrix.quantity.empty());
}

TEST(VecSizing, ResizeByCounts)
{
    VEC<DBL3> v;
    v.h = DBL3(2 * nm);
    ASSERT_TRUE(v.resize(SZ3(3, 2, 1)));
    EXPECT_EQ(v.linear_size(), 6u);
    EXPECT_TRUE(v[5] == DBL3());
    EXPECT_TRUE(v.rect.e == DBL3(6 * nm, 4 * nm, 2 * nm));  // h kept, rect end moved

    // same counts: nothing changes, not even the transfer lists
    v.transfer.mesh_in.push_back(&v);
    ASSERT_TRUE(v.resize(SZ3(3, 2, 1)));
    EXPECT_EQ(v.transfer.mesh_in.size(), 1u);
    ASSERT_TRUE(v.resize(SZ3(6, 2, 1)));
    EXPECT_TRUE(v.transfer.mesh_in.empty());
}

TEST(VecSizing, ResizeByCellSizeAndRectangle)
{
    Rect r(DBL3(0), DBL3(100 * nm, 5 * nm, 5 * nm));
    VEC<double> v(DBL3(5 * nm), r);
    ASSERT_TRUE(v.resize(DBL3(3 * nm, 5 * nm, 5 * nm), r));
    EXPECT_EQ(v.n.x, 33u);
    EXPECT_NEAR(v.h.x, 100 * nm / 33, 1e-24);
    for (size_t i = 0; i < v.linear_size(); i++) v[i] = (double)i;

    // asking again for 3 nm: the stored size differs, so the lists go, but cells and values stay
    v.transfer.mesh_in.push_back(&v);
    ASSERT_TRUE(v.resize(DBL3(3 * nm, 5 * nm, 5 * nm), r));
    EXPECT_TRUE(v.transfer.mesh_in.empty());
    EXPECT_EQ(v.n.x, 33u);
    EXPECT_EQ(v[32], 32.0);

    // the same rectangle moved by 1 nm keeps n, h and the values
    DBL3 h = v.h;
    ASSERT_TRUE(v.resize(h, r + DBL3(1 * nm, 0, 0)));
    EXPECT_EQ(v.n.x, 33u);
    EXPECT_TRUE(v.h == h);
    EXPECT_EQ(v[32], 32.0);
    EXPECT_NEAR(v.rect.s.x, 1 * nm, 1e-24);
}

TEST(VecSizing, AssignClearAndScale)
{
    Rect r(DBL3(0), DBL3(20 * nm, 10 * nm, 5 * nm));
    VEC<DBL3> v(DBL3(5 * nm), r);
    v.set(DBL3(1, 2, 3));
    // a new rectangle of the same counts: every cell still takes the value
    ASSERT_TRUE(v.assign(DBL3(5 * nm), r + DBL3(5 * nm), DBL3(0, 0, 1)));
    EXPECT_TRUE(v.n == SZ3(4, 2, 1));
    for (size_t i = 0; i < v.linear_size(); i++) EXPECT_TRUE(v[i] == DBL3(0, 0, 1));

    v *= 3.0;
    EXPECT_TRUE(v[7] == DBL3(0, 0, 3));

    v.setbox(Box(INT3(1, 0, 0), INT3(2, 2, 1)), DBL3(9));
    EXPECT_TRUE(v[v.index(1, 1, 0)] == DBL3(9));
    EXPECT_TRUE(v[v.index(2, 1, 0)] == DBL3(0, 0, 3));

    DBL3 h = v.h;
    v.clear();
    EXPECT_EQ(v.linear_size(), 0u);
    EXPECT_TRUE(v.quantity.empty());
    EXPECT_TRUE(v.rect.e == v.rect.s);
    EXPECT_TRUE(v.h == h);

    VEC<double> s;
    ASSERT_TRUE(s.assign_n(SZ3(2, 3, 1), 4.0));
    EXPECT_EQ(s.linear_size(), 6u);
    EXPECT_EQ(s[5], 4.0);
}

TEST(VecSizing, RegionCopies)
{
    // 10 x 10 source onto a 5 x 5 destination over the same rectangle: the even cells
    Rect r(DBL3(0), DBL3(10 * nm, 10 * nm, 1 * nm));
    VEC<double> src(DBL3(1 * nm), r);
    for (size_t i = 0; i < src.linear_size(); i++) src[i] = (double)i;
    VEC<double> dst(DBL3(2 * nm, 2 * nm, 1 * nm), r);
    dst.copy_region_from(src);
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++) EXPECT_EQ(dst[dst.index(i, j, 0)], src[src.index(2 * i, 2 * j, 0)]);

    // both rectangles null between different counts is the resampling of the source
    VEC<double> resampled(src);
    ASSERT_TRUE(resampled.mapmesh_newdims(SZ3(5, 5, 1)));
    EXPECT_EQ(dst.quantity, resampled.quantity);

    // one region into another; cells outside keep their values
    dst.set(-1.0);
    dst.copy_region_from(src, Rect(DBL3(0), DBL3(4 * nm, 4 * nm, 1 * nm)), Rect(DBL3(6 * nm, 6 * nm, 0), DBL3(8 * nm, 8 * nm, 1 * nm)));
    EXPECT_EQ(dst[dst.index(0, 0, 0)], src[src.index(6, 6, 0)]);
    EXPECT_EQ(dst[dst.index(1, 1, 0)], src[src.index(7, 7, 0)]);
    EXPECT_EQ(dst[dst.index(2, 2, 0)], -1.0);
}

TEST(VecSizing, CopyNearestAdds)
{
    Rect r(DBL3(0), DBL3(4 * nm, 4 * nm, 1 * nm));
    VEC<DBL3> a(DBL3(1 * nm), r), b(DBL3(1 * nm), r), coarse(DBL3(2 * nm, 2 * nm, 1 * nm), r), none;
    a.set(DBL3(1, 0, 0));
    b.set(DBL3(0, 2, 0));
    a.copy_nearest(none);
    EXPECT_TRUE(a[0] == DBL3(1, 0, 0));
    a.copy_nearest(b);
    EXPECT_TRUE(a[15] == DBL3(1, 2, 0));
    for (size_t i = 0; i < coarse.linear_size(); i++) coarse[i] = DBL3(0, 0, (double)i);
    a.copy_nearest(coarse);
    EXPECT_TRUE(a[a.index(3, 3, 0)] == DBL3(1, 2, 3));
    EXPECT_TRUE(a[a.index(1, 0, 0)] == DBL3(1, 2, 0));
}
