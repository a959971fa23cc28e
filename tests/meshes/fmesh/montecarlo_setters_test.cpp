// Ferromagnetic mesh: iteration preparation, Monte Carlo, magnetisation setters, thermodynamic
// averages and histograms.

#include <omp.h>

#include "fmesh_test_support.h"

using namespace fmeshtest;

namespace {
// Checks what an iteration does to the effective field and the magnetisation, and what the setters
// and averages make of known states. Most checks compare M with a copy taken beforehand, bit by
// bit where nothing may change, or with values worked out by hand for single cells. Monte Carlo
// results are random, so those tests ask for bounds, finite values or a mean direction instead.
// Cell indices run along x first, then y, then z; with 5 nm cells this square has 4 x 4 x 1 of
// them.
const Rect square(DBL3(), DBL3(20e-9, 20e-9, 5e-9));

bool all_finite(const VEC_VC<DBL3>& M)
{
    for (size_t i = 0; i < M.linear_size(); i++)
        if (!std::isfinite(M[i].x) || !std::isfinite(M[i].y) || !std::isfinite(M[i].z)) return false;
    return true;
}
}  // namespace

TEST_F(FMeshTest, PrepareNewIterationZeroesHeffOnlyWithoutZeeman)
{
    FMesh mesh(square, DBL3(5e-9), &fowner);
    mesh.Heff.set(DBL3(1, 2, 3));
    mesh.PrepareNewIteration();
    EXPECT_EQ(mesh.Heff[3], DBL3(1, 2, 3));
    // The Zeeman module is among the default modules, so the first call above ran with it present;
    // removing it is the one difference before the second call.
    mesh.DelModule(MOD_ZEEMAN);
    mesh.PrepareNewIteration();
    EXPECT_EQ(mesh.Heff[3], DBL3());
}

TEST_F(FMeshTest, MonteCarloDoesNothingAtZeroKelvinOrWhenDisabled)
{
    FMesh mesh(square, DBL3(5e-9), &fowner);
    mesh.SetRandomMag(2);
    const VEC_VC<DBL3> before = mesh.M;
    // A preset rate that differs from the target of 0.5: a sweep that went ahead would show in the
    // rate or in the cone angle, not just in M.
    mesh.mc_acceptance_rate = 0.25;
    mesh.Iterate_MonteCarlo(0.5);
    EXPECT_TRUE(bitwise_equal(mesh.M, before));
    EXPECT_EQ(mesh.mc_acceptance_rate, 0.25);
    EXPECT_EQ(mesh.mc_cone_angledeg, 30.0);

    // The temperature is raised first, so that the disabled flag alone can stop the sweep.
    mesh.SetBaseTemperature(300.0);
    mesh.mc_disabled = true;
    mesh.Iterate_MonteCarlo(0.5);
    EXPECT_TRUE(bitwise_equal(mesh.M, before));
    EXPECT_EQ(mesh.mc_cone_angledeg, 30.0);
}

TEST_F(FMeshTest, MonteCarloLeavesEmptyAndSkipCellsAndKeepsTheRateARate)
{
    FMesh mesh(Rect(DBL3(), DBL3(40e-9, 40e-9, 10e-9)), DBL3(5e-9), &fowner);
    mesh.SetBaseTemperature(300.0);
    mesh.SetCurieTemperature(700.0, true);
    // Of the 8 x 8 x 2 = 128 cells this empties two columns along x, 32 cells. The skip rectangle
    // takes the last column, 16 more, which leaves 80 cells free to move.
    mesh.M.delrect(Rect(DBL3(), DBL3(10e-9, 40e-9, 10e-9)));
    const Rect skip(DBL3(35e-9, 0, 0), DBL3(40e-9, 40e-9, 10e-9));
    mesh.M.set_skipcells(skip, true);
    const VEC_VC<DBL3> before = mesh.M;
    for (int s = 0; s < 5; s++) {
        mesh.Iterate_MonteCarlo(0.3);
        EXPECT_GE(mesh.mc_acceptance_rate, 0.0);
        EXPECT_LE(mesh.mc_acceptance_rate, 1.0);
    }
    EXPECT_GT(mesh.mc_acceptance_rate, 0.0);
    bool moved = false;
    for (size_t i = 0; i < mesh.M.linear_size(); i++) {
        if (mesh.M.is_empty((int)i) || mesh.M.is_skipcell((int)i)) EXPECT_EQ(mesh.M[i], before[i]) << i;
        else moved = moved || mesh.M[i] != before[i];
    }
    EXPECT_TRUE(moved);
}

TEST_F(FMeshTest, MonteCarloRejectsMovesWhereTheWeightsHaveNoMeaning)
{
    FMesh mesh(square, DBL3(5e-9), &fowner);
    mesh.SetBaseTemperature(300.0);
    const VEC_VC<DBL3> before = mesh.M;
    // a temperature array at 0 K
    mesh.Temp.assign(mesh.h_t, mesh.meshRect, 0.0);
    // The sweep is called directly and the base temperature is 300 K, so the 0 K of the array has
    // to be noticed cell by cell. The rate of 0 then means that no move was accepted.
    mesh.Iterate_MonteCarlo_Classic_RedBlack();
    EXPECT_TRUE(bitwise_equal(mesh.M, before));
    EXPECT_EQ(mesh.mc_acceptance_rate, 0.0);
    // With no usable weights the average is the zero vector, not the NaN of a division by zero.
    EXPECT_EQ(mesh.GetThermodynamicAverageMagnetization(Rect()), DBL3());
    // Without the array the cells are back at 300 K, so the next case depends on the
    // susceptibility alone.
    mesh.Temp.clear();
    // no susceptibility
    mesh.susrel.set_value(0.0);
    mesh.Iterate_MonteCarlo_Classic_RedBlack();
    EXPECT_TRUE(bitwise_equal(mesh.M, before));
    // no magnetisation below the Curie temperature
    mesh.susrel.set_value(1.0);
    mesh.SetCurieTemperature(700.0, true);
    // The order matters: the Curie temperature call installs the equation of Ms and evaluates it,
    // so the equation is removed and the value zeroed afterwards.
    mesh.Ms.Tscaling_eq.clear();
    mesh.Ms.current_value = 0.0;
    mesh.Iterate_MonteCarlo_Classic_RedBlack();
    EXPECT_TRUE(all_finite(mesh.M));
}

TEST_F(FMeshTest, MonteCarloAlignsWithAStrongField)
{
    // -mu0 M.H V of about 50 kT per cell at 300 K: the sweeps turn M from -x to +z
    register_module(MOD_ZEEMAN, "Zeeman",
                    [](MeshBase* m) -> Modules* { return new FieldEnergyModule(m, MOD_ZEEMAN, DBL3(0, 0, 1e6)); });
    // The module has to be registered before this line, because the constructor already creates
    // the default modules.
    FMesh mesh(square, DBL3(5e-9), &fowner);
    mesh.SetBaseTemperature(300.0);
    mesh.SetCurieTemperature(700.0, true);
    for (int s = 0; s < 1000; s++) mesh.Iterate_MonteCarlo(0.4);
    double mz = 0.0;
    // Each cell is divided by its own length, so this is a mean direction and does not depend on
    // how the sweeps changed the lengths.
    for (size_t i = 0; i < mesh.M.linear_size(); i++) mz += mesh.M[i].z / mesh.M[i].norm();
    EXPECT_GT(mz / mesh.M.linear_size(), 0.9);
    // the thermodynamic average points along the field as well
    const DBL3 th = mesh.GetThermodynamicAverageMagnetization(Rect());
    EXPECT_GT(th.z / th.norm(), 0.9);
}

TEST_F(FMeshTest, SkyrmionProfiles)
{
    // cell size and corners exact in binary: the cell (20, 10) lies at exactly d = R
    const double h = std::ldexp(1.0, -30);
    FMesh mesh(Rect(DBL3(), DBL3(24 * h, 24 * h, h)), DBL3(h), &fowner);
    // The centre is at 10.5 h and the radius is 10 h. Cell (20, 10) has its centre at 20.5 h, so d
    // = R without rounding, and cell (16, 10) lies at 0.6 R.
    const Rect sky(DBL3(0.5 * h, 0.5 * h, 0), DBL3(20.5 * h, 20.5 * h, h));
    const double Ms = 8e5;
    auto at = [&](int i, int j) { return mesh.M[i + j * 24]; };

    mesh.SetSkyrmion(1, 1, sky);
    EXPECT_NEAR(at(20, 10).z, -std::tanh(2.0) * Ms, 1e-6);
    EXPECT_EQ(at(10, 10), DBL3(0, 0, Ms));
    // This corner cell lies outside the rectangle and keeps the initial direction along -x.
    EXPECT_EQ(at(23, 23), DBL3(-Ms, 0, 0));
    const DBL3 neel_up = at(16, 10);
    EXPECT_LT(neel_up.x, 0.0);  // radial, towards the centre for chirality 1
    // Reversing the core flips z but leaves the radial part as it was. In the Bloch case below the
    // in-plane part is tangential, along y at this cell, and does change sign with the core.
    mesh.SetSkyrmion(-1, 1, sky);
    EXPECT_NEAR(at(16, 10).x, neel_up.x, 1e-6);
    EXPECT_NEAR(at(16, 10).z, -neel_up.z, 1e-6);

    mesh.SetSkyrmionBloch(1, 1, sky);
    const DBL3 bloch_up = at(16, 10);
    EXPECT_NEAR(bloch_up.x, 0.0, 1e-6);
    mesh.SetSkyrmionBloch(-1, 1, sky);
    EXPECT_NEAR(at(16, 10).y, -bloch_up.y, 1e-6);
}

TEST_F(FMeshTest, RandomStatesKeepLengthsAndDoNotDependOnThreads)
{
    FMesh mesh(square, DBL3(2.5e-9), &fowner);
    // Lengths from 1.00 to 1.06 times Ms, so that a setter writing one uniform length would be
    // caught.
    for (size_t i = 0; i < mesh.M.linear_size(); i++) mesh.M[i] *= 1.0 + 0.01 * (double)(i % 7);
    const VEC_VC<DBL3> lengths = mesh.M;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    mesh.SetRandomMag(11);
    const VEC_VC<DBL3> one = mesh.M;
    // The second run must start from the same lengths as the first, or the bitwise comparison
    // would mean nothing.
    mesh.M = lengths;
    omp_set_num_threads(8);
    mesh.SetRandomMag(11);
    // The thread count is global to the process, so it is put back before the ASSERT checks, which
    // can leave the test early.
    omp_set_num_threads(threads);
    EXPECT_TRUE(bitwise_equal(mesh.M, one));
    for (size_t i = 0; i < mesh.M.linear_size(); i++) ASSERT_NEAR(mesh.M[i].norm(), lengths[i].norm(), 1e-6);
    mesh.SetRandomXYMag(4);
    for (size_t i = 0; i < mesh.M.linear_size(); i++) {
        ASSERT_NEAR(mesh.M[i].norm(), lengths[i].norm(), 1e-6);
        ASSERT_EQ(mesh.M[i].z, 0.0);
    }
}

TEST_F(FMeshTest, DomainWallsAreCutAtTheEdgeAndOneCellWallIsItsCentre)
{
    FMesh mesh(Rect(DBL3(), DBL3(20e-9, 1e-9, 1e-9)), DBL3(1e-9), &fowner);
    const double Ms = 8e5;
    mesh.SetMagDomainWall(1, 1, 10e-9, 0.0);  // equal axes: nothing
    EXPECT_EQ(mesh.M[0], DBL3(-Ms, 0, 0));
    // starts 5 cells left of the mesh
    mesh.SetMagDomainWall(1, 2, 10e-9, -5e-9);
    for (int i = 0; i < 5; i++) {
        // A wall of ten cells spans u from -6 to 6 in nine steps. Its first five cells fall
        // outside the mesh, so mesh cell 0 is wall cell 5 with u = 0.67, and mesh cell 4 is the
        // last one with u = 6.
        const double u = ((i + 5) / 9.0 - 0.5) * 12.0;
        EXPECT_NEAR(mesh.M[i].x, -std::tanh(u) * Ms, 1e-6);
        EXPECT_NEAR(mesh.M[i].y, Ms / std::cosh(u), 1e-6);
    }
    EXPECT_EQ(mesh.M[5], DBL3(-Ms, 0, 0));
    // With a single cell the number of steps would be zero and u would be 0/0; the cell gets u = 0
    // instead, which puts it fully along the middle axis, here -z.
    mesh.SetMagDomainWall(1, -3, 1e-9, 12e-9);
    EXPECT_NEAR(mesh.M[12].x, 0.0, 1e-9);
    EXPECT_NEAR(mesh.M[12].z, -Ms, 1e-9);
    EXPECT_TRUE(all_finite(mesh.M));
}

TEST_F(FMeshTest, MirroringMovesValuesOnlyBetweenFilledCells)
{
    FMesh mesh(Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9)), DBL3(1e-9), &fowner);
    for (int i = 0; i < 8; i++) mesh.M[i] = DBL3(i + 1.0, 0, 0);
    mesh.M.delrect(Rect(DBL3(), DBL3(1e-9, 1e-9, 1e-9)));  // cell (0, 0) empty: an asymmetric shape
    const VEC_VC<DBL3> before = mesh.M;
    mesh.SetMirroredMag("x");
    EXPECT_EQ(mesh.M[0], DBL3());
    EXPECT_EQ(mesh.M[3], DBL3(4, 0, 0));  // its partner is empty: kept
    // Within a row of four, cell i is paired with cell 3 - i: cells 1 and 2 swap their values 2
    // and 3, and in the second row cells 4 and 7 swap 5 and 8.
    EXPECT_EQ(mesh.M[1], DBL3(3, 0, 0));
    EXPECT_EQ(mesh.M[4], DBL3(8, 0, 0));
    for (int i = 0; i < 8; i++) EXPECT_EQ(mesh.M.is_not_empty(i), before.is_not_empty(i));
    mesh.SetMirroredMag("x");
    EXPECT_TRUE(bitwise_equal(mesh.M, before));
    // A string that is not a single axis changes nothing; it is not taken as x followed by y.
    mesh.SetMirroredMag("xy");
    mesh.SetMirroredMag("z");  // one cell along z
    EXPECT_TRUE(bitwise_equal(mesh.M, before));
}

TEST_F(FMeshTest, InversionAnglesAndDataSetters)
{
    FMesh mesh(square, DBL3(5e-9), &fowner);
    mesh.SetMagAngle(90, 90, Rect());
    EXPECT_NEAR(mesh.M[0].y, 8e5, 1e-6);
    mesh.SetInvertedMag(false, true, false);
    EXPECT_NEAR(mesh.M[0].y, -8e5, 1e-6);

    VEC<DBL3> data;
    ASSERT_TRUE(data.assign(DBL3(5e-9), Rect(DBL3(), DBL3(20e-9, 20e-9, 5e-9)), DBL3()));
    data[0] = DBL3(0, 0, 1e5);
    data[3] = DBL3(1e5, 0, 0);
    mesh.SetMagFromData(data, Rect());
    // The data grid matches the 16 mesh cells one to one. Its 14 zero entries empty their cells,
    // although these held magnetisation before.
    EXPECT_EQ(mesh.M.get_nonempty_cells(), 2);
    EXPECT_EQ(mesh.M[0], DBL3(0, 0, 1e5));
    EXPECT_TRUE(mesh.M.is_empty(2));
}

TEST_F(FMeshTest, DmdtAveragesUseTheEquation)
{
    FMesh mesh(Rect(DBL3(10e-9, 0, 0), DBL3(30e-9, 20e-9, 5e-9)), DBL3(5e-9), &fowner);
    // The averages are relative to Ms: 8e5 * 1e9 divided by 8e5 gives the 1e9 expected below.
    equation_of(mesh).dmdt = DBL3(0, 8e5 * 1e9, 0);
    const DBL3 d = mesh.Average_dmdt(Rect());
    EXPECT_NEAR(d.y, 1e9, 1e-3);
    // m = -x, dm/dt = +y: m x dm/dt = -z
    const DBL3 t = mesh.Average_mxdmdt(Rect());
    EXPECT_NEAR(t.z, -1e9, 1e-3);
    EXPECT_EQ(mesh.Average_dmdt2(Rect()), DBL3());
}

TEST_F(FMeshTest, ThermalHistogramMacrocellsStayInTheirRow)
{
    // 5 x 2 cells in macrocells of 2 x 1: the last macrocell of a row holds one cell only
    FMesh mesh(Rect(DBL3(), DBL3(5e-9, 2e-9, 1e-9)), DBL3(1e-9), &fowner);
    mesh.SetBaseTemperature(300.0);
    mesh.M.setnonempty(DBL3(0, 8e5, 0));
    // If the last macrocell of the first row ran on to the next index, it would average cells 4
    // and 5 to (0, 4e5, 4e5). Holding cell 4 alone, and divided by one cell, it keeps the full 8e5
    // along y.
    mesh.M[5] = DBL3(0, 0, 8e5);  // first cell of the second row
    std::vector<double> x, p;
    double mn = 0, mx = 0;
    ASSERT_TRUE(mesh.Get_ThAvHistogram(x, p, 10, mn, mx, INT3(2, 1, 1)));
    ASSERT_EQ(mesh.aux_vec.n, SZ3(3, 2, 1));
    EXPECT_NEAR(mesh.aux_vec[2].z, 0.0, 1e-9);
    EXPECT_NEAR(mesh.aux_vec[2].y, 8e5, 1e-6);

    DBL3 dir;
    // The direction is passed in as zero and comes back as the unit vector of the thermodynamic
    // average.
    ASSERT_TRUE(mesh.Get_ThAvAngHistogram(x, p, 10, mn, mx, INT3(1, 1, 1), dir));
    const DBL3 th = mesh.GetThermodynamicAverageMagnetization(Rect());
    EXPECT_NEAR(dir.x, th.x / th.norm(), 1e-12);
    EXPECT_NEAR(dir.y, th.y / th.norm(), 1e-12);
    EXPECT_NEAR(dir.norm(), 1.0, 1e-12);
}
