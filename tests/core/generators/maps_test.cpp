// Spatial-variation generators and Voronoi maps on VEC<double> (and VAL3 fills).

#include "core/VEC_generators.h"
#include "core/VEC_generators_voronoi.h"
#include "gen_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace gen_test;

namespace {

const Rect R64(DBL3(), DBL3(64 * nm, 64 * nm, 4 * nm));
const DBL3 H1(1 * nm);

TEST(RandomMap, RangeSeedAndFirstDraw)
{
    VEC<double> V;
    ASSERT_TRUE(generate_random(V, H1, R64, DBL2(2.0, 2.0), 5));
    for (double v : V.quantity) EXPECT_EQ(v, 2.0);
    ASSERT_TRUE(generate_random(V, H1, R64, DBL2(-1.0, 3.0), 5));
    EXPECT_EQ(V.n, SZ3(64, 64, 4));
    // the first cell takes the first draw of state 0, which starts at the seed
    EXPECT_EQ(V[0], (double)lcg(5u) * 2.3283064370807974e-10 * 4.0 - 1.0);
    double mean = 0;
    for (double v : V.quantity) {
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 3.0);
        mean += v / V.quantity.size();
    }
    EXPECT_NEAR(mean, 1.0, 0.05);
}

TEST(JaggedMap, OneBilinearSurfaceWhenTheSpacingExceedsTheMesh)
{
    VEC<double> V;
    const Rect r(DBL3(), DBL3(20 * nm, 10 * nm, 3 * nm));
    ASSERT_TRUE(generate_jagged(V, H1, r, DBL2(0.0, 1.0), 50 * nm, 8));
    ASSERT_EQ(V.n, SZ3(20, 10, 1));  // one layer as thick as the rectangle
    const double v11 = V[0], v21 = V[19], v12 = V[9 * 20], v22 = V[19 + 9 * 20];
    for (int j = 0; j < 10; j++)
        for (int i = 0; i < 20; i++) {
            const double u = i / 19.0, w = j / 9.0;
            const double expect = (1 - u) * (1 - w) * v11 + u * (1 - w) * v21 + (1 - u) * w * v12 + u * w * v22;
            EXPECT_NEAR(V[i + 20 * j], expect, 1e-12);
        }
    // spacings of 0, or rounding to zero cells, are refused
    EXPECT_FALSE(generate_jagged(V, H1, r, DBL2(0.0, 1.0), 0.0, 8));
    EXPECT_FALSE(generate_jagged(V, H1, r, DBL2(0.0, 1.0), 0.3 * nm, 8));
    EXPECT_FALSE(generate_jagged(V, H1, r, DBL2(0.0, 1.0), -5 * nm, 8));
    // a small spacing: every value within the range, corners on the grid
    ASSERT_TRUE(generate_jagged(V, H1, R64, DBL2(1.0, 2.0), 8 * nm, 8));
    for (double v : V.quantity) {
        EXPECT_GE(v, 1.0 - 1e-12);
        EXPECT_LE(v, 2.0 + 1e-12);
    }
}

TEST(AblationMaps, ProfilesAtTheFacesAndInside)
{
    VEC<double> V;
    const Rect r(DBL3(), DBL3(100 * nm, 100 * nm, 1 * nm));
    // no bands: every cell min
    ASSERT_TRUE(generate_ablation_exp(V, H1, r, DBL2(), DBL2(), DBL2(), DBL3(1.0, 3.0, 5.0)));
    for (double v : V.quantity) EXPECT_EQ(v, 1.0);

    struct Case {
        int kind;
        double third;
    } cases[] = {{0, 5.0}, {1, 5.0}, {2, 1.0}, {2, 0.4}, {2, 2.0}};
    for (auto c : cases) {
        const DBL2 xb(0.25, 0.25);
        const DBL3 prof(1.0, 3.0, c.third);
        bool ok = c.kind == 0 ? generate_ablation_exp(V, H1, r, xb, DBL2(), DBL2(), prof)
                  : c.kind == 1 ? generate_ablation_tanh(V, H1, r, xb, DBL2(), DBL2(), prof)
                                : generate_ablation_pol(V, H1, r, xb, DBL2(), DBL2(), prof);
        ASSERT_TRUE(ok);
        // F = 1 at the face, 0 at the band's inner edge: near max at x = 0.5 nm, min a quarter in
        EXPECT_GT(V[0], 2.8) << c.kind;
        EXPECT_LE(V[0], 3.0 + 1e-12);
        EXPECT_NEAR(V[50], 1.0, 1e-12);
        EXPECT_NEAR(V[30], 1.0, 1e-12);
        // mirror symmetric across the mesh centre
        for (int i = 0; i < 100; i++) EXPECT_NEAR(V[i], V[99 - i], 1e-9) << c.kind << " " << i;
        // monotonic towards the face
        for (int i = 1; i < 25; i++) EXPECT_LE(V[i], V[i - 1] + 1e-12);
        if (c.kind == 2 && c.third <= 1.0) {
            // exponent 1 (0.4 rounds to 0, taken as 1): linear in the distance
            EXPECT_NEAR(V[5], 1.0 + 2.0 * (25.0 - 5.5) / 25.0, 1e-9);
        }
        if (c.kind == 2 && c.third == 2.0) {
            EXPECT_NEAR(V[5], 1.0 + 2.0 * std::pow((25.0 - 5.5) / 25.0, 2), 1e-9);
        }
    }
    // x and y bands overlap in a corner: the contributions add
    ASSERT_TRUE(generate_ablation_pol(V, H1, r, DBL2(0.25, 0.0), DBL2(0.25, 0.0), DBL2(), DBL3(1.0, 3.0, 1.0)));
    EXPECT_NEAR(V[0], 1.0 + 2 * 2.0 * (25.0 - 0.5) / 25.0, 1e-9);
    EXPECT_NEAR(V[99], 1.0 + 2.0 * (25.0 - 0.5) / 25.0, 1e-9);  // no +x band: only the y band
}

TEST(BitmapMap, TopRowToTheHighestRow)
{
    VEC<double> V;
    const Rect r(DBL3(), DBL3(3 * nm, 2 * nm, 1 * nm));
    // picture rows from the top: top row bytes 0, 51, 255; bottom row 255, 0, 102
    std::vector<unsigned char> img = {0, 9, 9, 9, 51, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 102, 9, 9, 9};
    ASSERT_TRUE(generate_from_bitmap(V, SZ3(3, 2, 1), r, 1.0, 2.0, img));
    EXPECT_NEAR(V[V.index(0, 1, 0)], 1.0, 1e-15);
    EXPECT_NEAR(V[V.index(1, 1, 0)], 1.4, 1e-12);
    EXPECT_NEAR(V[V.index(2, 1, 0)], 3.0, 1e-12);
    EXPECT_NEAR(V[V.index(0, 0, 0)], 3.0, 1e-12);
    EXPECT_NEAR(V[V.index(2, 0, 0)], 1.8, 1e-12);
    // the wrong size fails after sizing
    EXPECT_FALSE(generate_from_bitmap(V, SZ3(4, 2, 1), r, 1.0, 2.0, img));
    EXPECT_EQ(V.n, SZ3(4, 2, 1));
    EXPECT_FALSE(generate_from_bitmap(V, SZ3(0, 2, 1), r, 1.0, 2.0, img));
}

TEST(DefectMap, DiskBlendsInsideItsRadiusOnly)
{
    VEC<double> V(H1, Rect(DBL3(), DBL3(40 * nm, 40 * nm, 1 * nm)));
    V.set(1.0);
    const DBL3 c(20 * nm, 20 * nm, 0);
    add_defect_disk(V, 0.2, 10 * nm, c);
    for (int idx = 0; idx < (int)V.linear_size(); idx++) {
        DBL3 d = V.cellidx_to_position(idx) - c;
        d.z = 0;
        const double w = d.norm() / (10 * nm);
        if (w > 1.0) {
            // beyond the radius (also in the corners of the index square) the old value is kept
            EXPECT_EQ(V[idx], 1.0) << idx;
        }
        else {
            const double B = std::tanh(3 * (w - 0.5));
            EXPECT_NEAR(V[idx], (0.2 + 1 + B * 0.8) * 0.5 * (1 - w) + w, 1e-12);
            EXPECT_LE(V[idx], 1.0 + 1e-12);
            EXPECT_GE(V[idx], 0.2 - 1e-12);
        }
    }
    // near the centre close to the defect value (at w = 0: (1.2 - 0.8 tanh 1.5) / 2 = 0.238)
    EXPECT_NEAR(V[V.index(19, 19, 0)], 0.2, 0.12);

    VEC<double> D;
    ASSERT_TRUE(generate_defects(D, H1, R64, DBL2(0.5, 0.8), 1.0, DBL2(4 * nm, 8 * nm), 16 * nm, 3));
    EXPECT_EQ(D.n, SZ3(64, 64, 1));
    int changed = 0;
    for (double v : D.quantity) {
        EXPECT_LE(v, 1.0 + 1e-12);
        EXPECT_GE(v, 0.5 - 1e-12);
        changed += v < 1.0;
    }
    EXPECT_GT(changed, 16);
    EXPECT_FALSE(generate_defects(D, H1, R64, DBL2(0.5, 0.8), 1.0, DBL2(0.0, 8 * nm), 16 * nm, 3));
    EXPECT_FALSE(generate_defects(D, H1, R64, DBL2(0.5, 0.8), 1.0, DBL2(4 * nm, 8 * nm), 0.0, 3));
    // N rounds to 0: the base value everywhere
    ASSERT_TRUE(generate_defects(D, H1, R64, DBL2(0.5, 0.8), 1.5, DBL2(4 * nm, 8 * nm), 1000 * nm, 3));
    for (double v : D.quantity) EXPECT_EQ(v, 1.5);
}

TEST(FaultMap, BandsInEveryDirection)
{
    VEC<double> up(H1, Rect(DBL3(), DBL3(40 * nm, 40 * nm, 1 * nm))), down = up;
    up.set(0.0);
    down.set(0.0);
    add_fault_line(up, DBL3(5 * nm, 8 * nm, 0), DBL3(35 * nm, 30 * nm, 0), 2.0);
    // the falling line is the rising one mirrored in y: it sets the mirrored cells
    add_fault_line(down, DBL3(5 * nm, 32 * nm, 0), DBL3(35 * nm, 10 * nm, 0), 2.0);
    int set = 0;
    for (int j = 0; j < 40; j++)
        for (int i = 0; i < 40; i++) {
            EXPECT_EQ(up[up.index(i, j, 0)], down[down.index(i, 39 - j, 0)]);
            if (up[up.index(i, j, 0)] == 2.0) {
                set++;
                // within the index box of the end points, near the line
                EXPECT_GE(i, 5);
                EXPECT_LT(i, 35);
                const double X = i + 0.5, Y = j + 0.5;
                const double dist = std::fabs((30 - 8) * (X - 5) - (35 - 5) * (Y - 8)) / std::hypot(30.0, 22.0);
                EXPECT_LT(dist, 3.5);
            }
        }
    EXPECT_GT(set, 30);
    // the end points given in reverse order draw the same band
    VEC<double> rev = up;
    rev.set(0.0);
    add_fault_line(rev, DBL3(35 * nm, 30 * nm, 0), DBL3(5 * nm, 8 * nm, 0), 2.0);
    EXPECT_TRUE(same_bytes(rev.quantity, up.quantity));

    VEC<double> F;
    ASSERT_TRUE(generate_faults(F, H1, R64, DBL2(2.0, 3.0), 1.0, DBL2(10 * nm, 20 * nm), DBL2(0.0, 90.0), 16 * nm, 4));
    int faulted = 0;
    for (double v : F.quantity) faulted += v >= 2.0;
    EXPECT_GT(faulted, 0);
    // a horizontal fault (0 degrees) spans a single row of the index box: no cell
    ASSERT_TRUE(generate_faults(F, H1, R64, DBL2(2.0, 3.0), 1.0, DBL2(10 * nm, 20 * nm), DBL2(0.0, 0.0), 16 * nm, 4));
    for (double v : F.quantity) EXPECT_EQ(v, 1.0);
    // faults falling to the right are drawn too
    ASSERT_TRUE(generate_faults(F, H1, R64, DBL2(2.0, 3.0), 1.0, DBL2(10 * nm, 20 * nm), DBL2(-60.0, -30.0), 16 * nm, 4));
    faulted = 0;
    for (double v : F.quantity) faulted += v >= 2.0;
    EXPECT_GT(faulted, 0);
    EXPECT_FALSE(generate_faults(F, H1, R64, DBL2(2.0, 3.0), 1.0, DBL2(0.0, 1e-13), DBL2(0.0, 90.0), 16 * nm, 4));
    EXPECT_FALSE(generate_faults(F, H1, R64, DBL2(2.0, 3.0), 1.0, DBL2(10 * nm, 20 * nm), DBL2(0.0, 90.0), 0.0, 4));
}

TEST(VoronoiMaps, GrainsAndBoundaries)
{
    VEC<double> V;
    // one point: every cell its value; a boundary map has no boundary
    ASSERT_TRUE(generate_Voronoi2D(V, H1, Rect(DBL3(), DBL3(10 * nm, 10 * nm, 2 * nm)), DBL2(1.0, 2.0), 12 * nm, 3));
    EXPECT_EQ(V.n, SZ3(10, 10, 1));
    for (double v : V.quantity) EXPECT_EQ(v, V[0]);
    ASSERT_TRUE(generate_VoronoiBoundary2D(V, H1, Rect(DBL3(), DBL3(10 * nm, 10 * nm, 2 * nm)), DBL2(2.0, 3.0), 1.0, 12 * nm, 3));
    for (double v : V.quantity) EXPECT_EQ(v, 1.0);
    // too few points: false
    EXPECT_FALSE(generate_Voronoi2D(V, H1, Rect(DBL3(), DBL3(10 * nm, 10 * nm, 2 * nm)), DBL2(1.0, 2.0), 15 * nm, 3));
    EXPECT_FALSE(generate_Voronoi3D(V, H1, R64, DBL2(1.0, 2.0), 0.0, 3));

    // many grains: each grain is one value, and cells of one value lie nearest to one point
    ASSERT_TRUE(generate_Voronoi2D(V, H1, R64, DBL2(1.0, 2.0), 8 * nm, 3));
    std::set<double> values(V.quantity.begin(), V.quantity.end());
    EXPECT_LE(values.size(), 64u);
    EXPECT_GT(values.size(), 32u);

    // boundary map: boundary cells take values in the range, the rest the base; boundaries exist
    ASSERT_TRUE(generate_VoronoiBoundary2D(V, H1, R64, DBL2(2.0, 3.0), 1.0, 8 * nm, 3));
    int boundary = 0;
    for (double v : V.quantity) {
        EXPECT_TRUE(v == 1.0 || (v >= 2.0 && v <= 3.0));
        boundary += v != 1.0;
    }
    EXPECT_GT(boundary, 64);
    EXPECT_LT(boundary, 64 * 64 / 3);
    ASSERT_TRUE(generate_VoronoiBoundary3D(V, H1, Rect(DBL3(), DBL3(24 * nm, 24 * nm, 24 * nm)), DBL2(2.0, 3.0), 1.0, 8 * nm, 3));
    boundary = 0;
    for (double v : V.quantity) boundary += v != 1.0;
    EXPECT_GT(boundary, 0);

    // VAL3 fills with a value function of the caller's
    VEC<DBL3> W(H1, Rect(DBL3(), DBL3(32 * nm, 32 * nm, 1 * nm)));
    ThreadRandom rnd(2);
    int calls = 0;
    ASSERT_TRUE(voronoi2D_fill(W, 8 * nm, rnd, [&] { return DBL3(0, 0, ++calls); }));
    EXPECT_EQ(calls, 16);
    for (const DBL3& v : W.quantity) {
        EXPECT_GE(v.z, 1.0);
        EXPECT_LE(v.z, 16.0);
    }
    calls = 0;
    ASSERT_TRUE(voronoi_boundary2D_fill(W, 8 * nm, DBL3(1, 0, 0), rnd, [&] { return DBL3(0, 0, ++calls); }));
    int marked = 0;
    for (const DBL3& v : W.quantity) marked += v.z > 0;
    EXPECT_EQ(marked, calls);
}

TEST(Reproducibility, SameSeedSameMapWithOneAndEightThreads)
{
    auto make = [](int which) {
        VEC<double> V;
        switch (which) {
        case 0: generate_random(V, H1, R64, DBL2(0, 1), 17); break;
        case 1: generate_jagged(V, H1, R64, DBL2(0, 1), 6 * nm, 17); break;
        case 2: generate_defects(V, H1, R64, DBL2(0, 1), 1.0, DBL2(3 * nm, 9 * nm), 10 * nm, 17); break;
        case 3: generate_faults(V, H1, R64, DBL2(2, 3), 1.0, DBL2(5 * nm, 30 * nm), DBL2(-90, 90), 10 * nm, 17); break;
        case 4: generate_Voronoi2D(V, H1, R64, DBL2(0, 1), 6 * nm, 17); break;
        case 5: generate_Voronoi3D(V, H1, R64, DBL2(0, 1), 4 * nm, 17); break;
        case 6: generate_VoronoiBoundary2D(V, H1, R64, DBL2(2, 3), 1.0, 6 * nm, 17); break;
        default: generate_VoronoiBoundary3D(V, H1, R64, DBL2(2, 3), 1.0, 4 * nm, 17); break;
        }
        return V;
    };
    for (int which = 0; which < 8; which++) {
        VEC<double> a = with_threads(1, [&] { return make(which); });
        VEC<double> b = with_threads(8, [&] { return make(which); });
        ASSERT_FALSE(a.quantity.empty()) << which;
        EXPECT_TRUE(same_bytes(a.quantity, b.quantity)) << which;
    }
}

} // namespace
