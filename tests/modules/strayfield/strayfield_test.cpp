// Stray field of dipole meshes: the cuboid tensor against the cube factors, the trace inside and
// outside and the point-dipole far field; the module on an owner grid with two dipoles, the
// recomputation flag and the energy.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "meshes/DipoleMesh.h"
#include "modules/StrayField.h"
#include "modules/StrayFieldCell.h"
#include "modules/module_test_support.h"

using namespace modtest;
using namespace strayfield_cell;

namespace {


// The three diagonal factors of a cuboid sum to 1 at a point inside it and to 0 outside, so this
// one number checks them together without a reference table.
double trace(const DBL3& d, const DBL3& S) { return Nxx_cuboid(d, S) + Nyy_cuboid(d, S) + Nzz_cuboid(d, S); }

TEST(CuboidTensor, CubeCentreTraceAndFarField)
{
    // At the centre of a cube the three axes are equivalent, so the diagonal factors share the
    // trace of 1 equally and the off-diagonal ones cancel.
    const DBL3 cube(4 * nm);
    EXPECT_NEAR(Nxx_cuboid(DBL3(), cube), 1.0 / 3, 1e-14);
    EXPECT_NEAR(Nyy_cuboid(DBL3(), cube), 1.0 / 3, 1e-14);
    EXPECT_NEAR(Nzz_cuboid(DBL3(), cube), 1.0 / 3, 1e-14);
    EXPECT_NEAR(Nxy_cuboid(DBL3(), cube), 0.0, 1e-14);
    EXPECT_NEAR(Nxz_cuboid(DBL3(), cube), 0.0, 1e-14);
    EXPECT_NEAR(Nyz_cuboid(DBL3(), cube), 0.0, 1e-14);

    // The half extents are 3, 1.5 and 1 nm. (-2.9, 1.4, 0.9) is just inside on every axis, while
    // (4, 0.5, -0.3) leaves through x and (-1, 2, 1.5) through y and z.
    const DBL3 S(6 * nm, 3 * nm, 2 * nm);
    for (DBL3 d : {DBL3(1, 0.5, -0.3) * nm, DBL3(-2.9, 1.4, 0.9) * nm}) EXPECT_NEAR(trace(d, S), 1.0, 1e-12);
    for (DBL3 d : {DBL3(4, 0.5, -0.3) * nm, DBL3(-1, 2, 1.5) * nm, DBL3(30, -20, 10) * nm}) EXPECT_NEAR(trace(d, S), 0.0, 1e-12);

    // far away: the point dipole (V/4π)(δ/r³ − 3 r r/r⁵), r = P − C
    const DBL3 small(1 * nm, 0.8 * nm, 0.6 * nm);
    const double V = small.x * small.y * small.z;
    const DBL3 r = DBL3(40, -25, 30) * nm;  // P − C
    const double rn = r.norm(), k = V * one_over_4pi;
    const double expected[6] = {k * (1 / std::pow(rn, 3) - 3 * r.x * r.x / std::pow(rn, 5)),
                                k * (1 / std::pow(rn, 3) - 3 * r.y * r.y / std::pow(rn, 5)),
                                k * (1 / std::pow(rn, 3) - 3 * r.z * r.z / std::pow(rn, 5)),
                                k * (-3 * r.x * r.y / std::pow(rn, 5)), k * (-3 * r.x * r.z / std::pow(rn, 5)),
                                k * (-3 * r.y * r.z / std::pow(rn, 5))};
    // The tensor functions take source centre minus field point, the reverse of r. The dipole
    // expression is even in r, so the expected values need no change of sign.
    const DBL3 d = r * -1.0;
    const double got[6] = {Nxx_cuboid(d, small), Nyy_cuboid(d, small), Nzz_cuboid(d, small),
                           Nxy_cuboid(d, small), Nxz_cuboid(d, small), Nyz_cuboid(d, small)};
    // The correction to the point dipole falls off as (size / r)², here about (1 / 56)² = 3e-4, so
    // a tolerance of 2e-3 of the dipole scale leaves room for it.
    for (int i = 0; i < 6; i++) EXPECT_NEAR(got[i], expected[i], 2e-3 * k / std::pow(rn, 3)) << i;

    // a point on the extension of an edge: finite
    const DBL3 edge(3 * nm, 1.5 * nm, 0.0);
    for (double v : {Nxx_cuboid(edge, S), Nyy_cuboid(edge, S), Nzz_cuboid(edge, S), Nxy_cuboid(edge, S)})
        EXPECT_TRUE(std::isfinite(v));
    // x and y equal half of S while z = 5 nm is beyond the half height of 1 nm, so the point lies
    // on the line of a vertical edge but outside the cuboid.
    EXPECT_TRUE(std::isfinite(Nzz_cuboid(DBL3(3 * nm, 1.5 * nm, 5 * nm), S)));
}

// an owner with a magnetic grid
class GridOwner : public meshtest::TestOwner {
public:
    // Both values are set before the StrayField is built on this owner; they describe the grid on
    // which the field is calculated.
    DBL3 h_fm;
    Rect rect_fm;
    DBL3 Get_h_fm() const override { return h_fm; }
    Rect Get_sMeshRect_fm() const override { return rect_fm; }
};

class StrayFieldTest : public ModuleTest {};

TEST_F(StrayFieldTest, DipolesAddTheirFieldsAndRecomputeOnlyWhenChanged)
{
    GridOwner grid;
    grid.h_fm = DBL3(2 * nm);
    grid.rect_fm = Rect(DBL3(), DBL3(16, 8, 4) * nm);
    auto mesh = std::make_unique<ModuleTestMesh>(grid.rect_fm, DBL3(2 * nm), &grid);
    grid.add("film", mesh.get());
    auto d1 = std::make_unique<DipoleMesh>(Rect(DBL3(-10, 0, 0) * nm, DBL3(-2, 8, 4) * nm), DBL3(2 * nm), &grid);
    auto d2 = std::make_unique<DipoleMesh>(Rect(DBL3(18, 0, 0) * nm, DBL3(26, 8, 4) * nm), DBL3(2 * nm), &grid);
    d1->M[0] = DBL3(1e6, 0, 0);
    d2->M[0] = DBL3(0, 5e5, 2e5);
    // d2 exists already but is not added yet, so the first field comes from d1 alone.
    grid.add("d1", d1.get());
    StrayField sf(&grid);
    ASSERT_FALSE(sf.error_on_create);
    ASSERT_FALSE(sf.Initialize());
    // A copy is needed, because the later calls refill the module's array and H1 has to stay the
    // field of d1.
    const std::vector<DBL3> H1(sf.GetStrayField().data(), sf.GetStrayField().data() + sf.GetStrayField().linear_size());

    grid.add("d2", d2.get());
    ASSERT_FALSE(sf.UpdateConfiguration(CONFIGCHANGE_MESHADDED));
    ASSERT_FALSE(sf.Initialize());
    const VEC<DBL3>& H = sf.GetStrayField();
    for (int idx = 0; idx < (int)H.linear_size(); idx++) {
        const DBL3 P = H.cellidx_to_position(idx);
        // d2 spans 18 to 26, 0 to 8 and 0 to 4 nm, which gives the centre (22, 4, 2) and the size
        // (8, 8, 4). Superposition then makes the total H1 plus this one cuboid field.
        const DBL3 expected = H1[idx] + cuboid_field(DBL3(22, 4, 2) * nm - P, DBL3(8, 8, 4) * nm, d2->M[0]);
        ASSERT_LT(relative_difference(H[idx], expected, 1e4), 1e-12) << idx;
    }

    // the field goes into Heff through the transfer; no energy
    mesh->Heff.set(DBL3());
    EXPECT_EQ(sf.UpdateField(), 0.0);
    for (int idx = 0; idx < (int)H.linear_size(); idx++) ASSERT_LT(relative_difference(mesh->Heff[idx], H[idx], 1e4), 1e-12);

    // the flags were cleared: a change of M is seen only after a dipole reports it
    d2->M[0] = DBL3();
    // M of d2 is zero now but its flag is not set, so the stored field still contains the old
    // contribution and differs from H1.
    sf.UpdateField();
    EXPECT_NE(sf.GetStrayField()[0], H1[0]);
    // With the flag set the update recalculates: d2 adds nothing, the total falls back to H1, and
    // the update clears the flag again.
    d2->recalculate_strayfield = true;
    sf.UpdateField();
    EXPECT_LT(relative_difference(sf.GetStrayField()[0], H1[0], 1e4), 1e-12);
    EXPECT_FALSE(d2->recalculate_strayfield);
    EXPECT_EQ(sf.schema_mismatch("StrayField"), "");
}

TEST_F(StrayFieldTest, WithoutDipolesNothingIsAdded)
{
    GridOwner grid;
    grid.h_fm = DBL3(2 * nm);
    grid.rect_fm = Rect(DBL3(), DBL3(4, 4, 2) * nm);
    auto mesh = std::make_unique<ModuleTestMesh>(grid.rect_fm, DBL3(2 * nm), &grid);
    grid.add("film", mesh.get());
    StrayField sf(&grid);
    ASSERT_FALSE(sf.Initialize());
    // A start value other than zero tells adding nothing apart from overwriting Heff with zeros.
    mesh->Heff.set(DBL3(1, 2, 3));
    EXPECT_EQ(sf.UpdateField(), 0.0);
    for (size_t i = 0; i < mesh->Heff.linear_size(); i++) ASSERT_EQ(mesh->Heff[i], DBL3(1, 2, 3));
}

}  // namespace
