/*
 * Checks the view camera: where it places world points on the screen, how it moves and turns, and
 * which ray lies under a pixel. The tests use a graphics object with a chosen window size and
 * compare its matrices with a separate pinhole calculation written out here, so that the two can
 * only agree if both are right about the view shift. Other tests cover rescaling after a load and
 * the axis glyph, which borrows the camera and must give it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/DisplayRecords.h"

namespace {

// a graphics object with a render target of a chosen size that records the objects it is asked
// to draw and where the world origin lands at that moment
class TargetGraphics : public TavikGraphics {
public:
    unsigned w, h;
    // The camera state at the moment of the call is copied, because the glyph drawing puts the
    // camera back before the test can look.
    struct Draw {
        int object;
        DBL3 origin_pixel;
        float fov, distance;
    };
    std::vector<Draw> draws;

    // The camera is set up here because virtual calls made in the base constructor would not reach
    // the window size given by this class.
    TargetGraphics(unsigned w_ = 1000, unsigned h_ = 800) : w(w_), h(h_) { InitCamera(); }
    unsigned wndWidth() const override { return w; }
    unsigned wndHeight() const override { return h; }
    bool HasRenderTarget() const override { return true; }
    // The matrices passed in are ignored; the origin is projected with the camera as it stands
    // during the call.
    void DrawObject(int object, const Mat4&, const Mat4&, const Mat4&, FLT4) override
    {
        draws.push_back({object, ProjectToScreen(DBL3()), fovDeg, camDistance});
    }
};

constexpr double kPi = 3.14159265358979323846;

// An independent pinhole camera: eye E looking at the origin with up U, vertical field of view,
// the scene shifted in view space by the view shift. Returns window pixel x, y (y down).
DBL3 pinhole(const TavikGraphics& g, DBL3 p)
{
    DBL3 e(g.camX, g.camY, g.camZ), u(g.camUx, g.camUy, g.camUz);
    // Points from the origin to the eye, so whatever is in front of the camera has a negative z in
    // view space. The eye must not be at the origin.
    DBL3 zaxis = e / e.norm();
    // The operator ^ is the cross product and * between two vectors the dot product. The up vector
    // need not be at right angles to the view, but it must not be parallel to it.
    DBL3 xaxis = u ^ zaxis;
    xaxis = xaxis / xaxis.norm();
    DBL3 yaxis = zaxis ^ xaxis;
    const double W = g.wndWidth(), H = g.wndHeight();
    // Tangent of half the field of view, hence 360 and not 180 in the conversion to radians.
    const double tanh = std::tan(g.fovDeg * kPi / 360.0);
    // Pixels per world unit at the distance of the origin. For 800 pixels, distance 300 and 30
    // degrees this is 800 / (2 * 300 * 0.26795) = 4.976.
    const double k = H / (2 * e.norm() * tanh);
    DBL3 d = p - e;
    // The shift is the pixel where the origin should land, so half the window size means no shift:
    // 500 in a window 1000 wide adds 0.
    double vx = d * xaxis + (g.view_shiftX - W / 2) / k;
    double vy = d * yaxis + (H / 2 - g.view_shiftY) / k;
    double vz = d * zaxis + g.view_shiftZ / k;
    double f = (H / 2) / tanh;
    // The third component is 0 and carries no depth, so callers compare x and y only.
    return DBL3(W / 2 + f * vx / -vz, H / 2 - f * vy / -vz, 0);
}

void expect_near3(DBL3 a, DBL3 b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

bool same_matrix(const Mat4& a, const Mat4& b, float tol)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > tol) return false;
    return true;
}

TEST(Camera, StartValuesAndViewShiftPlaceTheOrigin)
{
    TargetGraphics g(1000, 800);
    expect_near3(DBL3(g.camX, g.camY, g.camZ), DBL3(0, 0, 300), 0);
    expect_near3(DBL3(g.camUx, g.camUy, g.camUz), DBL3(0, 1, 0), 0);
    EXPECT_EQ(g.fovDeg, 30.0f);
    EXPECT_EQ(g.camDistance, 300.0f);
    EXPECT_NEAR(g.PixelsPerUnit(), 800 * 0.0062200846, 1e-4);
    EXPECT_EQ(g.original_wndWidth, 1000);
    EXPECT_EQ(g.original_wndHeight, 800);
    // At the start the shift is zero, which puts the origin at the top left pixel. The projected
    // depth is passed as its own expected value so that it takes no part in the comparison.
    expect_near3(g.ProjectToScreen(DBL3()), DBL3(0, 0, g.ProjectToScreen(DBL3()).z), 1e-3);

    g.SetCameraPosition(0, 0, 300);
    const Mat4 look_at = g.ViewMatrix();
    g.SetViewShift(500, 400, 0);
    // Half of 1000 by 800 is the neutral shift, so the view must equal the one without a shift.
    EXPECT_TRUE(same_matrix(g.ViewMatrix(), look_at, 1e-6f));

    // wherever the shift puts the origin, other points follow the pinhole camera
    g.SetCamera(120, -80, 210, 0.2f, 1, 0.1f, 40);
    const float shifts[][3] = {{500, 400, 0}, {130, 650, 0}, {900, 20, 0}, {300, 300, 25}};
    for (auto& s : shifts) {
        g.SetViewShift(s[0], s[1], s[2]);
        // A shift in depth changes the scale, and the origin then no longer lands exactly on the
        // shift's pixel, so that row is left to the pinhole check.
        if (s[2] == 0) expect_near3(g.ProjectToScreen(DBL3()), DBL3(s[0], s[1], g.ProjectToScreen(DBL3()).z), 1e-2);
        for (DBL3 p : {DBL3(20, 0, 0), DBL3(0, 20, 0), DBL3(-15, 7, 33)}) {
            DBL3 a = g.ProjectToScreen(p), b = pinhole(g, p);
            EXPECT_NEAR(a.x, b.x, 2e-2);
            EXPECT_NEAR(a.y, b.y, 2e-2);
            // Depth strictly between 0 and 1 means that the point lies between the near and the
            // far plane.
            EXPECT_GT(a.z, 0.0);
            EXPECT_LT(a.z, 1.0);
        }
    }

    // a new position leaves the view unshifted until the shift is applied again
    g.SetCameraPosition(0, 0, 300);
    expect_near3(g.ProjectToScreen(DBL3()), DBL3(500, 400, g.ProjectToScreen(DBL3()).z), 1e-2);
    // A move by nothing applies the stored shift again, which the pinhole calculation reads from
    // the members.
    g.ShiftCameraOrigin(0, 0, 0);
    DBL3 shifted = pinhole(g, DBL3());
    expect_near3(g.ProjectToScreen(DBL3()), DBL3(shifted.x, shifted.y, g.ProjectToScreen(DBL3()).z), 2e-2);
}

TEST(Camera, DistanceWithinLimitsOnly)
{
    TargetGraphics g;
    const float k = g.PixelsPerUnit();
    g.SetCameraDistance(150);
    expect_near3(DBL3(g.camX, g.camY, g.camZ), DBL3(0, 0, 150), 1e-4);
    // Half the distance, from 300 to 150, doubles the scale.
    EXPECT_NEAR(g.PixelsPerUnit(), 2 * k, 1e-4);
    // Values out of range are refused, not clamped: the camera stays at 150 for zero, too far,
    // negative and not-a-number alike.
    for (float d : {0.0f, 20000.0f, -5.0f, std::nanf("")}) {
        g.SetCameraDistance(d);
        EXPECT_EQ(g.camZ, 150.0f) << d;
        EXPECT_EQ(g.camDistance, 150.0f) << d;
    }
    // This would bring the distance to 0, so it is refused as well.
    g.AdjustCameraDistance(-150);
    EXPECT_EQ(g.camDistance, 150.0f);
    g.AdjustCameraDistance(50);
    EXPECT_NEAR(g.camDistance, 200.0f, 1e-4);
}

TEST(Camera, TurnsAboutOriginAndAxis)
{
    // The turn is the arctangent of the argument: 1 gives 45 degrees, and 300 * sin(45) = 212.132.
    // The first argument turns about the up vector, which stays; the second tips the eye over and
    // takes the up vector along.
    struct Case {
        float a, b;
        DBL3 eye, up;
    } cases[] = {
        {0, 1, DBL3(0, -212.132, 212.132), DBL3(0, 0.70711, 0.70711)},
        {1, 0, DBL3(212.132, 0, 212.132), DBL3(0, 1, 0)},
        {0.1f, 0, DBL3(300 * std::sin(std::atan(0.1)), 0, 300 * std::cos(std::atan(0.1))), DBL3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        TargetGraphics g;
        g.RotateCameraAboutOrigin(c.a, c.b);
        expect_near3(DBL3(g.camX, g.camY, g.camZ), c.eye, 2e-3);
        expect_near3(DBL3(g.camUx, g.camUy, g.camUz), c.up, 1e-4);
        EXPECT_NEAR(g.camDistance, 300.0, 1e-3);
    }

    // the turn by 0.1 is 5.71 degrees
    TargetGraphics g;
    g.RotateCameraAboutOrigin(0.1f, 0);
    EXPECT_NEAR(std::acos(g.camZ / 300.0) * 180 / kPi, 5.71, 0.01);

    TargetGraphics a;
    a.RotateCameraAboutAxis((float)(kPi / 2));
    // A quarter turn about the viewing axis moves the up vector from +y to -x, and the eye does
    // not move at all.
    expect_near3(DBL3(a.camUx, a.camUy, a.camUz), DBL3(-1, 0, 0), 1e-6);
    expect_near3(DBL3(a.camX, a.camY, a.camZ), DBL3(0, 0, 300), 0);
}

TEST(Camera, PickGivesTheRayUnderThePixel)
{
    TargetGraphics g(1000, 800);
    struct View {
        // The first three rows leave out the depth shift, so it is 0 for them; only the last one
        // has it.
        float x, y, z, ux, uy, uz, fov, sx, sy, sz = 0;
    } views[] = {
        {0, 0, 300, 0, 1, 0, 30, 500, 400},
        {0, 0, 300, 0, 1, 0, 30, 200, 650},
        {150, -90, 200, 0.3f, 1, 0.2f, 45, 710, 260},
        {150, -90, 200, 0.3f, 1, 0.2f, 45, 710, 260, 30},
    };
    const int pixels[][2] = {{500, 400}, {17, 33}, {880, 700}, {250, 120}};
    for (const View& v : views) {
        g.SetCamera(v.x, v.y, v.z, v.ux, v.uy, v.uz, v.fov);
        g.SetViewShift(v.sx, v.sy, v.sz);
        // The ray starts from the eye that belongs to the shifted view, which need not be the
        // camera position, and so it is asked for after the shift is set.
        const DBL3 eye = g.PickEye();
        for (auto& px : pixels) {
            DBL3 far = g.Pick(px[0], px[1]);
            // every point on the ray from the eye through the picked point lies under the pixel
            for (double t : {0.01, 0.03, 0.1, 0.5}) {
                DBL3 p = eye + (far - eye) * t;
                DBL3 s = pinhole(g, p);
                EXPECT_NEAR(s.x, px[0], 0.05) << t;
                EXPECT_NEAR(s.y, px[1], 0.05) << t;
            }
            // and the picked point is on the far plane
            DBL3 e = DBL3(v.x, v.y, v.z) / DBL3(v.x, v.y, v.z).norm();
            // The unit vector points back towards the camera, hence the minus sign: the depth is
            // measured along the view direction, not along the ray.
            EXPECT_NEAR(-((far - eye) * e), 10000.0, 1.0);
        }
    }
}

TEST(Camera, LoadScalesTheShiftToTheTarget)
{
    TargetGraphics g(2000, 800);
    g.camX = 0;
    g.camY = 100;
    g.camZ = 200;
    g.view_shiftX = 500;
    g.view_shiftY = 400;
    g.view_shiftZ = 3;
    g.original_wndWidth = 1000;
    g.original_wndHeight = 800;
    g.after_load();
    // Scaled by the ratio of the widths, 500 * 2000 / 1000 = 1000. The height is the same, so y
    // stays, and the depth shift is not scaled.
    EXPECT_EQ(g.view_shiftX, 1000.0f);
    EXPECT_EQ(g.view_shiftY, 400.0f);
    EXPECT_EQ(g.view_shiftZ, 3.0f);
    EXPECT_EQ(g.original_wndWidth, 2000);
    // The distance is worked out again from the loaded position, about 223.6 here.
    EXPECT_NEAR(g.camDistance, std::sqrt(100.0 * 100 + 200 * 200), 1e-3);

    // a size of 0 (a view the terminal set, without a render target) counts as the terminal's
    // nominal window: the centre of its mesh window stays the centre of this one
    const TavikGraphics terminal;
    g.view_shiftX = terminal.wndWidth() / 2.0f;
    g.view_shiftY = terminal.wndHeight() * 0.6f;
    // With a recorded size of 0 there is no ratio to form, so the nominal size has to stand in for
    // it.
    g.original_wndWidth = 0;
    g.original_wndHeight = 0;
    g.after_load();
    EXPECT_FLOAT_EQ(g.view_shiftX, 2000 / 2.0f);
    EXPECT_FLOAT_EQ(g.view_shiftY, 800 * 0.6f);
    EXPECT_EQ(g.original_wndHeight, 800);

    // without a render target the members stay as loaded
    TavikGraphics t;
    // This does not match the camera position, so a distance worked out again would show.
    t.camDistance = 250.25f;
    t.view_shiftX = 500;
    t.original_wndWidth = 1000;
    t.after_load();
    EXPECT_EQ(t.camDistance, 250.25f);
    EXPECT_EQ(t.view_shiftX, 500.0f);
    EXPECT_EQ(t.original_wndWidth, 1000);
}

TEST(Camera, CoordinateSystemGlyphKeepsTheCamera)
{
    TargetGraphics g(1000, 800);
    g.SetCamera(40, 50, 120, 0, 1, 0, 50);
    g.SetViewShift(321, 222, 4);
    // Taken before the drawing, for the comparison after it.
    const float fov = g.fovDeg, dist = g.camDistance;
    const Mat4 view = g.ViewMatrix();
    g.DrawCoordinateSystem(FloatRect(10, 0, 1000, 600));
    ASSERT_EQ(g.draws.size(), 3u);
    const int order[] = {CDO_AXISY, CDO_AXISZ, CDO_AXISX};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g.draws[i].object, order[i]);
        // The glyph's origin is 80 pixels in from the rectangle's left side, 10 + 80, and 80 up
        // from its bottom, 600 - 80.
        EXPECT_NEAR(g.draws[i].origin_pixel.x, 90, 1e-2);
        EXPECT_NEAR(g.draws[i].origin_pixel.y, 520, 1e-2);
        // The glyph has its own field of view of 30 and distance of 38, whatever the scene uses,
        // so its size does not follow the zoom.
        EXPECT_EQ(g.draws[i].fov, 30.0f);
        EXPECT_NEAR(g.draws[i].distance, 38.0f, 1e-4);
    }
    EXPECT_EQ(g.fovDeg, fov);
    EXPECT_NEAR(g.camDistance, dist, 1e-4);
    EXPECT_EQ(g.view_shiftX, 321.0f);
    EXPECT_EQ(g.view_shiftZ, 4.0f);
    EXPECT_TRUE(same_matrix(g.ViewMatrix(), view, 1e-4f));
}

} // namespace
