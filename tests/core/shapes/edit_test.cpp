// Mesh editing of VEC_VC arrays: boxes and rectangles, the flood fill, copying with shape, and the
// in-plane crosstie, flower and onion patterns.

#include "core/VEC_edit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shapes_test_support.h"

namespace {

template <typename VType>
VEC_VC<VType> mesh(INT3 n, VType value, DBL3 origin = DBL3())
{
    VEC_VC<VType> M;
    M.assign(DBL3(1 * nm), Rect(origin, origin + DBL3(n.x * nm, n.y * nm, n.z * nm)), value);
    return M;
}

int count_nonempty(const VEC_VC<double>& M)
{
    int c = 0;
    for (int f : M.ngbrFlags) c += (f & NGBR_NOTEMPTY) != 0;
    return c;
}

TEST(MeshEdit, BoxesAndRectanglesAreClipped)
{
    auto M = mesh<double>(INT3(10, 10, 2), 1.0, DBL3(5 * nm, 0, 0));
    delrect(M, Rect(DBL3(-3 * nm, -3 * nm, 0), DBL3(4 * nm, 2 * nm, 2 * nm)));  // relative; partly outside
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 c = M.ijk(idx);
        bool gone = c.x < 4 && c.y < 2;
        EXPECT_EQ(M.is_empty(idx), gone);
        EXPECT_EQ(M[idx], gone ? 0.0 : 1.0);
    }
    EXPECT_EQ(M.get_nonempty_cells(), 200 - 16);
    // the cell beside the hole lost its neighbour bit
    EXPECT_FALSE(M.ngbrFlags[M.index(4, 0, 0)] & NGBR_NX);

    // a rectangle wholly outside: setrect refuses, nothing changes
    EXPECT_FALSE(setrect(M, Rect(DBL3(20 * nm, 0, 0), DBL3(30 * nm, 5 * nm, 2 * nm)), 7.0));
    EXPECT_EQ(count_nonempty(M), 184);

    // setrect of a region straddling the hole fills it (value and shape), clipped to the mesh
    EXPECT_TRUE(setrect(M, Rect(DBL3(2 * nm, -5 * nm, 0), DBL3(3 * nm, 1 * nm, 1 * nm)), 7.0));
    EXPECT_EQ(M[M.index(2, 0, 0)], 7.0);
    EXPECT_TRUE(M.is_not_empty(M.index(2, 0, 0)));
    EXPECT_TRUE(M.is_empty(M.index(2, 0, 1)));
    EXPECT_TRUE(M.ngbrFlags[M.index(3, 0, 0)] & NGBR_NX);

    // setbox clips a box partly beyond the mesh; a box wholly outside changes no cell
    setbox(M, Box(INT3(-2, -2, -2), INT3(1, 1, 1)), 3.0);
    EXPECT_EQ(M[0], 3.0);
    setbox(M, Box(INT3(20, 20, 20), INT3(30, 30, 30)), 3.0);
    EXPECT_EQ(M.get_nonempty_cells(), 186);
}

// Called as members on a shaped array, the editing operations are the shape-aware ones: they
// change the neighbour flags, not only the values.
TEST(MeshEdit, MemberFormsKeepTheFlags)
{
    auto M = mesh<double>(INT3(6, 4, 1), 1.0);
    M.delrect(Rect(DBL3(0, 0, 0), DBL3(2 * nm, 4 * nm, 1 * nm)));
    EXPECT_TRUE(M.is_empty(M.index(1, 2, 0)));
    EXPECT_EQ(M.get_nonempty_cells(), 16);
    EXPECT_FALSE(M.ngbrFlags[M.index(2, 2, 0)] & NGBR_NX);

    EXPECT_TRUE(M.setrect(Rect(DBL3(1 * nm, 0, 0), DBL3(2 * nm, 4 * nm, 1 * nm)), 5.0));
    EXPECT_TRUE(M.is_not_empty(M.index(1, 2, 0)));
    EXPECT_EQ(M[M.index(1, 2, 0)], 5.0);
    EXPECT_TRUE(M.ngbrFlags[M.index(2, 2, 0)] & NGBR_NX);
    EXPECT_EQ(M.get_nonempty_cells(), 20);

    M.setbox(Box(INT3(0, 0, 0), INT3(1, 1, 1)), 2.0);
    EXPECT_TRUE(M.is_not_empty(0));
    M.setnonempty(4.0);
    EXPECT_EQ(M[0], 4.0);
    EXPECT_EQ(M[M.index(0, 3, 0)], 0.0);  // still empty, so untouched
    M.setrectnonempty(Rect(DBL3(5 * nm, 0, 0), DBL3(6 * nm, 1 * nm, 1 * nm)), 9.0);
    EXPECT_EQ(M[M.index(5, 0, 0)], 9.0);
    EXPECT_EQ(M.get_nonempty_cells(), 21);
}

TEST(MeshEdit, SetNonemptyLeavesEmptyCellsAlone)
{
    auto M = mesh<DBL3>(INT3(6, 6, 1), DBL3(1, 0, 0));
    delrect(M, Rect(DBL3(), DBL3(3 * nm, 6 * nm, 1 * nm)));
    const std::vector<int> flags = M.ngbrFlags;
    setnonempty(M, DBL3(0, 1, 0));
    setrectnonempty(M, Rect(DBL3(), DBL3(5 * nm, 2 * nm, 1 * nm)), DBL3(0, 0, 1));
    EXPECT_EQ(M.ngbrFlags, flags);
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 c = M.ijk(idx);
        DBL3 expect = c.x < 3 ? DBL3() : (c.x < 5 && c.y < 2 ? DBL3(0, 0, 1) : DBL3(0, 1, 0));
        EXPECT_EQ(M[idx], expect) << c.x << "," << c.y;
    }
}

TEST(MeshEdit, FloodFillFollowsFaceNeighboursOnly)
{
    // 8 x 6 mesh: an object on the left (x < 3), an empty wall at x = 3, an object on the right
    // (x >= 4, y < 4, with (4, 4) joined by a face) and a cell (5, 5) touching it only at a corner
    auto M = mesh<DBL3>(INT3(8, 6, 1), DBL3(1, 0, 0));
    for (int j = 0; j < 6; j++) M.ngbrFlags[M.index(3, j, 0)] &= ~NGBR_NOTEMPTY;
    for (int j = 4; j < 6; j++)
        for (int i = 4; i < 8; i++) M.ngbrFlags[M.index(i, j, 0)] &= ~NGBR_NOTEMPTY;
    M.ngbrFlags[M.index(4, 4, 0)] |= NGBR_NOTEMPTY;
    M.ngbrFlags[M.index(5, 5, 0)] |= NGBR_NOTEMPTY;
    M.set_pbc(1, 0, 0);  // the left object meets the right one only through the periodic boundary
    M.set_ngbrFlags();
    const std::vector<int> flags = M.ngbrFlags;

    EXPECT_TRUE(setobject_value(M, DBL3(0, 0, 5), DBL3(5.5 * nm, 1.5 * nm, 0.5 * nm)));
    EXPECT_EQ(M.ngbrFlags, flags);
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 c = M.ijk(idx);
        if (M.is_empty(idx)) {
            EXPECT_EQ(M[idx], DBL3());
            continue;
        }
        bool right_object = c.x >= 4 && (c.y < 4 || (c.x == 4 && c.y == 4));
        EXPECT_EQ(M[idx], right_object ? DBL3(0, 0, 5) : DBL3(1, 0, 0)) << c.x << "," << c.y;
    }

    // a start in an empty cell fills nothing
    auto before = M.quantity;
    EXPECT_TRUE(setobject_value(M, DBL3(9, 9, 9), DBL3(3.5 * nm, 1.5 * nm, 0.5 * nm)));
    EXPECT_EQ(M.quantity, before);
    // a start outside the mesh is refused without reading beyond the arrays
    for (DBL3 p : {DBL3(-0.5 * nm, 1 * nm, 0.5 * nm), DBL3(8.5 * nm, 1 * nm, 0.5 * nm), DBL3(1 * nm, 1 * nm, 1.5 * nm),
                   DBL3(1 * nm, 6 * nm, 0.5 * nm), DBL3(1e300, 0, 0)}) {
        EXPECT_FALSE(setobject_value(M, DBL3(9, 9, 9), p));
        EXPECT_EQ(M.quantity, before);
        EXPECT_EQ(M.ngbrFlags, flags);
    }
}

TEST(MeshEdit, CopyRegionAndShapeTakesTheShapeOfTheData)
{
    auto M = mesh<DBL3>(INT3(4, 4, 1), DBL3(1, 0, 0));
    VEC<DBL3> src(DBL3(1 * nm), Rect(DBL3(), DBL3(4 * nm, 4 * nm, 1 * nm)));
    src.set(DBL3(0, 1, 0));
    src[5] = DBL3();
    src[6] = DBL3(1e-13, 0, 0);  // below the tolerance: empty
    copy_region_and_shape_from(M, src);
    for (int idx = 0; idx < 16; idx++) {
        bool empty = idx == 5 || idx == 6;
        EXPECT_EQ(M.is_empty(idx), empty);
        EXPECT_EQ(M[idx].y, empty ? 0.0 : 1.0);
        if (empty) {
            EXPECT_EQ(M[idx].x, 0.0);
        }
    }
    EXPECT_EQ(M.get_nonempty_cells(), 14);
}

TEST(InPlanePatterns, DirectionsMagnitudesAndLimits)
{
    // 10 x 10 x 1 of 1 nm, centre at (5, 5) nm: no cell centre on the pattern centre
    auto make = [] {
        VEC<DBL3> V(DBL3(1 * nm), Rect(DBL3(), DBL3(10 * nm, 10 * nm, 2 * nm)));
        for (int idx = 0; idx < (int)V.linear_size(); idx++) V[idx] = DBL3(0, 0, 1.0 + 0.1 * (idx % 7));
        V[3] = DBL3();
        return V;
    };
    const DBL3 c(5 * nm, 5 * nm, 1 * nm);
    VEC<DBL3> F = make(), X = make(), O = make(), L = make();
    const VEC<DBL3> orig = make();
    ASSERT_TRUE(set_flower(F, -1, c, 0.0, 0.0));
    ASSERT_TRUE(set_crosstie(X, 1, c, 0.0, 0.0));
    ASSERT_TRUE(set_onion(O, 1, c, 0.0, 0.0, 0.0));
    ASSERT_TRUE(set_onion(L, 1, c, 3 * nm, 6 * nm, 0.0));
    for (int idx = 0; idx < (int)F.linear_size(); idx++) {
        DBL3 d = F.cellidx_to_position(idx) - c;
        d.z = 0;
        const double r = d.norm(), M = orig[idx].norm();
        if (idx == 3) {
            EXPECT_EQ(F[idx], DBL3());
            EXPECT_EQ(O[idx], DBL3());
            continue;
        }
        // magnitudes kept, in-plane
        EXPECT_NEAR(F[idx].norm(), M, 1e-12);
        EXPECT_NEAR(X[idx].norm(), M, 1e-12);
        EXPECT_NEAR(O[idx].norm(), M, 1e-12);
        EXPECT_EQ(F[idx].z, 0.0);
        // flower: radial, pointing in for direction -1
        EXPECT_NEAR(F[idx] * d / r, -M, 1e-12);
        // crosstie: (dy, dx)/r
        EXPECT_NEAR(X[idx].x, d.y / r * M, 1e-12);
        EXPECT_NEAR(X[idx].y, d.x / r * M, 1e-12);
        // onion: in-plane, turning counter-clockwise about the centre (positive z of r x m)
        EXPECT_GT((d ^ O[idx]).z, 0.0);
        // both radii are outer limits: only r <= 3 nm changed
        if (r <= 3 * nm) EXPECT_NEAR(L[idx].z, 0.0, 1e-15);
        else EXPECT_EQ(L[idx], orig[idx]);
    }
    // a thickness below the layer distance leaves layers away from c.z alone
    VEC<DBL3> T(DBL3(1 * nm), Rect(DBL3(), DBL3(4 * nm, 4 * nm, 4 * nm)));
    T.set(DBL3(0, 0, 2));
    set_flower(T, 1, DBL3(2 * nm, 2 * nm, 0.5 * nm), 0.0, 1 * nm);
    EXPECT_EQ(T[T.index(0, 0, 0)].z, 0.0);
    EXPECT_EQ(T[T.index(0, 0, 1)], DBL3(0, 0, 2));
}

} // namespace
