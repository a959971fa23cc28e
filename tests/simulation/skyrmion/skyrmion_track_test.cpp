#include <gtest/gtest.h>

#include <cmath>

#include "core/VEC_VC.h"
#include "meshes/SkyrmionTrack.h"

namespace {

// A film of 64 x 64 x 1 cells of 1 nm magnetised along +z with a disc of -z (a skyrmion core of
// radius R centred at (cx, cy), measured periodically across the edges).
constexpr double h = 1e-9, L = 64e-9;

VEC_VC<DBL3> skyrmion_film(double cx, double cy, double R)
{
    VEC_VC<DBL3> M;
    M.assign(DBL3(h), Rect(DBL3(), DBL3(L, L, h)), DBL3(0, 0, 1));
    auto periodic = [](double d) { return d - L * std::round(d / L); };
    for (int j = 0; j < (int)M.n.y; j++)
        for (int i = 0; i < (int)M.n.x; i++) {
            const double dx = periodic((i + 0.5) * h - cx), dy = periodic((j + 0.5) * h - cy);
            if (dx * dx + dy * dy < R * R) M[i + j * M.n.x] = DBL3(0, 0, -1);
        }
    return M;
}

const Rect whole(DBL3(), DBL3(L, L, h));

// Crossings are found at sample points one cell apart: a centre is good to within one cell, a
// diameter (two crossings) to within two.
constexpr double centre_tol = 1.5 * h, diameter_tol = 2.0 * h;

TEST(SkyrmionTrack, PositionFramesTheCoreWithTheDiameterFactor)
{
    VEC_VC<DBL3> M = skyrmion_film(32e-9, 24e-9, 10e-9);
    for (double dia_mul : {2.0, 1.5}) {
        SkyrmionTrack track;
        track.dia_mul = dia_mul;
        const DBL4 p = track.GetSkyrmionPosition(M, whole);
        EXPECT_NEAR(p.z, 20e-9, diameter_tol);
        EXPECT_NEAR(p.t, 20e-9, diameter_tol);
        EXPECT_NEAR(p.x, 32e-9, centre_tol);
        EXPECT_NEAR(p.y, 24e-9, centre_tol);
        const Rect& w = track.skyTrack_rect[0];
        EXPECT_NEAR(w.e.x - w.s.x, dia_mul * p.z, 1e-15);
        EXPECT_NEAR(w.e.y - w.s.y, dia_mul * p.t, 1e-15);
        EXPECT_NEAR((w.s.x + w.e.x) / 2, p.x, 1e-15);
        EXPECT_NEAR((w.s.y + w.e.y) / 2, p.y, 1e-15);
        EXPECT_EQ(w.s.z, 0.0);
        EXPECT_EQ(w.e.z, h);
    }
}

TEST(SkyrmionTrack, FollowsAMovingCoreAcrossThePeriodicEdge)
{
    // the core moves by 2 nm between evaluations, from x = 12 nm across x = 0 to x = -6 nm: the
    // samples wrap into the mesh while the reported centre stays unwrapped
    SkyrmionTrack track;
    for (double cx = 12e-9; cx > -7e-9; cx -= 2e-9) {
        VEC_VC<DBL3> M = skyrmion_film(cx < 0 ? cx + L : cx, 32e-9, 8e-9);
        const DBL4 p = track.GetSkyrmionPosition(M, whole);
        EXPECT_NEAR(p.x, cx, centre_tol) << "centre " << cx;
        EXPECT_NEAR(p.y, 32e-9, centre_tol) << "centre " << cx;
        EXPECT_NEAR(p.z, 16e-9, diameter_tol) << "centre " << cx;
        EXPECT_NEAR(p.t, 16e-9, diameter_tol) << "centre " << cx;
    }
    EXPECT_LT(track.skyTrack_rect[0].s.x, 0.0);
}

TEST(SkyrmionTrack, ACoreOutsideTheTrackingRectangleIsFoundByTheWholeMeshSearch)
{
    SkyrmionTrack track;
    VEC_VC<DBL3> M = skyrmion_film(16e-9, 16e-9, 6e-9);
    ASSERT_NEAR(track.GetSkyrmionPosition(M, whole).x, 16e-9, centre_tol);
    // jumped far away: the centre line no longer crosses it twice
    M = skyrmion_film(48e-9, 44e-9, 6e-9);
    const DBL4 p = track.GetSkyrmionPosition(M, whole);
    EXPECT_NEAR(p.x, 48e-9, centre_tol);
    EXPECT_NEAR(p.y, 44e-9, centre_tol);
    EXPECT_NEAR(p.z, 12e-9, diameter_tol);

    // nothing to find: zeros, and the tracking rectangle stays
    const Rect kept = track.skyTrack_rect[0];
    VEC_VC<DBL3> uniform;
    uniform.assign(DBL3(h), whole, DBL3(0, 0, 1));
    EXPECT_EQ(track.GetSkyrmionPosition(uniform, whole), DBL4());
    EXPECT_EQ(track.skyTrack_rect[0], kept);
}

TEST(SkyrmionTrack, TracksShareAStartCornerWithinTheTolerance)
{
    SkyrmionTrack track;
    VEC_VC<DBL3> M = skyrmion_film(32e-9, 32e-9, 8e-9);
    const Rect a(DBL3(10e-9, 10e-9, 0), DBL3(50e-9, 50e-9, h));
    const Rect b(DBL3(10e-9 + 5e-13, 10e-9 - 5e-13, 0), DBL3(60e-9, 60e-9, h));
    const Rect c(DBL3(10e-9 + 2e-12, 10e-9, 0), DBL3(50e-9, 50e-9, h));
    EXPECT_EQ(track.GetTrackIndex(a, whole), 0);
    EXPECT_EQ(track.GetTrackIndex(b, whole), 0);
    EXPECT_EQ(track.GetTrackIndex(c, whole), 1);
    // reaching past the mesh by more than the tolerance: no track, zeros
    const Rect beyond(DBL3(40e-9, 0, 0), DBL3(L + 2e-12, 20e-9, h));
    EXPECT_EQ(track.GetTrackIndex(beyond, whole), -1);
    EXPECT_EQ(track.GetSkyrmionPosition(M, beyond), DBL4());
    EXPECT_EQ(track.GetSkyrmionShift(M, beyond), DBL2());
    EXPECT_EQ(track.skyTrack_Id.size(), 2u);

    // skyshift and skypos of one corner share the track: the shift leaves the frame alone
    track.GetSkyrmionPosition(M, a);
    const Rect frame = track.skyTrack_rect[0];
    track.GetSkyrmionShift(M, a);
    EXPECT_EQ(track.skyTrack_rect[0], frame);
}

TEST(SkyrmionTrack, ALoadedTrackWithoutItsRectangleSearchesTheWholeMesh)
{
    // a file holding two keys but one tracking rectangle and one shift
    SkyrmionTrack track;
    track.skyTrack_Id = {DBL2(0, 0), DBL2(8e-9, 8e-9)};
    track.skyTrack_Shift = {DBL2(1e-9, 0)};
    track.skyTrack_ShiftLast = {DBL2(2e-9, 0), DBL2(), DBL2()};
    track.skyTrack_rect = {whole};
    track.after_load();
    ASSERT_EQ(track.skyTrack_Shift.size(), 2u);
    ASSERT_EQ(track.skyTrack_ShiftLast.size(), 2u);
    ASSERT_EQ(track.skyTrack_rect.size(), 2u);
    EXPECT_TRUE(track.skyTrack_rect[1].is_null());

    VEC_VC<DBL3> M = skyrmion_film(40e-9, 30e-9, 6e-9);
    const DBL4 p = track.GetSkyrmionPosition(M, Rect(DBL3(8e-9, 8e-9, 0), DBL3(60e-9, 60e-9, h)));
    EXPECT_NEAR(p.x, 40e-9, centre_tol);
    EXPECT_NEAR(p.y, 30e-9, centre_tol);
    EXPECT_NEAR(p.z, 12e-9, diameter_tol);
}

TEST(SkyrmionTrack, UniformStateShiftsByMinusOneCellEachTime)
{
    SkyrmionTrack track;
    VEC_VC<DBL3> M;
    M.assign(DBL3(2e-9, 1e-9, h), whole, DBL3(0, 0, 1));
    const Rect r(DBL3(10e-9, 10e-9, 0), DBL3(30e-9, 30e-9, h));
    for (int k = 0; k < 3; k++) {
        const DBL2 shift = track.GetSkyrmionShift(M, r);
        EXPECT_NEAR(shift.x, -2e-9 * (k + 0.5), 1e-21);
        EXPECT_NEAR(shift.y, -1e-9 * (k + 0.5), 1e-21);
    }
    EXPECT_EQ(track.UpdateTracks({}), 0);
    EXPECT_TRUE(track.skyTrack_rect.empty());
}

} // namespace
