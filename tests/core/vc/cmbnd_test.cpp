// Composite-media contacts between touching meshes and the continuity step.

#include "vc_helpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vc_test;

namespace {

// primary: x 0..10 nm in 5 nm cells; secondary: x 10..20 nm in 2 nm cells; both y 0..4 nm, z 0..1 nm
struct TwoMeshes : ::testing::Test {
    VEC_VC<double> P = make_mesh<double>(INT3(2, 2, 1), DBL3(5e-9, 2e-9, 1e-9), 1.0);
    VEC_VC<double> S = make_mesh<double>(INT3(5, 2, 1), DBL3(2e-9, 2e-9, 1e-9), 1.0, DBL3(10e-9, 0, 0));
    std::vector<VEC_VC<double>*> list{ &P, &S };
};

TEST_F(TwoMeshes, ContactRecordAndBoundaryBits)
{
    auto contacts = P.set_cmbnd_flags(0, list, true);
    ASSERT_EQ(contacts.size(), 1u);
    const CMBNDInfo& c = contacts[0];
    EXPECT_EQ(c.mesh_idx.x, 1u);
    EXPECT_EQ(c.mesh_idx.y, 0u);
    EXPECT_EQ(c.hshift_primary, DBL3(5e-9, 0, 0));
    EXPECT_EQ(c.hshift_secondary, DBL3(2e-9, 0, 0));
    EXPECT_DOUBLE_EQ(c.ratio_secondary, 2.5);
    EXPECT_DOUBLE_EQ(c.ratio_primary, 1.0);
    EXPECT_EQ(c.cell_shift, INT3(-1, 0, 0));
    EXPECT_EQ(c.cells_box, Box(INT3(1, 0, 0), INT3(2, 2, 1)));
    for (int j = 0; j < 2; j++) {
        EXPECT_EQ(P.ngbrFlags[P.index(1, j, 0)] & NGBR_CMBND, NGBR_CMBND_PX);
        EXPECT_EQ(P.ngbrFlags[P.index(0, j, 0)] & NGBR_CMBND, 0);
    }

    // seen from the other side: the -x face of the secondary
    auto back = S.set_cmbnd_flags(1, list, true);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].mesh_idx.x, 0u);
    EXPECT_DOUBLE_EQ(back[0].ratio_secondary, 1.0);
    EXPECT_DOUBLE_EQ(back[0].ratio_primary, 2.5);
    EXPECT_EQ(back[0].cell_shift, INT3(1, 0, 0));
    EXPECT_EQ(S.ngbrFlags[S.index(0, 1, 0)] & NGBR_CMBND, NGBR_CMBND_NX);

    // a new search starts from clear bits; the flag recomputation keeps them
    S.set_ngbrFlags();
    EXPECT_EQ(S.ngbrFlags[S.index(0, 1, 0)] & NGBR_CMBND, NGBR_CMBND_NX);
}

TEST_F(TwoMeshes, NoBitsWhereTheContactIsIncomplete)
{
    // a secondary cell facing (1, 0) is empty: that boundary cell gets no bit
    empty_cells(S, { INT3(0, 0, 0) });
    P.set_cmbnd_flags(0, list, true);
    EXPECT_EQ(P.ngbrFlags[P.index(1, 0, 0)] & NGBR_CMBND, 0);
    EXPECT_EQ(P.ngbrFlags[P.index(1, 1, 0)] & NGBR_CMBND, NGBR_CMBND_PX);

    // the second secondary cell counts only with check_second
    auto S2 = make_mesh<double>(INT3(5, 2, 1), DBL3(2e-9, 2e-9, 1e-9), 1.0, DBL3(10e-9, 0, 0));
    empty_cells(S2, { INT3(1, 1, 0) });
    std::vector<VEC_VC<double>*> l2{ &P, &S2 };
    P.set_cmbnd_flags(0, l2, true);
    EXPECT_EQ(P.ngbrFlags[P.index(1, 1, 0)] & NGBR_CMBND, 0);
    P.set_cmbnd_flags(0, l2, false);
    EXPECT_EQ(P.ngbrFlags[P.index(1, 1, 0)] & NGBR_CMBND, NGBR_CMBND_PX);

    // a primary one cell thick along the normal: a record, but no bits with check_second
    auto T = make_mesh<double>(INT3(1, 2, 1), DBL3(10e-9, 2e-9, 1e-9), 1.0);
    std::vector<VEC_VC<double>*> l3{ &T, &S };
    auto rec = T.set_cmbnd_flags(0, l3, true);
    EXPECT_EQ(rec.size(), 1u);
    for (int w : T.ngbrFlags) EXPECT_EQ(w & NGBR_CMBND, 0);
}

TEST_F(TwoMeshes, EdgeContactsAndOverlapsAreNoContacts)
{
    // touches P only along the line x = 10 nm, y = 4 nm
    auto E = make_mesh<double>(INT3(2, 2, 1), DBL3(2e-9, 2e-9, 1e-9), 1.0, DBL3(10e-9, 4e-9, 0));
    // overlaps P in volume
    auto O = make_mesh<double>(INT3(2, 2, 1), DBL3(2e-9, 2e-9, 1e-9), 1.0, DBL3(8e-9, 0, 0));
    std::vector<VEC_VC<double>*> l{ &P, &E, &O, nullptr };
    EXPECT_TRUE(P.set_cmbnd_flags(0, l, true).empty());
    for (int w : P.ngbrFlags) EXPECT_EQ(w & NGBR_CMBND, 0);
}

struct Heat {
    double K;
};

// Two materials of conductivities Kp and Ks in contact, a piecewise linear profile with continuous flux
// (Kp gp = Ks gs): the continuity step puts the boundary cell exactly on the profile.
TEST(VecVcCmbnd, ContinuityStepReproducesAFluxContinuousProfile)
{
    const double h = 1e-9, Ti = 5.0, gp = 3e9, Kp = 1.0, Ks = 3.0, gs = Kp * gp / Ks;
    auto P = make_mesh<double>(INT3(4, 1, 1), DBL3(h), 0.0);
    auto S = make_mesh<double>(INT3(4, 1, 1), DBL3(h), 0.0, DBL3(4e-9, 0, 0));
    fill(P, [&](const DBL3& r) { return Ti + gp * (r.x - 4e-9); });
    fill(S, [&](const DBL3& r) { return Ti + gs * (r.x - 4e-9); });
    const double expected = P[3];
    P[3] = -100.0;

    std::vector<VEC_VC<double>*> list{ &P, &S };
    auto contacts = P.set_cmbnd_flags(0, list, true);
    ASSERT_EQ(contacts.size(), 1u);
    ASSERT_TRUE(P.ngbrFlags[3] & NGBR_CMBND_PX);

    Heat hp{ Kp }, hs{ Ks };
    auto zero_s = [](const Heat&, DBL3, DBL3, DBL3) { return 0.0; };
    auto zero_p = [](const Heat&, int, int, DBL3) { return 0.0; };
    auto coeff_s = [](const Heat& o, DBL3, DBL3, DBL3) { return o.K; };
    auto coeff_p = [](const Heat& o, int, int) { return o.K; };
    auto diff2_p = [](const Heat&, int, DBL3) { return 0.0; };
    P.set_cmbnd_continuous<Heat>(S, contacts[0], zero_s, zero_p, coeff_s, coeff_p, zero_s, diff2_p, hs, hp);
    EXPECT_NEAR(P[3], expected, 1e-12);
    EXPECT_NEAR(P[2], Ti - 1.5 * h * gp, 1e-12);  // only the boundary cell is written

    // equal coefficients and a linear profile: (2/3) Vp2 + (1/3) U2
    Heat same{ 2.0 };
    fill(S, [&](const DBL3& r) { return Ti + gp * (r.x - 4e-9); });
    P[3] = 0.0;
    P.set_cmbnd_continuous<Heat>(S, contacts[0], zero_s, zero_p, coeff_s, coeff_p, zero_s, diff2_p, same, same);
    EXPECT_NEAR(P[3], (2.0 / 3.0) * P[2] + (1.0 / 3.0) * S[1], 1e-12);
    EXPECT_NEAR(P[3], expected, 1e-12);

    // no coupling (B_s + B_p = 0): no defined value, the cell keeps its own
    Heat none{ 0.0 };
    P[3] = 42.0;
    P.set_cmbnd_continuous<Heat>(S, contacts[0], zero_s, zero_p, coeff_s, coeff_p, zero_s, diff2_p, none, none);
    EXPECT_EQ(P[3], 42.0);

    // a callback without target is refused before any cell is touched
    std::function<double(const Heat&, int, DBL3)> empty;
    EXPECT_THROW(P.set_cmbnd_continuous<Heat>(S, contacts[0], zero_s, zero_p, coeff_s, coeff_p, zero_s, empty, hs, hp),
                 std::bad_function_call);
    EXPECT_EQ(P[3], 42.0);
}

} // namespace
