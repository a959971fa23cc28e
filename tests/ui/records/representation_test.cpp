/*
 * Checks how arrays of numbers become display records, first through the single builders and then
 * through the full update over a list. A builder fills a component: transform gets the records,
 * emptyCell their flags and renderList copies of the drawn ones, while the value range comes back
 * as the result. CalculateRepresentation then lays a shared colour or size scale over the records.
 * Tests set detail_level and the speed-up limits on a new Rep before building, since these steer
 * the result.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/VEC_VC.h"
#include "records_test_support.h"
#include "ui/DisplayRecords.h"

namespace {

// g stands before rep so that it is destroyed after the representation that points to it; a copied
// Rep would still point to the g of its source. With m_to_l at 1e9 a length of 5 nm becomes a size
// of 5.
struct Rep {
    CameraGraphics g;
    PhysQRep rep;
    Rep()
    {
        rep.pGraphics = &g;
        rep.m_to_l = 1e9;
    }
};

const Rect BOX100(DBL3(), DBL3(100 * nm, 50 * nm, 10 * nm));

// Counts from the records themselves, because renderList is empty both when nothing is drawn and
// when everything is, so its size cannot tell the two apart.
size_t drawn(const PhysQRepComponent& c)
{
    size_t n = 0;
    for (const auto& r : c.transform.records) n += !r.skipRender;
    return n;
}

// The matrices act on row vectors, with the shift in row 3, so row 2 of a rotation is where the +z
// axis ends up.
DBL3 third_row(const Mat4& m) { return DBL3(m.m[2][0], m.m[2][1], m.m[2][2]); }

} // namespace

// Each axis gets its extent divided by the detail level, rounded to the nearest count and kept
// between 1 and the mesh cells. At 22.5 nm that is 4.44, 2.22 and 0.44, so 4, 2 and 1; at 2 nm the
// quotients 50, 25 and 5 are held to 20, 10 and 2. Zero, negative and vanishing levels give one
// cell, not the finest grid.
TEST(Builders, DisplayedGridFollowsTheDetailLevelUpToTheMeshCells)
{
    struct Case {
        double detail;
        SZ3 nd;
    } cases[] = {{5 * nm, SZ3(20, 10, 2)}, {2 * nm, SZ3(20, 10, 2)}, {1e-7, SZ3(1, 1, 1)}, {22.5 * nm, SZ3(4, 2, 1)}, {40 * nm, SZ3(3, 1, 1)},
                 {0.0, SZ3(1, 1, 1)}, {-1.0, SZ3(1, 1, 1)}, {1e-30, SZ3(1, 1, 1)}};
    VEC<double> s = filled<double>(DBL3(5 * nm), BOX100, 1.0);
    VEC<DBL3> v = filled<DBL3>(DBL3(5 * nm), BOX100, DBL3(1, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        Rep r;
        r.rep.detail_level = c.detail;
        PhysQRepComponent cs, cv;
        r.rep.CalculateRepresentation_Scalar(s, cs, 1.0, DBL2());
        r.rep.CalculateRepresentation_Vector(v, cv, 1.0, DBL2(), 3);
        EXPECT_EQ(cs.transform.n, c.nd);
        EXPECT_EQ(cv.transform.n, c.nd);
        // the displayed cells tile the mesh rectangle
        EXPECT_NEAR(cs.transform.h.x * c.nd.x, 100 * nm, 1e-20);
        EXPECT_EQ(cs.emptyCell.size(), cs.transform.linear_size());
    }
}

TEST(Builders, EmptyCellsAveragesAndThresholds)
{
    Rep r;
    r.rep.detail_level = 5 * nm;

    // all zero: only empty records, nothing drawn, nothing counted
    VEC<double> zero = filled<double>(DBL3(5 * nm), BOX100, 0.0);
    PhysQRepComponent c;
    r.rep.CalculateRepresentation_Scalar(zero, c, 1.0, DBL2());
    EXPECT_EQ(drawn(c), 0u);
    EXPECT_TRUE(c.renderList.empty());
    for (unsigned char f : c.emptyCell) EXPECT_EQ(f, 1);

    // the flags of a cell array decide emptiness, whatever the values
    VEC_VC<DBL3> vc;
    vc.assign(DBL3(5 * nm), BOX100, DBL3(1, 0, 0));
    vc.delrect(Rect(DBL3(), DBL3(100 * nm, 50 * nm, 10 * nm)));
    r.rep.CalculateRepresentation_Vector(vc, c, 1.0, DBL2(), 3);
    EXPECT_EQ(drawn(c), 0u);

    // a displayed cell whose centre mesh cell is zero shows the mean of all its cells
    VEC<double> row = filled<double>(DBL3(5 * nm), Rect(DBL3(), DBL3(20 * nm, 5 * nm, 5 * nm)), 0.0);
    // The four cells hold 1, 3, 0 and 8, and the centre at 10 nm falls to cell 2, the zero. The
    // mean is 12 / 4 = 3: the zero counts as a cell, otherwise it would be 4.
    row[0] = 1.0;
    row[1] = 3.0;
    row[3] = 8.0;
    r.rep.detail_level = 1e-7;
    DBL2 mm = r.rep.CalculateRepresentation_Scalar(row, c, 1.0, DBL2());
    ASSERT_EQ(c.transform.linear_size(), 1u);
    EXPECT_DOUBLE_EQ(c.transform[0].value, 3.0);
    EXPECT_EQ(mm, DBL2(3.0, 3.0));

    // thresholds (1, 3) are strict; hidden cells still set the range and are flagged
    VEC<double> three = filled<double>(DBL3(5 * nm), Rect(DBL3(), DBL3(15 * nm, 5 * nm, 5 * nm)), 0.0);
    for (int i = 0; i < 3; i++) three[i] = 1.0 + i;
    r.rep.detail_level = 5 * nm;
    mm = r.rep.CalculateRepresentation_Scalar(three, c, 0.5, DBL2(1, 3));
    EXPECT_EQ(mm, DBL2(1, 3));
    // Values 1 and 3 lie on the limits and are hidden, leaving only 2. Threshold hiding sets the
    // flag just as an empty cell does, unlike the speed-ups, which leave it at 0.
    EXPECT_EQ(std::vector<unsigned char>(c.emptyCell), (std::vector<unsigned char>{1, 0, 1}));
    EXPECT_EQ(drawn(c), 1u);
    EXPECT_EQ(c.renderList.size(), 1u);
    EXPECT_DOUBLE_EQ(c.transform[0].alpha, 0.5);
    // thresholds (0, 0) hide nothing
    r.rep.CalculateRepresentation_Scalar(three, c, 1.0, DBL2());
    EXPECT_EQ(drawn(c), 3u);
    EXPECT_TRUE(c.renderList.empty());

    // vectors: the trigger picks the tested value, any other trigger hides nothing
    VEC<DBL3> v = filled<DBL3>(DBL3(5 * nm), Rect(DBL3(), DBL3(10 * nm, 5 * nm, 5 * nm)), DBL3(0, 0, 2));
    // Both vectors are 2 long, but each has a single component at 2 and the others at 0. Triggers
    // 1 and 3 test one component, so one cell passes the limits and the other fails with 0.
    v[1] = DBL3(2, 0, 0);
    struct Trig {
        int trigger;
        size_t shown;
    } trigs[] = {{1, 1}, {3, 1}, {5, 2}, {4, 2}, {0, 2}};
    for (const Trig& t : trigs) {
        r.rep.CalculateRepresentation_Vector(v, c, 1.0, DBL2(1, 3), t.trigger);
        EXPECT_EQ(drawn(c), t.shown) << t.trigger;
    }
}

TEST(Builders, DirectionsColoursAndTurns)
{
    // Around the horizontal plane the colours run red, yellow, blue, cyan at +x, +y, -x and -y,
    // with even mixes between neighbours: (-1, 1, 0) is halfway from yellow (1, 1, 0) to blue (0,
    // 0, 1), which gives grey 0.5. The zero vector has no direction and is white.
    struct Case {
        DBL3 V;
        FLT4 colour;
    } cases[] = {
        {DBL3(1, 0, 0), FLT4(1, 0, 0, 1)},     {DBL3(0, 1, 0), FLT4(1, 1, 0, 1)},  {DBL3(-1, 0, 0), FLT4(0, 0, 1, 1)},
        {DBL3(0, -1, 0), FLT4(0, 1, 1, 1)},    {DBL3(0, 0, 1), FLT4(0, 1, 0, 1)},  {DBL3(0, 0, -1), FLT4(1, 0, 1, 1)},
        {DBL3(1, 1, 0), FLT4(1, 0.5f, 0, 1)},  {DBL3(-1, -1, 0), FLT4(0, 0.5f, 1, 1)},
        {DBL3(-1, 1, 0), FLT4(0.5f, 0.5f, 0.5f, 1)}, {DBL3(1, -1, 0), FLT4(0.5f, 0.5f, 0.5f, 1)}, {DBL3(), FLT4(1, 1, 1, 1)},
    };
    for (const Case& c : cases) {
        const FLT4 col = DirectionToColour(c.V, c.V.norm(), 1.0f);
        EXPECT_NEAR(col.x, c.colour.x, 1e-6) << c.V.x << " " << c.V.y << " " << c.V.z;
        EXPECT_NEAR(col.y, c.colour.y, 1e-6) << c.V.x << " " << c.V.y << " " << c.V.z;
        EXPECT_NEAR(col.z, c.colour.z, 1e-6) << c.V.x << " " << c.V.y << " " << c.V.z;
    }
    // the colours join without jumps: across every case border, tilted up and down
    for (double phi = 0; phi < 2 * M_PI; phi += M_PI / 2)
        for (double theta : {0.3, 1.5707963, 2.8}) {
            auto at = [&](double p) {
                return DirectionToColour(DBL3(std::sin(theta) * std::cos(p), std::sin(theta) * std::sin(p), std::cos(theta)), 1.0, 1.0f);
            };
            // The samples are 2e-6 rad apart, so a continuous colour moves far less than 1e-4,
            // while a jump at a border would exceed it.
            const FLT4 a = at(phi - 1e-6), b = at(phi + 1e-6);
            EXPECT_NEAR(a.x, b.x, 1e-4);
            EXPECT_NEAR(a.y, b.y, 1e-4);
            EXPECT_NEAR(a.z, b.z, 1e-4);
        }

    // each arrow is turned so that its own +z points along the vector
    Rep r;
    r.rep.detail_level = 5 * nm;
    VEC<DBL3> v = filled<DBL3>(DBL3(5 * nm), Rect(DBL3(), DBL3(20 * nm, 5 * nm, 5 * nm)), DBL3());
    v[0] = DBL3(0.3, -0.4, 1.2);
    v[1] = DBL3(0, 0, -2);
    v[2] = DBL3(0, 0, 3);
    v[3] = DBL3(-1, 2, -0.5);
    PhysQRepComponent c;
    r.rep.CalculateRepresentation_Vector(v, c, 1.0, DBL2(), 3);
    for (int i = 0; i < 4; i++) {
        const DBL3 dir = v[i] / v[i].norm(), row = third_row(c.transform[i].rotation);
        EXPECT_NEAR((row - dir).norm(), 0.0, 1e-6) << i;
        // a turn keeps lengths: the rotation is orthonormal
        const DBL3 r0(c.transform[i].rotation.m[0][0], c.transform[i].rotation.m[0][1], c.transform[i].rotation.m[0][2]);
        EXPECT_NEAR(r0.norm(), 1.0, 1e-6);
        EXPECT_NEAR(r0.x * row.x + r0.y * row.y + r0.z * row.z, 0.0, 1e-6);
    }
    EXPECT_EQ(c.transform[2].rotation.m[1][1], 1.0f);
    EXPECT_EQ(c.transform[1].rotation.m[1][1], -1.0f);
    EXPECT_EQ(c.obSelector, CDO_ARROW);
    r.rep.renderspeedup1_cells = 1;
    r.rep.CalculateRepresentation_Vector(v, c, 1.0, DBL2(), 3);
    EXPECT_EQ(c.obSelector, CDO_CONE);
}

// A pair gives two records per displayed cell, A's at index 0 and B's at 1. B is zero but its
// partner is not, so the cell is not empty and B still gets a drawn record, white and pointing
// down against A's up. Its 0 also enters the range, hence (0, 1).
TEST(Builders, PairWithZeroSublatticeB)
{
    Rep r;
    r.rep.detail_level = 5 * nm;
    const Rect box(DBL3(), DBL3(5 * nm, 5 * nm, 5 * nm));
    VEC<DBL3> A = filled<DBL3>(DBL3(5 * nm), box, DBL3(0, 0, 1)), B = filled<DBL3>(DBL3(5 * nm), box, DBL3());
    PhysQRepComponent c;
    const DBL2 mm = r.rep.CalculateRepresentation_VectorPair(A, B, c, 1.0, DBL2(), 3);
    ASSERT_EQ(c.transform.linear_size(), 2u);
    EXPECT_EQ(c.obSelector, CDO_HALFARROW);
    EXPECT_EQ(mm, DBL2(0, 1));
    const CBObjectTransform& b = c.transform[1];
    EXPECT_FALSE(b.skipRender);
    EXPECT_EQ(b.value, 0.0);
    EXPECT_EQ(b.colour.x, 1.0f);
    EXPECT_EQ(b.colour.y, 1.0f);
    EXPECT_EQ(b.colour.z, 1.0f);
    EXPECT_EQ(b.rotation.m[2][2], -1.0f);
    EXPECT_EQ(std::vector<unsigned char>(c.emptyCell), (std::vector<unsigned char>{0, 0}));
    // both records drawn at the cell's centre with the full cell height
    EXPECT_EQ(c.transform[0].position, b.position);
    EXPECT_FLOAT_EQ(b.scaling.m[2][2], (float)(5 * nm * 1e9));
}

TEST(Builders, SpeedUpsOfLargeDisplays)
{
    const Rect box(DBL3(), DBL3(25 * nm, 25 * nm, 25 * nm));
    VEC<double> s = filled<double>(DBL3(5 * nm), box, 2.0);
    VEC<DBL3> v = filled<DBL3>(DBL3(5 * nm), box, DBL3(1, 0, 0));
    auto inner = [](int i, int j, int k) { return i > 0 && i < 4 && j > 0 && j < 4 && k > 0 && k < 4; };
    // Of the 125 cells 63 have an even index sum, and 13 of those lie in the core, so this comes
    // to 50.
    size_t even_outer = 0;
    for (int k = 0; k < 5; k++)
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++) even_outer += (i + j + k) % 2 == 0 && !inner(i, j, k);

    // rs2 and rs3 are the second and third cell limits; 0 switches a limit off, as the last row
    // shows, and 1000 is out of reach for 125 cells. With vec3rep at 1 the checkerboard does not
    // apply, so the third row gives 98 and not 50.
    struct Case {
        int rs2, rs3, vec3rep;
        size_t scalar, vector;
    } cases[] = {
        // the 27 cells of the 3 x 3 x 3 core are surrounded
        {1, 0, 0, 98, 98},
        // the checkerboard leaves out odd cells of full vectors as well
        {1, 1, 0, 98, even_outer},
        // from the third count on, vectors get the surrounded test, scalars do not
        {1000, 1, 1, 125, 98},
        {0, 0, 0, 125, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rs2 << " " << c.rs3 << " " << c.vec3rep);
        Rep r;
        r.rep.detail_level = 5 * nm;
        r.rep.renderspeedup2_cells = c.rs2;
        r.rep.renderspeedup3_cells = c.rs3;
        PhysQRepComponent cs, cv;
        cv.vec3rep = c.vec3rep;
        r.rep.CalculateRepresentation_Scalar(s, cs, 1.0, DBL2());
        r.rep.CalculateRepresentation_Vector(v, cv, 1.0, DBL2(), 3);
        EXPECT_EQ(drawn(cs), c.scalar);
        EXPECT_EQ(drawn(cv), c.vector);
        // the draw list holds the drawn records, or nothing when every record is drawn
        EXPECT_EQ(cs.renderList.size(), c.scalar == 125 ? 0 : c.scalar);
        // skipped cells are not empty: the mouse still finds them
        for (unsigned char f : cv.emptyCell) EXPECT_EQ(f, 0);
    }
}

TEST(Representation, SharedScalesLabelsAndDrawLists)
{
    // The label function belongs to the class, not to one PhysQRep, so it is taken back at the end
    // to keep it from the tests that follow.
    PhysQRep::SetQuantityLabels([](int q, std::string& name, std::string& unit) {
        name = q == 1 ? "M" : "T";
        unit = q == 1 ? "A/m" : "K";
    });
    Rep r;
    r.rep.detail_level = 5 * nm;
    r.rep.CalculateRepresentation({});
    EXPECT_TRUE(r.rep.physQRep.empty());
    EXPECT_EQ(r.rep.meshName_focused, "none");
    EXPECT_EQ(r.rep.minmax_focusedmeshValues, DBL2(0, 0));

    // two meshes showing one quantity share its range: the lowest value is blue, the highest red
    const Rect a(DBL3(), DBL3(10 * nm, 5 * nm, 5 * nm)), b(DBL3(20 * nm, 0, 0), DBL3(30 * nm, 5 * nm, 5 * nm));
    VEC<double> ta = filled<double>(DBL3(5 * nm), a, 1.0), tb = filled<double>(DBL3(5 * nm), b, 4.0);
    ta[1] = 2.0;
    tb[0] = 3.0;
    // A separate quantity number keeps this 7 out of the range shared by ta and tb. Its own range
    // is 7 to 7, which has no width to divide by.
    VEC<double> flat = filled<double>(DBL3(5 * nm), a, 7.0);
    std::vector<PhysQ> list = {PhysQ(&ta, 2).set_focus(false, "a"), PhysQ(&tb, 2).set_focus(true, "b"), PhysQ(&flat, 3).set_focus(false, "c"),
                               PhysQ(Rect(DBL3(), DBL3(40 * nm, 5 * nm, 5 * nm)), DBL3(5 * nm), 2).set_focus(false, "outline")};
    r.rep.focusRect = b;
    r.rep.CalculateRepresentation(list);
    ASSERT_EQ(r.rep.physQRep.size(), 4u);
    EXPECT_EQ(r.rep.meshName_focused, "b");
    EXPECT_EQ(r.rep.typeName_focused, "T");
    EXPECT_EQ(r.rep.unit, "K");
    EXPECT_EQ(r.rep.minmax_focusedmeshValues, DBL2(3, 4));
    const auto& A = r.rep.physQRep[0].transform;
    const auto& B = r.rep.physQRep[1].transform;
    EXPECT_EQ(A[0].colour.z, 1.0f);
    EXPECT_EQ(A[0].colour.x, 0.0f);
    // Blue falls to 0 over the first half of the shared range 1 to 4, and red rises over the
    // second. Value 2 sits at (2 - 1) / 3 = 1/3, where blue is 1 - 2/3 = 1/3; value 3 sits at 2/3,
    // where red is 4/3 - 1 = 1/3.
    EXPECT_NEAR(A[1].colour.z, 1.0f / 3, 1e-6);
    EXPECT_NEAR(B[0].colour.x, 1.0f / 3, 1e-6);
    EXPECT_EQ(B[1].colour.x, 1.0f);
    // equal values keep the builder's colour
    EXPECT_EQ(r.rep.physQRep[2].transform[0].colour.z, 1.0f);
    // an entry without an array keeps only its outline: 40 nm wide, centred 10 nm left of the focus
    const PhysQRepComponent& o = r.rep.physQRep[3];
    EXPECT_EQ(o.transform.linear_size(), 0u);
    EXPECT_FLOAT_EQ(o.frameObject.scaling.m[0][0], 40.0f);
    EXPECT_FLOAT_EQ(o.frameObject.translation.m[3][0], -10.0f);

    // without a focused entry the range is entry 0's
    for (PhysQ& q : list) q.set_focus(false, q.get_meshName());
    r.rep.CalculateRepresentation(list);
    EXPECT_EQ(r.rep.meshName_focused, "none");
    EXPECT_EQ(r.rep.typeName_focused, "");
    EXPECT_EQ(r.rep.minmax_focusedmeshValues, DBL2(1, 2));

    // full vectors take a size scale, (value / max) ^ exponent; all-zero lengths keep the sizes
    VEC_VC<DBL3> m;
    m.assign(DBL3(5 * nm), a, DBL3(0, 0, 1));
    m[1] = DBL3(0, 0, 32);
    r.rep.CalculateRepresentation({PhysQ(&m, 1, 0).set_focus(true, "m")});
    const auto& M = r.rep.physQRep[0].transform;
    // The lengths are 1 and 32 and the exponent is 0.2, so the short arrow gets (1 / 32) ^ 0.2 =
    // 0.5 of the cell size 5, and the longest keeps all of it.
    EXPECT_NEAR(M[0].scaling.m[0][0], 5.0 * std::pow(1.0 / 32, 0.2), 1e-5);
    EXPECT_NEAR(M[1].scaling.m[0][0], 5.0, 1e-5);
    m[0] = DBL3();
    m[1] = DBL3();
    r.rep.CalculateRepresentation({PhysQ(&m, 1, 0).set_focus(true, "m")});
    EXPECT_NEAR(M[0].scaling.m[2][2], 5.0, 1e-5);
    PhysQRep::SetQuantityLabels(nullptr);
}

TEST(Representation, RenderListHoldsTheDrawnRecordsAndLoadEmptiesThem)
{
    Rep r;
    r.rep.detail_level = 5 * nm;
    r.rep.renderspeedup2_cells = 1;
    VEC<double> s = filled<double>(DBL3(5 * nm), Rect(DBL3(), DBL3(25 * nm, 25 * nm, 25 * nm)), 1.0);
    s[0] = 5.0;
    r.rep.CalculateRepresentation({PhysQ(&s, 2).set_focus(true, "s")});
    const PhysQRepComponent& c = r.rep.physQRep[0];
    ASSERT_EQ(c.renderList.size(), 98u);
    size_t to = 0;
    for (const auto& rec : c.transform.records)
        if (!rec.skipRender) { EXPECT_EQ(std::memcmp(&c.renderList[to++].translation, &rec.translation, sizeof(Mat4)), 0); }
    // Cell 0 is a corner, so it is not surrounded and comes first in the draw list. The copy there
    // must carry the scaled colour, red for the highest value 5, and not the one from before
    // scaling.
    EXPECT_EQ(c.renderList[0].colour.x, 1.0f);

    r.rep.physQRep[0].after_load();
    EXPECT_EQ(c.transform.linear_size(), 0u);
    EXPECT_TRUE(c.renderList.empty());
    EXPECT_TRUE(c.emptyCell.empty());
}

TEST(Representation, SameRecordsWithOneAndEightThreads)
{
    // enough cells per layer for a team of several threads
    const Rect box(DBL3(), DBL3(640 * nm, 640 * nm, 20 * nm));
    VEC<DBL3> v;
    v.assign(DBL3(5 * nm), box, DBL3());
    for (size_t i = 0; i < v.linear_size(); i++) v[i] = DBL3(std::sin(0.01 * i), std::cos(0.013 * i), std::sin(0.007 * i) - 0.2);
    VEC<double> s;
    s.assign(DBL3(5 * nm), box, 0.0);
    // One cell in seven is zero and therefore empty, which spreads gaps through the records that
    // the draw list has to close in the same order for both thread counts.
    for (size_t i = 0; i < s.linear_size(); i++) s[i] = (i % 7) * 0.5;
    auto build = [&](int threads) {
        const int kept = omp_get_max_threads();
        omp_set_num_threads(threads);
        Rep r;
        r.rep.detail_level = 5 * nm;
        r.rep.renderspeedup2_cells = 1;
        r.rep.CalculateRepresentation({PhysQ(&v, 1, 0).set_focus(true, "v"), PhysQ(&s, 2).set_focus(false, "s")});
        omp_set_num_threads(kept);
        std::vector<std::vector<CBObjectTransform>> out;
        for (const auto& c : r.rep.physQRep) {
            out.push_back(c.transform.records);
            out.push_back(c.renderList);
        }
        return std::make_pair(out, r.rep.minmax_focusedmeshValues);
    };
    const auto one = build(1), eight = build(8);
    EXPECT_EQ(one.second, eight.second);
    ASSERT_EQ(one.first.size(), eight.first.size());
    for (size_t l = 0; l < one.first.size(); l++) {
        ASSERT_EQ(one.first[l].size(), eight.first[l].size());
        for (size_t i = 0; i < one.first[l].size(); i++) {
            const CBObjectTransform &a = one.first[l][i], &b = eight.first[l][i];
            // The fields before alpha must agree bit for bit, which is stricter than ==: 0.0 and
            // -0.0 would differ. The later ones are compared singly, since any padding between
            // them may hold arbitrary bytes.
            ASSERT_TRUE(std::memcmp(&a, &b, offsetof(CBObjectTransform, alpha)) == 0 && a.value == b.value && a.position == b.position &&
                        a.skipRender == b.skipRender)
                << l << " " << i;
        }
    }
}
