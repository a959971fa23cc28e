// Tensors between one-cell-thick meshes of different thickness, without and with periodic images.

#include <gtest/gtest.h>

#include <cmath>

#include "demag/DemagTFunc.h"
#include "image_window.h"
#include "tensor_support.h"

using namespace tensor_test;

namespace {

const INT3 n(6, 5, 1), N(12, 10, 1);

Pair irregular(DemagTFunc& t, DBL3 hs, DBL3 hd, DBL3 shift, int d)
{
    Pair r{grid(N), grid(N)};
    EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Ldia(r.D, n, N, hs, hd, shift, false, d));
    EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Lodia(r.O, n, N, hs, hd, shift, false, d));
    return r;
}

Pair irregular_pbc(DemagTFunc& t, INT3 NN, DBL3 hs, DBL3 hd, DBL3 shift, int d, INT3 im)
{
    Pair r{grid(NN), grid(NN)};
    EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Ldia_PBC(r.D, NN, hs, hd, shift, false, d, im.x, im.y, im.z));
    EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Lodia_PBC(r.O, NN, hs, hd, shift, false, d, im.x, im.y, im.z));
    return r;
}

Pair shifted(DemagTFunc& t, DBL3 h, DBL3 shift, int d)
{
    Pair r{grid(N), grid(N)};
    EXPECT_TRUE(t.CalcTens2D_Shifted_Ldia(r.D, n, N, h, shift, false, d));
    EXPECT_TRUE(t.CalcTens2D_Shifted_Lodia(r.O, n, N, h, shift, false, d));
    return r;
}

} // namespace

TEST(Irregular, EqualSizesHandOver)
{
    DemagTFunc t;
    const DBL3 shift(0, 0, 1.5);
    Pair eq = shifted(t, DBL3(1, 1, 1), shift, 40);
    Pair a = irregular(t, DBL3(1, 1, 1), DBL3(1, 1, 0.9995), shift, 40);
    EXPECT_TRUE(bitwise_equal(a.D, eq.D) && bitwise_equal(a.O, eq.O));
    Pair b = irregular(t, DBL3(1, 1, 1), DBL3(1, 1, 0.999), shift, 40);
    EXPECT_FALSE(bitwise_equal(b.D, eq.D));
    // cells that differ in the plane alone take the different-size path, with the destination's
    // in-plane spacing: the same tensor
    Pair c = irregular(t, DBL3(0.5, 1, 1), DBL3(1, 1, 1), shift, 40);
    EXPECT_LT(max_diff(c.D, eq.D), 1e-11);
    EXPECT_LT(max_diff(c.O, eq.O), 1e-11);
}

// A source of thickness 2t is two sources of thickness t stacked: the element sums the equal-size
// tensors at z shifts s and s - t. Both paths, all six elements.
TEST(Irregular, ThickSourceIsTwoThinSources)
{
    DemagTFunc t;
    const double th = 0.4;
    const DBL3 hd(1, 0.8, th), hs(1, 0.8, 2 * th);
    for (DBL3 shift : {DBL3(0, 0, 0.7), DBL3(0, 0, -1.1), DBL3(0.3, -0.25, 0.5), DBL3(0.3, 0, 0.1)}) {
        Pair thick = irregular(t, hs, hd, shift, 40);
        Pair a = shifted(t, hd, shift, 40), b = shifted(t, hd, shift - DBL3(0, 0, th), 40);
        double m = std::max(largest(thick.D), largest(thick.O));
        for (size_t idx = 0; idx < thick.D.quantity.size(); idx++) {
            DBL3 e1 = thick.D[idx] - a.D[idx] - b.D[idx], e2 = thick.O[idx] - a.O[idx] - b.O[idx];
            ASSERT_LT(std::max({std::fabs(e1.x), std::fabs(e1.y), std::fabs(e1.z), std::fabs(e2.x), std::fabs(e2.y),
                                std::fabs(e2.z)}),
                      1e-10 * m)
                << "shift " << shift.x << "," << shift.y << "," << shift.z << " position " << idx;
        }
        EXPECT_TRUE(t.tables_empty());
    }
}

// Nxx + Nyy + Nzz is the overlap of source and destination cells over the destination volume.
TEST(Irregular, TraceRule)
{
    DemagTFunc t;
    const DBL3 hs(1, 1, 0.8), hd(1, 1, 0.3);
    for (DBL3 shift : {DBL3(0, 0, 0.2), DBL3(0, 0, 0.65), DBL3(0.4, 0.3, 0.1), DBL3(0, 0, 1.5)}) {
        Pair p = irregular(t, hs, hd, shift, 3);
        std::vector<double> ov(p.D.quantity.size(), 0.0);
        for (int j = -(n.y - 1); j < n.y; j++)
            for (int i = -(n.x - 1); i < n.x; i++)
                ov[at(i, j, 0, N)] = overlap(0, hd.x, i * hd.x + shift.x, hd.x) / hd.x *
                                     overlap(0, hd.y, j * hd.y + shift.y, hd.y) / hd.y *
                                     overlap(0, hs.z, shift.z, hd.z) / hd.z;
        expect_trace_rule(p.D, ov);
    }
}

// With no images the periodic forms equal the non-periodic ones (single-point elements on the
// general path, tables on the z path); with images, the sum over the images.
TEST(IrregularPBC, NoImagesAndSumOverImages)
{
    DemagTFunc t;
    const DBL3 hs(1, 0.8, 1.0), hd(1, 0.8, 0.5);
    for (DBL3 shift : {DBL3(0, 0, 0.6), DBL3(0.35, 0.2, -0.4)}) {
        Pair a = irregular(t, hs, hd, shift, 3), b = irregular_pbc(t, N, hs, hd, shift, 3, INT3());
        double m = largest(a.D);
        EXPECT_LT(max_diff(a.D, b.D), 1e-12 * m);
        EXPECT_LT(max_diff(a.O, b.O), 1e-12 * m);
    }
    // equal cells hand over: diagonal with the destination cell, off-diagonal with the source cell
    VEC<DBL3> A = grid(N), B = grid(N);
    ASSERT_TRUE(t.CalcTens2D_Shifted_Irregular_Ldia_PBC(A, N, DBL3(1, 1, 1), DBL3(1, 1, 0.9995), DBL3(0, 0, 2), true, 40, 1, 0, 0));
    ASSERT_TRUE(t.CalcTens2D_Shifted_Ldia_PBC(B, N, DBL3(1, 1, 0.9995), DBL3(0, 0, 2), true, 40, 1, 0, 0));
    EXPECT_TRUE(bitwise_equal(A, B));
    ASSERT_TRUE(t.CalcTens2D_Shifted_Irregular_Lodia_PBC(A, N, DBL3(1, 1, 1), DBL3(1, 1, 0.9995), DBL3(0, 0, 2), true, 40, 1, 0, 0));
    ASSERT_TRUE(t.CalcTens2D_Shifted_Lodia_PBC(B, N, DBL3(1, 1, 1), DBL3(0, 0, 2), true, 40, 1, 0, 0));
    EXPECT_TRUE(bitwise_equal(A, B));

    // images: x periodic on the z path, y periodic and z images (layers one destination thickness
    // apart) on the general path; references from wide non-periodic meshes
    struct Case {
        INT3 NN, im;
        DBL3 shift;
    };
    const Case cases[] = {{INT3(4, 10, 1), INT3(2, 0, 0), DBL3(0, 0, 0.6)},
                          {INT3(12, 3, 1), INT3(0, -2, 1), DBL3(0.35, 0, 0.6)}};
    const int d = 4;
    for (const Case& c : cases) {
        INT3 im(std::abs(c.im.x), std::abs(c.im.y), std::abs(c.im.z));
        Pair p = irregular_pbc(t, c.NN, hs, hd, c.shift, d, c.im);
        INT3 L(c.NN.x / 2, c.NN.y / 2, 1);
        INT3 bn(im.x ? c.NN.x * (im.x + 1) : L.x, im.y ? c.NN.y * (im.y + 1) : L.y, 1), bN(2 * bn.x, 2 * bn.y, 1);
        double m = 0;
        std::vector<Pair> layers;
        for (int r = -im.z; r <= im.z; r++) {
            Pair q{grid(bN), grid(bN)};
            DBL3 s = c.shift + DBL3(0, 0, r * hd.z);
            EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Ldia(q.D, bn, bN, hs, hd, s, false, d));
            EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Lodia(q.O, bn, bN, hs, hd, s, false, d));
            m = std::max(m, largest(q.D));
            layers.push_back(std::move(q));
        }
        for (int j = 0; j < c.NN.y; j++)
            for (int i = 0; i < c.NN.x; i++) {
                int oi = (im.x || i < L.x) ? centred(i, c.NN.x) : i - c.NN.x;
                int oj = (im.y || j < L.y) ? centred(j, c.NN.y) : j - c.NN.y;
                bool hole = (!im.x && i == L.x) || (!im.y && j == L.y);
                DBL3 sd, so;
                for (int pp = first_image(oi, c.NN.x, im.x); pp <= im.x; pp++)
                    for (int q = first_image(oj, c.NN.y, im.y); q <= im.y; q++)
                        for (const Pair& l : layers) {
                            size_t b = at(oi + pp * c.NN.x, oj + q * c.NN.y, 0, bN);
                            sd += l.D[b];
                            so += l.O[b];
                        }
                if (hole) sd = so = DBL3();
                DBL3 e1 = p.D[i + j * c.NN.x] - sd, e2 = p.O[i + j * c.NN.x] - so;
                EXPECT_LT(std::max({std::fabs(e1.x), std::fabs(e1.y), std::fabs(e1.z), std::fabs(e2.x), std::fabs(e2.y),
                                    std::fabs(e2.z)}),
                          1e-12 * m)
                    << i << "," << j;
            }
    }
    VEC<DBL3> Z = grid(INT3(4, 10, 1));
    EXPECT_FALSE(t.CalcTens2D_Shifted_Irregular_Ldia_PBC(Z, INT3(4, 10, 1), hs, hd, DBL3(0, 0, 0.5), true, 0, 1, 0, 0));
    EXPECT_EQ(largest(Z), 0.0);
}
