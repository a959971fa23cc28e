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
