// Tensors of one mesh, without and with periodic images.

#include <gtest/gtest.h>

#include <cmath>

#include "demag/DemagTFunc.h"
#include "image_window.h"
#include "tensor_support.h"

using namespace tensor_test;

namespace {

// Mean demagnetising tensor of a uniformly magnetised mesh: (1/ncells) sum over offsets of the
// number of cell pairs at that offset times the element.
DBL3 mesh_mean(const VEC<DBL3>& D, const INT3& n, const INT3& N)
{
    DBL3 s;
    for (int k = -(n.z - 1); k <= n.z - 1; k++)
        for (int j = -(n.y - 1); j <= n.y - 1; j++)
            for (int i = -(n.x - 1); i <= n.x - 1; i++)
                s += D[at(i, j, k, N)] * ((double)(n.x - std::abs(i)) * (n.y - std::abs(j)) * (n.z - std::abs(k)));
    return s / (double)(n.x * n.y * n.z);
}

} // namespace

// Summed over a uniformly magnetised mesh the cell tensors give the prism's demagnetising factors.
TEST(SingleMesh, UniformMeshGivesPrismFactors)
{
    struct Case {
        INT3 n;
        DBL3 h;
        int d;
        double tol;
    };
    // meshes larger than the asymptotic distance use both forms (the series is accurate to about
    // 1e-10 at 8 cells); d = 0 makes every element exact
    const Case cases[] = {{INT3(60, 48, 1), DBL3(1, 0.8, 0.6), 40, 1e-10},
                          {INT3(24, 20, 1), DBL3(1, 1, 0.25), 0, 1e-10},
                          {INT3(9, 7, 6), DBL3(1, 0.75, 0.5), 40, 1e-10},
                          {INT3(13, 11, 9), DBL3(0.5, 1, 0.8), 8, 1e-9}};
    for (const Case& c : cases) {
        bool two_d = c.n.z == 1;
        INT3 N(2 * c.n.x, 2 * c.n.y, two_d ? 1 : 2 * c.n.z);
        VEC<DBL3> D = grid(N);
        DemagTFunc t;
        ASSERT_TRUE(two_d ? t.CalcTens2D_Ldia(D, c.n, N, c.h, true, false, c.d)
                          : t.CalcTens3D_Ldia(D, c.n, N, c.h, true, false, c.d));
        DBL3 mean = mesh_mean(D, c.n, N);
        DBL3 A = prism_factors(DBL3(c.n.x * c.h.x, c.n.y * c.h.y, c.n.z * c.h.z));
        const double tol = c.tol;
        EXPECT_NEAR(mean.x, A.x, tol);
        EXPECT_NEAR(mean.y, A.y, tol);
        EXPECT_NEAR(mean.z, A.z, tol);
        std::vector<double> self(D.quantity.size(), 0.0);
        self[0] = 1.0;
        expect_trace_rule(D, self);
        EXPECT_TRUE(t.tables_empty());
    }
}

TEST(SingleMesh, SingleCubeCell)
{
    const INT3 n(1, 1, 1), N(2, 2, 2);
    VEC<DBL3> D = grid(N), O = grid(N);
    DemagTFunc t;
    ASSERT_TRUE(t.CalcTens3D_Ldia(D, n, N, DBL3(1, 1, 1), true, false, 40));
    EXPECT_NEAR(D[0].x, 1.0 / 3, 1e-15);
    EXPECT_NEAR(D[0].y, 1.0 / 3, 1e-15);
    EXPECT_NEAR(D[0].z, 1.0 / 3, 1e-15);
    for (size_t idx = 1; idx < 8; idx++) EXPECT_TRUE(D[idx].x == 0 && D[idx].y == 0 && D[idx].z == 0);
    VEC<DBL3> M = grid(N);
    ASSERT_TRUE(t.CalcTens3D_Ldia(M, n, N, DBL3(1, 1, 1), true, true, 40));
    EXPECT_EQ(M[0].x, -D[0].x);
    ASSERT_TRUE(t.CalcTens3D_Ldia(M, n, N, DBL3(1, 1, 1), false, true, 40));
    EXPECT_EQ(M[0].x, 0.0);
    ASSERT_TRUE(t.CalcTens3D_Lodia(O, n, N, DBL3(1, 1, 1), false, 40));
    EXPECT_EQ(largest(O), 0.0);
}

// The stored elements carry the parities of the tensor, index n holds 0, and minus negates.
TEST(SingleMesh, MirrorsAndSigns)
{
    const INT3 n(7, 5, 4), N(14, 10, 8);
    const DBL3 h(1, 0.6, 0.9);
    DemagTFunc t;
    VEC<DBL3> D = grid(N), O = grid(N), Dm = grid(N), Om = grid(N);
    ASSERT_TRUE(t.CalcTens3D_Ldia(D, n, N, h, true, false, 3));
    ASSERT_TRUE(t.CalcTens3D_Lodia(O, n, N, h, false, 3));
    ASSERT_TRUE(t.CalcTens3D_Ldia(Dm, n, N, h, true, true, 3));
    ASSERT_TRUE(t.CalcTens3D_Lodia(Om, n, N, h, true, 3));
    for (int k = -(n.z - 1); k < n.z; k++)
        for (int j = -(n.y - 1); j < n.y; j++)
            for (int i = -(n.x - 1); i < n.x; i++) {
                DBL3 d = D[at(i, j, k, N)], o = O[at(i, j, k, N)];
                DBL3 d0 = D[at(std::abs(i), std::abs(j), std::abs(k), N)], o0 = O[at(std::abs(i), std::abs(j), std::abs(k), N)];
                double sx = i < 0 ? -1 : 1, sy = j < 0 ? -1 : 1, sz = k < 0 ? -1 : 1;
                EXPECT_TRUE(d.x == d0.x && d.y == d0.y && d.z == d0.z);
                EXPECT_EQ(o.x, sx * sy * o0.x);
                EXPECT_EQ(o.y, sx * sz * o0.y);
                EXPECT_EQ(o.z, sy * sz * o0.z);
                if (i == 0 || j == 0) {
                    EXPECT_EQ(o.x, 0.0);
                }
                if (i == 0 || k == 0) {
                    EXPECT_EQ(o.y, 0.0);
                }
                EXPECT_EQ(Dm[at(i, j, k, N)].y, -d.y);
                EXPECT_EQ(Om[at(i, j, k, N)].z, -o.z);
            }
    for (int k = 0; k < N.z; k++)
        for (int j = 0; j < N.y; j++)
            for (int i = 0; i < N.x; i++)
                if (i == n.x || j == n.y || k == n.z) {
                    EXPECT_TRUE(D[at(i, j, k, N)] == DBL3() && O[at(i, j, k, N)] == DBL3());
                }

    // the one-layer Nxy list: same values as the 3D form of a one-cell-thick mesh
    const INT3 n2(7, 5, 1), N2(14, 10, 1);
    std::vector<double> xy(N2.x * N2.y, 3.0);
    VEC<DBL3> O2 = grid(N2);
    ASSERT_TRUE(t.CalcTens2D_Lodia(xy, n2, N2, h, false, 3));
    ASSERT_TRUE(t.CalcTens3D_Lodia(O2, n2, N2, h, false, 3));
    for (size_t idx = 0; idx < xy.size(); idx++) EXPECT_EQ(xy[idx], O2[idx].x);
}

TEST(SingleMesh, TablesStopAtTheAsymptoticDistance)
{
    DemagTFunc t;
    ASSERT_TRUE(t.fill_f_vals(INT3(300, 120, 50), DBL3(1, 1, 1), 40));
    EXPECT_EQ(t.largest_table_extent(), 42);
    ASSERT_TRUE(t.fill_g_vals(INT3(300, 20, 50), DBL3(1, 0.5, 1), 40));
    EXPECT_EQ(t.largest_table_extent(), 42);
    // without a distance the tables span the mesh and one offset on either side
    ASSERT_TRUE(t.fill_f_vals(INT3(50, 3, 2), DBL3(1, 1, 1), 0));
    EXPECT_EQ(t.largest_table_extent(), 52);

    const INT3 n(70, 45, 1), N(140, 90, 1);
    VEC<DBL3> D = grid(N);
    std::vector<double> xy(N.x * N.y);
    ASSERT_TRUE(t.CalcTens2D_Ldia(D, n, N, DBL3(1, 1, 0.4), true, true, 40));
    EXPECT_TRUE(t.tables_empty());
    ASSERT_TRUE(t.CalcTens2D_Lodia(xy, n, N, DBL3(1, 1, 0.4), true, 40));
    EXPECT_TRUE(t.tables_empty());
}

// Refused calculations leave zeros: tables too large to allocate, and outputs that do not fit
// the grid.
TEST(SingleMesh, FailuresLeaveZeros)
{
    DemagTFunc t;
    VEC<DBL3> D = grid(INT3(4, 4, 1));
    // general-shift tables of (2n+1)^2 * 3 entries: beyond what a table may hold
    const INT3 huge(40000, 40000, 1);
    EXPECT_FALSE(t.fill_f_vals_shifted(huge, DBL3(1, 1, 1), DBL3(0.5, 0, 0)));
    EXPECT_FALSE(t.CalcTens2D_Shifted_Ldia(D, huge, INT3(80000, 80000, 1), DBL3(1, 1, 1), DBL3(0.5, 0, 0), true, 40));
    EXPECT_EQ(largest(D), 0.0);

    // the calculator still works afterwards
    VEC<DBL3> ok = grid(INT3(4, 4, 1));
    EXPECT_TRUE(t.CalcTens2D_Ldia(ok, INT3(2, 2, 1), INT3(4, 4, 1), DBL3(1, 1, 1), true, true, 40));
    EXPECT_GT(largest(ok), 0.0);

    struct Bad {
        INT3 n, N;
        SZ3 size;
    };
    const Bad bad[] = {{INT3(4, 4, 1), INT3(8, 8, 1), SZ3(8, 7, 1)},   // output smaller than the grid
                       {INT3(4, 4, 1), INT3(6, 8, 1), SZ3(6, 8, 1)},   // mirrors would overlap
                       {INT3(-1, 4, 1), INT3(8, 8, 1), SZ3(8, 8, 1)},  // negative count
                       {INT3(4, 4, 1), INT3(0, 8, 1), SZ3(0, 8, 1)}};  // empty grid
    for (const Bad& b : bad) {
        VEC<DBL3> out;
        out.assign_n(b.size, DBL3(1, 1, 1));
        EXPECT_FALSE(t.CalcTens2D_Ldia(out, b.n, b.N, DBL3(1, 1, 1), true, true, 40));
        EXPECT_FALSE(t.CalcTens2D_Shifted_Lodia(out, b.n, b.N, DBL3(1, 1, 1), DBL3(0.3, 0, 0), true, 40));
        EXPECT_FALSE(t.CalcTens2D_Shifted_Irregular_Ldia(out, b.n, b.N, DBL3(1, 1, 1), DBL3(1, 1, 0.5), DBL3(), true, 40));
        EXPECT_EQ(largest(out), 0.0);
    }
}

///////////////////////////////////////////////////////////////////////////////////////////////////
// Periodic images

TEST(SingleMeshPBC, NoImagesIsTheNonPeriodicTensor)
{
    const DBL3 h(1, 0.7, 0.5);
    for (INT3 n : {INT3(6, 5, 4), INT3(9, 6, 1)}) {
        bool two_d = n.z == 1;
        INT3 N(2 * n.x, 2 * n.y, two_d ? 1 : 2 * n.z);
        DemagTFunc t;
        VEC<DBL3> D = grid(N), P = grid(N), O = grid(N), Q = grid(N);
        if (two_d) {
            ASSERT_TRUE(t.CalcTens2D_Ldia(D, n, N, h, true, true, 3));
            ASSERT_TRUE(t.CalcTens2D_Ldia_PBC(P, N, h, true, 3, 0, 0, 0));
            std::vector<double> a(N.x * N.y), b(N.x * N.y);
            ASSERT_TRUE(t.CalcTens2D_Lodia(a, n, N, h, true, 3));
            ASSERT_TRUE(t.CalcTens2D_Lodia_PBC(b, N, h, true, 3, 0, 0, 0));
            EXPECT_EQ(a, b);
        }
        else {
            ASSERT_TRUE(t.CalcTens3D_Ldia(D, n, N, h, true, true, 3));
            ASSERT_TRUE(t.CalcTens3D_Ldia_PBC(P, N, h, true, 3, 0, 0, 0));
            ASSERT_TRUE(t.CalcTens3D_Lodia(O, n, N, h, true, 3));
            ASSERT_TRUE(t.CalcTens3D_Lodia_PBC(Q, N, h, true, 3, 0, 0, 0));
            EXPECT_TRUE(bitwise_equal(O, Q));
        }
        EXPECT_TRUE(bitwise_equal(D, P));
        EXPECT_NE(P[0].x, 0.0);
    }
}

// A periodic element is the sum over the images of the non-periodic element of a mesh large
// enough to hold them, in a window of images symmetric about the source.
TEST(SingleMeshPBC, SumOverImages)
{
    struct Case {
        INT3 N, images;
        bool two_d;
    };
    const DBL3 h(1, 0.8, 0.6);
    const int d = 5;  // small, so that images use both the exact and the asymptotic form
    const Case cases[] = {{INT3(4, 6, 3), INT3(2, 0, 1), false},
                          {INT3(8, 3, 4), INT3(0, 3, 0), false},
                          {INT3(5, 4, 1), INT3(2, 1, 0), true},
                          {INT3(6, 8, 1), INT3(0, 0, 1), true}};  // a stack of layers one cell apart
    for (const Case& c : cases) {
        const INT3 N = c.N, im = c.images;
        // index ranges of the periodic grid and of the big non-periodic mesh
        INT3 big_n(im.x ? N.x * (im.x + 1) : N.x / 2, im.y ? N.y * (im.y + 1) : N.y / 2,
                   c.two_d ? (im.z ? im.z + 1 : 1) : (im.z ? N.z * (im.z + 1) : N.z / 2));
        INT3 big_N = big_n * 2;
        if (!c.two_d || !im.z) big_N.z = big_n.z == 1 ? 1 : big_N.z;
        DemagTFunc t;
        VEC<DBL3> BD = grid(big_N), BO = grid(big_N), PD = grid(N), PO = grid(N);
        bool big_2d = big_n.z == 1;
        ASSERT_TRUE(big_2d ? t.CalcTens2D_Ldia(BD, big_n, big_N, h, true, false, d)
                           : t.CalcTens3D_Ldia(BD, big_n, big_N, h, true, false, d));
        ASSERT_TRUE(t.CalcTens3D_Lodia(BO, big_n, big_N, h, false, d));
        std::vector<double> xy(N.x * N.y);
        if (c.two_d) {
            ASSERT_TRUE(t.CalcTens2D_Ldia_PBC(PD, N, h, false, d, im.x, im.y, im.z));
            ASSERT_TRUE(t.CalcTens2D_Lodia_PBC(xy, N, h, false, d, im.x, im.y, im.z));
        }
        else {
            ASSERT_TRUE(t.CalcTens3D_Ldia_PBC(PD, N, h, false, d, im.x, im.y, im.z));
            ASSERT_TRUE(t.CalcTens3D_Lodia_PBC(PO, N, h, false, d, im.x, im.y, im.z));
        }
        EXPECT_TRUE(t.tables_empty());
        double m = std::max(largest(BD), largest(BO));
        int nz = c.two_d ? 1 : N.z;
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < N.y; j++)
                for (int i = 0; i < N.x; i++) {
                    // offset of the position along each axis
                    int oi = (im.x || i < N.x / 2) ? centred(i, N.x) : i - N.x;
                    int oj = (im.y || j < N.y / 2) ? centred(j, N.y) : j - N.y;
                    int ok = c.two_d ? 0 : ((im.z || k < N.z / 2) ? centred(k, N.z) : k - N.z);
                    bool hole = (!im.x && i == N.x / 2) || (!im.y && j == N.y / 2) || (!c.two_d && !im.z && k == N.z / 2);
                    DBL3 sd, so;
                    for (int p = first_image(oi, N.x, im.x); p <= im.x; p++)
                        for (int q = first_image(oj, N.y, im.y); q <= im.y; q++)
                            for (int r = c.two_d ? -im.z : first_image(ok, N.z, im.z); r <= im.z; r++) {
                                int zz = c.two_d ? r : ok + r * N.z;
                                sd += BD[at(oi + p * N.x, oj + q * N.y, zz, big_N)];
                                so += BO[at(oi + p * N.x, oj + q * N.y, zz, big_N)];
                            }
                    if (hole) sd = so = DBL3();
                    size_t idx = i + j * N.x + k * N.x * N.y;
                    EXPECT_NEAR(PD[idx].x, sd.x, 1e-13 * m);
                    EXPECT_NEAR(PD[idx].y, sd.y, 1e-13 * m);
                    EXPECT_NEAR(PD[idx].z, sd.z, 1e-13 * m);
                    if (c.two_d) {
                        EXPECT_NEAR(xy[idx], so.x, 1e-13 * m);
                    }
                    else {
                        EXPECT_NEAR(PO[idx].x, so.x, 1e-13 * m);
                        EXPECT_NEAR(PO[idx].y, so.y, 1e-13 * m);
                        EXPECT_NEAR(PO[idx].z, so.z, 1e-13 * m);
                    }
                }
    }
}

TEST(SingleMeshPBC, ImageNumbersAndDistance)
{
    const INT3 N(6, 8, 4);
    const DBL3 h(1, 1, 0.5);
    DemagTFunc t;
    VEC<DBL3> A = grid(N), B = grid(N);
    ASSERT_TRUE(t.CalcTens3D_Lodia_PBC(A, N, h, true, 40, 2, 0, 1));
    ASSERT_TRUE(t.CalcTens3D_Lodia_PBC(B, N, h, true, 40, -2, 0, -1));
    EXPECT_TRUE(bitwise_equal(A, B));
    // images need the asymptotic series beyond the tables
    EXPECT_FALSE(t.CalcTens3D_Ldia_PBC(A, N, h, true, 0, 1, 0, 0));
    EXPECT_EQ(largest(A), 0.0);
    EXPECT_TRUE(t.CalcTens3D_Ldia_PBC(A, N, h, true, 0, 0, 0, 0));
}

TEST(SingleMeshPBC, SelfFactorsPeriodic)
{
    DemagTFunc t;
    DBL3 c = t.SelfFactorsPeriodic(DBL3(1, 1, 1), DBL3(10, 10, 10), INT3(), true);
    EXPECT_NEAR(c.x, -1.0 / 3, 1e-15);
    EXPECT_NEAR(c.y, -1.0 / 3, 1e-15);
    EXPECT_NEAR(c.z, -1.0 / 3, 1e-15);

    // a cell given in metres: the same factors as in normalised units, those of the prism
    DBL3 m = t.SelfFactorsPeriodic(DBL3(5e-9, 5e-9, 1e-9), DBL3(64, 64, 1), INT3(), false);
    DBL3 u = t.SelfFactorsPeriodic(DBL3(1, 1, 0.2), DBL3(64, 64, 1), INT3(), false);
    DBL3 A = prism_factors(DBL3(5, 5, 1));
    EXPECT_NEAR(m.x, A.x, 1e-12);
    EXPECT_NEAR(m.z, A.z, 1e-12);
    EXPECT_NEAR(m.x, u.x, 1e-15);
    EXPECT_NEAR(m.z, u.z, 1e-15);

    // images along x: the asymptotic series of the image cells added to the cell's own factors
    DBL3 p = t.SelfFactorsPeriodic(DBL3(1e-9, 1e-9, 1e-9), DBL3(50, 50, 1), INT3(-2, 0, 0), false);
    DemagAsymptoticDiag a(1, 1, 1);
    EXPECT_NEAR(p.x, 1.0 / 3 + 2 * (a.AsymptoticLdia(50, 0, 0) + a.AsymptoticLdia(100, 0, 0)), 1e-15);
    EXPECT_NEAR(p.y, 1.0 / 3 + 2 * (a.AsymptoticLdia(0, 50, 0) + a.AsymptoticLdia(0, 100, 0)), 1e-15);
}
