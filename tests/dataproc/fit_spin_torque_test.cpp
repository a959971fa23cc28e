// Spin-torque fits on arrays made here: a torque built from the Zhang-Li form
// T = k a (u - beta w), u = (J.grad) m, w = m x u, P = a (1 + beta^2), and from the spin-orbit form
// T = k s (r + f q), q = m x p, r = m x q, p = z x J_hm / h_z, over magnetisation textures on
// 1 nm cells, is fitted back to its coefficients. The gradient of m along x is the central
// difference of the cells' values (the fits' own derivative in the interior), so the fitted
// coefficients are the ones the torque was built with.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dataproc/FitOperations.h"

namespace {

constexpr double KAPPA = 5.788381608e-5, NM = 1e-9, MS = 8e5, J0 = 1e12;

using Texture = std::function<DBL3(int i, int j)>;

// the magnetisation of a mesh with 1 nm cells over rect; m depends on the cell's (i, j)
VEC_VC<DBL3> magnetisation(const Rect& rect, const Texture& m)
{
    VEC_VC<DBL3> M;
    EXPECT_TRUE(M.assign(DBL3(NM), rect, DBL3(0, 0, MS)));
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        const INT3 c = M.ijk(idx);
        M[idx] = m(c.x, c.y) * MS;
    }
    return M;
}

VEC_VC<DBL3> current(const DBL3& h, const Rect& rect, const std::function<DBL3(const DBL3& centre_rel)>& J)
{
    VEC_VC<DBL3> Jc;
    EXPECT_TRUE(Jc.assign(h, rect, DBL3()));
    for (int idx = 0; idx < (int)Jc.linear_size(); idx++) Jc[idx] = J(Jc.cellidx_to_position(idx));
    return Jc;
}

// (J.grad) m with J = (Jx, 0, 0): the central difference along x (0 in the end columns here,
// where the textures below are uniform)
DBL3 u_at(const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jc, int idx)
{
    const INT3 c = M.ijk(idx);
    if (c.x == 0 || c.x == (int)M.n.x - 1) return DBL3();
    const DBL3 d = (M[M.index(c.x + 1, c.y, c.z)] - M[M.index(c.x - 1, c.y, c.z)]) / (2 * NM);
    return d * (Jc[M.cellidx_to_position(idx)].x / M[idx].norm());
}

DBL3 zhang_li(const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jc, int idx, double P, double beta)
{
    const DBL3 u = u_at(M, Jc, idx), m = M[idx] / M[idx].norm();
    return (u - (m ^ u) * beta) * (KAPPA * P / (1 + beta * beta));
}

DBL3 spin_orbit(const DBL3& Mv, const DBL3& Jhm, double s, double f)
{
    const DBL3 m = Mv / Mv.norm(), p = DBL3(-Jhm.y, Jhm.x, 0.0) / NM;
    const DBL3 q = m ^ p, r = m ^ q;
    return (r + q * f) * (KAPPA * s);
}

// a wall-like rotation in the xz plane, uniform in its first and last three columns, tilted out of
// plane by an angle that changes along y
Texture rotating(int nx)
{
    return [nx](int i, int j) {
        const int k = std::min(std::max(i - 3, 0), nx - 7);
        const double theta = 0.15 * k + 0.01 * k * k, phi = 0.2 + 0.05 * j;
        return DBL3(std::cos(theta) * std::cos(phi), std::sin(phi), std::sin(theta) * std::cos(phi));
    };
}

VEC<DBL3> torque_of(const VEC_VC<DBL3>& M, const std::function<DBL3(int idx)>& t)
{
    VEC<DBL3> T;
    EXPECT_TRUE(T.assign(M.h, M.rect, DBL3()));
    for (int idx = 0; idx < (int)M.linear_size(); idx++) T[idx] = t(idx);
    return T;
}

TEST(SpinTorqueFits, ZhangLiTorqueGivesBackPAndBetaOfTheRegionFitted)
{
    // two halves with different coefficients; a current that varies across the strip
    const Rect rect(DBL3(100 * NM, 0, 0), DBL3(140 * NM, 8 * NM, 2 * NM));
    const VEC_VC<DBL3> M = magnetisation(rect, rotating(40));
    const VEC_VC<DBL3> Jc = current(DBL3(NM), rect, [](const DBL3& r) { return DBL3(J0 * (1 + r.y / (8 * NM)), 0, 0); });
    const VEC<DBL3> T = torque_of(M, [&](int idx) {
        const bool left = M.ijk(idx).x < 20;
        return zhang_li(M, Jc, idx, left ? 0.4 : 0.7, left ? 0.02 : 0.05);
    });

    struct Half {
        Rect region;
        double P, beta;
    };
    for (const Half& h : {Half{Rect(DBL3(0, 0, 0), DBL3(20 * NM, 8 * NM, 2 * NM)), 0.4, 0.02},
                          Half{Rect(DBL3(20 * NM, 0, 0), DBL3(40 * NM, 8 * NM, 2 * NM)), 0.7, 0.05}}) {
        DBL2 P, beta;
        double Rsq = 0.0;
        ASSERT_EQ(dpfit::fit_stt(T, M, Jc, h.region, P, beta, Rsq).error_code, 0);
        EXPECT_NEAR(P.x, h.P, 1e-9);
        EXPECT_NEAR(beta.x, h.beta, 1e-9);
        EXPECT_LT(P.y, 1e-9);
        EXPECT_LT(beta.y, 1e-9);
        EXPECT_NEAR(Rsq, 1.0, 1e-9);
    }
}

TEST(SpinTorqueFits, EmptyCellsAreLeftOutAndRegionsWithoutCellsOrCurrentFail)
{
    const Rect rect(DBL3(), DBL3(40 * NM, 8 * NM, 1 * NM));
    VEC_VC<DBL3> M = magnetisation(rect, rotating(40));
    // a row of empty cells along x (the x gradients of the others do not use it)
    M.delrect(Rect(DBL3(0, 3 * NM, 0), DBL3(40 * NM, 4 * NM, NM)));
    const VEC_VC<DBL3> Jc = current(DBL3(NM), rect, [](const DBL3&) { return DBL3(J0, 0, 0); });
    const VEC<DBL3> T = torque_of(M, [&](int idx) {
        // a torque where the empty row lies that would spoil the fit if it entered
        if (M.ijk(idx).y == 3) return DBL3(1e9, -1e9, 1e9);
        return zhang_li(M, Jc, idx, 0.5, 0.1);
    });
    DBL2 P, beta;
    double Rsq = 0.0;
    ASSERT_EQ(dpfit::fit_stt(T, M, Jc, Rect(DBL3(), rect.size()), P, beta, Rsq).error_code, 0);
    EXPECT_NEAR(P.x, 0.5, 1e-9);
    EXPECT_NEAR(beta.x, 0.1, 1e-9);

    auto code = [&](const Rect& region, const VEC_VC<DBL3>& J) {
        DBL2 p(7, 7), b(7, 7);
        double r = 7;
        const int c = dpfit::fit_stt(T, M, J, region, p, b, r).error_code;
        EXPECT_EQ(p, DBL2(7, 7));
        EXPECT_EQ(r, 7);
        return c;
    };
    // a region outside the mesh, one holding only empty cells
    EXPECT_EQ(code(Rect(DBL3(50 * NM, 0, 0), DBL3(60 * NM, 8 * NM, NM)), Jc), 12);
    EXPECT_EQ(code(Rect(DBL3(0, 3.2 * NM, 0), DBL3(40 * NM, 3.8 * NM, NM)), Jc), 12);
    // without a current the torque does not determine P
    const VEC_VC<DBL3> none = current(DBL3(NM), rect, [](const DBL3&) { return DBL3(); });
    EXPECT_EQ(code(Rect(DBL3(), rect.size()), none), 13);
}

// A ferromagnet of two layers and a heavy metal of 2 nm cells against its top or its bottom face;
// the heavy metal's layer at the interface carries a current that varies in the plane, its other
// layer one that would give other coefficients.
struct Bilayer {
    VEC_VC<DBL3> M, Jc, Jhm;
    VEC<DBL3> T;
    int interface_layer;  // M's layer of cells at the interface
};

Bilayer bilayer(bool hm_above, double P, double beta, double s, double f)
{
    const Rect fm = hm_above ? Rect(DBL3(), DBL3(40 * NM, 20 * NM, 2 * NM)) : Rect(DBL3(0, 0, 4 * NM), DBL3(40 * NM, 20 * NM, 6 * NM));
    const Rect hm = hm_above ? Rect(DBL3(0, 0, 2 * NM), DBL3(40 * NM, 20 * NM, 6 * NM)) : Rect(DBL3(), DBL3(40 * NM, 20 * NM, 4 * NM));
    Bilayer b;
    b.interface_layer = hm_above ? 1 : 0;
    const int hm_layer = hm_above ? 0 : 1;
    b.M = magnetisation(fm, rotating(40));
    b.Jc = current(DBL3(NM), fm, [](const DBL3& r) { return DBL3(J0 * (1 + r.y / (20 * NM)), 0, 0); });
    b.Jhm = current(DBL3(2 * NM), hm, [&](const DBL3& r) {
        const bool at_interface = (int)std::floor(r.z / (2 * NM)) == hm_layer;
        if (!at_interface) return DBL3(-J0, 0.5 * J0, 0);
        return DBL3(J0 * (1 + 0.3 * std::sin(2 * M_PI * r.x / (40 * NM))), 0.4 * J0 * std::cos(2 * M_PI * r.y / (20 * NM)), 0);
    });
    b.T = torque_of(b.M, [&](int idx) {
        const INT3 c = b.M.ijk(idx);
        if (c.z != b.interface_layer) return DBL3(3e9, 3e9, -3e9);
        const DBL3 centre = b.M.rect.s + b.M.cellidx_to_position(idx);
        const DBL3 J = b.Jhm[b.Jhm.index((int)(centre.x / (2 * NM)), (int)(centre.y / (2 * NM)), hm_layer)];
        return spin_orbit(b.M[idx], J, s, f) + zhang_li(b.M, b.Jc, idx, P, beta);
    });
    return b;
}

TEST(SpinTorqueFits, SpinOrbitTorqueUsesTheHeavyMetalCellsAcrossTheInterface)
{
    for (bool above : {true, false}) {
        SCOPED_TRACE(above ? "heavy metal above" : "heavy metal below");
        const Bilayer b = bilayer(above, 0.0, 0.0, 0.12, 0.35);
        DBL2 s, f;
        double Rsq = 0.0;
        ASSERT_EQ(dpfit::fit_sot(b.T, b.M, b.Jhm, Rect(DBL3(), b.M.rect.size()), s, f, Rsq).error_code, 0);
        EXPECT_NEAR(s.x, 0.12, 1e-9);
        EXPECT_NEAR(f.x, 0.35, 1e-9);
        EXPECT_LT(s.y, 1e-9);
        EXPECT_NEAR(Rsq, 1.0, 1e-9);
    }
}

TEST(SpinTorqueFits, JointFitSeparatesBothTorques)
{
    const Bilayer b = bilayer(true, 0.45, 0.04, 0.12, 0.35);
    DBL2 s, f, P, beta;
    double Rsq = 0.0;
    // the region leaves out the end columns, where the fits' gradient is one-sided
    const Rect region(DBL3(1 * NM, 0, 0), DBL3(39 * NM, 20 * NM, 2 * NM));
    ASSERT_EQ(dpfit::fit_sotstt(b.T, b.M, b.Jhm, b.Jc, region, s, f, P, beta, Rsq).error_code, 0);
    EXPECT_NEAR(P.x, 0.45, 1e-8);
    EXPECT_NEAR(beta.x, 0.04, 1e-8);
    EXPECT_NEAR(s.x, 0.12, 1e-8);
    EXPECT_NEAR(f.x, 0.35, 1e-8);
    EXPECT_NEAR(Rsq, 1.0, 1e-9);
}

TEST(SpinTorqueFits, SpinOrbitFitsNeedTheMeshesToMeetInAPlaneOfConstantZ)
{
    const Bilayer b = bilayer(true, 0.0, 0.0, 0.12, 0.35);
    struct Case {
        std::string name;
        Rect hm, region;
    };
    const Rect whole(DBL3(), b.M.rect.size());
    const std::vector<Case> cases = {
        {"overlap in a volume", Rect(DBL3(0, 0, 1 * NM), DBL3(40 * NM, 20 * NM, 5 * NM)), whole},
        {"side by side along x", Rect(DBL3(40 * NM, 0, 0), DBL3(80 * NM, 20 * NM, 2 * NM)), whole},
        {"apart", Rect(DBL3(0, 0, 3 * NM), DBL3(40 * NM, 20 * NM, 7 * NM)), whole},
        {"region below the interface", Rect(DBL3(0, 0, 2 * NM), DBL3(40 * NM, 20 * NM, 6 * NM)),
         Rect(DBL3(), DBL3(40 * NM, 20 * NM, 1 * NM))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VEC_VC<DBL3> Jhm = current(DBL3(2 * NM), c.hm, [](const DBL3&) { return DBL3(J0, 0, 0); });
        DBL2 s(7, 7), f(7, 7), P(7, 7), beta(7, 7);
        double Rsq = 7;
        EXPECT_EQ(dpfit::fit_sot(b.T, b.M, Jhm, c.region, s, f, Rsq).error_code, 11);
        EXPECT_EQ(dpfit::fit_sotstt(b.T, b.M, Jhm, b.Jc, c.region, s, f, P, beta, Rsq).error_code, 11);
        EXPECT_EQ(s, DBL2(7, 7));
        EXPECT_EQ(Rsq, 7);
    }
}

// The map of P or beta over a mesh of one layer whose texture turns only in its middle columns.
class VariationMap : public ::testing::Test {
protected:
    static constexpr int NX = 14, NY = 10;
    const Rect rect{DBL3(), DBL3(NX * NM, NY * NM, NM)};
    VEC_VC<DBL3> M = magnetisation(rect, rotating(NX));
    // the current, and so the torque, grows along y
    VEC_VC<DBL3> Jc = current(DBL3(NM), rect, [](const DBL3& r) { return DBL3(J0 * (0.2 + r.y / (10 * NM)), 0, 0); });
    VEC<DBL3> T = torque_of(M, [&](int idx) { return zhang_li(M, Jc, idx, 0.6, 0.03); });
    VEC<double> map;

    bool turning(int i, int j) const { return u_at(M, Jc, M.index(i, j, 0)).norm() > 0; }
};

TEST_F(VariationMap, StencilBorderCutOffsAndTheValueMapped)
{
    double Tmax = 0;
    for (int i = 0; i < (int)T.linear_size(); i++) Tmax = std::max(Tmax, T[i].norm());

    struct Case {
        std::string name;
        bool fit_P;
        double abs_err, Rsq, T_ratio;
        int stencil;
    };
    const std::vector<Case> cases = {
        {"P, no cut-offs, stencil 3", true, 0, 0, 0, 3},
        {"beta, no cut-offs, stencil 3", false, 0, 0, 0, 3},
        {"stencil 4 is stencil 5", true, 0, 0, 0, 4},
        {"stencil 1 fits each cell alone", true, 0, 0, 0, 1},
        {"default cut-offs", true, 0.1, 0.9, 0.1, 3},
        {"torque cut-off at half the largest", true, 0, 0, 0.5, 3},
        {"a mesh narrower than the stencil", true, 0, 0, 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // an earlier map of another size and value is replaced
        ASSERT_TRUE(map.assign(DBL3(2 * NM), Rect(DBL3(), DBL3(4 * NM)), 7.0));
        ASSERT_EQ(dpfit::fit_stt_variation(T, M, Jc, map, c.fit_P, c.abs_err, c.Rsq, c.T_ratio, c.stencil).error_code, 0);
        ASSERT_EQ(map.linear_size(), M.linear_size());
        EXPECT_EQ(map.rect, M.rect);

        const int L = c.stencil % 2 ? c.stencil : c.stencil + 1, half = (L - 1) / 2;
        int fitted = 0;
        for (int j = 0; j < NY; j++)
            for (int i = 0; i < NX; i++) {
                bool expect = i >= half && i < NX - half && j >= half && j < NY - half;
                expect = expect && (c.T_ratio == 0 || T[M.index(i, j, 0)].norm() > c.T_ratio * Tmax);
                // the fit needs a turning cell in its stencil; a lone point has no R^2 to pass a cut-off
                bool any_turning = false;
                for (int dj = -half; dj <= half; dj++)
                    for (int di = -half; di <= half; di++)
                        if (expect && turning(i + di, j + dj)) any_turning = true;
                expect = expect && any_turning && !(L == 1 && c.Rsq > 0);
                const double value = map[M.index(i, j, 0)];
                if (expect) {
                    EXPECT_NEAR(value, c.fit_P ? 0.6 : 0.03, 1e-9) << i << ", " << j;
                    fitted++;
                }
                else {
                    EXPECT_EQ(value, 0.0) << i << ", " << j;
                }
            }
        if (c.stencil < 11) {
            EXPECT_GT(fitted, 0);
        }
    }
}

}  // namespace
