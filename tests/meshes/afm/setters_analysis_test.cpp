// Antiferromagnetic mesh: the magnetisation setters (sub-lattice B antiparallel to A) and the
// averages, fits and histograms.

#include "afm_test_support.h"

using namespace afmtest;

TEST_F(AFMeshTest, MagAngleUsesEachSubLatticesMsAndLeavesEmptyCells)
{
    AFMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.Ms_AFM.value_at_0K = DBL2(8e5, 6e5);
    mesh.Ms_AFM.current_value = DBL2(8e5, 6e5);
    const Rect hole(DBL3(), DBL3(10e-9, 10e-9, 10e-9));
    mesh.M.delrect(hole);
    mesh.M2.delrect(hole);
    mesh.SetMagAngle(90, 0, Rect());
    for (size_t i = 0; i < mesh.M.linear_size(); i++) {
        if (!mesh.M.is_not_empty((int)i)) {
            ASSERT_EQ(mesh.M[i], DBL3());
            ASSERT_EQ(mesh.M2[i], DBL3());
            continue;
        }
        ASSERT_NEAR(mesh.M[i].x, 8e5, 1e-9);
        ASSERT_NEAR(mesh.M2[i].x, -6e5, 1e-9);
        ASSERT_NEAR(mesh.M[i].z, 0.0, 1e-9);
    }
}

TEST_F(AFMeshTest, PatternSettersLeaveSubLatticeBAntiparallel)
{
    AFMesh mesh(film, DBL3(5e-9), &fowner);
    mesh.M.delrect(Rect(DBL3(35e-9, 15e-9, 0), DBL3(40e-9, 20e-9, 10e-9)));
    mesh.M2.delrect(Rect(DBL3(35e-9, 15e-9, 0), DBL3(40e-9, 20e-9, 10e-9)));
    mesh.SetRandomMag(7);
    EXPECT_TRUE(antiparallel(mesh));
    const VEC_VC<DBL3> random7 = mesh.M;
    mesh.SetRandomXYMag(7);
    EXPECT_TRUE(antiparallel(mesh));
    for (size_t i = 0; i < mesh.M.linear_size(); i++) ASSERT_EQ(mesh.M[i].z, 0.0);
    // a seed always gives the same state
    AFMesh other(film, DBL3(5e-9), &fowner);
    other.M.delrect(Rect(DBL3(35e-9, 15e-9, 0), DBL3(40e-9, 20e-9, 10e-9)));
    other.SetRandomMag(7);
    EXPECT_TRUE(bitwise_equal(other.M, random7));

    mesh.SetMagDomainWall(1, 2, 20e-9, 10e-9);
    EXPECT_TRUE(antiparallel(mesh));
    EXPECT_NEAR(mesh.M[2].x, 8e5 * std::tanh(6.0), 1e-6);  // wall start: +|M| along x
    mesh.SetSkyrmion(1, 1, Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)));
    EXPECT_TRUE(antiparallel(mesh));
    mesh.SetSkyrmionBloch(-1, 1, Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)));
    EXPECT_TRUE(antiparallel(mesh));
    EXPECT_LT(mesh.M[1 + 1 * 8].z, 0.0);  // core along -z

    // a one-cell wall is the wall centre: all transverse, M2 opposite
    mesh.SetMagAngle(90, 0, Rect());
    mesh.SetMagDomainWall(1, 3, 5e-9, 0.0);
    EXPECT_NEAR(mesh.M[0].z, 8e5, 1e-9);
    EXPECT_NEAR(mesh.M[0].x, 0.0, 1e-9);
    EXPECT_TRUE(antiparallel(mesh));

    // flower, onion, cross-tie: B takes the pattern with the negated direction
    using Setter = void (*)(AFMesh&);
    const Setter patterns[] = {
        [](AFMesh& m) { m.SetMagFlower(1, DBL3(20e-9, 10e-9, 5e-9), 0.0, 0.0); },
        [](AFMesh& m) { m.SetMagOnion(1, DBL3(20e-9, 10e-9, 5e-9), 0.0, 0.0, 0.0); },
        [](AFMesh& m) { m.SetMagCrosstie(1, DBL3(20e-9, 10e-9, 5e-9), 0.0, 0.0); },
    };
    for (Setter set : patterns) {
        mesh.SetMagAngle(0, 0, Rect());
        set(mesh);
        EXPECT_TRUE(antiparallel(mesh));
        EXPECT_GT(std::fabs(mesh.M[0].x) + std::fabs(mesh.M[0].y), 1e5);
    }
}

TEST_F(AFMeshTest, InversionAndMirrorTransformBothSubLatticesInFilledCellsOnly)
{
    // 4 x 1 x 1 with an empty first cell: an asymmetric shape
    AFMesh mesh(Rect(DBL3(), DBL3(4e-9, 1e-9, 1e-9)), DBL3(1e-9), &fowner);
    for (int i = 0; i < 4; i++) {
        mesh.M[i] = DBL3(i + 1.0, 10.0 * (i + 1), 0.5);
        mesh.M2[i] = DBL3(-(i + 1.0), 5.0, -0.5);
    }
    mesh.M.delrect(Rect(DBL3(), DBL3(1e-9, 1e-9, 1e-9)));
    mesh.M2.delrect(Rect(DBL3(), DBL3(1e-9, 1e-9, 1e-9)));
    const VEC_VC<DBL3> M0 = mesh.M, M20 = mesh.M2;

    mesh.SetInvertedMag(true, false, false);
    EXPECT_EQ(mesh.M[0], DBL3());
    EXPECT_EQ(mesh.M[2], DBL3(-3.0, 30.0, 0.5));
    EXPECT_EQ(mesh.M2[2], DBL3(3.0, 5.0, -0.5));
    mesh.SetInvertedMag(true, false, false);
    EXPECT_TRUE(bitwise_equal(mesh.M, M0) && bitwise_equal(mesh.M2, M20));

    // the empty cell 0 and cell 3 do not exchange: neither a moment in an empty cell nor a filled one left bare
    mesh.SetMirroredMag("x");
    EXPECT_EQ(mesh.M[0], DBL3());
    EXPECT_EQ(mesh.M2[0], DBL3());
    EXPECT_EQ(mesh.M[3], M0[3]);
    EXPECT_EQ(mesh.M[1], M0[2]);
    EXPECT_EQ(mesh.M2[1], M20[2]);
    mesh.SetMirroredMag("x");
    EXPECT_TRUE(bitwise_equal(mesh.M, M0) && bitwise_equal(mesh.M2, M20));

    for (const char* axis : {"w", "y", "xy", ""}) {
        mesh.SetMirroredMag(axis);
        EXPECT_TRUE(bitwise_equal(mesh.M, M0) && bitwise_equal(mesh.M2, M20)) << axis;
    }
}

TEST_F(AFMeshTest, SkyrmionIsCutAtTheMeshEdgesAndLeavesFarCells)
{
    AFMesh mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 1e-9)), DBL3(1e-9), &fowner);
    mesh.SetMagAngle(90, 0, Rect());
    const VEC_VC<DBL3> before = mesh.M;
    // centred on the corner (20 nm, 20 nm), radius 15 nm: reaches beyond the mesh
    mesh.SetSkyrmion(1, 1, Rect(DBL3(5e-9, 5e-9, 0), DBL3(35e-9, 35e-9, 1e-9)));
    EXPECT_NEAR(mesh.M[19 + 19 * 20].z, 8e5, 1e-6);   // core
    EXPECT_EQ(mesh.M[0], before[0]);                  // beyond R
    EXPECT_EQ(mesh.M[5 + 5 * 20], before[5 + 5 * 20]);
    EXPECT_TRUE(antiparallel(mesh));
}

TEST_F(AFMeshTest, MagFromDataShapesBothSubLatticesAndKeepsTheCallersData)
{
    AFMesh mesh(Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9)), DBL3(1e-9), &fowner);
    VEC<DBL3> data;
    ASSERT_TRUE(data.assign(DBL3(1e-9), Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9)), DBL3(0, 3e5, 0)));
    data[5] = DBL3();
    const std::vector<DBL3> copy(data.data(), data.data() + data.linear_size());
    mesh.SetMagFromData(data, Rect());
    EXPECT_EQ(std::vector<DBL3>(data.data(), data.data() + data.linear_size()), copy);
    EXPECT_FALSE(mesh.M.is_not_empty(5));
    EXPECT_FALSE(mesh.M2.is_not_empty(5));
    EXPECT_EQ(mesh.M[0], DBL3(0, 3e5, 0));
    EXPECT_TRUE(antiparallel(mesh));
}

TEST_F(AFMeshTest, DmdtAveragesOfEachSubLatticeOverRectangles)
{
    AFMesh mesh(Rect(DBL3(10e-9, 0, 0), DBL3(50e-9, 20e-9, 10e-9)), DBL3(5e-9), &fowner);
    FakeAFEquation& eq = equation_of(mesh);
    eq.dmdt = DBL3(0, 8e5, 0);
    eq.dmdt2 = DBL3(0, 0, 4e5);
    // |M| = |M2| = 8e5 along -x and +x
    const DBL3 whole = mesh.Average_dmdt(Rect());
    EXPECT_NEAR(whole.y, 1.0, 1e-12);
    EXPECT_EQ(mesh.Average_dmdt(Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9))), whole);
    EXPECT_NEAR(mesh.Average_dmdt2(Rect()).z, 0.5, 1e-12);
    // m x dm/dt: (-x) x (+y) = -z for A, (+x) x (+z) = -y for B
    EXPECT_NEAR(mesh.Average_mxdmdt(Rect()).z, -1.0, 1e-12);
    EXPECT_NEAR(mesh.Average_mxdmdt2(Rect()).y, -0.5, 1e-12);

    // a rectangle reaching beyond the mesh is cut; one without filled cells gives zero
    EXPECT_EQ(mesh.Average_dmdt2(Rect(DBL3(20e-9, 0, 0), DBL3(90e-9, 40e-9, 30e-9))), mesh.Average_dmdt2(Rect()));
    const Rect corner(DBL3(), DBL3(5e-9, 5e-9, 5e-9));
    mesh.M.delrect(corner);
    mesh.M2.delrect(corner);
    EXPECT_EQ(mesh.Average_dmdt(corner), DBL3());
    EXPECT_EQ(mesh.Average_mxdmdt2(corner), DBL3());
}

TEST_F(AFMeshTest, DomainWallFitChosenComponentAndHistogramsOfSubLatticeA)
{
    constexpr double PI = 3.14159265358979323846;
    AFMesh mesh(Rect(DBL3(100e-9, 0, 0), DBL3(200e-9, 4e-9, 2e-9)), DBL3(1e-9), &fowner);
    // a wall in x of width 10 nm at 50 nm, and a weaker one in y at 30 nm
    for (int idx = 0; idx < (int)mesh.M.linear_size(); idx++) {
        const double x = (idx % 100 + 0.5) * 1e-9;
        mesh.M[idx] = DBL3(-std::tanh(PI * (x - 50e-9) / 10e-9) * 8e5, -std::tanh(PI * (x - 30e-9) / 10e-9) * 1e5, 0);
        mesh.M2[idx] = -mesh.M[idx];
    }
    fowner.dwpos_component = 1;
    const DBL2 wall_y = mesh.Get_dwpos_x(Rect());
    EXPECT_NEAR(wall_y.x, 29.5e-9, 0.5e-9);
    fowner.dwpos_component = 0;
    const DBL2 wall = mesh.Get_dwpos_x(Rect());
    EXPECT_NEAR(wall.x, 49.5e-9, 0.5e-9);
    EXPECT_EQ(wall, mesh.Get_dwpos_x(Rect(DBL3(), DBL3(100e-9, 4e-9, 2e-9))));

    // magnitude histogram of A only: B set longer changes nothing
    mesh.SetMagAngle(0, 0, Rect());
    mesh.M2.setnonempty(DBL3(0, 0, -9e5));
    std::vector<double> x, p;
    double min = 0.0, max = 0.0;
    ASSERT_TRUE(mesh.Get_Histogram(x, p, 4, min, max, INT3(1)));
    EXPECT_NEAR(min, 8e5, 1e-6);
    EXPECT_NEAR(max, 8e5, 1e-6);
    std::vector<double> ax, ap;
    min = max = 0.0;
    ASSERT_TRUE(mesh.Get_AngHistogram(ax, ap, 4, min, max, INT3(1), DBL3(0, 0, 1)));
    EXPECT_NEAR(max, 0.0, 1e-6);
}
