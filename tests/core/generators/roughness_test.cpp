// Random generator, Voronoi grains, jagged surfaces and rough sides carved into VEC_VC arrays.

#include "core/VEC_edit_rough.h"
#include "gen_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gen_test;

namespace {

TEST(ThreadRandomTest, SeedingAndSerialDraws)
{
    ThreadRandom r(7);
    ASSERT_GE(r.size(), 1u);
    for (size_t t = 0; t < r.size(); t++) EXPECT_EQ(r.state(t), 7u * (uint32_t)(t + 1));
    // wrap-around of the seeded states
    ThreadRandom w(-1);
    EXPECT_EQ(w.state(0), 0xFFFFFFFFu);
    // serial draws come from state 0, which starts at the seed
    uint32_t s = 7;
    s = lcg(s);
    EXPECT_EQ(r.rand(), (double)s * 2.3283064370807974e-10);
    s = lcg(s);
    EXPECT_EQ(r.rand_scaled(3e-9), (double)s * 3e-9 * 2.3283064370807974e-10);
    s = lcg(s);
    EXPECT_EQ(r.rand_range(2.0, 5.0), (double)s * 2.3283064370807974e-10 * 3.0 + 2.0);
    // uniform over [0, 1]: the mean of many draws is close to 1/2
    double sum = 0;
    for (int i = 0; i < 100000; i++) sum += r.rand();
    EXPECT_NEAR(sum / 100000, 0.5, 0.005);
}

TEST(BilinearInterpolation, CornersAndDegenerateRectangles)
{
    const DBL2 corners[4] = {DBL2(0, 0), DBL2(0, 2), DBL2(4, 0), DBL2(4, 2)};
    const int f[4] = {1, 5, 9, 13};
    for (int c = 0; c < 4; c++) EXPECT_EQ(bilinear_interpolation(0, 0, 4, 2, f[0], f[1], f[2], f[3], corners[c]), f[c]);
    // centre: the mean of the corners; truncated towards zero
    EXPECT_EQ(bilinear_interpolation(0, 0, 4, 2, 1, 5, 9, 13, DBL2(2, 1)), 7);
    EXPECT_EQ(bilinear_interpolation(0, 0, 4, 2, 0, 0, 3, 3, DBL2(1, 1)), 0);  // 0.75 -> 0
    // degenerate along y: along x only; along x: along y only; both: f11
    EXPECT_EQ(bilinear_interpolation(0, 1, 4, 1, 0, 100, 8, 100, DBL2(3, 1)), 6);
    EXPECT_EQ(bilinear_interpolation(2, 0, 2, 4, 0, 8, 100, 100, DBL2(2, 1)), 2);
    EXPECT_EQ(bilinear_interpolation(2, 3, 2, 3, 5, 6, 7, 8, DBL2(2, 3)), 5);
    EXPECT_DOUBLE_EQ(bilinear_interpolation_value(0, 0, 4, 2, 0, 0, 3, 3, DBL2(1, 1)), 0.75);
}

// grain of every column from the points the generator draws for this seed
std::vector<int> grains_2D(const VEC_VC<double>& M, int N, int seed)
{
    ThreadRandom rnd(seed);
    std::vector<DBL2> pts(N);
    for (DBL2& p : pts) {
        p.x = rnd.rand_scaled(M.rect.size().x);
        p.y = rnd.rand_scaled(M.rect.size().y);
    }
    std::vector<int> g(M.n.x * M.n.y);
    voronoi_assign_2D(M, pts, g);
    return g;
}

TEST(VoronoiGrains, BoundariesSeparateEveryPairOfGrains)
{
    // 60 x 60 nm of 1 nm cells, 2 layers; spacing 15 nm: 16 points
    // an empty strip at x = 30 (both layers): no boundary is cut along it
    auto M = full_mesh<double>(INT3(60, 60, 2), DBL3(1 * nm), 1.0);
    for (int j = 0; j < 60; j++)
        for (int k = 0; k < 2; k++) M.ngbrFlags[M.index(30, j, k)] &= ~NGBR_NOTEMPTY;
    M.set_ngbrFlags();
    auto hole = [](int i) { return i == 30; };
    ASSERT_TRUE(generate_Voronoi2D(M, 15 * nm, 3));
    const std::vector<int> g = grains_2D(M, 16, 3);
    int emptied = 0;
    for (int j = 0; j < 60; j++)
        for (int i = 0; i < 60; i++) {
            const int c = i + 60 * j;
            // whole columns: both layers alike
            EXPECT_EQ(M.is_empty(c), M.is_empty(c + 3600));
            if (M.is_empty(c)) {
                emptied++;
                continue;
            }
            // two face-neighbouring cells that remain belong to the same grain
            if (i < 59 && M.is_not_empty(c + 1)) {
                EXPECT_EQ(g[c], g[c + 1]);
            }
            if (j < 59 && M.is_not_empty(c + 60)) {
                EXPECT_EQ(g[c], g[c + 60]);
            }
        }
    // boundaries are one cell wide: far fewer cells than the grains hold
    EXPECT_GT(emptied, 60);
    EXPECT_LT(emptied, 3600 / 4);
    // every emptied column lies on a boundary: some face neighbour belongs to another grain
    for (int j = 0; j < 60; j++)
        for (int i = 0; i < 60; i++) {
            const int c = i + 60 * j;
            if (M.is_not_empty(c) || hole(i)) continue;
            bool on_boundary = (i < 59 && !hole(i + 1) && g[c + 1] != g[c]) || (i > 0 && !hole(i - 1) && g[c - 1] != g[c]) ||
                               (j < 59 && g[c + 60] != g[c]) || (j > 0 && g[c - 60] != g[c]);
            EXPECT_TRUE(on_boundary) << i << "," << j;
        }
}

TEST(VoronoiGrains, PointCountAndHoles)
{
    // spacing^2 more than twice the area: no point, false, nothing changed
    auto M = full_mesh<double>(INT3(10, 10, 1), DBL3(1 * nm), 1.0);
    M.ngbrFlags[55] &= ~NGBR_NOTEMPTY;
    M.set_ngbrFlags();
    EXPECT_FALSE(generate_Voronoi2D(M, std::sqrt(2.1) * 10 * nm, 1));
    EXPECT_FALSE(generate_Voronoi3D(M, 100 * nm, 1));
    EXPECT_FALSE(generate_Voronoi2D(M, 0.0, 1));
    EXPECT_EQ(M.get_nonempty_cells(), 99);
    // exactly twice: one point, every column grain 0, nothing emptied (the hole causes no boundary)
    EXPECT_TRUE(generate_Voronoi2D(M, std::sqrt(2.0) * 10 * nm * 0.999999, 1));
    EXPECT_EQ(M.get_nonempty_cells(), 99);
    EXPECT_TRUE(generate_Voronoi3D(M, 4.6 * nm, 1));  // 1e-25 / 4.6^3e-27: one point
    EXPECT_EQ(M.get_nonempty_cells(), 99);
}

TEST(VoronoiGrains, ThreeDimensionalBoundaries)
{
    auto M = full_mesh<double>(INT3(20, 20, 20), DBL3(1 * nm), 1.0);
    ASSERT_TRUE(generate_Voronoi3D(M, 8 * nm, 11));  // 8000/512 -> 16 points
    ThreadRandom rnd(11);
    std::vector<DBL3> pts(16);
    for (DBL3& p : pts) {
        p.x = rnd.rand_scaled(20 * nm);
        p.y = rnd.rand_scaled(20 * nm);
        p.z = rnd.rand_scaled(20 * nm);
    }
    std::vector<int> g(8000);
    voronoi_assign_3D(M, pts, g);
    int emptied = 0;
    for (int idx = 0; idx < 8000; idx++) {
        if (M.is_empty(idx)) {
            emptied++;
            continue;
        }
        INT3 c = M.ijk(idx);
        if (c.x < 19 && M.is_not_empty(idx + 1)) {
            EXPECT_EQ(g[idx], g[idx + 1]);
        }
        if (c.y < 19 && M.is_not_empty(idx + 20)) {
            EXPECT_EQ(g[idx], g[idx + 20]);
        }
        if (c.z < 19 && M.is_not_empty(idx + 400)) {
            EXPECT_EQ(g[idx], g[idx + 400]);
        }
    }
    EXPECT_GT(emptied, 0);
    EXPECT_LT(emptied, 8000 / 2);
}

// depth cut from the top (or bottom) of column (i, j)
int top_depth(const VEC_VC<double>& M, int i, int j)
{
    int d = 0;
    for (int k = (int)M.n.z - 1; k >= 0 && M.is_empty(M.index(i, j, k)); k--) d++;
    return d;
}
int bottom_depth(const VEC_VC<double>& M, int i, int j)
{
    int d = 0;
    for (int k = 0; k < (int)M.n.z && M.is_empty(M.index(i, j, k)); k++) d++;
    return d;
}

TEST(JaggedSurfaces, CutsStayWithinTheCornerDepths)
{
    // 40 x 40 x 12 of 1 nm; spacing 10 nm; depth 5 nm: corner depths 0..5 cells
    auto M = full_mesh<double>(INT3(41, 41, 12), DBL3(1 * nm), 1.0);
    ASSERT_TRUE(generate_jagged_surfaces(M, 5 * nm, 10 * nm, 4, ""));
    int cut = 0;
    for (int j = 0; j < 41; j++)
        for (int i = 0; i < 41; i++) {
            const int t = top_depth(M, i, j), b = bottom_depth(M, i, j);
            EXPECT_LE(t, 5);
            EXPECT_LE(b, 5);
            // the cut is a solid run from each surface: the rest of the column is intact
            for (int k = b; k < 12 - t; k++) EXPECT_TRUE(M.is_not_empty(M.index(i, j, k)));
            // bilinear between corners: within the range of the block's corner depths
            const int A = (i / 10) * 10, B = std::min(A + 10, 40), h = (j / 10) * 10, T = std::min(h + 10, 40);
            if (i == 40 || j == 40) continue;
            int lo = 99, hi = -1;
            for (int ci : {A, B})
                for (int cj : {h, T}) {
                    lo = std::min(lo, top_depth(M, ci, cj));
                    hi = std::max(hi, top_depth(M, ci, cj));
                }
            EXPECT_GE(t, std::max(lo - 1, 0));
            EXPECT_LE(t, hi);
            cut += t + b;
        }
    EXPECT_GT(cut, 0);

    // only the top: the bottom layer is intact; cells empty before stay empty
    auto Z = full_mesh<double>(INT3(41, 41, 12), DBL3(1 * nm), 1.0);
    Z.ngbrFlags[Z.index(20, 20, 5)] &= ~NGBR_NOTEMPTY;
    Z.set_ngbrFlags();
    ASSERT_TRUE(generate_jagged_surfaces(Z, 5 * nm, 10 * nm, 4, "z"));
    int top_cut = 0;
    for (int j = 0; j < 41; j++)
        for (int i = 0; i < 41; i++) {
            EXPECT_EQ(bottom_depth(Z, i, j), 0);
            top_cut += top_depth(Z, i, j);
        }
    EXPECT_GT(top_cut, 0);
    EXPECT_TRUE(Z.is_empty(Z.index(20, 20, 5)));

    // depth below half a cell cuts nothing; an unknown side text cuts nothing
    auto N = full_mesh<double>(INT3(20, 20, 4), DBL3(1 * nm), 1.0);
    ASSERT_TRUE(generate_jagged_surfaces(N, 0.4 * nm, 5 * nm, 4, ""));
    EXPECT_EQ(N.get_nonempty_cells(), 1600);
    ASSERT_TRUE(generate_jagged_surfaces(N, 3 * nm, 5 * nm, 4, "x"));
    EXPECT_EQ(N.get_nonempty_cells(), 1600);
    // a negative depth cuts nothing
    ASSERT_TRUE(generate_jagged_surfaces(N, -3 * nm, 5 * nm, 4, ""));
    EXPECT_EQ(N.get_nonempty_cells(), 1600);
    // a spacing that rounds to zero cells is refused (the corner grid would never advance)
    EXPECT_FALSE(generate_jagged_surfaces(N, 3 * nm, 0.4 * nm, 4, ""));
    EXPECT_FALSE(generate_jagged_surfaces(N, 3 * nm, 0.0, 4, ""));
    EXPECT_EQ(N.get_nonempty_cells(), 1600);
}

TEST(RoughSide, EachColumnToItsOwnDepth)
{
    auto M = full_mesh<double>(INT3(30, 20, 3), DBL3(1 * nm), 1.0);
    ASSERT_TRUE(generate_roughside(M, "-y", 6 * nm, 9));
    bool varied = false;
    int first = -1;
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 30; i++) {
            int d = 0;
            while (d < 20 && M.is_empty(M.index(i, d, k))) d++;
            for (int j = d; j < 20; j++) EXPECT_TRUE(M.is_not_empty(M.index(i, j, k)));
            EXPECT_LE(d, 6);
            if (first < 0) first = d;
            else if (d != first) varied = true;
        }
    EXPECT_TRUE(varied);
    // the +x side cuts from the x = end face inwards
    auto X = full_mesh<double>(INT3(10, 10, 1), DBL3(1 * nm), 1.0);
    ASSERT_TRUE(generate_roughside(X, "x", 20 * nm, 2));
    for (int j = 0; j < 10; j++) {
        int d = 0;
        while (d < 10 && X.is_empty(X.index(9 - d, j, 0))) d++;
        for (int i = 0; i < 10 - d; i++) EXPECT_TRUE(X.is_not_empty(X.index(i, j, 0)));
    }
    EXPECT_LT(X.get_nonempty_cells(), 100);
    // depth 0 or an unknown side: nothing emptied
    auto Z = full_mesh<double>(INT3(10, 10, 1), DBL3(1 * nm), 1.0);
    ASSERT_TRUE(generate_roughside(Z, "-y", 0.0, 9));
    ASSERT_TRUE(generate_roughside(Z, "w", 5 * nm, 9));
    EXPECT_EQ(Z.get_nonempty_cells(), 100);
}

TEST(Reproducibility, SameSeedSameShapeWithOneAndEightThreads)
{
    auto carve = [](int which) {
        auto M = full_mesh<DBL3>(INT3(64, 64, 6), DBL3(1 * nm), DBL3(1, 0, 0));
        switch (which) {
        case 0: generate_Voronoi2D(M, 9 * nm, 21); break;
        case 1: generate_Voronoi3D(M, 6 * nm, 21); break;
        case 2: generate_jagged_surfaces(M, 4 * nm, 7 * nm, 21, ""); break;
        default: generate_roughside(M, "z", 4 * nm, 21); break;
        }
        return M;
    };
    for (int which = 0; which < 4; which++) {
        auto a = with_threads(1, [&] { return carve(which); });
        auto b = with_threads(8, [&] { return carve(which); });
        EXPECT_TRUE(same_bytes(a.ngbrFlags, b.ngbrFlags)) << which;
        EXPECT_TRUE(same_bytes(a.quantity, b.quantity)) << which;
        EXPECT_LT(a.get_nonempty_cells(), 64 * 64 * 6) << which;
        // another seed gives another shape
        auto M = full_mesh<DBL3>(INT3(64, 64, 6), DBL3(1 * nm), DBL3(1, 0, 0));
        if (which == 0) {
            generate_Voronoi2D(M, 9 * nm, 22);
            EXPECT_FALSE(same_bytes(a.ngbrFlags, M.ngbrFlags));
        }
    }
}

} // namespace
