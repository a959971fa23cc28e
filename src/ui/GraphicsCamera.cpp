// The camera of the graphics object: look-at and perspective matrices, the view shift folded into
// the view matrix, the turns, zoom and pan of the mesh view, the axes glyph and picking.

#include <cmath>

#include "ui/DisplayRecords.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kNearPlane = 0.01f;
constexpr float kFarPlane = 10000.0f;
constexpr float kMinDistance = 1e-12f;
constexpr float kMaxDistance = 10000.0f;

} // namespace

void TavikGraphics::rebuild_look_at()
{
    lookAtMatrix = Mat4::look_at(Vec4f(camX, camY, camZ), Vec4f(0, 0, 0), Vec4f(camUx, camUy, camUz));
    viewMatrix = lookAtMatrix;
}

void TavikGraphics::rebuild_projection()
{
    const float width = (float)wndWidth(), height = (float)wndHeight();
    projMatrix = Mat4::perspective(fovDeg * kPi / 180.0f, width / height, kNearPlane, kFarPlane);
}

void TavikGraphics::rebuild_pixels_per_unit()
{
    pixelsPerUnit = (float)wndHeight() / (2.0f * camDistance * std::tan(fovDeg * kPi / 360.0f));
}

void TavikGraphics::apply_view_shift()
{
    const float width = (float)wndWidth(), height = (float)wndHeight();
    const float k = pixelsPerUnit;
    viewMatrix = lookAtMatrix * Mat4::translation((view_shiftX - width / 2) / k, (height / 2 - view_shiftY) / k, view_shiftZ / k);
}

void TavikGraphics::InitCamera()
{
    ResetCamera();
    original_wndWidth = (int)wndWidth();
    original_wndHeight = (int)wndHeight();
}

void TavikGraphics::ResetCamera()
{
    camX = camY = 0.0f;
    camZ = 300.0f;
    camDistance = 300.0f;
    camUx = 0.0f;
    camUy = 1.0f;
    camUz = 0.0f;
    rebuild_look_at();
    fovDeg = 30.0f;
    rebuild_projection();
    rebuild_pixels_per_unit();
    SetViewShift(0.0f, 0.0f, 0.0f);
}

void TavikGraphics::SetCameraPosition(float x, float y, float z)
{
    camX = x;
    camY = y;
    camZ = z;
    camDistance = std::sqrt(x * x + y * y + z * z);
    rebuild_look_at();
    rebuild_pixels_per_unit();
}

void TavikGraphics::SetCameraUp(float x, float y, float z)
{
    camUx = x;
    camUy = y;
    camUz = z;
    rebuild_look_at();
}

void TavikGraphics::SetCameraFOV(float degrees)
{
    fovDeg = degrees;
    rebuild_projection();
    rebuild_pixels_per_unit();
}

void TavikGraphics::SetCamera(float x, float y, float z, float ux, float uy, float uz, float degrees)
{
    camX = x;
    camY = y;
    camZ = z;
    camDistance = std::sqrt(x * x + y * y + z * z);
    camUx = ux;
    camUy = uy;
    camUz = uz;
    fovDeg = degrees;
    rebuild_look_at();
    rebuild_projection();
    rebuild_pixels_per_unit();
}

void TavikGraphics::SetCameraDistance(float distance)
{
    // the negated test also refuses a value that is not a number
    if (!(distance >= kMinDistance && distance <= kMaxDistance)) return;
    const float f = distance / camDistance;
    camX *= f;
    camY *= f;
    camZ *= f;
    camDistance = std::sqrt(camX * camX + camY * camY + camZ * camZ);
    rebuild_look_at();
    rebuild_pixels_per_unit();
}

void TavikGraphics::SetViewShift(float x, float y, float z)
{
    view_shiftX = x;
    view_shiftY = y;
    view_shiftZ = z;
    apply_view_shift();
}

void TavikGraphics::ShiftCameraOrigin(float dx, float dy, float dz) { SetViewShift(view_shiftX + dx, view_shiftY + dy, view_shiftZ + dz); }

void TavikGraphics::RotateCameraAboutOrigin(float a, float b)
{
    const Vec4f n = v4_scale(Vec4f(camX, camY, camZ), 1.0f / camDistance);
    const Vec4f u(camUx, camUy, camUz);
    // the view direction tipped along the up vector, and the up vector turned with it
    const Vec4f p = v3_normalise(v4_sub(n, v4_scale(u, b)));
    const Vec4f u1 = v4_sub(v4_scale(u, v3_dot(p, n)), v4_scale(n, v3_dot(u, p)));
    // then moved sideways
    const Vec4f r = v3_cross(p, u1);
    const Vec4f q = v3_normalise(v4_sub(p, v4_scale(r, a)));
    const Vec4f r1 = v4_sub(v4_scale(r, v3_dot(q, p)), v4_scale(p, v3_dot(r, q)));
    const Vec4f u2 = v3_normalise(v3_cross(r1, q));
    SetCameraUp(u2.x, u2.y, u2.z);
    SetCameraPosition(camDistance * q.x, camDistance * q.y, camDistance * q.z);
}

void TavikGraphics::RotateCameraAboutAxis(float angle)
{
    const Vec4f n = v4_scale(Vec4f(camX, camY, camZ), 1.0f / camDistance);
    const Vec4f u(camUx, camUy, camUz);
    const float s = std::sin(angle), c = std::cos(angle);
    const Vec4f u2 = v4_add(v4_scale(u, c), v4_scale(v3_cross(n, u), s));
    SetCameraUp(u2.x, u2.y, u2.z);
}

void TavikGraphics::AdjustCameraDistance(float dz) { SetCameraDistance(camDistance + dz); }

void TavikGraphics::DrawCoordinateSystem(const FloatRect& rect)
{
    const float kept_fov = fovDeg, kept_distance = camDistance;
    const float kept_x = view_shiftX, kept_y = view_shiftY, kept_z = view_shiftZ;
    SetCameraFOV(30.0f);
    SetCameraDistance(38.0f);
    SetViewShift(rect.left + 80.0f, rect.bottom - 80.0f, 0.0f);

    const Mat4 id = Mat4::identity();
    DrawObject(CDO_AXISY, id, id, id, FLT4(1.0f, 0.8f, 0.0f, 1.0f));
    DrawObject(CDO_AXISZ, id, id, Mat4::rotation_x(1.5707964f), FLT4(0.0f, 1.0f, 0.0f, 1.0f));
    DrawObject(CDO_AXISX, id, id, Mat4::rotation_z(-1.5707964f), FLT4(1.0f, 0.0f, 0.0f, 1.0f));

    SetCameraFOV(kept_fov);
    SetCameraDistance(kept_distance);
    SetViewShift(kept_x, kept_y, kept_z);
}

DBL3 TavikGraphics::ProjectToScreen(DBL3 world) const
{
    const Mat4 vp = viewMatrix * projMatrix;
    const Vec4f c = vp.transform(Vec4f((float)world.x, (float)world.y, (float)world.z, 1.0f));
    const double w = (double)wndWidth(), h = (double)wndHeight();
    return DBL3((c.x / c.w + 1.0) * w / 2, (1.0 - c.y / c.w) * h / 2, c.z / c.w);
}

// The view shift translates the scene in view space, which moves points by a number of pixels
// that depends on their depth; so the pixel is unprojected through the shifted view as it is
// drawn, and the ray under it starts at the shifted eye (PickEye), not at the camera position.
void TavikGraphics::unproject(double x, double y, double depth, double out[3]) const
{
    const double width = wndWidth(), height = wndHeight();
    const double ndc[4] = {x / (width / 2.0) - 1.0, 1.0 - y / (height / 2.0), depth, 1.0};
    // the projection's depth terms rounded to floats put the far plane anywhere within some
    // hundred units, so the projection is built in doubles here
    const double pi = 3.14159265358979323846;
    const double t = (double)fovDeg * pi / 180.0;
    const double ph = std::cos(t / 2) / std::sin(t / 2), pw = ph / (width / height);
    const double r = (double)kFarPlane / ((double)kNearPlane - (double)kFarPlane);
    const double proj[4][4] = {{pw, 0, 0, 0}, {0, ph, 0, 0}, {0, 0, r, -1}, {0, 0, r * (double)kNearPlane, 0}};
    double vp[4][4], inv[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            vp[i][j] = 0.0;
            for (int k = 0; k < 4; k++) vp[i][j] += (double)viewMatrix.m[i][k] * proj[k][j];
        }
    Mat4::inverse(vp, inv);
    double p[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) p[j] += ndc[i] * inv[i][j];
    for (int j = 0; j < 3; j++) out[j] = p[j] / p[3];
}

DBL3 TavikGraphics::Pick(int x, int y) const
{
    double p[3];
    unproject(x, y, 1.0, p);
    return DBL3(p[0], p[1], p[2]);
}

DBL3 TavikGraphics::PickEye() const
{
    double in[4][4], inv[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) in[i][j] = viewMatrix.m[i][j];
    Mat4::inverse(in, inv);
    // the view-space origin in world coordinates (row vector (0, 0, 0, 1) times the inverse)
    return DBL3(inv[3][0] / inv[3][3], inv[3][1] / inv[3][3], inv[3][2] / inv[3][3]);
}

void TavikGraphics::after_load()
{
    if (!HasRenderTarget()) {
        // members exactly as loaded (a re-save gives the same file), matrices rebuilt from them
        rebuild_look_at();
        rebuild_projection();
        rebuild_pixels_per_unit();
        apply_view_shift();
        return;
    }
    // A view saved without a size was set by a display without a render target, in the nominal
    // window of this base class (the terminal's): it is scaled from that, as its off-screen
    // images are, so that its mesh stays centred in the mesh window.
    const double fromW = original_wndWidth > 0 ? original_wndWidth : TavikGraphics::wndWidth();
    const double fromH = original_wndHeight > 0 ? original_wndHeight : TavikGraphics::wndHeight();
    const double sx = (double)wndWidth() / fromW;
    const double sy = (double)wndHeight() / fromH;
    original_wndWidth = (int)wndWidth();
    original_wndHeight = (int)wndHeight();
    view_shiftX = (float)(view_shiftX * sx);
    view_shiftY = (float)(view_shiftY * sy);
    SetCamera(camX, camY, camZ, camUx, camUy, camUz, fovDeg);
    SetViewShift(view_shiftX, view_shiftY, view_shiftZ);
}
