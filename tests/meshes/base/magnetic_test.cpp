// The magnetic mesh base on the magnetic test kind: topological charge, moving mesh, extrema,
// electric field from a current density; and the neutral answers of a metal mesh.

#include <gtest/gtest.h>

#include <cmath>

#include "mesh_test_support.h"
#include "meshes/InsulatorMesh.h"
#include "meshes/MetalMesh.h"

using namespace meshtest;

namespace {

class MagneticTest : public MeshTest {};

// a Neel skyrmion of radius R: theta(r) = 2 atan(R/r) exp-like profile, core down, far field up
void set_skyrmion(TestMagMesh& mesh, double R)
{
    const DBL3 centre = mesh.meshRect.size() * 0.5;
    for (size_t idx = 0; idx < mesh.M.linear_size(); idx++) {
        DBL3 p = mesh.M.cellidx_to_position((int)idx);
        double dx = p.x - centre.x, dy = p.y - centre.y;
        double r = std::sqrt(dx * dx + dy * dy);
        // At r = R the exponential is 1 and theta is pi/2, so R is the circle on which the z
        // component changes sign; the wall has a width of about R/2.
        double theta = 2.0 * std::atan(std::exp(-(r - R) / (0.5 * R)));  // pi at the centre, 0 far away
        double phi = std::atan2(dy, dx);
        // The bracket has unit length, so each cell keeps 8e5. With the minus sign the far field,
        // where theta is 0, points along -z and the centre along +z.
        mesh.M[idx] = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), -std::cos(theta)) * 8e5;
    }
}

}  // namespace

TEST_F(MagneticTest, TopologicalCharge)
{
    const Rect film(DBL3(), DBL3(200e-9, 200e-9, 2e-9));
    TestMagMesh mesh(film, DBL3(2e-9, 2e-9, 2e-9), &owner);
    EXPECT_NEAR(mesh.GetTopologicalCharge(Rect()), 0.0, 1e-12);  // uniform

    set_skyrmion(mesh, 15e-9);
    const double Q = mesh.GetTopologicalCharge(Rect());
    // The absolute value makes the check independent of the core direction. The tolerance allows
    // for finite cells and for a profile that does not quite reach its end values.
    EXPECT_NEAR(std::fabs(Q), 1.0, 0.03);

    // the density sums to the charge, over the whole mesh and over a part
    mesh.Compute_TopoChargeDensity();
    double sum = 0.0;
    for (size_t i = 0; i < mesh.cust_sca.linear_size(); i++) sum += mesh.cust_sca[i];
    EXPECT_NEAR(sum, Q, 1e-9);
    // The cut at 100 nm falls between two of the 2 nm cells, so no cell is split and the sum over
    // positions matches the rectangle exactly.
    const Rect half(DBL3(), DBL3(100e-9, 200e-9, 2e-9));
    double half_sum = 0.0;
    for (size_t i = 0; i < mesh.cust_sca.linear_size(); i++)
        if (mesh.cust_sca.cellidx_to_position((int)i).x < 100e-9) half_sum += mesh.cust_sca[i];
    EXPECT_NEAR(mesh.GetTopologicalCharge(half), half_sum, 1e-9);

    // two identical layers: the layer average, not the sum
    TestMagMesh two(Rect(DBL3(), DBL3(200e-9, 200e-9, 4e-9)), DBL3(2e-9), &owner);
    set_skyrmion(two, 15e-9);
    // Adding up the layers would give 2 Q, which is far outside the tolerance.
    EXPECT_NEAR(two.GetTopologicalCharge(Rect()), Q, 1e-6);
}

TEST_F(MagneticTest, MoveMeshKeepsTheEnds)
{
    TestMagMesh mesh(Rect(DBL3(), DBL3(100e-9, 5e-9, 5e-9)), DBL3(5e-9), &owner);
    // Each of the 20 cells gets its own value, so a shift by a single cell shows up wherever it
    // happens.
    for (size_t i = 0; i < mesh.M.linear_size(); i++) mesh.M[i] = DBL3(1.0 + i, 0, 0);
    const std::vector<DBL3> before(mesh.M.get_vector());
    mesh.MoveMesh(5e-9);
    // the first and last two cells (10 nm each side) are left as they were
    for (int i : {0, 1, 18, 19}) EXPECT_EQ(mesh.M[i], before[i]) << i;
    bool moved = false;
    // Only the fact that the inner cells changed is tested, not the direction of the shift.
    for (int i = 2; i < 18; i++) moved |= mesh.M[i] != before[i];
    EXPECT_TRUE(moved);
}

TEST_F(MagneticTest, ExtremaAndAverages)
{
    TestMagMesh mesh(Rect(DBL3(), DBL3(40e-9, 20e-9, 5e-9)), DBL3(5e-9), &owner);
    // This cell has the length 5e5, below the 8e5 of the others, and the only positive x
    // component. It is therefore the minimum of the length and at the same time the maximum of x.
    mesh.M[0] = DBL3(3e5, 4e5, 0);
    EXPECT_EQ(mesh.GetMagnetizationMinMax(Rect()), DBL2(5e5, 8e5));
    EXPECT_EQ(mesh.GetMagnetizationXMinMax(Rect()), DBL2(-8e5, 3e5));
    // A rectangle outside the mesh contains no cell and gives a pair of zeros.
    EXPECT_EQ(mesh.GetMagnetizationMinMax(Rect(DBL3(1e-6, 0, 0), DBL3(2e-6, 1e-6, 1e-6))), DBL2());
    // Starting at 5 nm leaves out the first column and the changed cell with it.
    EXPECT_EQ(mesh.GetMagnetizationMinMax(Rect(DBL3(5e-9, 0, 0), DBL3(40e-9, 20e-9, 5e-9))), DBL2(8e5, 8e5));
    // The volume is 4e-24 in cubic metres, so the tolerance has to be far smaller still to test
    // anything.
    EXPECT_NEAR(mesh.GetMagneticVolume(), 40e-9 * 20e-9 * 5e-9, 1e-40);
    EXPECT_TRUE(mesh.IsMagnetic());
    EXPECT_TRUE(mesh.MagneticComputationEnabled());
    EXPECT_FALSE(mesh.ThermalComputationEnabled());

    ASSERT_EQ(mesh.Set_Magnetic_PBC(INT3(1, 0, 0)).error_code, 0);
    EXPECT_EQ(mesh.Get_Magnetic_PBC(), INT3(1, 0, 0));
}

TEST_F(MagneticTest, ElectricFieldFromAUniformCurrentDensity)
{
    TestMagMesh mesh(Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9)), DBL3(5e-9), &owner);
    // E and V start from values other than the expected ones, so the zeros found below must come
    // from the call.
    mesh.E.assign(mesh.h_e, mesh.meshRect, DBL3(1, 1, 1));
    mesh.elC.assign(mesh.h_e, mesh.meshRect, 1e7);
    mesh.V.assign(mesh.h_e, mesh.meshRect, 2.0);
    // The field is the current density over the conductivity, 1e11 / 1e7 = 1e4, and the potential
    // is set to zero along with it.
    mesh.SetEFromJcValue(DBL3(1e11, 0, 0));
    for (size_t i = 0; i < mesh.E.linear_size(); i++) {
        ASSERT_DOUBLE_EQ(mesh.E[i].x, 1e4);
        ASSERT_EQ(mesh.E[i].y, 0.0);
        ASSERT_EQ(mesh.V[i], 0.0);
    }
}

TEST_F(MagneticTest, NonMagneticMeshesGiveNeutralAnswers)
{
    const Rect film(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
    MetalMesh metal(film, DBL3(5e-9), &owner);
    InsulatorMesh insulator(film, DBL3(5e-9), &owner);
    // Both kinds are called through the common base, as code that does not know the kind of a mesh
    // would do.
    for (Mesh* m : {(Mesh*)&metal, (Mesh*)&insulator}) {
        EXPECT_FALSE(m->IsMagnetic());
        EXPECT_EQ(m->GetAverageMagnetization(Rect()), DBL3());
        EXPECT_EQ(m->GetTopologicalCharge(Rect()), 0.0);
        EXPECT_EQ(m->GetMagnetizationMinMax(Rect()), DBL2());
        // Setting periodic boundaries is accepted without an error and has no effect; reading them
        // back gives zeros.
        EXPECT_EQ(m->Set_Magnetic_PBC(INT3(1, 1, 1)).error_code, 0);
        EXPECT_EQ(m->Get_Magnetic_PBC(), INT3());
        EXPECT_EQ(m->Average_dmdt(Rect()), DBL3());
        EXPECT_EQ(m->dMdt(0), DBL3());
        EXPECT_EQ(m->CheckMoveMesh(), 0.0);
        EXPECT_FALSE(m->GetMoveMeshTrigger());
        // The vectors start filled: the histogram call reports success and leaves the x values as
        // they were.
        std::vector<double> x{1.0}, p{2.0};
        double mn = 0, mx = 0;
        EXPECT_TRUE(m->Get_Histogram(x, p, 10, mn, mx, INT3(1, 1, 1)));
        EXPECT_EQ(x, std::vector<double>{1.0});
        EXPECT_EQ(m->GetSkyrmionPosition(Rect()), DBL4());
        EXPECT_DOUBLE_EQ(m->GetAverageTemperature(Rect()), 0.0);
    }
}
