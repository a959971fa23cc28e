// Tensors between shifted meshes of equal cells, without and with periodic images.

#include <gtest/gtest.h>

#include <cmath>

#include "demag/DemagTFunc.h"
#include "image_window.h"
#include "tensor_support.h"

using namespace tensor_test;

namespace {

// Builds both tensors for a mesh of n cells on a padded grid of 2n positions per axis, so offsets
// from -(n - 1) to n - 1 each have a place. A mesh one cell thick keeps a single z layer and takes
// the 2D calls. The checks are non-fatal, so a pair is returned even when a call reports failure.
Pair shifted(DemagTFunc& t, INT3 n, DBL3 h, DBL3 shift, int d)
{
    bool three_d = n.z > 1;
    INT3 N(2 * n.x, 2 * n.y, three_d ? 2 * n.z : 1);
    Pair r{grid(N), grid(N)};
    if (three_d) {
        EXPECT_TRUE(t.CalcTens3D_Shifted_Ldia(r.D, n, N, h, shift, false, d));
        EXPECT_TRUE(t.CalcTens3D_Shifted_Lodia(r.O, n, N, h, shift, false, d));
    }
    else {
        EXPECT_TRUE(t.CalcTens2D_Shifted_Ldia(r.D, n, N, h, shift, false, d));
        EXPECT_TRUE(t.CalcTens2D_Shifted_Lodia(r.O, n, N, h, shift, false, d));
    }
    return r;
}

// overlap volume over the cell volume of cells displaced by offset * h + shift
std::vector<double> overlaps(INT3 n, INT3 N, DBL3 h, DBL3 shift, INT3 images = INT3())
{
    std::vector<double> v((size_t)N.x * N.y * N.z, 0.0);
    for (int k = 0; k < N.z; k++)
        for (int j = 0; j < N.y; j++)
            for (int i = 0; i < N.x; i++) {
                // Without images the upper half of an axis holds the negative offsets: for n.x = 6
                // and N.x = 12, position 7 is offset -5.
                int oi = (images.x || i < n.x) ? i : i - N.x, oj = (images.y || j < n.y) ? j : j - N.y;
                int ok = (images.z || k < n.z) ? k : k - N.z;
                // Position n lies between the largest positive and the most negative offset. No
                // two cells of the mesh are that far apart, so the entry keeps its zero.
                if ((!images.x && i == n.x) || (!images.y && j == n.y) || (!images.z && N.z > 1 && k == n.z)) continue;
                // The volume fraction is the product of the three per-axis fractions. With zero
                // image counts each loop runs once, for the offset itself.
                double s = 0;
                for (int p = -images.x; p <= images.x; p++)
                    for (int q = -images.y; q <= images.y; q++)
                        for (int r = -images.z; r <= images.z; r++)
                            s += overlap(0, h.x, (oi + p * N.x) * h.x + shift.x, h.x) / h.x *
                                 overlap(0, h.y, (oj + q * N.y) * h.y + shift.y, h.y) / h.y *
                                 overlap(0, h.z, (ok + r * N.z) * h.z + shift.z, h.z) / h.z;
                v[i + j * N.x + k * N.x * N.y] = s;
            }
    return v;
}

} // namespace

// A zero shift has no in-plane part, so the shifted calls take their z path here and must still
// reproduce the unshifted tensor.
TEST(Shifted, NoShiftIsTheSingleMeshTensor)
{
    const DBL3 h(1, 0.7, 0.5);
    // With the distance at 40 cells, the small 3D mesh stays inside it, while the 50 x 45 layer
    // has offsets up to 49 cells and so compares the far elements too.
    for (INT3 n : {INT3(7, 6, 5), INT3(50, 45, 1)}) {
        bool three_d = n.z > 1;
        INT3 N(2 * n.x, 2 * n.y, three_d ? 2 * n.z : 1);
        DemagTFunc t;
        Pair s = shifted(t, n, h, DBL3(), 40);
        VEC<DBL3> D = grid(N), O = grid(N);
        if (three_d) {
            ASSERT_TRUE(t.CalcTens3D_Ldia(D, n, N, h, true, false, 40));
            ASSERT_TRUE(t.CalcTens3D_Lodia(O, n, N, h, false, 40));
        }
        else {
            ASSERT_TRUE(t.CalcTens2D_Ldia(D, n, N, h, true, false, 40));
            // The off-diagonal reference for the flat mesh comes from the 3D call on a grid with
            // N.z = 1.
            ASSERT_TRUE(t.CalcTens3D_Lodia(O, n, N, h, false, 40));
        }
        EXPECT_LT(max_diff(s.D, D), 1e-12);
        EXPECT_LT(max_diff(s.O, O), 1e-12);
        EXPECT_TRUE(t.tables_empty());
    }
}

// A z shift of m whole cells moves the single-mesh tensor by m layers.
TEST(Shifted, WholeCellZShiftIsALayerOffset)
{
    const DBL3 h(1, 0.8, 0.6);
    // The reference mesh needs offsets up to (n.z - 1) + m = 5 layers. Seven layers give offsets
    // up to 6, so k + m never reaches the padding plane.
    const INT3 n(6, 5, 4), nb(6, 5, 7);
    const int m = 2;
    DemagTFunc t;
    Pair s = shifted(t, n, h, DBL3(0, 0, m * h.z), 40);
    INT3 N(12, 10, 8), Nb(12, 10, 14);
    VEC<DBL3> D = grid(Nb), O = grid(Nb);
    ASSERT_TRUE(t.CalcTens3D_Ldia(D, nb, Nb, h, true, false, 40));
    ASSERT_TRUE(t.CalcTens3D_Lodia(O, nb, Nb, h, false, 40));
    for (int k = -(n.z - 1); k < n.z; k++)
        for (int j = -(n.y - 1); j < n.y; j++)
            for (int i = -(n.x - 1); i < n.x; i++) {
                DBL3 a = s.D[at(i, j, k, N)], b = D[at(i, j, k + m, Nb)];
                DBL3 c = s.O[at(i, j, k, N)], e = O[at(i, j, k + m, Nb)];
                // At k = 0 the diagonal elements cannot tell layer +2 from layer -2, being even in
                // z. The xz and yz elements change sign there, so they also fix the direction of
                // the shift.
                EXPECT_NEAR(a.x, b.x, 1e-14);
                EXPECT_NEAR(a.z, b.z, 1e-14);
                EXPECT_NEAR(c.y, e.y, 1e-14);
                EXPECT_NEAR(c.z, e.z, 1e-14);
            }
}

TEST(Shifted, PathChoiceSymmetryAndTraceRule)
{
    const DBL3 h(1, 0.9, 0.7);
    const INT3 n(6, 5, 4);
    DemagTFunc t;
    Pair z = shifted(t, n, h, DBL3(0, 0, 0.3), 40);
    // 1e-13 in x is no shift: the z path, identical
    Pair z2 = shifted(t, n, h, DBL3(1e-13, 0, 0.3), 40);
    EXPECT_TRUE(bitwise_equal(z.D, z2.D) && bitwise_equal(z.O, z2.O));
    // 1e-11 takes the general path: not mirrored, yet the same elements to 1e-9
    Pair g = shifted(t, n, h, DBL3(1e-11, 0, 0.3), 40);
    EXPECT_FALSE(bitwise_equal(z.O, g.O));
    EXPECT_LT(max_diff(z.D, g.D), 1e-9);
    EXPECT_LT(max_diff(z.O, g.O), 1e-9);

    // general path: N(i; shift) = N(-i; -shift)
    const DBL3 s(0.4, -0.3, 0.55);
    // Reversing both offset and shift reverses the whole displacement. Diagonal elements are even
    // under that, and off-diagonal ones are odd along two axes, so their signs cancel. The
    // distance of 3 is below the largest offset of 5 cells, which brings series elements into the
    // comparison.
    Pair a = shifted(t, n, h, s, 3), b = shifted(t, n, h, -s, 3);
    const INT3 N(12, 10, 8);
    for (int k = -(n.z - 1); k < n.z; k++)
        for (int j = -(n.y - 1); j < n.y; j++)
            for (int i = -(n.x - 1); i < n.x; i++) {
                DBL3 u = a.D[at(i, j, k, N)] - b.D[at(-i, -j, -k, N)], v = a.O[at(i, j, k, N)] - b.O[at(-i, -j, -k, N)];
                EXPECT_LT(std::fabs(u.x) + std::fabs(u.y) + std::fabs(u.z) + std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z), 1e-12);
            }

    // trace: the overlap of the displaced cells, on both paths, 2D and 3D
    for (DBL3 sh : {DBL3(0, 0, 0.3), DBL3(0.4, -0.3, 0.55), DBL3(0.25, 0, 0)}) {
        for (INT3 nn : {n, INT3(9, 8, 1)}) {
            INT3 NN(2 * nn.x, 2 * nn.y, nn.z > 1 ? 2 * nn.z : 1);
            Pair p = shifted(t, nn, h, sh, 3);
            // For the shift 0.25 along x with h.x = 1, offset 0 overlaps by 0.75 and offset -1 by
            // 0.25. Every other entry must have zero trace.
            expect_trace_rule(p.D, overlaps(nn, NN, h, sh));
        }
    }
}

// Periodic images: with none, the non-periodic tensor; otherwise the sum over images of the
// non-periodic tensor of a mesh that holds them. Both paths, 2D and 3D. The general path evaluates
// f and g at single points rather than from tables, whose corner coordinates round differently.
TEST(ShiftedPBC, SumOverImages)
{
    const DBL3 h(1, 0.8, 0.6);
    // Small enough that the grids hold both exact and series elements.
    const int d = 4;
    struct Case {
        INT3 N, images;
        DBL3 shift;
        bool three_d;
    };
    const Case cases[] = {
        {INT3(8, 6, 6), INT3(), DBL3(0, 0, 0.3), true},         {INT3(8, 6, 6), INT3(), DBL3(0.3, 0.2, 0.1), true},
        {INT3(4, 6, 6), INT3(2, 0, 0), DBL3(0, 0, 0.3), true},  {INT3(8, 3, 6), INT3(0, -2, 0), DBL3(0.3, 0.2, 0.1), true},
        {INT3(8, 6, 3), INT3(0, 0, 1), DBL3(0, 0, 0.3), true},  {INT3(5, 4, 1), INT3(1, 2, 0), DBL3(0, 0, 0.4), false},
        {INT3(5, 8, 1), INT3(2, 0, 1), DBL3(0.2, 0, 0.4), false}, {INT3(8, 6, 1), INT3(0, 0, 2), DBL3(0, 0, 0.4), false}};
    for (const Case& c : cases) {
        const INT3 N = c.N;
        // Some cases pass a negative image count. The calls below get it as it is, while the
        // reference sum uses its magnitude, so the sign must not matter.
        const INT3 im(std::abs(c.images.x), std::abs(c.images.y), std::abs(c.images.z));
        DemagTFunc t;
        VEC<DBL3> PD = grid(N), PO = grid(N);
        if (c.three_d) {
            ASSERT_TRUE(t.CalcTens3D_Shifted_Ldia_PBC(PD, N, h, c.shift, false, d, c.images.x, c.images.y, c.images.z));
            ASSERT_TRUE(t.CalcTens3D_Shifted_Lodia_PBC(PO, N, h, c.shift, false, d, c.images.x, c.images.y, c.images.z));
        }
        else {
            ASSERT_TRUE(t.CalcTens2D_Shifted_Ldia_PBC(PD, N, h, c.shift, false, d, c.images.x, c.images.y, c.images.z));
            ASSERT_TRUE(t.CalcTens2D_Shifted_Lodia_PBC(PO, N, h, c.shift, false, d, c.images.x, c.images.y, c.images.z));
        }
        EXPECT_TRUE(t.tables_empty());
        // the big mesh: images along an axis need (images + 1) periods of cells
        INT3 L(N.x / 2, N.y / 2, c.three_d ? N.z / 2 : 1);
        // For N.x = 4 and 2 images this gives 12 cells, hence offsets up to 11. The farthest term
        // needed is offset 2 moved by -3 periods, at -10. An axis without images keeps its half
        // length L.
        INT3 bn(im.x ? N.x * (im.x + 1) : L.x, im.y ? N.y * (im.y + 1) : L.y,
                c.three_d ? (im.z ? N.z * (im.z + 1) : L.z) : 1);
        INT3 bN(2 * bn.x, 2 * bn.y, bn.z > 1 ? 2 * bn.z : 1);
        VEC<DBL3> BD = grid(bN), BO = grid(bN);
        ASSERT_TRUE(t.CalcTens3D_Shifted_Ldia(BD, bn, bN, h, c.shift, false, d));
        ASSERT_TRUE(t.CalcTens3D_Shifted_Lodia(BO, bn, bN, h, c.shift, false, d));
        // 2D z images: layers one cell apart, from the single-point elements
        double m = std::max(largest(BD), largest(BO));
        int nz = c.three_d ? N.z : 1;
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < N.y; j++)
                for (int i = 0; i < N.x; i++) {
                    int oi = (im.x || i < L.x) ? centred(i, N.x) : i - N.x;
                    int oj = (im.y || j < L.y) ? centred(j, N.y) : j - N.y;
                    int ok = !c.three_d ? 0 : ((im.z || k < L.z) ? centred(k, N.z) : k - N.z);
                    bool hole = (!im.x && i == L.x) || (!im.y && j == L.y) || (c.three_d && !im.z && k == L.z);
                    DBL3 sd, so;
                    // An offset of half an even period gets one extra image on the negative side:
                    // for N.x = 4 and 2 images, offset 2 sums positions -10, -6, -2, 2, 6 and 10.
                    for (int p = first_image(oi, N.x, im.x); p <= im.x; p++)
                        for (int q = first_image(oj, N.y, im.y); q <= im.y; q++)
                            for (int r = c.three_d ? first_image(ok, N.z, im.z) : -im.z; r <= im.z; r++) {
                                // The big mesh of a 2D case has one layer, so only r = 0 can be
                                // looked up in it.
                                if (!c.three_d && r != 0) {
                                    // a layer r cells away: exact inside the distance, the series beyond
                                    DBL3 R((oi + p * N.x) * h.x + c.shift.x, (oj + q * N.y) * h.y + c.shift.y, r * h.z + c.shift.z);
                                    // The distance d is in cells, so the displacement is divided
                                    // by the cell size first.
                                    if (demag_formula::exact_displacement(R.x / h.x, R.y / h.y, R.z / h.z, d)) {
                                        sd += t.Ldia_single(R, h, false);
                                        so += t.Lodia_single(R, h, false);
                                    }
                                    else {
                                        sd += DemagAsymptoticDiagElements(h)(R.x, R.y, R.z);
                                        so += DemagAsymptoticOffDiagElements(h)(R.x, R.y, R.z);
                                    }
                                    continue;
                                }
                                size_t b = at(oi + p * N.x, oj + q * N.y, ok + r * N.z, bN);
                                sd += BD[b];
                                so += BO[b];
                            }
                    // Without images along an axis, its middle position is padding, and the
                    // periodic call must leave it zero.
                    if (hole) sd = so = DBL3();
                    size_t idx = i + j * N.x + k * N.x * N.y;
                    DBL3 e1 = PD[idx] - sd, e2 = PO[idx] - so;
                    // The tolerance scales with the largest element of the big mesh, so entries
                    // that are tiny or cancel to zero are not held to a relative error of their
                    // own.
                    EXPECT_LT(std::max({std::fabs(e1.x), std::fabs(e1.y), std::fabs(e1.z), std::fabs(e2.x), std::fabs(e2.y),
                                        std::fabs(e2.z)}),
                              1e-12 * m)
                        << "case N " << N.x << "," << N.y << "," << N.z << " images " << im.x << im.y << im.z << " at " << i
                        << "," << j << "," << k;
                }
    }
}

TEST(ShiftedPBC, ZPathNeedsTheAsymptoticDistance)
{
    DemagTFunc t;
    VEC<DBL3> D = grid(INT3(4, 6, 1));
    // With no in-plane shift the z path is chosen, and it refuses a distance of 0 when images are
    // asked for. The refusal must leave the grid untouched, which the next check sees as zeros.
    EXPECT_FALSE(t.CalcTens2D_Shifted_Ldia_PBC(D, INT3(4, 6, 1), DBL3(1, 1, 1), DBL3(0, 0, 0.5), true, 0, 1, 0, 0));
    EXPECT_EQ(largest(D), 0.0);
    // the general path computes every term directly
    EXPECT_TRUE(t.CalcTens2D_Shifted_Ldia_PBC(D, INT3(4, 6, 1), DBL3(1, 1, 1), DBL3(0.2, 0, 0.5), true, 0, 1, 0, 0));
}
