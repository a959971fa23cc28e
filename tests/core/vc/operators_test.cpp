// Differential operators of VEC_VC against analytic fields.

#include "vc_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vc_test;

namespace {

const DBL3 cell_aniso(1e-9, 2e-9, 0.5e-9);  // anisotropic cells

void expect_near3(const DBL3& a, const DBL3& b, double tol, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// quadratic vector field and its exact derivatives (positions in nm)
DBL3 quad(const DBL3& r)
{
    double x = r.x * 1e9, y = r.y * 1e9, z = r.z * 1e9;
    return DBL3(x * x + 3 * y, 2 * y * y - x * z, 0.5 * z * z + x * y);
}
// Laplacian in 1/nm^2 scaled to 1/m^2
const DBL3 quad_lap = DBL3(2, 4, 1) * 1e18;

TEST(VecVcOperators, LaplacianOfAQuadraticIsExactInside)
{
    auto M = make_mesh<DBL3>(INT3(5, 4, 6), cell_aniso);
    fill(M, quad);
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        if (!M.is_interior(idx)) continue;
        expect_near3(M.delsq_neu(idx), quad_lap, 1e-12 * 1e18);
        expect_near3(M.dxx_neu(idx) + M.dyy_neu(idx) + M.dzz_neu(idx), quad_lap, 1e-12 * 1e18);
    }

    // the same for a scalar array
    auto S = make_mesh<double>(INT3(4, 4, 4), cell_aniso);
    fill(S, [](const DBL3& r) { return quad(r).x; });
    EXPECT_NEAR(S.delsq_neu(S.index(1, 2, 1)), 2e18, 1e6);
}

TEST(VecVcOperators, GradientAndCurlOfLinearFieldsAreExactInside)
{
    // M = (-y, x, 0) has curl (0, 0, 2); a linear scalar has a constant gradient
    auto M = make_mesh<DBL3>(INT3(4, 4, 3), cell_aniso);
    fill(M, [](const DBL3& r) { return DBL3(-r.y, r.x, 0.0); });
    auto S = make_mesh<double>(INT3(4, 4, 3), cell_aniso);
    fill(S, [](const DBL3& r) { return 2 * r.x - 3 * r.y + 5 * r.z; });

    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        if (!M.is_interior(idx)) continue;
        expect_near3(M.curl_neu(idx), DBL3(0, 0, 2), 1e-9);
        // all neighbours present: the sided curl is minus the curl
        expect_near3(M.curl_sided(idx), -M.curl_neu(idx), 1e-12);
        DBL33 g = M.grad_neu(idx);
        expect_near3(g.x, DBL3(0, 1, 0), 1e-9);
        expect_near3(g.y, DBL3(-1, 0, 0), 1e-9);
        expect_near3(S.grad_neu(idx), DBL3(2, -3, 5), 1e-9);
        expect_near3(S.grad_sided(idx), DBL3(2, -3, 5), 1e-9);
    }
}

// At a face without neighbour: homogeneous Neumann takes the missing cell equal to the cell itself (half the
// slope of a linear field); non-homogeneous Neumann with the true face derivative is exact for linear
// first derivatives and quadratic second derivatives; the sided form is a full one-sided difference.
TEST(VecVcOperators, NeumannFacesFollowTheirGhostValues)
{
    auto S = make_mesh<double>(INT3(4, 3, 3), cell_aniso);
    fill(S, [](const DBL3& r) { return 2 * r.x; });
    const int left = S.index(0, 1, 1), right = S.index(3, 1, 1);
    EXPECT_NEAR(S.grad_neu(left).x, 1.0, 1e-9);
    EXPECT_NEAR(S.grad_neu(right).x, 1.0, 1e-9);
    EXPECT_NEAR(S.grad_nneu(left, DBL3(2, 0, 0)).x, 2.0, 1e-9);
    EXPECT_NEAR(S.grad_nneu(right, DBL3(2, 0, 0)).x, 2.0, 1e-9);
    EXPECT_NEAR(S.grad_sided(left).x, 2.0, 1e-9);

    // quadratic along x: c x^2 + d x, face derivatives 2 c x + d at x = 0 and x = L
    const double c = 3e18, d = 4e9, L = 4e-9;
    auto M = make_mesh<DBL3>(INT3(4, 3, 3), cell_aniso);
    fill(M, [&](const DBL3& r) { return DBL3(c * r.x * r.x + d * r.x, 1.0, 0.0); });
    auto b_at = [&](double x) {
        DBL33 b;
        b.x = DBL3(2 * c * x + d, 0, 0);
        return b;
    };
    for (int idx : { M.index(0, 1, 1), M.index(3, 1, 1) }) {
        DBL33 b = b_at(idx == M.index(0, 1, 1) ? 0.0 : L);
        EXPECT_NEAR(M.delsq_nneu(idx, b).x, 2 * c, 1e-6 * c);
        EXPECT_NEAR(M.dxx_nneu(idx, b).x, 2 * c, 1e-6 * c);
        // with b = 0 the non-homogeneous forms are their homogeneous twins
        expect_near3(M.delsq_nneu(idx, DBL33()), M.delsq_neu(idx), 1e-6);
        expect_near3(M.curl_nneu(idx, DBL33()), M.curl_neu(idx), 1e-9);
        DBL33 g0 = M.grad_nneu(idx, DBL33()), g1 = M.grad_neu(idx);
        expect_near3(g0.x, g1.x, 1e-2);
        EXPECT_NEAR(M.grad_nneu(idx, b).x.x, 2 * c * M.cellidx_to_position(idx).x + d, 1e-6 * d);
    }
    // homogeneous Neumann: (V+ - V0)/h^2 at the -x face
    const int i0 = M.index(0, 1, 1);
    EXPECT_NEAR(M.dxx_neu(i0).x, (M[i0 + 1].x - M[i0].x) / (cell_aniso.x * cell_aniso.x), 1e-6 * c);

    // a one-cell-thick axis contributes nothing
    auto F = make_mesh<DBL3>(INT3(3, 3, 1), cell_aniso);
    fill(F, quad);
    expect_near3(F.dzz_neu(F.index(1, 1, 0)), DBL3(), 0.0);
    EXPECT_EQ(F.grad_neu(F.index(1, 1, 0)).z, DBL3());
}

TEST(VecVcOperators, EmptyCellsGiveZero)
{
    auto M = make_mesh<DBL3>(INT3(3, 3, 3), cell_aniso, DBL3(1, 2, 3));
    fill(M, quad);
    const int c = M.index(1, 1, 1);
    M.ngbrFlags[c] &= ~NGBR_NOTEMPTY;  // flags of the neighbours stay stale on purpose
    M[c] = DBL3(7, 7, 7);
    EXPECT_EQ(M.delsq_neu(c), DBL3());
    EXPECT_EQ(M.delsq_nneu(c, DBL33(DBL3(1), DBL3(1), DBL3(1))), DBL3());
    EXPECT_EQ(M.grad_neu(c), DBL33());
    EXPECT_EQ(M.curl_neu(c), DBL3());
    EXPECT_EQ(M.curl_sided(c), DBL3());
    EXPECT_EQ(M.dxy_neu(c), DBL3());
    EXPECT_EQ(M.dxx_neu(c), DBL3());

    auto S = make_mesh<double>(INT3(3, 3, 3), cell_aniso, 1.0);
    S.ngbrFlags[c] &= ~NGBR_NOTEMPTY;
    EXPECT_EQ(S.grad_neu(c), DBL3());
    EXPECT_EQ(S.grad_sided(c), DBL3());
    EXPECT_EQ(S.delsq_robin(c, 1.0), 0.0);
}

// Dirichlet face value D lies half a cell from the centre: the ghost cell is 2D - V0.
TEST(VecVcOperators, DirichletFaceEntersTheGradient)
{
    auto S = make_mesh<double>(INT3(4, 2, 2), cell_aniso, 0.0);
    const double D = 3.0;
    ASSERT_TRUE(S.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 4e-9, 0.5e-9)), D));
    ASSERT_TRUE(S.set_dirichlet_conditions(Rect(DBL3(4e-9, 0, 0), DBL3(4e-9, 4e-9, 1e-9)), D));
    const int l = S.index(0, 0, 0), r = S.index(3, 0, 0);
    // V0 = V+ = 0 gives -D/h on the - face and D/h on the + face
    EXPECT_NEAR(S.grad_neu(l).x, -D / cell_aniso.x, 1e-6 / cell_aniso.x);
    EXPECT_NEAR(S.grad_neu(r).x, D / cell_aniso.x, 1e-6 / cell_aniso.x);
    // V0 = V+ = D gives zero
    S[l] = S[l + 1] = D;
    EXPECT_NEAR(S.grad_neu(l).x, 0.0, 1e-9);
    // only the cells of the patch got the condition (z = 1 lies outside it)
    EXPECT_NEAR(S.grad_neu(S.index(0, 0, 1)).x, 0.0, 1e-9);

    // a linear profile with the face value of the profile is exact, also through grad_nneu
    auto T = make_mesh<double>(INT3(5, 1, 1), cell_aniso);
    fill(T, [](const DBL3& r) { return 1.0 + 2e9 * r.x; });
    ASSERT_TRUE(T.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 2e-9, 0.5e-9)), 1.0));
    EXPECT_NEAR(T.grad_neu(0).x, 2e9, 1e-3);
    EXPECT_NEAR(T.grad_nneu(0, DBL3(123, 0, 0)).x, 2e9, 1e-3);
}

TEST(VecVcOperators, DirichletConditionsOnlyOnMeshFaces)
{
    // +y face of a mesh two cells thick along y: the +y layer cells with a -y neighbour
    auto S = make_mesh<double>(INT3(3, 2, 1), DBL3(1e-9), 0.0);
    ASSERT_TRUE(S.set_dirichlet_conditions(Rect(DBL3(0, 2e-9, 0), DBL3(3e-9, 2e-9, 1e-9)), 4.0));
    ASSERT_TRUE(S.has_ngbrFlags2());
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(S.ngbrFlags2[S.index(i, 1, 0)] & NGBR2_DIRICHLET_PY);
        EXPECT_FALSE(S.ngbrFlags2[S.index(i, 0, 0)] & NGBR2_DIRICHLET);
        EXPECT_EQ(S.dirichlet_py[i], 4.0);
    }
    // a film one cell thick along y gets nothing
    auto F = make_mesh<double>(INT3(3, 1, 1), DBL3(1e-9), 0.0);
    ASSERT_TRUE(F.set_dirichlet_conditions(Rect(DBL3(0, 1e-9, 0), DBL3(3e-9, 1e-9, 1e-9)), 4.0));
    for (int w : F.ngbrFlags2) EXPECT_EQ(w & NGBR2_DIRICHLET, 0);

    // a flat rectangle inside the mesh, and a line judged by its first flat axis (x, inside): no change
    auto G = make_mesh<double>(INT3(4, 2, 2), DBL3(1e-9), 0.0);
    EXPECT_TRUE(G.set_dirichlet_conditions(Rect(DBL3(2e-9, 0, 0), DBL3(2e-9, 2e-9, 2e-9)), 1.0));
    EXPECT_TRUE(G.set_dirichlet_conditions(Rect(DBL3(2e-9, 0, 0), DBL3(2e-9, 0, 2e-9)), 1.0));
    EXPECT_TRUE(G.set_dirichlet_conditions(Rect(DBL3(1e-6, 0, 0), DBL3(1e-6, 2e-9, 2e-9)), 1.0));
    EXPECT_FALSE(G.has_ngbrFlags2());
    EXPECT_TRUE(G.dirichlet_nx.empty() && G.dirichlet_px.empty() && G.dirichlet_ny.empty() && G.dirichlet_py.empty());
}

// Heat balance of a film periodic along x and y with Robin pairs on all six faces: the
// conduction K del^2 T summed over the cells (times the cell volume) is the heat that enters
// through the z faces alone, alpha (T_amb - T_face) per face area, T_face extrapolated from the
// two cells beside the face (3 T0 - T1) / 2. The periodic ends pass heat on and lose none.
TEST(VecVcOperators, PeriodicAxesLoseNoHeatThroughTheirRobinFaces)
{
    const double K = 2.0, alpha = 5e8, Ta = 250.0;
    const DBL3 h(1e-9, 2e-9, 0.5e-9);
    auto T = make_mesh<double>(INT3(6, 4, 3), h, 0.0);
    fill(T, [](const DBL3& r) { return 300.0 + 20.0 * std::sin(1.3e9 * r.x) + 7.0 * std::cos(0.9e9 * r.y) + 4e9 * r.z; });
    for (DBL2* face : {&T.robin_nx, &T.robin_px, &T.robin_ny, &T.robin_py, &T.robin_nz, &T.robin_pz}) *face = DBL2(alpha, Ta);
    T.set_robin_flags();
    T.set_pbc(1, 1, 0);
    const double V = h.x * h.y * h.z, A = h.x * h.y;
    double conducted = 0.0, entering = 0.0;
    for (int idx = 0; idx < (int)T.linear_size(); idx++) conducted += K * T.delsq_robin(idx, K) * V;
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 4; j++) {
            const double bottom = 1.5 * T[T.index(i, j, 0)] - 0.5 * T[T.index(i, j, 1)];
            const double top = 1.5 * T[T.index(i, j, 2)] - 0.5 * T[T.index(i, j, 1)];
            entering += alpha * A * ((Ta - bottom) + (Ta - top));
        }
    EXPECT_NEAR(conducted, entering, 1e-9 * std::fabs(entering));
}

// Robin face: a linear profile that satisfies -K dT/dn = alpha (T_face - T_amb) has zero Laplacian.
TEST(VecVcOperators, RobinFaceMatchesTheBoundaryCondition)
{
    const double K = 2.0, alpha = 5e8, g = 3e9, T0 = 300.0;
    auto T = make_mesh<double>(INT3(6, 3, 1), DBL3(1e-9), 0.0);
    fill(T, [&](const DBL3& r) { return T0 + g * r.x; });
    // +x face at x = 6 nm: outward normal +x, so T_amb = T_face + K g / alpha
    const double Tface_p = T0 + g * 6e-9, Tface_n = T0;
    T.robin_px = DBL2(alpha, Tface_p + K * g / alpha);
    // -x face: outward normal -x, K g = alpha (T_face - T_amb)
    T.robin_nx = DBL2(alpha, Tface_n - K * g / alpha);
    T.set_robin_flags();
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(T.delsq_robin(T.index(5, j, 0), K), 0.0, 1e-3 * g / 1e-9);
        EXPECT_NEAR(T.delsq_robin(T.index(0, j, 0), K), 0.0, 1e-3 * g / 1e-9);
    }
    // the same profile under homogeneous Neumann does not balance
    EXPECT_GT(std::fabs(T.delsq_neu(T.index(5, 1, 0))), 1e17);

    // alpha = 0 everywhere: the Neumann Laplacian
    T.robin_px = T.robin_nx = DBL2(0.0, 0.0);
    T.robin_v = DBL2(0.0, 0.0);
    T.set_ngbrFlags();
    for (int idx = 0; idx < (int)T.linear_size(); idx++) EXPECT_DOUBLE_EQ(T.delsq_robin(idx, K), T.delsq_neu(idx));

    // a hole inside uses robin_v, whatever the face pairs hold
    auto V = make_mesh<double>(INT3(5, 1, 1), DBL3(1e-9), 0.0);
    fill(V, [&](const DBL3& r) { return T0 + g * r.x; });
    V.robin_v = DBL2(alpha, T0 + g * 2e-9 + K * g / alpha);  // hole at x = 2..3 nm, face at x = 2 nm
    V.robin_px = DBL2(1e12, 0.0);
    empty_cells(V, { INT3(2, 0, 0) });
    EXPECT_NEAR(V.delsq_robin(1, K), 0.0, 1e-3 * g / 1e-9);
}

TEST(VecVcOperators, CompositeMediaFaceUsesOneSidedDifferencesAndDropsTheAxis)
{
    auto S = make_mesh<double>(INT3(4, 1, 1), DBL3(1e-9));
    fill(S, [](const DBL3& r) { return 2e9 * r.x; });
    auto M = make_mesh<DBL3>(INT3(4, 1, 1), DBL3(1e-9));
    fill(M, [](const DBL3& r) { return DBL3(1e18 * r.x * r.x, 0, 0); });
    const int c = 3;
    S.ngbrFlags[c] |= NGBR_CMBND_PX;
    M.ngbrFlags[c] |= NGBR_CMBND_PX;
    // full one-sided: twice the Neumann value for the same data
    EXPECT_NEAR(S.grad_neu(c).x, 2e9, 1e-3);
    S.ngbrFlags[c] &= ~NGBR_CMBND;
    EXPECT_NEAR(S.grad_neu(c).x, 1e9, 1e-3);
    EXPECT_EQ(M.delsq_neu(c), DBL3());
    EXPECT_EQ(M.dxx_nneu(c, DBL33(DBL3(5), DBL3(), DBL3())), DBL3());
}

// Periodic axis: the end cell uses the far end of its row; a negative switch flips the image's sign.
// A Fourier mode (periodic, or anti-periodic for the negative switch) is an eigenvector of the
// discrete Laplacian with eigenvalue -(2 - 2 cos(k h)) / h^2 on every cell, the ends included.
TEST(VecVcOperators, PeriodicImagesAndTheNegativeSwitch)
{
    const int N = 8;
    const double h = 1e-9, L = N * h;
    for (int sw : { 1, -1 }) {
        const double k = (sw > 0 ? 2.0 : 1.0) * std::numbers::pi / L;
        auto M = make_mesh<DBL3>(INT3(N, 2, 1), DBL3(h));
        fill(M, [&](const DBL3& r) { return DBL3(std::sin(k * r.x), 0, std::cos(k * r.x)); });
        M.set_pbc(sw, 0, 0);
        const double lam = -(2 - 2 * std::cos(k * h)) / (h * h);
        for (int idx = 0; idx < (int)M.linear_size(); idx++) {
            expect_near3(M.delsq_neu(idx), M[idx] * lam, 1e-9 * std::fabs(lam), sw > 0 ? "periodic" : "anti-periodic");
            expect_near3(M.dxx_neu(idx), M[idx] * lam, 1e-9 * std::fabs(lam));
            // first derivative: central difference of the mode, sin(kh)/h times the derivative's shape
            DBL33 g = M.grad_neu(idx);
            DBL3 r = M.cellidx_to_position(idx);
            const double s = std::sin(k * h) / h;
            EXPECT_NEAR(g.x.x, s * std::cos(k * r.x), 1e-9 * s);
            EXPECT_NEAR(g.x.z, -s * std::sin(k * r.x), 1e-9 * s);
        }
    }
}

TEST(VecVcOperators, MixedDerivativeInsideAndAtEdgesStaysInTheArray)
{
    const DBL3 h(1e-9, 2e-9, 1e-9);
    auto M = make_mesh<DBL3>(INT3(4, 4, 1), h);
    fill(M, [](const DBL3& r) { return DBL3(1e18 * r.x * r.y, 0, 0); });
    EXPECT_NEAR(M.dxy_neu(M.index(1, 1, 0)).x, 1e18, 1e6);
    EXPECT_NEAR(M.dxy_neu(M.index(2, 2, 0)).x, 1e18, 1e6);
    // corner (0, 0): +x column from (+x, +y) and +x, centre column from +y
    const int c0 = M.index(0, 0, 0);
    const double expect = ((M[c0 + 1 + 4].x - M[c0 + 1].x) - (M[c0 + 4].x - M[c0].x)) / (4 * h.x * h.y);
    EXPECT_NEAR(M.dxy_neu(c0).x, expect, 1e6);

    // cell (1, 0) with (0, 0) and (1, 1) empty: the -x column has only its (-x, +y) diagonal, the centre
    // column no y neighbour; only the +x column contributes (its missing cells are not read)
    auto E = make_mesh<DBL3>(INT3(3, 2, 1), h);
    fill(E, [](const DBL3& r) { return DBL3(1e18 * r.x * r.y, 1.0, 0); });
    empty_cells(E, { INT3(0, 0, 0), INT3(1, 1, 0) });
    const int c = E.index(1, 0, 0);
    ASSERT_TRUE(E.ngbrFlags[c] & NGBR_MIXED_XY);
    const DBL3 expect_e = (E[E.index(2, 1, 0)] - E[E.index(2, 0, 0)]) / (4 * h.x * h.y);
    expect_near3(E.dxy_neu(c), expect_e, 1e6);
}

TEST(VecVcOperators, AtomisticNeighbourSums)
{
    const DBL3 m = DBL3(1, 2, 2) / 3.0;
    auto M = make_mesh<DBL3>(INT3(3, 3, 3), DBL3(1e-9), m * 5.0);  // non-unit lengths are normalised
    const int centre = M.index(1, 1, 1), corner = M.index(0, 0, 0), face = M.index(2, 1, 1);
    expect_near3(M.ngbr_dirsum(centre), m * 6.0, 1e-12);
    expect_near3(M.ngbr_dirsum(corner), m * 3.0, 1e-12);
    // uniform field: opposite neighbours cancel inside
    expect_near3(M.curl_unit_differences(centre), DBL3(), 1e-12);
    expect_near3(M.dmi_differences_unit(centre), DBL3(), 1e-12);
    expect_near3(M.vidmi_differences_x_unit(centre), DBL3(), 1e-12);
    expect_near3(M.vidmi_differences_y_unit(centre), DBL3(), 1e-12);
    // the +x face cell lacks its +x neighbour: the -x term e x m with e = -x is left
    expect_near3(M.curl_unit_differences(face), DBL3(0, m.z, -m.y), 1e-12);
    expect_near3(M.dmi_differences_unit(face), DBL3(m.z, 0, -m.x), 1e-12);
    expect_near3(M.vidmi_differences_x_unit(face), DBL3(m.y, -m.x, 0), 1e-12);

    // periodic x: the image replaces the missing neighbour; with a negative switch it enters reversed
    M.set_pbc(1, 0, 0);
    expect_near3(M.ngbr_dirsum(face), m * 6.0, 1e-12);
    expect_near3(M.curl_unit_differences(face), DBL3(), 1e-12);
    M.set_pbc(-1, 0, 0);
    expect_near3(M.ngbr_dirsum(face), m * 4.0, 1e-12);
    expect_near3(M.curl_unit_differences(face), DBL3(0, 2 * m.z, -2 * m.y), 1e-12);
}

} // namespace
