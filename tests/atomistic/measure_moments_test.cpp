// Simple-cubic atomistic mesh: measurements and moment states.

#include <omp.h>

#include <cmath>

#include "atom_test_support.h"

using namespace atomtest;

namespace {
const Rect film_10x10x1(DBL3(), DBL3(10e-9, 10e-9, 1e-9));
}  // namespace

TEST_F(AtomTest, MicromagneticEquivalentsFollowTheirFormulas)
{
    Atom_Mesh_Cubic mesh(film_10x10x1, DBL3(1e-9), &aowner);
    mesh.mu_s.set_value(1.0);
    mesh.J.set_value(1e-21);
    mesh.K1.set_value(2e-24);
    EXPECT_NEAR(mesh.Show_Ms(), 9.27400968e3, 1e-9);
    EXPECT_NEAR(mesh.Show_Tc(), 0.723 * 6 * 1e-21 / (3 * KB), 1e-9);
    EXPECT_NEAR(mesh.Show_Tc(), 104.73, 0.01);
    EXPECT_NEAR(mesh.Show_A(), 1e-21 / 2e-9, 1e-24);
    EXPECT_NEAR(mesh.Show_K(), 2e-24 / 1e-27, 1e-9);
}

TEST_F(AtomTest, UniformStateAveragesAndCharge)
{
    Atom_Mesh_Cubic mesh(film_10x10x1, DBL3(1e-9), &aowner);
    mesh.SetMagAngle(0, 0, Rect());
    EXPECT_EQ(mesh.GetTopologicalCharge(Rect()), 0.0);
    mesh.Compute_TopoChargeDensity();
    ASSERT_EQ(mesh.cust_sca.linear_size(), mesh.M1.linear_size());
    for (size_t i = 0; i < mesh.cust_sca.linear_size(); i++) ASSERT_EQ(mesh.cust_sca[i], 0.0);

    const Rect outside(DBL3(20e-9, 0, 0), DBL3(30e-9, 5e-9, 1e-9));
    EXPECT_EQ(mesh.GetAverageMoment(outside), DBL3());
    EXPECT_EQ(mesh.GetMomentMinMax(outside), DBL2());
    EXPECT_EQ(mesh.GetMomentZMinMax(outside), DBL2());
    EXPECT_NEAR(mesh.GetAverageMoment(Rect()).z, 2.22, 1e-15);
    EXPECT_NEAR(mesh.GetMomentZMinMax(Rect(DBL3(), DBL3(5e-9, 5e-9, 1e-9))).x, 2.22, 1e-15);
    EXPECT_EQ(mesh.Average_dmdt(Rect()), DBL3());
    EXPECT_EQ(mesh.GetAverageTemperature(Rect()), 0.0);
}

TEST_F(AtomTest, SkyrmionHasUnitCharge)
{
    Atom_Mesh_Cubic mesh(Rect(DBL3(), DBL3(40e-9, 40e-9, 1e-9)), DBL3(0.5e-9), &aowner);
    mesh.SetMagAngle(0, 0, Rect());
    mesh.SetSkyrmion(-1, 1, Rect(DBL3(5e-9, 5e-9, 0), DBL3(35e-9, 35e-9, 1e-9)));
    // a skyrmion winds once: |Q| = 1 up to the discretisation
    EXPECT_NEAR(std::fabs(mesh.GetTopologicalCharge(Rect())), 1.0, 0.05);
}

TEST_F(AtomTest, ThermalAveragesAtZeroAndFiniteTemperature)
{
    Atom_Mesh_Cubic mesh(Rect(DBL3(), DBL3(5e-9, 2e-9, 1e-9)), DBL3(1e-9), &aowner);
    std::vector<double> x, p;
    double mn = 0, mx = 0;
    // at 0 K no cell carries a weight: zero averages, never NaN
    EXPECT_EQ(mesh.GetThermodynamicAverageMagnetization(Rect()), DBL3());
    ASSERT_TRUE(mesh.Get_ThAvHistogram(x, p, 10, mn, mx, INT3(2, 1, 1)));
    for (size_t i = 0; i < mesh.aux_vec.linear_size(); i++) EXPECT_EQ(mesh.aux_vec[i], DBL3());

    // with no energy every cell weighs alike: <M> is the plain average in A/m
    mesh.SetBaseTemperature(300.0);
    const DBL3 avg = mesh.GetThermodynamicAverageMagnetization(Rect());
    EXPECT_NEAR(avg.x, -2.22 * MUB / 1e-27, 1e-6);

    // macrocells of 2 cells along x on 5 cells: the last one holds cell 4 alone, never cell 0
    // of the next row
    mesh.M1[4] = DBL3(0, 1, 0);
    mesh.M1[5] = DBL3(0, 0, -7);
    ASSERT_TRUE(mesh.Get_ThAvHistogram(x, p, 10, mn, mx, INT3(2, 1, 1)));
    ASSERT_EQ(mesh.aux_vec.n, SZ3(3, 2, 1));
    EXPECT_EQ(mesh.aux_vec[2], DBL3(0, 1, 0));

    // a zero direction becomes that of <M>th, and is handed back
    mesh.SetMagAngle(90, 90, Rect());
    DBL3 ndir;
    ASSERT_TRUE(mesh.Get_ThAvAngHistogram(x, p, 10, mn, mx, INT3(1), ndir));
    EXPECT_NEAR(ndir.y, 1.0, 1e-12);
}

TEST_F(AtomTest, MomentStateCases)
{
    Atom_Mesh_Cubic mesh(film_10x10x1, DBL3(1e-9), &aowner);
    mesh.SetMagAngle(90, 0, Rect());
    EXPECT_NEAR(mesh.M1[5].x, 2.22, 1e-15);
    EXPECT_NEAR(mesh.M1[5].z, 0.0, 1e-15);
    mesh.SetMagAngle(0, 0, Rect(DBL3(), DBL3(1e-9, 1e-9, 1e-9)));
    EXPECT_EQ(mesh.M1[0], DBL3(0, 0, 2.22));

    VEC_VC<DBL3> before = mesh.M1;
    mesh.SetMirroredMag("xy");
    EXPECT_TRUE(bitwise_equal(mesh.M1, before));
    // a wall narrower than a cell has no wall cell
    mesh.SetMagDomainWall(1, 2, 0.5e-9, 2e-9);
    EXPECT_TRUE(bitwise_equal(mesh.M1, before));

    // a one-cell wall is its own centre: the transverse component carries the whole moment
    mesh.SetMagDomainWall(1, 2, 1.5e-9, 3e-9);
    EXPECT_NEAR(mesh.M1[3].y, 2.22, 1e-12);
    EXPECT_NEAR(mesh.M1[3].x, 0.0, 1e-12);
    EXPECT_EQ(mesh.M1[4], before[4]);

    mesh.SetInvertedMag(true, false, false);
    EXPECT_NEAR(mesh.M1[5].x, -2.22, 1e-15);

    // a skyrmion rectangle beyond the mesh sets only cells inside it
    mesh.SetMagAngle(0, 0, Rect());
    mesh.SetSkyrmion(-1, 1, Rect(DBL3(-10e-9, -10e-9, 0), DBL3(20e-9, 20e-9, 1e-9)));
    EXPECT_NEAR(mesh.M1[(int)mesh.M1.linear_size() - 1].norm(), 2.22, 1e-12);
}

TEST_F(AtomTest, MirroringTwiceRestoresAndKeepsTheShape)
{
    Atom_Mesh_Cubic mesh(Rect(DBL3(), DBL3(5e-9, 4e-9, 3e-9)), DBL3(1e-9), &aowner);
    mesh.SetRandomMag(11);
    mesh.M1.delrect(Rect(DBL3(), DBL3(1e-9, 1e-9, 1e-9)));
    const VEC_VC<DBL3> before = mesh.M1;
    for (const char* axis : {"x", "y", "z"}) {
        mesh.SetMirroredMag(axis);
        EXPECT_EQ(mesh.M1.get_nonempty_cells(), before.get_nonempty_cells());
        EXPECT_TRUE(mesh.M1.is_empty(0));
        mesh.SetMirroredMag(axis);
        EXPECT_TRUE(bitwise_equal(mesh.M1, before)) << axis;
    }
    // a filled pair swaps
    mesh.SetMirroredMag("x");
    EXPECT_EQ(mesh.M1[5 + 4], before[5]);
}

TEST_F(AtomTest, RandomStateIsReproducibleAndIsotropic)
{
    Atom_Mesh_Cubic mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 20e-9)), DBL3(1e-9), &aowner);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    mesh.SetMagAngle(0, 0, Rect());
    mesh.SetRandomMag(5);
    const VEC_VC<DBL3> one = mesh.M1;
    omp_set_num_threads(8);
    mesh.SetMagAngle(0, 0, Rect());
    mesh.SetRandomMag(5);
    omp_set_num_threads(threads);
    EXPECT_TRUE(bitwise_equal(mesh.M1, one));

    // uniform on the sphere: lengths kept, <m> = 0 and <mz^2> = 1/3 within sampling error (8000 cells)
    double mz2 = 0.0;
    DBL3 sum;
    for (size_t i = 0; i < mesh.M1.linear_size(); i++) {
        ASSERT_NEAR(mesh.M1[i].norm(), 2.22, 1e-12);
        const DBL3 m = mesh.M1[i] / 2.22;
        sum += m;
        mz2 += m.z * m.z;
    }
    const double N = (double)mesh.M1.linear_size();
    EXPECT_NEAR(sum.norm() / N, 0.0, 0.05);
    EXPECT_NEAR(mz2 / N, 1.0 / 3.0, 0.02);

    mesh.SetRandomXYMag(5);
    EXPECT_EQ(mesh.M1[3].z, 0.0);
    EXPECT_NEAR(mesh.M1[3].norm(), 2.22, 1e-12);
}

TEST_F(AtomTest, MomentsFromDataTakeTheirShape)
{
    Atom_Mesh_Cubic mesh(Rect(DBL3(), DBL3(4e-9, 4e-9, 1e-9)), DBL3(1e-9), &aowner);
    VEC<DBL3> data;
    ASSERT_TRUE(data.assign(DBL3(2e-9, 2e-9, 1e-9), Rect(DBL3(), DBL3(4e-9, 4e-9, 1e-9)), DBL3(0, 0, 1)));
    data[0] = DBL3();
    mesh.SetMagFromData(data, Rect());
    EXPECT_EQ(mesh.M1.get_nonempty_cells(), 12);
    EXPECT_EQ(mesh.M1[15], DBL3(0, 0, 1));
}
