// Poisson SOR passes of VEC_VC against discrete solutions known in closed form.

#include "vc_helpers.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>

using namespace vc_test;

namespace {

struct Owner {
    double F = 0.0;
};

DBL2 relax(VEC_VC<double>& V, Owner& o, double w, int passes)
{
    DBL2 r;
    for (int p = 0; p < passes; p++) r = V.IteratePoisson_SOR<Owner>([](const Owner& ob, int) { return ob.F; }, o, w);
    return r;
}

// The cell beside a Dirichlet face (D = 0) with its +x neighbour and both y neighbours held at 1:
// discrete equation (V+ + 2D - 3V0) + (Vy+ + Vy- - 2V0) = 0 gives V0 = 3/5.
TEST(VecVcPoisson, DirichletCellSatisfiesTheGhostCellEquation)
{
    auto V = make_mesh<double>(INT3(2, 3, 1), DBL3(1e-9), 1.0);
    ASSERT_TRUE(V.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 3e-9, 1e-9)), 0.0));
    // hold every other cell fixed: composite-media cells are left to the continuity step
    const int c = V.index(0, 1, 0);
    for (int idx = 0; idx < (int)V.linear_size(); idx++)
        if (idx != c) V.ngbrFlags[idx] |= NGBR_CMBND_PX;
    V[c] = 0.0;

    Owner o;
    relax(V, o, 1.0, 3);
    EXPECT_NEAR(V[c], 0.6, 1e-14);
    for (int idx = 0; idx < (int)V.linear_size(); idx++) {
        if (idx != c) { EXPECT_EQ(V[idx], 1.0); }
    }
}

// Dirichlet faces at both x ends, Neumann along y: the discrete solution is the linear profile between
// the face values, exact at the cell centres.
TEST(VecVcPoisson, TwoDirichletFacesGiveTheLinearProfile)
{
    const int nx = 6;
    auto V = make_mesh<double>(INT3(nx, 3, 1), DBL3(1e-9), 0.0);
    ASSERT_TRUE(V.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 3e-9, 1e-9)), 0.0));
    ASSERT_TRUE(V.set_dirichlet_conditions(Rect(DBL3(nx * 1e-9, 0, 0), DBL3(nx * 1e-9, 3e-9, 1e-9)), 1.0));

    Owner o;
    DBL2 first = relax(V, o, 1.0, 1);
    // from zero every change is the new value itself
    EXPECT_GT(first.x, 0.0);
    EXPECT_DOUBLE_EQ(first.x, first.y);

    DBL2 last = relax(V, o, 1.7, 400);
    for (int idx = 0; idx < (int)V.linear_size(); idx++) EXPECT_NEAR(V[idx], (V.ijk(idx).x + 0.5) / nx, 1e-12);
    EXPECT_LT(last.x, 1e-13);
    EXPECT_NEAR(last.y, (nx - 0.5) / nx, 1e-12);

    // equal face values: the constant
    auto C = make_mesh<double>(INT3(1, 5, 1), DBL3(1e-9), 0.0);
    ASSERT_TRUE(C.set_dirichlet_conditions(Rect(DBL3(), DBL3(1e-9, 0, 1e-9)), 2.5));
    ASSERT_TRUE(C.set_dirichlet_conditions(Rect(DBL3(0, 5e-9, 0), DBL3(1e-9, 5e-9, 1e-9)), 2.5));
    relax(C, o, 1.5, 300);
    for (int idx = 0; idx < 5; idx++) EXPECT_NEAR(C[idx], 2.5, 1e-12);
}

// Non-homogeneous Neumann with the exact face derivatives and F = del^2 V: a quadratic field is the discrete
// solution (up to a constant) on anisotropic cells, for a vector array.
TEST(VecVcPoisson, NonHomogeneousNeumannConvergesToTheQuadratic)
{
    const INT3 nc(6, 5, 4);
    const DBL3 h(1e-9, 2e-9, 1.5e-9);
    const DBL3 L(nc.x * h.x, nc.y * h.y, nc.z * h.z);
    // V = (a x^2 + y, b y^2 - x, c z^2 + x) in nm
    const double a = 1.0, b = -0.5, c = 2.0;
    auto exact = [&](const DBL3& r) {
        double x = r.x * 1e9, y = r.y * 1e9, z = r.z * 1e9;
        return DBL3(a * x * x + y, b * y * y - x, c * z * z + x);
    };
    // derivatives per m: row x holds d/dx of the three components
    auto grad = [&](const DBL3& r) {
        double x = r.x * 1e9, y = r.y * 1e9, z = r.z * 1e9;
        return DBL33(DBL3(2 * a * x, -1, 1) * 1e9, DBL3(1, 2 * b * y, 0) * 1e9, DBL3(0, 0, 2 * c * z) * 1e9);
    };
    const DBL3 F = DBL3(2 * a, 2 * b, 2 * c) * 1e18;

    auto V = make_mesh<DBL3>(nc, h, DBL3());
    struct Own {
        const VEC_VC<DBL3>* V;
        DBL3 F, L;
        std::function<DBL33(const DBL3&)> grad;
    } own{ &V, F, L, grad };

    auto rhs = [](const Own& o, int) { return o.F; };
    // the derivative on the face where the neighbour is missing
    auto bdiff = [](const Own& o, int idx) {
        INT3 ijk = o.V->ijk(idx);
        DBL3 r = o.V->cellidx_to_position(idx);
        DBL3 face(ijk.x == 0 ? 0.0 : o.L.x, ijk.y == 0 ? 0.0 : o.L.y, ijk.z == 0 ? 0.0 : o.L.z);
        DBL33 gx = o.grad(DBL3(face.x, r.y, r.z)), gy = o.grad(DBL3(r.x, face.y, r.z)), gz = o.grad(DBL3(r.x, r.y, face.z));
        return DBL33(gx.x, gy.y, gz.z);
    };

    for (int p = 0; p < 3000; p++) V.IteratePoisson_NNeu_SOR<Own>(rhs, bdiff, own, 1.6);

    DBL3 offset = V[0] - exact(V.cellidx_to_position(0));
    double worst = 0.0;
    for (int idx = 0; idx < (int)V.linear_size(); idx++)
        worst = std::max(worst, (V[idx] - exact(V.cellidx_to_position(idx)) - offset).norm());
    EXPECT_LT(worst, 1e-9);
}

TEST(VecVcPoisson, EmptyCompositeAndIsolatedCellsKeepTheirValues)
{
    auto V = make_mesh<double>(INT3(5, 1, 1), DBL3(1e-9), 0.0);
    for (int i = 0; i < 5; i++) V[i] = 10.0 + i;
    // (1) empty, so (0) has no neighbour at all; (3) is a composite-media cell
    empty_cells(V, { INT3(1, 0, 0) });
    V.ngbrFlags[3] |= NGBR_CMBND_NX;
    Owner o{ 1e18 };
    relax(V, o, 1.0, 5);
    EXPECT_EQ(V[0], 10.0);
    EXPECT_EQ(V[1], 0.0);
    EXPECT_EQ(V[3], 13.0);
    EXPECT_TRUE(std::isfinite(V[2]) && std::isfinite(V[4]));
    EXPECT_FALSE(V.has_ngbrFlags2());
}

// A value that is not a number, wherever it sits, shows in the change and the value a pass
// reports: a diverged solve never reads as converged.
TEST(VecVcPoisson, ValueThatIsNotANumberShowsInThePassResult)
{
    for (int bad : {0, 7, 17}) {
        auto V = make_mesh<double>(INT3(6, 3, 1), DBL3(1e-9), 0.5);
        ASSERT_TRUE(V.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, 3e-9, 1e-9)), 0.0));
        V[bad] = std::nan("");
        Owner o;
        const DBL2 r = relax(V, o, 1.0, 1);
        EXPECT_TRUE(std::isnan(r.x) && std::isnan(r.y)) << bad;
    }
}

} // namespace

namespace {

// The same linear profile on a mesh large enough for the parallel sweeps, from a perturbed start.
TEST(VecVcPoisson, ParallelSweepsConvergeToTheLinearProfile)
{
    // Two threads are enough to split the sweeps; many short parallel passes with more threads
    // crawl when the test shares a busy machine with other test programs.
    struct ThreadCount {
        int saved = omp_get_max_threads();
        ThreadCount() { omp_set_num_threads(2); }
        ~ThreadCount() { omp_set_num_threads(saved); }
    } two_threads;
    const int nx = 64, ny = 64;
    auto V = make_mesh<double>(INT3(nx, ny, 1), DBL3(1e-9), 0.0);
    ASSERT_TRUE(V.set_dirichlet_conditions(Rect(DBL3(), DBL3(0, ny * 1e-9, 1e-9)), -1.0));
    ASSERT_TRUE(V.set_dirichlet_conditions(Rect(DBL3(nx * 1e-9, 0, 0), DBL3(nx * 1e-9, ny * 1e-9, 1e-9)), 1.0));
    auto exact = [&](int idx) { return -1.0 + 2.0 * (V.ijk(idx).x + 0.5) / nx; };
    for (int idx = 0; idx < (int)V.linear_size(); idx++) V[idx] = exact(idx) + 0.1 * std::sin(0.37 * idx);

    Owner o;
    DBL2 r;
    for (int p = 0; p < 3000 && (p < 2 || r.x > 1e-15); p++) r = relax(V, o, 1.9, 1);
    double worst = 0.0;
    for (int idx = 0; idx < (int)V.linear_size(); idx++) worst = std::max(worst, std::fabs(V[idx] - exact(idx)));
    EXPECT_LT(worst, 1e-11);
    EXPECT_NEAR(r.y, 1.0 - 1.0 / nx, 1e-11);
}

} // namespace
