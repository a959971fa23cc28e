// Newell's f and g, cell self factors, single-point elements and the asymptotic series.

#include <gtest/gtest.h>

#include <cmath>

#include "demag/DemagTFunc.h"
#include "tensor_support.h"

using tensor_test::prism_factors;

TEST(Newell, FAndGAtSpecialPoints)
{
    DemagTFunc t;
    EXPECT_EQ(t.f(0, 0, 0), 0.0);
    EXPECT_EQ(t.g(0, 0, 0), 0.0);
    for (double a : {0.5, 1.0, 3.0, 17.0}) EXPECT_NEAR(t.f(a, 0, 0), a * a * a / 3, 1e-15 * a * a * a);
    for (double z : {0.3, 1.0, 5.0}) EXPECT_EQ(t.g(0, 0, z), 0.0);
    // g is odd in x and in y
    const double pts[][3] = {{0.7, 1.3, 0.4}, {2.0, 0.5, 3.0}, {1.0, 1.0, 0.0}, {4.0, 3.0, 2.0}};
    for (const auto& p : pts) {
        double v = t.g(p[0], p[1], p[2]);
        EXPECT_NEAR(t.g(-p[0], p[1], p[2]), -v, 1e-13 * std::fabs(v) + 1e-15);
        EXPECT_NEAR(t.g(p[0], -p[1], p[2]), -v, 1e-13 * std::fabs(v) + 1e-15);
    }
    // a log argument at -1 (y = -R) gives a zero term, not a non-finite value
    EXPECT_TRUE(std::isfinite(t.f(0, -2, 0)));
    EXPECT_TRUE(std::isfinite(t.g(0, -2, 1e-13)));
}

TEST(Newell, SelfFactorsOfCuboids)
{
    DemagTFunc t;
    EXPECT_EQ(t.SelfFactors(1, 1, 1), 0.33333333333333337);

    struct Case {
        DBL3 h;
        DBL3 expected;
        double tol;
    };
    // Aharoni's prism factors evaluated in 40-digit arithmetic
    const DBL3 flat(0.09746118317955963, 0.09746118317955963, 0.8050776336408807);
    const Case cases[] = {
        {DBL3(1, 2, 0.5), DBL3(0.29391665658244437, 0.1431386365192976, 0.5629447068982571), 1e-15},
        {DBL3(10, 10, 1), flat, 1e-15},
        // the same cell at a smaller scale loses digits by cancellation
        {DBL3(1, 1, 0.1), flat, 1e-12},
    };
    for (const Case& c : cases) {
        DBL3 N = t.SelfFactors(c.h, false);
        EXPECT_NEAR(N.x, c.expected.x, c.tol);
        EXPECT_NEAR(N.y, c.expected.y, c.tol);
        EXPECT_NEAR(N.z, c.expected.z, c.tol);
        EXPECT_NEAR(N.x + N.y + N.z, 1.0, 1e-14);
        // a cell is a prism: Aharoni's factors
        DBL3 A = prism_factors(c.h);
        EXPECT_NEAR(N.x, A.x, 1e-12);
        EXPECT_NEAR(N.y, A.y, 1e-12);
        EXPECT_NEAR(N.z, A.z, 1e-12);
        DBL3 M = t.SelfFactors(c.h, true);
        EXPECT_EQ(M.x, -N.x);
        EXPECT_EQ(M.y, -N.y);
        EXPECT_EQ(M.z, -N.z);
    }
}

TEST(Newell, FarElementsApproachTheDipole)
{
    DemagTFunc t;
    EXPECT_NEAR(t.Ldia_single(5, 0, 0, 1, 1, 1), -0.0012724, 5e-8);
    EXPECT_NEAR(t.Lodia_single(3, 4, 0, 1, 1, 1), -0.00091686, 5e-9);
    // dipole values for comparison: -2/(4 pi 125), -3*12/(4 pi 5^5)
    EXPECT_NEAR(t.Ldia_single(5, 0, 0, 1, 1, 1), -2 / (4 * M_PI * 125), 1e-6);

    DBL3 R(2.5, -1.5, 3.0), h(1.0, 0.7, 0.4);
    DBL3 d = t.Ldia_single(R, h, false), dm = t.Ldia_single(R, h, true);
    DBL3 o = t.Lodia_single(R, h, false), om = t.Lodia_single(R, h, true);
    EXPECT_EQ(dm.x, -d.x);
    EXPECT_EQ(dm.z, -d.z);
    EXPECT_EQ(om.y, -o.y);
    EXPECT_EQ(om.z, -o.z);
}

TEST(Asymptotic, SetUpAndReferenceValues)
{
    DemagAsymptoticDiag cube(1, 1, 1), box(1, 2, 3);
    EXPECT_TRUE(cube.is_cube);
    EXPECT_DOUBLE_EQ(cube.lead, -0.07957747154594767);
    EXPECT_FALSE(box.is_cube);
    EXPECT_DOUBLE_EQ(box.lead, -0.477464829275686);

    auto rel = [](double v, double ref) { return std::fabs(v - ref) / std::fabs(ref); };
    EXPECT_LT(rel(cube.AsymptoticLdia(40, 0, 0), -2.4867955608719108e-06), 1e-14);
    EXPECT_LT(rel(DemagAsymptoticOffDiag(1, 1, 1).AsymptoticLodia(28, 28, 0), -1.922482254353332e-06), 1e-14);
    EXPECT_LT(rel(DemagAsymptoticDiag(1, 1, 0.25).AsymptoticLdia(28, 28, 0), -1.6027873064821457e-07), 1e-14);
    EXPECT_LT(rel(DemagAsymptoticOffDiag(0.5, 1, 0.2).AsymptoticLodia(19.5, 5, 0.4), -7.021238775986579e-07), 1e-14);

    EXPECT_EQ(cube.AsymptoticLdia(0, 0, 0), 0.0);
    EXPECT_EQ(DemagAsymptoticOffDiag(1, 2, 3).AsymptoticLodia(0, 0, 0), 0.0);
    EXPECT_EQ(DemagAsymptoticOffDiag(1, 2, 3).AsymptoticLodia(0, 30, 4), 0.0);
    EXPECT_EQ(DemagAsymptoticOffDiag(1, 2, 3).AsymptoticLodia(30, 0, 4), 0.0);

    // sides a last bit apart: no longer a cube, and the general coefficients give the cube values
    double one_up = std::nextafter(1.0, 2.0);
    DemagAsymptoticDiag near_cube(1, 1, one_up);
    DemagAsymptoticOffDiag near_cube_od(1, 1, one_up);
    EXPECT_FALSE(near_cube.is_cube);
    EXPECT_FALSE(near_cube_od.is_cube);
    for (DBL3 r : {DBL3(40, 3, 2), DBL3(25, 30, 12), DBL3(10, 41, 7)}) {
        EXPECT_LT(rel(near_cube.AsymptoticLdia(r.x, r.y, r.z), cube.AsymptoticLdia(r.x, r.y, r.z)), 1e-12);
        double od = DemagAsymptoticOffDiag(1, 1, 1).AsymptoticLodia(r.x, r.y, r.z);
        EXPECT_LT(rel(near_cube_od.AsymptoticLodia(r.x, r.y, r.z), od), 1e-12);
    }
}

// The series continues the exact elements: equal cells at 40 to 45 cells agree to 1e-5 (the exact
// form loses digits by cancellation as R^6 grows), and every element's trace vanishes.
TEST(Asymptotic, ContinuesTheExactElements)
{
    DemagTFunc t;
    // relative to the size of the diagonal elements; flat cells lose more digits in the exact form
    struct Shape {
        DBL3 h;
        double tol;
    };
    const Shape shapes[] = {{DBL3(1, 1, 1), 1e-5}, {DBL3(0.6, 1, 0.8), 1e-5}, {DBL3(1, 0.5, 0.25), 1e-4}};
    const DBL3 offsets[] = {DBL3(40, 0, 0), DBL3(30, 28, 5), DBL3(25, 24, 22), DBL3(3, 42, 9), DBL3(20, 6, 38)};
    for (const auto& [h, tol] : shapes) {
        DemagAsymptoticDiagElements ad(h);
        DemagAsymptoticOffDiagElements ao(h);
        for (const DBL3& o : offsets) {
            DBL3 R(o.x * h.x, o.y * h.y, o.z * h.z);
            DBL3 ed = t.Ldia_single(R, h, false), eo = t.Lodia_single(R, h, false);
            DBL3 sd = ad(R.x, R.y, R.z), so = ao(R.x, R.y, R.z);
            double scale = std::fabs(sd.x) + std::fabs(sd.y) + std::fabs(sd.z);
            EXPECT_NEAR(ed.x, sd.x, tol * scale);
            EXPECT_NEAR(ed.y, sd.y, tol * scale);
            EXPECT_NEAR(ed.z, sd.z, tol * scale);
            EXPECT_NEAR(eo.x, so.x, tol * scale);
            EXPECT_NEAR(eo.y, so.y, tol * scale);
            EXPECT_NEAR(eo.z, so.z, tol * scale);
            EXPECT_NEAR(sd.x + sd.y + sd.z, 0.0, 1e-14 * scale);
        }
    }
}

// Different thicknesses (source 1, destination 0.5, lower faces 0.75 apart): the destination
// cell's series, scaled by the volume ratio and evaluated at the centre-to-centre distance,
// continues the exact elements up to the shape difference of the two cells (second order in
// thickness / R). Evaluated at the lower-face distance, Nxz and Nyz would be off by the ratio of
// the two distances.
TEST(Asymptotic, ContinuesDifferentThicknessElements)
{
    DemagTFunc t;
    const double ts = 1.0, td = 0.5, hx = 1.0, hy = 1.0, Z = 0.75, Zc = Z + (td - ts) / 2;
    DemagAsymptoticDiagElements ad(DBL3(hx, hy, td));
    DemagAsymptoticOffDiagElements ao(DBL3(hx, hy, td));
    const double scale = ts / td;
    for (DBL3 o : {DBL3(40, 0, 0), DBL3(29, 28, 0), DBL3(12, 39, 0), DBL3(45, 3, 0)}) {
        double x = o.x * hx, y = o.y * hy;
        DBL3 ed(t.Ldia_shifted_irregular_xx_yy_single(x, y, Z, hx, hy, ts, td),
                t.Ldia_shifted_irregular_xx_yy_single(y, x, Z, hy, hx, ts, td),
                t.Ldia_shifted_irregular_zz_single(Z, y, x, ts, td, hy, hx));
        DBL3 eo(t.Lodia_shifted_irregular_xy_single(x, y, Z, hx, hy, ts, td),
                t.Lodia_shifted_irregular_xz_yz_single(x, Z, y, hx, ts, td, hy),
                t.Lodia_shifted_irregular_xz_yz_single(y, Z, x, hy, ts, td, hx));
        DBL3 sd = ad(x, y, Zc) * scale, so = ao(x, y, Zc) * scale;
        double mag = std::fabs(sd.x) + std::fabs(sd.y) + std::fabs(sd.z);
        EXPECT_NEAR(ed.x, sd.x, 3e-4 * mag);
        EXPECT_NEAR(ed.y, sd.y, 3e-4 * mag);
        EXPECT_NEAR(ed.z, sd.z, 3e-4 * mag);
        EXPECT_NEAR(eo.x, so.x, 3e-4 * mag);
        EXPECT_NEAR(eo.y, so.y, 3e-4 * mag);
        EXPECT_NEAR(eo.z, so.z, 3e-4 * mag);
        // the trace of the series vanishes
        EXPECT_NEAR(sd.x + sd.y + sd.z, 0.0, 1e-13 * mag);
    }
}
