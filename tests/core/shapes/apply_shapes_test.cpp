// Shape records applied to VEC and VEC_VC arrays: single records with their methods, composite
// objects, averages over shapes.

#include "core/VEC_shapes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shapes_test_support.h"

namespace {

template <typename VType>
VEC_VC<VType> full_mesh(INT3 n, double h, VType value)
{
    VEC_VC<VType> M;
    M.assign(DBL3(h), Rect(DBL3(), DBL3(n.x * h, n.y * h, n.z * h)), value);
    return M;
}

template <typename VType>
VEC_VC<VType> empty_mesh(INT3 n, double h)
{
    VEC_VC<VType> M = full_mesh<VType>(n, h, VType());
    for (int& f : M.ngbrFlags) f &= ~NGBR_NOTEMPTY;
    M.set_ngbrFlags();
    return M;
}

ShapeSpec disk(double d, DBL3 pos, int method)
{
    return ShapeSpec(SHAPEKIND_DISK, DBL3(d, d, 10 * nm), pos, DBL3(), INT3(1, 1, 1), DBL3(), method);
}

// Flag words of the non-empty cells and the shape itself (empty cells' other bits are not meaningful).
std::vector<int> shape_words(const std::vector<int>& flags)
{
    std::vector<int> out(flags);
    for (int& f : out)
        if (!(f & NGBR_NOTEMPTY)) f = 0;
    return out;
}

double radius_of(const VEC<double>& M, int idx, DBL3 c)
{
    DBL3 r = M.cellidx_to_position(idx) - c;
    return std::sqrt(r.x * r.x + r.y * r.y);
}

TEST(ApplyShape, SubDiskCutsExactlyTheCellsWithCentresInside)
{
    auto M = full_mesh<double>(INT3(40, 40, 1), 2 * nm, 3.0);
    const DBL3 c(40 * nm, 40 * nm, 1 * nm);
    ShapeSpec s = disk(40 * nm, c, SHAPEMETHOD_SUB);
    shape_setter(M, shape_test_of_kind(s.kind), s, 7.0);

    int holes = 0;
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        bool inside = radius_of(M, idx, c) < 20 * nm;
        EXPECT_EQ(M.is_empty(idx), inside) << idx;
        EXPECT_EQ(M[idx], inside ? 0.0 : 3.0);
        holes += inside;
    }
    // the cell count of the hole approaches the disk area (within the cells along its rim)
    EXPECT_NEAR(holes * 4.0, PI * 400.0, 2 * PI * 20 * 2 * 1.0);
    EXPECT_EQ(M.get_nonempty_cells(), 1600 - holes);
    // neighbour flags updated around the hole: the cell just left of the hole lost its +x neighbour
    int left = M.index(9, 19, 0);  // centre (19, 39) nm: 21.02 nm from the disk centre; (21, 39) nm is in the hole
    ASSERT_TRUE(M.is_not_empty(left));
    EXPECT_FALSE(M.ngbrFlags[left] & NGBR_PX);
    EXPECT_TRUE(M.ngbrFlags[left] & NGBR_NX);
}

TEST(ApplyShape, XorTwiceRestoresTheShapeAndNoMethodOnlyRecomputesFlags)
{
    auto M = full_mesh<DBL3>(INT3(20, 20, 1), 1 * nm, DBL3(1, 0, 0));
    // a hole to start with: the left half empty
    for (int idx = 0; idx < (int)M.linear_size(); idx++)
        if (M.ijk(idx).x < 10) M.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
    M.set_ngbrFlags();
    const std::vector<int> before = shape_words(M.ngbrFlags);

    ShapeSpec r(SHAPEKIND_RECT, DBL3(8 * nm, 8 * nm, 1 * nm), DBL3(10 * nm, 10 * nm, 0.5 * nm), DBL3(), INT3(1, 1, 1), DBL3(),
                SHAPEMETHOD_XOR);
    shape_setter(M, shape_test_of_kind(r.kind), r, DBL3(0, 2, 0));
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 c = M.ijk(idx);
        bool inside = c.x >= 6 && c.x < 14 && c.y >= 6 && c.y < 14;
        bool was_empty = c.x < 10;
        EXPECT_EQ(M.is_not_empty(idx), inside ? was_empty : !was_empty);
    }
    shape_setter(M, shape_test_of_kind(r.kind), r, DBL3(0, 2, 0));
    EXPECT_EQ(shape_words(M.ngbrFlags), before);
    // non-empty again with the given value, not the old one
    EXPECT_EQ(M[M.index(12, 10, 0)], DBL3(0, 2, 0));
    EXPECT_EQ(M[M.index(15, 10, 0)], DBL3(1, 0, 0));

    // method -1: nothing changes but the flags are recomputed, zeroing a stray value in an empty cell
    M[M.index(0, 0, 0)] = DBL3(5, 5, 5);
    r.method = SHAPEMETHOD_NONE;
    shape_setter(M, shape_test_of_kind(r.kind), r, DBL3(9, 9, 9));
    EXPECT_EQ(M[M.index(0, 0, 0)], DBL3());
    EXPECT_EQ(shape_words(M.ngbrFlags), before);
    EXPECT_EQ(M[M.index(12, 10, 0)], DBL3(0, 2, 0));

    // an invalid record changes nothing, not even the flags
    M[M.index(0, 0, 0)] = DBL3(5, 5, 5);
    r.method = SHAPEMETHOD_ADD;
    r.dimensions.z = -1e-9;
    shape_setter(M, shape_test_of_kind(r.kind), r, DBL3(9, 9, 9));
    EXPECT_EQ(M[M.index(0, 0, 0)], DBL3(5, 5, 5));
}

TEST(ApplyShape, RotatedRepeatedRectsCoverTheirArea)
{
    // a 40 by 10 nm rect turned by 90 degrees about z: 10 nm along x, 40 nm along y; three copies 20 nm
    // apart along x, the third reaching past the mesh edge
    auto M = empty_mesh<double>(INT3(60, 60, 1), 1 * nm);
    ShapeSpec r(SHAPEKIND_RECT, DBL3(40 * nm, 10 * nm, 1 * nm), DBL3(15 * nm, 30 * nm, 0.5 * nm), DBL3(0, 0, PI / 2), INT3(3, 1, 1),
                DBL3(20 * nm, 0, 0), SHAPEMETHOD_ADD);
    shape_setter(M, shape_test_of_kind(r.kind), r, 2.0);
    EXPECT_EQ(r.repetitions.x, 3);  // 60 nm is not above 80 nm
    int count = 0;
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 c = M.ijk(idx);
        bool in_y = c.y >= 10 && c.y < 50;
        bool in_x = (c.x >= 10 && c.x < 20) || (c.x >= 30 && c.x < 40) || (c.x >= 50 && c.x < 60);
        EXPECT_EQ(M.is_not_empty(idx), in_x && in_y) << c.x << "," << c.y;
        count += M.is_not_empty(idx);
    }
    EXPECT_EQ(count, 3 * 400);
    EXPECT_EQ(M.get_nonempty_cells(), 1200);

    // repetitions that overrun the mesh are reduced in the record: 10 copies 20 nm apart over 60 nm -> 4
    ShapeSpec many = r;
    many.repetitions = INT3(10, 1, 1);
    shape_setter(M, shape_test_of_kind(many.kind), many, 2.0);
    EXPECT_EQ(many.repetitions.x, 4);
}

TEST(ApplyShape, CompositeRingAndItsHole)
{
    const DBL3 c(50 * nm, 50 * nm, 1 * nm);
    std::vector<ShapeSpec> ring = {disk(100 * nm, c, SHAPEMETHOD_ADD), disk(50 * nm, c, SHAPEMETHOD_SUB)};

    auto E = empty_mesh<double>(INT3(50, 50, 1), 2 * nm);
    shape_set(E, ring, 4.0);
    auto F = full_mesh<double>(INT3(50, 50, 1), 2 * nm, 1.0);
    shape_set(F, ring, 4.0);
    for (int idx = 0; idx < (int)E.linear_size(); idx++) {
        double r = radius_of(E, idx, c);
        bool in_ring = r < 50 * nm && !(r < 25 * nm);
        EXPECT_EQ(E.is_not_empty(idx), in_ring);
        EXPECT_EQ(E[idx], in_ring ? 4.0 : 0.0);
        // the full array keeps its hole cells, non-empty with the old value
        EXPECT_TRUE(F.is_not_empty(idx));
        EXPECT_EQ(F[idx], in_ring ? 4.0 : 1.0);
    }

    // a list of a single "sub" record never empties a cell, but the flags are recomputed
    F[0] = 9.0;
    F.ngbrFlags[0] &= ~NGBR_NOTEMPTY;
    shape_set(F, std::vector<ShapeSpec>{disk(100 * nm, c, SHAPEMETHOD_SUB)}, 4.0);
    EXPECT_EQ(F[0], 0.0);
    EXPECT_FALSE(F.ngbrFlags[1] & NGBR_NX);
    EXPECT_EQ(F.get_nonempty_cells(), 2499);
}

TEST(ApplyShape, CompositeAndRecordReadsTheShapeInVecVcOnly)
{
    // rect of the whole middle band; "and" disk: inside the disk only cells already non-empty are set
    const DBL3 c(20 * nm, 20 * nm, 0.5 * nm);
    std::vector<ShapeSpec> list = {
        ShapeSpec(SHAPEKIND_RECT, DBL3(40 * nm, 20 * nm, 1 * nm), c, DBL3(), INT3(1, 1, 1), DBL3(), SHAPEMETHOD_ADD),
        disk(16 * nm, c, SHAPEMETHOD_AND)};
    auto M = full_mesh<double>(INT3(40, 40, 1), 1 * nm, 1.0);
    for (int idx = 0; idx < (int)M.linear_size(); idx++)
        if (M.ijk(idx).x < 20) M.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;  // left half empty
    M.set_ngbrFlags();
    VEC<double> V(DBL3(1 * nm), Rect(DBL3(), DBL3(40 * nm, 40 * nm, 1 * nm)));
    V.set(1.0);
    shape_set(M, list, 5.0);
    shape_set(V, list, 5.0);
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 ij = M.ijk(idx);
        bool in_rect = ij.y >= 10 && ij.y < 30;
        bool in_disk = radius_of(M, idx, c) < 8 * nm;
        bool was = ij.x >= 20;
        bool set = in_rect && (!in_disk || was);
        EXPECT_EQ(M.is_not_empty(idx), set || was) << ij.x << "," << ij.y;
        EXPECT_EQ(M[idx], set ? 5.0 : (was ? 1.0 : 0.0));
        EXPECT_EQ(V[idx], in_rect ? 5.0 : 1.0);
    }
}

TEST(ApplyShape, CompositeXorAndRecordOrder)
{
    // [A add, B xor] with A = x < 12 nm, B = 8 <= x < 20 nm (all y): A only and B only are set, the
    // overlap toggles back to false and keeps its old value; [B xor, A add] sets the union
    auto rect_x = [](double x0, double x1, int method) {
        return ShapeSpec(SHAPEKIND_RECT, DBL3(x1 - x0, 20 * nm, 1 * nm), DBL3((x0 + x1) / 2, 5 * nm, 0.5 * nm), DBL3(), INT3(1, 1, 1),
                         DBL3(), method);
    };
    const ShapeSpec A = rect_x(0, 12 * nm, SHAPEMETHOD_ADD), B = rect_x(8 * nm, 20 * nm, SHAPEMETHOD_XOR);
    VEC<double> V(DBL3(1 * nm), Rect(DBL3(), DBL3(24 * nm, 10 * nm, 1 * nm)));
    V.set(1.0);
    shape_set(V, {A, B}, 6.0);
    for (int i = 0; i < 24; i++) {
        double expect = (i < 8 || (i >= 12 && i < 20)) ? 6.0 : 1.0;
        EXPECT_EQ(V[V.index(i, 3, 0)], expect) << i;
    }
    V.set(1.0);
    shape_set(V, {B, A}, 6.0);
    for (int i = 0; i < 24; i++) EXPECT_EQ(V[V.index(i, 3, 0)], i < 20 ? 6.0 : 1.0) << i;
    // the second record moves with the copies of the first: two copies 12 nm apart repeat the pattern
    ShapeSpec Ar = rect_x(0, 4 * nm, SHAPEMETHOD_ADD);
    Ar.repetitions = INT3(2, 1, 1);
    Ar.displacement = DBL3(12 * nm, 0, 0);
    const ShapeSpec Br = rect_x(2 * nm, 6 * nm, SHAPEMETHOD_XOR);
    V.set(1.0);
    shape_set(V, {Ar, Br}, 6.0);
    for (int i = 0; i < 24; i++) {
        int m = i % 12;
        double expect = (i < 18 && (m < 2 || (m >= 4 && m < 6))) ? 6.0 : 1.0;
        EXPECT_EQ(V[V.index(i, 3, 0)], expect) << i;
    }
}

TEST(ApplyShape, SetNonemptyWritesOnlyTheShape)
{
    auto M = full_mesh<DBL3>(INT3(30, 30, 1), 1 * nm, DBL3(0, 0, 1));
    for (int idx = 0; idx < (int)M.linear_size(); idx++)
        if (M.ijk(idx).y < 15) M.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
    M.set_ngbrFlags();
    const std::vector<int> flags = M.ngbrFlags;
    const DBL3 c(15 * nm, 15 * nm, 0.5 * nm);
    shape_setnonempty(M, {disk(20 * nm, c, SHAPEMETHOD_ADD)}, DBL3(1, 0, 0));
    EXPECT_EQ(M.ngbrFlags, flags);
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        bool ne = M.ijk(idx).y >= 15;
        DBL3 r = M.cellidx_to_position(idx) - c;
        bool inside = std::sqrt(r.x * r.x + r.y * r.y) < 10 * nm;
        EXPECT_EQ(M[idx], !ne ? DBL3() : (inside ? DBL3(1, 0, 0) : DBL3(0, 0, 1)));
    }
}

TEST(ShapeAverage, SymmetryAndDoubleCounting)
{
    // a linear field averaged over a disk: by symmetry, the field at the disk centre
    VEC<double> V(DBL3(1 * nm), Rect(DBL3(), DBL3(64 * nm, 64 * nm, 1 * nm)));
    for (int idx = 0; idx < (int)V.linear_size(); idx++) V[idx] = 3.0 + 2.0 * V.cellidx_to_position(idx).x / nm;
    const DBL3 c(30 * nm, 30 * nm, 0.5 * nm);
    EXPECT_NEAR(shape_getaverage(V, {disk(40 * nm, c, SHAPEMETHOD_ADD)}), 3.0 + 2.0 * 30.0, 1e-9);
    // a ring [disk add, smaller disk sub] has the same average
    EXPECT_NEAR(shape_getaverage(V, {disk(40 * nm, c, SHAPEMETHOD_ADD), disk(20 * nm, c, SHAPEMETHOD_SUB)}), 63.0, 1e-9);

    // overlapping copies count their common cells twice: cells 1..4 and 3..6 of values i^2
    VEC<double> L(DBL3(1 * nm), Rect(DBL3(), DBL3(10 * nm, 1 * nm, 1 * nm)));
    for (int i = 0; i < 10; i++) L[i] = (double)(i * i);
    ShapeSpec r(SHAPEKIND_RECT, DBL3(4 * nm, 1 * nm, 1 * nm), DBL3(3 * nm, 0.5 * nm, 0.5 * nm), DBL3(), INT3(2, 1, 1),
                DBL3(2 * nm, 0, 0), SHAPEMETHOD_ADD);
    EXPECT_DOUBLE_EQ(shape_getaverage(L, {r}), (1 + 4 + 9 + 16 + 9 + 16 + 25 + 36) / 8.0);

    // nothing inside, or only empty cells inside: zero
    EXPECT_EQ(shape_getaverage(V, {disk(0.5 * nm, DBL3(30 * nm, 30 * nm, 0.5 * nm), SHAPEMETHOD_ADD)}), 0.0);
    auto M = full_mesh<DBL3>(INT3(20, 20, 1), 1 * nm, DBL3(1, 2, 3));
    EXPECT_EQ(shape_getaverage(M, {disk(10 * nm, DBL3(10 * nm, 10 * nm, 0.5 * nm), SHAPEMETHOD_ADD)}), DBL3(1, 2, 3));
    for (int& f : M.ngbrFlags) f &= ~NGBR_NOTEMPTY;
    EXPECT_EQ(shape_getaverage(M, {disk(10 * nm, DBL3(10 * nm, 10 * nm, 0.5 * nm), SHAPEMETHOD_ADD)}), DBL3());
    // an invalid first record: zero
    r.repetitions.y = -1;
    EXPECT_EQ(shape_getaverage(L, {r}), 0.0);
}

} // namespace
