// The operators take a short interior stencil where a cell has both neighbours along the axes they
// differentiate and the general stencil elsewhere. Along an axis with both neighbours the two must
// give the same bits, so that a cell's value does not depend on which path computed it; and the
// boundary conditions must not enter where every neighbour exists.

#include "vc_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vc_test;

namespace {

const DBL3 cell_inexact(1e-9, 2e-9, 0.7e-9);  // anisotropic cells with 1/h^2 not a power of two

// a smooth, non-polynomial field: the differences carry rounding in every bit
DBL3 wave(const DBL3& r)
{
    const double x = r.x * 1e9, y = r.y * 1e9, z = r.z * 1e9;
    return DBL3(std::sin(0.7 * x + 0.3 * y), std::cos(0.4 * y - 0.9 * z), std::sin(0.5 * x * z + 0.2 * y));
}

void expect_bits3(const DBL3& a, const DBL3& b, int idx, const char* what)
{
    EXPECT_EQ(a.x, b.x) << what << " at cell " << idx;
    EXPECT_EQ(a.y, b.y) << what << " at cell " << idx;
    EXPECT_EQ(a.z, b.z) << what << " at cell " << idx;
}

// A mesh with every kind of face: free surfaces at the box and around a hole, a periodic x axis,
// a cell with neighbours on one side only along y, and composite-media faces along z.
VEC_VC<DBL3> mesh_with_all_faces()
{
    auto M = make_mesh<DBL3>(INT3(7, 6, 5), cell_inexact);
    fill(M, wave);
    M.set_pbc(1, 0, 0);
    empty_cells(M, {INT3(3, 2, 2), INT3(3, 3, 2), INT3(5, 4, 1)});
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 6; j++) {
            const int top = M.index(i, j, 4);
            if (M.is_not_empty(top) && i % 2 == 0) M.ngbrFlags[top] |= NGBR_CMBND_PZ;
        }
    return M;
}

TEST(VecVcInteriorPaths, LaplacianEqualsItsThreeAxesBitForBitAtEveryCell)
{
    const auto M = mesh_with_all_faces();
    // both paths are taken
    ASSERT_TRUE(M.is_interior(M.index(1, 1, 1)));
    ASSERT_FALSE(M.is_interior(M.index(3, 1, 2)));
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        if (M.is_empty(idx)) continue;
        expect_bits3(M.delsq_neu(idx), M.dxx_neu(idx) + M.dyy_neu(idx) + M.dzz_neu(idx), idx, "delsq_neu");
        const DBL33 b(DBL3(1e8, -2e8, 3e8), DBL3(-4e8, 5e8, 6e8), DBL3(7e8, 8e8, -9e8));
        expect_bits3(M.delsq_nneu(idx, b), M.dxx_nneu(idx, b) + M.dyy_nneu(idx, b) + M.dzz_nneu(idx, b), idx,
                     "delsq_nneu");
    }
}

TEST(VecVcInteriorPaths, LoopLaplacianIsTheOperatorBitForBit)
{
    const auto M = mesh_with_all_faces();
    const DelsqNeu<DBL3> delsq(M);
    for (int idx = 0; idx < (int)M.linear_size(); idx++) expect_bits3(delsq(idx), M.delsq_neu(idx), idx, "DelsqNeu");

    auto S = make_mesh<double>(INT3(5, 4, 3), cell_inexact);
    fill(S, [](const DBL3& r) { return wave(r).y; });
    empty_cells(S, {INT3(2, 1, 1)});
    const DelsqNeu<double> sdelsq(S);
    for (int idx = 0; idx < (int)S.linear_size(); idx++) EXPECT_EQ(sdelsq(idx), S.delsq_neu(idx)) << idx;
}

TEST(VecVcInteriorPaths, BoundaryDerivativesDoNotEnterWhereBothNeighboursExist)
{
    const auto M = mesh_with_all_faces();
    const DBL33 b(DBL3(1e8, -2e8, 3e8), DBL3(-4e8, 5e8, 6e8), DBL3(7e8, 8e8, -9e8));
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        if (M.is_empty(idx)) continue;
        const int f = M.ngbrFlags[idx];
        if (has(f, NGBR_X)) expect_bits3(M.dxx_nneu(idx, b), M.dxx_neu(idx), idx, "dxx");
        if (has(f, NGBR_Y)) expect_bits3(M.dyy_nneu(idx, b), M.dyy_neu(idx), idx, "dyy");
        if (has(f, NGBR_Z)) expect_bits3(M.dzz_nneu(idx, b), M.dzz_neu(idx), idx, "dzz");
        if (!M.is_interior(idx)) continue;
        expect_bits3(M.delsq_nneu(idx, b), M.delsq_neu(idx), idx, "delsq");
        const DBL33 g = M.grad_neu(idx), gn = M.grad_nneu(idx, b);
        expect_bits3(gn.x, g.x, idx, "d/dx");
        expect_bits3(gn.y, g.y, idx, "d/dy");
        expect_bits3(gn.z, g.z, idx, "d/dz");
        expect_bits3(M.curl_sided(idx), -M.curl_neu(idx), idx, "curl");
    }
}

TEST(VecVcInteriorPaths, ScalarOperatorsAgreeAtInteriorCells)
{
    auto S = make_mesh<double>(INT3(6, 5, 5), cell_inexact);
    fill(S, [](const DBL3& r) { return wave(r).x + wave(r).z; });
    empty_cells(S, {INT3(2, 2, 2)});
    const DBL3 b(1e8, -2e8, 3e8);
    ASSERT_TRUE(S.is_interior(S.index(1, 1, 1)));
    for (int idx = 0; idx < (int)S.linear_size(); idx++) {
        if (!S.is_interior(idx)) continue;
        // no Robin faces are set: the Robin Laplacian is the Neumann one
        EXPECT_EQ(S.delsq_robin(idx, 1.5), S.delsq_neu(idx)) << idx;
        expect_bits3(S.grad_nneu(idx, b), S.grad_neu(idx), idx, "grad_nneu");
        expect_bits3(S.grad_sided(idx), S.grad_neu(idx), idx, "grad_sided");
    }
    // at every cell, not only inside
    for (int idx = 0; idx < (int)S.linear_size(); idx++) EXPECT_EQ(S.delsq_robin(idx, 1.5), S.delsq_neu(idx)) << idx;
}

} // namespace
