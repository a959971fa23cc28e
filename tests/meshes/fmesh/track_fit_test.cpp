// Skyrmion tracks and the domain-wall fit.

#include "fmesh_test_support.h"

using namespace fmeshtest;

namespace {
constexpr double PI = 3.14159265358979323846;

std::vector<DBL2> tanh_wall(double x0, double D, double step, int points)
{
    std::vector<DBL2> p;
    for (int i = 0; i < points; i++) p.push_back(DBL2(i * step, -std::tanh(PI * (i * step - x0) / D)));
    return p;
}
}  // namespace

TEST(DomainWallFit, TanhWallCentreAndWidth)
{
    DWRunTimeFit fit;
    const DBL2 r = fit.FitDomainWall(tanh_wall(50e-9, 10e-9, 1e-9, 101));
    EXPECT_NEAR(r.x, 50e-9, 1e-9);
    EXPECT_NEAR(r.y, 10e-9, 0.3e-9);
    // an amplitude and offset of its own change nothing of the geometry
    std::vector<DBL2> p = tanh_wall(40e-9, 8e-9, 1e-9, 101);
    for (DBL2& v : p) v.y = 3.0 + 2.0 * v.y;
    const DBL2 s = fit.FitDomainWall(p);
    EXPECT_NEAR(s.x, 40e-9, 1e-9);
    EXPECT_NEAR(s.y, 8e-9, 0.24e-9);
}

TEST(DomainWallFit, SmoothingKeepsAConstantAndTheCentre)
{
    // a wall whose plateaus differ from +-1 and from each other in magnitude: the centred
    // moving average leaves the crossing where the wall is
    DWRunTimeFit fit;
    std::vector<DBL2> p = tanh_wall(60e-9, 12e-9, 1e-9, 121);
    for (DBL2& v : p) v.y = 5.0 + v.y;
    const DBL2 r = fit.FitDomainWall(p);
    EXPECT_NEAR(r.x, 60e-9, 0.1e-9);
    EXPECT_NEAR(r.y, 12e-9, 0.36e-9);
}

TEST(DomainWallFit, UnusableProfilesGiveZero)
{
    DWRunTimeFit fit;
    EXPECT_EQ(fit.FitDomainWall(tanh_wall(2e-9, 1e-9, 1e-9, 4)), DBL2());
    EXPECT_EQ(fit.FitDomainWall(std::vector<DBL2>(20, DBL2(0, 1.0))), DBL2());
    // plateaus equal although the middle moves
    std::vector<DBL2> bump(21);
    for (int i = 0; i < 21; i++) bump[i] = DBL2(i * 1e-9, i > 8 && i < 12 ? -1.0 : 1.0);
    EXPECT_EQ(fit.FitDomainWall(bump), DBL2());
    // centre outside the middle half
    EXPECT_EQ(fit.FitDomainWall(tanh_wall(10e-9, 5e-9, 1e-9, 101)), DBL2());
    // five points: the smallest profile that is fitted
    EXPECT_NE(fit.FitDomainWall(tanh_wall(1.6e-9, 2e-9, 1e-9, 5)).x, 0.0);
}

TEST(DomainWallFit, WallsOfAFewCellsOnCoarseAndFineGrids)
{
    // value = -tanh(pi (x - x0) / D) sampled one cell apart: centres on, between and off the
    // profile points; D of 3 and 4 cells of 5 nm, the same walls on 1 nm cells, and the wall
    // -tanh((x - x0) / 20 nm), whose width in this model is 20 pi nm
    struct Case {
        double h, D;
    };
    const Case cases[] = {{5e-9, 20e-9}, {5e-9, 15e-9}, {5e-9, 10e-9}, {5e-9, PI * 20e-9}, {1e-9, 20e-9}, {1e-9, 5e-9}};
    DWRunTimeFit fit;
    for (const Case& c : cases)
        for (double offset : {0.0, 0.5, 0.25, 0.37, -13.3}) {
            const int points = (int)std::lround(1000e-9 / c.h);
            const double x0 = (points / 2 + offset) * c.h;
            const DBL2 r = fit.FitDomainWall(tanh_wall(x0, c.D, c.h, points));
            SCOPED_TRACE("h " + std::to_string(c.h) + " D " + std::to_string(c.D) + " offset " + std::to_string(offset));
            ASSERT_TRUE(DWRunTimeFit::IsWall(r));
            EXPECT_NEAR(r.x, x0, 0.1 * c.h);
            EXPECT_NEAR(r.y, c.D, 0.1 * c.D);
        }
}

TEST(DomainWallFit, SteepWallBetweenTwoPointsAndUniformProfiles)
{
    // a wall narrower than a cell centred between two points: the only points off the plateaus
    // read +-0.96, outside 0.1 .. 0.9, and still give the width of the tanh
    DWRunTimeFit fit;
    const double h = 5e-9, D = PI * 15e-9 / 12;
    const DBL2 r = fit.FitDomainWall(tanh_wall(100.5 * h, D, h, 200));
    EXPECT_NEAR(r.x, 100.5 * h, 0.1 * h);
    EXPECT_NEAR(r.y, D, 0.1 * D);
    // uniform profiles are no wall, told apart from any wall found
    for (double v : {1.0, -8e5, 0.0}) {
        const DBL2 none = fit.FitDomainWall(std::vector<DBL2>(200, DBL2(0.0, v)));
        EXPECT_EQ(none, DBL2()) << v;
        EXPECT_FALSE(DWRunTimeFit::IsWall(none)) << v;
    }
}

TEST_F(FMeshTest, DwallWallIsFoundOnFiveAndOneNanometreCells)
{
    // opposite domains along x and the wall the dwall command sets, 20 nm from 491.5 nm: its cells
    // hold -tanh(u), u from -6 to 6 over W cells, a tanh of width pi (W - 1) h / 12 centred at
    // cell P + (W - 1) / 2, which is where the profile (points from the first cell centre) has it.
    // The automatic component takes x although its average along the strip is about 0.
    for (double h : {5e-9, 1e-9}) {
        FMesh mesh(Rect(DBL3(), DBL3(1000e-9, 10e-9, 5e-9)), DBL3(h, h, 5e-9), &fowner);
        mesh.SetMagAngle(90, 0, Rect());
        mesh.SetMagAngle(90, 180, Rect(DBL3(500e-9, 0, 0), DBL3(1000e-9, 10e-9, 5e-9)));
        mesh.SetMagDomainWall(1, 2, 20e-9, 491.5e-9);
        const int W = (int)std::lround(20e-9 / h), P = (int)(491.5e-9 / h);
        const double x0 = (P + (W - 1) / 2.0) * h, D = PI * (W - 1) * h / 12;
        for (int component : {-1, 0}) {
            fowner.dwpos_component = component;
            const DBL2 wall = mesh.Get_dwpos_x(Rect());
            SCOPED_TRACE("h " + std::to_string(h) + " component " + std::to_string(component));
            EXPECT_NEAR(wall.x, x0, 0.1 * h);
            EXPECT_NEAR(wall.y, D, 0.1 * D);
        }
    }
}

TEST_F(FMeshTest, SkyrmionTracksShareStartsAndStayInTheMesh)
{
    FMesh mesh(Rect(DBL3(), DBL3(40e-9, 40e-9, 2e-9)), DBL3(2e-9), &fowner);
    SkyrmionTrack& track = mesh.skyShift;
    // outside the mesh: zeros, no track
    EXPECT_EQ(mesh.GetSkyrmionShift(Rect(DBL3(30e-9, 0, 0), DBL3(41e-9, 10e-9, 2e-9))), DBL2());
    EXPECT_TRUE(track.skyTrack_Id.empty());

    // a uniform state: every evaluation moves the rectangle by (-h, -h)
    const Rect r(DBL3(10e-9, 10e-9, 0), DBL3(30e-9, 30e-9, 2e-9));
    EXPECT_EQ(mesh.GetSkyrmionShift(r), DBL2(-1e-9, -1e-9));
    EXPECT_EQ(mesh.GetSkyrmionShift(Rect(r.s, DBL3(20e-9, 20e-9, 2e-9))), DBL2(-3e-9, -3e-9));
    EXPECT_EQ(track.skyTrack_Id.size(), 1u);
    EXPECT_EQ(mesh.GetSkyrmionPosition(r), DBL4());

    EXPECT_EQ(track.UpdateTracks({}), 0);
    EXPECT_TRUE(track.skyTrack_rect.empty());
}

TEST_F(FMeshTest, SkyrmionPositionFindsAndFramesTheSkyrmion)
{
    FMesh mesh(Rect(DBL3(), DBL3(80e-9, 80e-9, 2e-9)), DBL3(1e-9), &fowner);
    mesh.SetMagAngle(180, 0, Rect());  // background along -z
    mesh.SetSkyrmion(1, 1, Rect(DBL3(20e-9, 30e-9, 0), DBL3(50e-9, 60e-9, 2e-9)));
    const Rect r(DBL3(10e-9, 20e-9, 0), DBL3(60e-9, 70e-9, 2e-9));
    const DBL4 p = mesh.GetSkyrmionPosition(r);
    EXPECT_NEAR(p.x, 35e-9, 1e-9);
    EXPECT_NEAR(p.y, 45e-9, 1e-9);
    // Mz changes sign where tanh((d - 0.7 R) 6.67 / R) = 0: d = 0.7 R = 10.5 nm
    EXPECT_NEAR(p.z, 21e-9, 2e-9);
    EXPECT_NEAR(p.t, 21e-9, 2e-9);
    const Rect& w = mesh.skyShift.skyTrack_rect[0];
    EXPECT_NEAR(w.e.x - w.s.x, 2.0 * p.z, 1e-15);
    EXPECT_NEAR((w.s.y + w.e.y) / 2, p.y, 1e-15);
    EXPECT_EQ(w.e.z, mesh.h.z);
    // the next evaluation starts from that rectangle and finds the same skyrmion
    const DBL4 q = mesh.GetSkyrmionPosition(r);
    EXPECT_NEAR(q.x, p.x, 1e-15);
}
