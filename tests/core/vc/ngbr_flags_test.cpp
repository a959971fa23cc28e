// Neighbour, diagonal, mixed, periodic and Robin bits of VEC_VC.

#include "vc_helpers.h"

#include <gtest/gtest.h>

using namespace vc_test;

namespace {

constexpr int32_t FACES = NGBR_PX | NGBR_NX | NGBR_PY | NGBR_NY | NGBR_PZ | NGBR_NZ;
constexpr int32_t DIAGS = NGBR_PXPY | NGBR_PXNY | NGBR_NXPY | NGBR_NXNY | NGBR_PXPZ | NGBR_PXNZ | NGBR_NXPZ | NGBR_NXNZ |
                          NGBR_PYPZ | NGBR_PYNZ | NGBR_NYPZ | NGBR_NYNZ;
constexpr int32_t MIXED = NGBR_MIXED_XY | NGBR_MIXED_XZ | NGBR_MIXED_YZ;

TEST(VecVcFlags, SingleCellHasNoNeighboursAndIsItsOwnPeriodicPartner)
{
    auto M = make_mesh<double>(INT3(1, 1, 1), DBL3(1e-9), 1.0);
    ASSERT_EQ(M.ngbrFlags.size(), 1u);
    EXPECT_EQ(M.ngbrFlags[0] & (FACES | DIAGS | MIXED | NGBR_PBC), 0);
    EXPECT_TRUE(M.ngbrFlags[0] & NGBR_NOTEMPTY);
    EXPECT_EQ(M.nonempty_cells, 1);

    M.set_pbc(1, 0, 0);
    EXPECT_EQ(M.ngbrFlags[0] & NGBR_PBC, NGBR_PBCX);
}

TEST(VecVcFlags, FullBlockGivesEveryBitTheGeometryAllows)
{
    auto M = make_mesh<double>(INT3(3, 3, 3), DBL3(1e-9), 1.0);
    EXPECT_EQ(M.nonempty_cells, 27);

    // the centre cell has every face, diagonal and mixed bit
    int32_t c = M.ngbrFlags[M.index(1, 1, 1)];
    EXPECT_EQ(c & (FACES | DIAGS | MIXED), FACES | DIAGS | MIXED);

    // the corner (0, 0, 0): only + faces and ++ diagonals; every plane has two counting groups
    int32_t o = M.ngbrFlags[M.index(0, 0, 0)];
    EXPECT_EQ(o & FACES, NGBR_PX | NGBR_PY | NGBR_PZ);
    EXPECT_EQ(o & DIAGS, NGBR_PXPY | NGBR_PXPZ | NGBR_PYPZ);
    EXPECT_EQ(o & MIXED, MIXED);

    // the opposite corner
    int32_t e = M.ngbrFlags[M.index(2, 2, 2)];
    EXPECT_EQ(e & FACES, NGBR_NX | NGBR_NY | NGBR_NZ);
    EXPECT_EQ(e & DIAGS, NGBR_NXNY | NGBR_NXNZ | NGBR_NYNZ);
}

// The mixed xy bit: a group counts when the sum of its bit values exceeds 1, so +x alone does not.
TEST(VecVcFlags, MixedBitFollowsTheGroupRule)
{
    struct Case {
        const char* what;
        std::initializer_list<INT3> empty;
        bool mixed_xy;
    };
    // 3 x 2 x 1 mesh, cell under test (1, 0, 0); its neighbours are (0,0) (2,0) (1,1) and diagonals (0,1) (2,1)
    const Case cases[] = {
        { "+x, -x and +y faces only", { INT3(0, 1, 0), INT3(2, 1, 0) }, true },
        { "+x and +y faces only", { INT3(0, 1, 0), INT3(2, 1, 0), INT3(0, 0, 0) }, false },
        { "-x and +y faces only", { INT3(0, 1, 0), INT3(2, 1, 0), INT3(2, 0, 0) }, true },
        { "+x face with its +y diagonal and nothing else", { INT3(0, 0, 0), INT3(0, 1, 0), INT3(1, 1, 0) }, false },
        { "+x face with its +y diagonal and the -x face", { INT3(0, 1, 0), INT3(1, 1, 0) }, true },
    };
    for (const Case& cs : cases) {
        auto M = make_mesh<double>(INT3(3, 2, 1), DBL3(1e-9), 1.0);
        empty_cells(M, cs.empty);
        int32_t f = M.ngbrFlags[M.index(1, 0, 0)];
        EXPECT_EQ((f & NGBR_MIXED_XY) != 0, cs.mixed_xy) << cs.what;
        EXPECT_EQ(f & (NGBR_MIXED_XZ | NGBR_MIXED_YZ), 0) << cs.what;
    }
}

TEST(VecVcFlags, EmptyingACellUpdatesItsNeighboursAndZeroesIt)
{
    auto M = make_mesh<DBL3>(INT3(3, 3, 1), DBL3(1e-9), DBL3(1, 2, 3));
    ASSERT_TRUE(M.ngbrFlags[M.index(1, 1, 0)] & NGBR_MIXED_XY);
    empty_cells(M, { INT3(2, 1, 0), INT3(2, 2, 0), INT3(2, 0, 0) });

    int32_t f = M.ngbrFlags[M.index(1, 1, 0)];
    EXPECT_FALSE(f & NGBR_PX);
    EXPECT_FALSE(f & (NGBR_PXPY | NGBR_PXNY));
    EXPECT_TRUE(f & NGBR_NX);
    // -x and y groups still count
    EXPECT_TRUE(f & NGBR_MIXED_XY);
    EXPECT_EQ(M[M.index(2, 1, 0)], DBL3());
    EXPECT_EQ(M[M.index(1, 1, 0)], DBL3(1, 2, 3));
    EXPECT_EQ(M.nonempty_cells, 6);

    // with the x = 0 column gone too only the y group is left
    empty_cells(M, { INT3(0, 0, 0), INT3(0, 1, 0), INT3(0, 2, 0) });
    f = M.ngbrFlags[M.index(1, 1, 0)];
    EXPECT_EQ(f & (NGBR_PX | NGBR_NX), 0);
    EXPECT_FALSE(f & NGBR_MIXED_XY);  // a mixed bit that no longer holds is cleared
    EXPECT_EQ(M.nonempty_cells, 3);
}

TEST(VecVcFlags, PeriodicBitsNeedANonEmptyPartner)
{
    auto M = make_mesh<double>(INT3(4, 2, 1), DBL3(1e-9), 1.0);
    empty_cells(M, { INT3(3, 1, 0) });
    M.set_pbc(1, 0, 0);

    EXPECT_TRUE(M.ngbrFlags[M.index(0, 0, 0)] & NGBR_PBCX);
    EXPECT_TRUE(M.ngbrFlags[M.index(3, 0, 0)] & NGBR_PBCX);
    EXPECT_FALSE(M.ngbrFlags[M.index(0, 1, 0)] & NGBR_PBCX);  // partner (3, 1) is empty
    EXPECT_FALSE(M.ngbrFlags[M.index(1, 0, 0)] & NGBR_PBCX);  // not on an x end
    EXPECT_FALSE(M.ngbrFlags[M.index(0, 0, 0)] & (NGBR_PBCY | NGBR_PBCZ));

    // with one cell along x every non-empty cell is its own partner
    auto T = make_mesh<double>(INT3(1, 3, 1), DBL3(1e-9), 1.0);
    T.set_pbc(-1, 0, 0);
    for (int j = 0; j < 3; j++) EXPECT_TRUE(T.ngbrFlags[j] & NGBR_PBCX);
    EXPECT_EQ(T.get_pbc(), INT3(-1, 0, 0));

    // switches survive a shape change and their bits are recomputed
    empty_cells(M, { INT3(3, 0, 0) });
    EXPECT_FALSE(M.ngbrFlags[M.index(0, 0, 0)] & NGBR_PBCX);

    M.clear_pbc();
    for (int w : M.ngbrFlags) EXPECT_EQ(w & NGBR_PBC, 0);
    EXPECT_EQ(M.get_pbc(), INT3(0, 0, 0));
}

TEST(VecVcFlags, RobinBitsOnFacesAndAroundHoles)
{
    // outer face pairs: -x face of a 3 x 1 x 1 row
    auto M = make_mesh<double>(INT3(3, 3, 1), DBL3(1e-9), 1.0);
    M.robin_nx = DBL2(10.0, 300.0);
    M.set_robin_flags();
    ASSERT_TRUE(M.has_ngbrFlags2());
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(M.ngbrFlags2[M.index(0, j, 0)] & NGBR2_ROBIN, NGBR2_ROBIN_NX);
        EXPECT_EQ(M.ngbrFlags2[M.index(2, j, 0)] & NGBR2_ROBIN, 0);
    }
    // a one-cell-thick axis (z) never gets Robin bits even with its pairs set
    M.robin_pz = M.robin_nz = DBL2(1.0, 0.0);
    M.set_robin_flags();
    for (int w : M.ngbrFlags2) EXPECT_EQ(w & (NGBR2_ROBIN_PZ | NGBR2_ROBIN_NZ), 0);

    // only robin_v: no face bits; cells beside an inner hole get the side bit and the void bit
    auto H = make_mesh<double>(INT3(5, 3, 1), DBL3(1e-9), 1.0);
    H.robin_v = DBL2(5.0, 0.0);
    empty_cells(H, { INT3(2, 1, 0) });
    ASSERT_TRUE(H.has_ngbrFlags2());
    EXPECT_EQ(H.ngbrFlags2[H.index(1, 1, 0)] & NGBR2_ROBIN, NGBR2_ROBIN_PX | NGBR2_ROBIN_VOID);
    EXPECT_EQ(H.ngbrFlags2[H.index(3, 1, 0)] & NGBR2_ROBIN, NGBR2_ROBIN_NX | NGBR2_ROBIN_VOID);
    // (2, 0) has a hole above but no cell below along y: no bit
    EXPECT_EQ(H.ngbrFlags2[H.index(2, 0, 0)] & NGBR2_ROBIN, 0);
    EXPECT_EQ(H.ngbrFlags2[H.index(0, 0, 0)] & NGBR2_ROBIN, 0);
}

TEST(VecVcFlags, DirichletDataDoNotSurviveAFlagRecomputationButRobinBitsDo)
{
    auto M = make_mesh<double>(INT3(4, 2, 2), DBL3(1e-9), 0.0);
    ASSERT_TRUE(M.set_dirichlet_conditions(Rect(DBL3(0, 0, 0), DBL3(0, 2e-9, 2e-9)), 1.0));
    ASSERT_FALSE(M.dirichlet_nx.empty());

    // without Robin pairs, clearing frees the extended flags
    M.clear_dirichlet_flags();
    EXPECT_TRUE(M.dirichlet_nx.empty());
    EXPECT_FALSE(M.has_ngbrFlags2());

    // with a Robin pair, the extended flags and their Robin bits stay
    M.robin_px = DBL2(1.0, 0.0);
    ASSERT_TRUE(M.set_dirichlet_conditions(Rect(DBL3(0, 0, 0), DBL3(0, 2e-9, 2e-9)), 1.0));
    M.set_robin_flags();
    M.set_ngbrFlags();
    EXPECT_TRUE(M.dirichlet_nx.empty());
    ASSERT_TRUE(M.has_ngbrFlags2());
    for (int w : M.ngbrFlags2) EXPECT_EQ(w & NGBR2_DIRICHLET, 0);
    EXPECT_EQ(M.ngbrFlags2[M.index(3, 0, 0)] & NGBR2_ROBIN, NGBR2_ROBIN_PX);
}

TEST(VecVcFlags, ClearKeepsOnlyTheRobinPairs)
{
    auto M = make_mesh<double>(INT3(3, 2, 1), DBL3(1e-9), 2.0);
    M.robin_px = DBL2(1.0, 0.0);
    M.set_pbc(1, 1, 0);
    M.set_skipcells(M.rect, true);
    M.shift_debt = DBL3(0.3e-9, 0, 0);
    M.clear();

    EXPECT_EQ(M.linear_size(), 0u);
    EXPECT_TRUE(M.ngbrFlags.empty());
    EXPECT_FALSE(M.has_ngbrFlags2());
    EXPECT_EQ(M.get_pbc(), INT3(0, 0, 0));
    EXPECT_EQ(M.shift_debt, DBL3());
    EXPECT_EQ(M.robin_px, DBL2(1.0, 0.0));

    ASSERT_TRUE(M.assign(DBL3(1e-9), Rect(DBL3(), DBL3(3e-9, 2e-9, 1e-9)), 1.0));
    EXPECT_EQ(M.nonempty_cells, 6);
    ASSERT_TRUE(M.has_ngbrFlags2());
    EXPECT_EQ(M.ngbrFlags2[M.index(2, 0, 0)] & NGBR2_ROBIN, NGBR2_ROBIN_PX);
    for (int w : M.ngbrFlags) EXPECT_EQ(w & (NGBR_SKIPCELL | NGBR_PBC), 0);
}

TEST(VecVcFlags, NullGeometryLeavesEverythingAlone)
{
    VEC_VC<double> M;
    M.nonempty_cells = 7;
    M.set_ngbrFlags();
    EXPECT_EQ(M.nonempty_cells, 7);
    EXPECT_TRUE(M.ngbrFlags.empty());
}

} // namespace

namespace {

// A random shape on a mesh large enough for the parallel flag pass: every face and diagonal bit of a
// non-empty cell names a non-empty cell in the mesh, and every such cell has its bit.
TEST(VecVcFlags, LargeRandomShapeMatchesTheNeighbours)
{
    const INT3 nc(40, 30, 8);
    auto M = make_mesh<double>(nc, DBL3(1e-9), 1.0);
    unsigned state = 12345u;
    for (int& w : M.ngbrFlags) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 24) < 80) w &= ~NGBR_NOTEMPTY;
    }
    M.set_pbc(0, 1, 0);

    struct Bit {
        int32_t bit;
        INT3 d;
    };
    const Bit bits[] = { { NGBR_PX, INT3(1, 0, 0) },     { NGBR_NX, INT3(-1, 0, 0) },    { NGBR_PY, INT3(0, 1, 0) },
                         { NGBR_NY, INT3(0, -1, 0) },    { NGBR_PZ, INT3(0, 0, 1) },     { NGBR_NZ, INT3(0, 0, -1) },
                         { NGBR_PXPY, INT3(1, 1, 0) },   { NGBR_PXNY, INT3(1, -1, 0) },  { NGBR_NXPY, INT3(-1, 1, 0) },
                         { NGBR_NXNY, INT3(-1, -1, 0) }, { NGBR_PXPZ, INT3(1, 0, 1) },   { NGBR_PXNZ, INT3(1, 0, -1) },
                         { NGBR_NXPZ, INT3(-1, 0, 1) },  { NGBR_NXNZ, INT3(-1, 0, -1) }, { NGBR_PYPZ, INT3(0, 1, 1) },
                         { NGBR_PYNZ, INT3(0, 1, -1) },  { NGBR_NYPZ, INT3(0, -1, 1) },  { NGBR_NYNZ, INT3(0, -1, -1) } };

    std::vector<int> shape(M.ngbrFlags.size());
    for (size_t i = 0; i < shape.size(); i++) shape[i] = M.ngbrFlags[i] & NGBR_NOTEMPTY;
    M.set_ngbrFlags();

    int count = 0, wrong = 0;
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        if (!shape[idx]) {
            EXPECT_EQ(M[idx], 0.0);
            continue;
        }
        count++;
        INT3 c = M.ijk(idx);
        for (const Bit& b : bits) {
            INT3 o = c + b.d;
            bool inside = o.x >= 0 && o.y >= 0 && o.z >= 0 && o.x < nc.x && o.y < nc.y && o.z < nc.z;
            bool expect = inside && shape[M.index(o)];
            if (((M.ngbrFlags[idx] & b.bit) != 0) != expect) wrong++;
        }
        bool pbc_y = (c.y == 0 && shape[M.index(c.x, nc.y - 1, c.z)]) || (c.y == nc.y - 1 && shape[M.index(c.x, 0, c.z)]);
        if (((M.ngbrFlags[idx] & NGBR_PBCY) != 0) != pbc_y) wrong++;
        if (M.ngbrFlags[idx] & (NGBR_PBCX | NGBR_PBCZ)) wrong++;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(M.nonempty_cells, count);
}

} // namespace
