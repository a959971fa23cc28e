// The views of the mesh window: the view fitted to the focused quantity, the view as it stands,
// and applying a view to the representation and the camera.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/Tick.h"
#include "text/ValueToText.h"
#include "ui/DisplayRecords.h"

MeshViewSettings MeshViewSettings::blend(const MeshViewSettings& a, const MeshViewSettings& b, double w)
{
    auto mixd = [w](double x, double y) { return x * (1.0 - w) + y * w; };
    auto mixf = [w](float x, float y) { return (float)(x * (1.0 - w) + y * w); };
    MeshViewSettings v;
    v.focusRect = Rect(DBL3(mixd(a.focusRect.s.x, b.focusRect.s.x), mixd(a.focusRect.s.y, b.focusRect.s.y), mixd(a.focusRect.s.z, b.focusRect.s.z)),
                       DBL3(mixd(a.focusRect.e.x, b.focusRect.e.x), mixd(a.focusRect.e.y, b.focusRect.e.y), mixd(a.focusRect.e.z, b.focusRect.e.z)));
    v.m_to_l = mixd(a.m_to_l, b.m_to_l);
    v.detail_level = mixd(a.detail_level, b.detail_level);
    v.camX = mixf(a.camX, b.camX);
    v.camY = mixf(a.camY, b.camY);
    v.camZ = mixf(a.camZ, b.camZ);
    v.camUx = mixf(a.camUx, b.camUx);
    v.camUy = mixf(a.camUy, b.camUy);
    v.camUz = mixf(a.camUz, b.camUz);
    v.view_shiftX = mixf(a.view_shiftX, b.view_shiftX);
    v.view_shiftY = mixf(a.view_shiftY, b.view_shiftY);
    v.view_shiftZ = mixf(a.view_shiftZ, b.view_shiftZ);
    v.fovDeg = mixf(a.fovDeg, b.fovDeg);
    return v;
}

MeshViewSettings PhysQRep::GetViewSettings(const TavikGraphics& g) const
{
    MeshViewSettings v;
    v.focusRect = focusRect;
    v.m_to_l = m_to_l;
    v.detail_level = detail_level;
    v.camX = g.camX;
    v.camY = g.camY;
    v.camZ = g.camZ;
    v.camUx = g.camUx;
    v.camUy = g.camUy;
    v.camUz = g.camUz;
    v.view_shiftX = g.view_shiftX;
    v.view_shiftY = g.view_shiftY;
    v.view_shiftZ = g.view_shiftZ;
    v.fovDeg = g.fovDeg;
    return v;
}

namespace view_fit {

// the part of the window-space rectangle's width and height that a fitted rectangle spans at most
constexpr double FILL = 0.9;

// The metres-to-length factor that draws the rectangle focus (centred on the view's origin) within
// FILL of a window-space rectangle of width by height pixels, both ways. World lengths are 2 m_to_l
// per metre; at the camera distance d the view shows pixelsPerUnit pixels per world unit, and the
// top face, nearer the camera by ez m_to_l, is drawn d / (d - ez m_to_l) times as large about the
// target's centre, from which the rectangle's centre lies shift pixels away. Along an axis whose
// half span is c, the top face's far edge, at (extent m ppu + shift) d / (d - ez m) - shift, reaches c
// for m = c d / (extent ppu d + (c + shift) ez). An axis without extent sets no bound: INFINITY
// when neither has one.
double fitted_scale(const Rect& focus, double width, double height, double shiftX, double shiftY, double pixelsPerUnit, double d)
{
    const double ez = std::max(focus.e.z - focus.s.z, 0.0);
    auto along = [&](double extent, double span, double shift) {
        if (!(extent > 0)) return (double)INFINITY;
        const double c = FILL * span / 2.0;
        return c * d / (extent * pixelsPerUnit * d + (c + std::fabs(shift)) * ez);
    };
    return std::min(along(focus.e.x - focus.s.x, width, shiftX), along(focus.e.y - focus.s.y, height, shiftY));
}

} // namespace view_fit

MeshViewSettings PhysQRep::ComputeViewSettings(const std::vector<PhysQ>& physQ, float W, const FloatRect& r, const TavikGraphics& g) const
{
    const MeshViewSettings kept = GetViewSettings(g);
    if (physQ.empty()) return kept;

    Rect focus;
    auto focused = std::find_if(physQ.begin(), physQ.end(), [](const PhysQ& q) { return q.is_focused(); });
    if (focused != physQ.end()) focus = focused->rectangle();
    else {
        focus = physQ[0].rectangle();
        for (const PhysQ& q : physQ) {
            const Rect o = q.rectangle();
            focus = Rect(DBL3(std::min(focus.s.x, o.s.x), std::min(focus.s.y, o.s.y), std::min(focus.s.z, o.s.z)),
                         DBL3(std::max(focus.e.x, o.e.x), std::max(focus.e.y, o.e.y), std::max(focus.e.z, o.e.z)));
        }
    }

    const float wr = r.right - r.left, hr = r.bottom - r.top;
    const double ex = focus.e.x - focus.s.x, ey = focus.e.y - focus.s.y, ez = focus.e.z - focus.s.z;
    // a rectangle without extent in the plane of the screen, or no window space, has no scale
    if (!(W > 0) || !(wr > 0) || !(hr > 0) || (!(ex > 0) && !(ey > 0))) return kept;

    const double H = g.wndHeight();
    if (!(H > 0)) return kept;

    MeshViewSettings v;
    v.focusRect = focus;
    const float fx = std::max(wr * 100.0f / W, 1.0f);
    v.detail_level = std::max({ex, ey, ez}) / 30.0;
    v.camX = 0.0f;
    v.camY = 0.0f;
    v.camZ = 300.0f;
    v.camUx = 0.0f;
    v.camUy = 1.0f;
    v.camUz = 0.0f;
    v.view_shiftX = r.left + wr / 2;
    v.view_shiftY = r.top + hr / 2;
    v.view_shiftZ = 0.0f;
    v.fovDeg = 114.59155f * std::atan(W * fx * 0.0016666667f / wr);
    // the whole rectangle fits the window space both ways, whatever the window's shape: the
    // tighter of the two axes sets the scale (a flat extent on one axis leaves the other to set it)
    const double d = v.camZ;
    const double pixelsPerUnit = H / (2.0 * d * std::tan((double)v.fovDeg * 3.14159265358979323846 / 360.0));
    v.m_to_l = view_fit::fitted_scale(focus, wr, hr, v.view_shiftX - W / 2.0, v.view_shiftY - H / 2.0, pixelsPerUnit, d);
    return v;
}

void PhysQRep::ApplyViewSettings(const MeshViewSettings& v, TavikGraphics& g)
{
    focusRect = v.focusRect;
    m_to_l = v.m_to_l;
    detail_level = v.detail_level;
    hoverShown = false;
    g.SetCameraPosition(v.camX, v.camY, v.camZ);
    g.SetCameraUp(v.camUx, v.camUy, v.camUz);
    g.SetCameraFOV(v.fovDeg);
    g.SetViewShift(v.view_shiftX, v.view_shiftY, v.view_shiftZ);
}

FloatRect TavikMeshWindow::ViewRect(const TavikGraphics& g) const
{
    if (viewRectSource) return viewRectSource();
    const float w = (float)g.wndWidth(), h = (float)g.wndHeight();
    return FloatRect(0.0f, h / 5.0f, w, h);
}

void TavikMeshWindow::CalculateRepresentation_WithView(std::vector<PhysQ> physQ, const MeshViewSettings& view, TavikGraphics& g)
{
    physQRep.ApplyViewSettings(view, g);
    if (buildsRepresentation) physQRep.CalculateRepresentation(std::move(physQ));
}

bool TavikMeshWindow::fit_unfitted_view(const std::vector<PhysQ>& physQ, TavikGraphics& g)
{
    if (!physQRep.focusRect.is_null()) return false;
    MeshViewSettings view = physQRep.ComputeViewSettings(physQ, (float)g.wndWidth(), ViewRect(g), g);
    view.detail_level = physQRep.detail_level;
    physQRep.ApplyViewSettings(view, g);
    return true;
}

void TavikMeshWindow::UpdatePhysQRep(std::vector<PhysQ> physQ)
{
    if (!buildsRepresentation) return;
    fit_unfitted_view(physQ, physQRep.Graphics());
    physQRep.CalculateRepresentation(std::move(physQ));
}

void TavikMeshWindow::UpdatePhysQRep_NewFocus(std::vector<PhysQ> physQ)
{
    TavikGraphics& g = physQRep.Graphics();
    CalculateRepresentation_WithView(physQ, physQRep.ComputeViewSettings(physQ, (float)g.wndWidth(), ViewRect(g), g), g);
}

std::vector<TavikMeshWindow::OverlayLine> TavikMeshWindow::OverlayLines() const
{
    const float grey = 128.0f / 255.0f;
    std::vector<OverlayLine> lines = {
        {" Focused Mesh : " + physQRep.meshName_focused + " - " + physQRep.typeName_focused, 30.0f, FLT4(grey, grey, grey, 1.0f)},
        {" Minimum  : " + ValueToTextWithUnit(physQRep.minmax_focusedmeshValues.x, physQRep.unit), 60.0f, FLT4(0.0f, 0.0f, 1.0f, 1.0f)},
        {" Maximum  : " + ValueToTextWithUnit(physQRep.minmax_focusedmeshValues.y, physQRep.unit), 90.0f, FLT4(1.0f, 0.0f, 0.0f, 1.0f)}};
    if (displayMeshInfo) {
        lines.push_back({" Position : " + mouse_mesh_info_position, 120.0f, FLT4(0.0f, grey, 0.0f, 1.0f)});
        lines.push_back({" Value    : " + mouse_mesh_info_value, 150.0f, FLT4(0.0f, grey, 0.0f, 1.0f)});
    }
    return lines;
}

void TavikMeshWindow::DrawView(const FloatRect& rect, FLT4 background)
{
    const uint32_t start = tickSource ? tickSource() : platform::tick_ms();
    TavikGraphics& g = physQRep.Graphics();
    g.FillRectangle(rect, background);
    g.DrawCoordinateSystem(rect);
    physQRep.DrawPhysQRep();
    for (const OverlayLine& line : OverlayLines()) g.DrawSimpleText(line.text, rect.left, rect.top + line.offset, line.colour);
    const uint32_t end = tickSource ? tickSource() : platform::tick_ms();
    // a slow view makes itself faster: larger displayed cells from the next update on
    if (end - start > 1000) IncreaseDetailLevel();
}

namespace {

std::mutex offscreen_mutex;
TavikMeshWindow::OffscreenFactory& offscreen_factory()
{
    static TavikMeshWindow::OffscreenFactory factory;
    return factory;
}

} // namespace

static TavikGraphics::VideoMaker& video_maker()
{
    static TavikGraphics::VideoMaker maker;
    return maker;
}

void TavikGraphics::SetVideoMaker(VideoMaker maker)
{
    std::lock_guard<std::mutex> lock(offscreen_mutex);
    video_maker() = std::move(maker);
}

bool TavikGraphics::MakeVideo(const std::string& fileName, const std::vector<std::string>& images, unsigned fps, float scale, int quality,
                              std::string& reason)
{
    VideoMaker maker;
    {
        std::lock_guard<std::mutex> lock(offscreen_mutex);
        maker = video_maker();
    }
    if (!maker) {
        reason = "no video encoder in this program";
        return false;
    }
    return maker(fileName, images, fps, scale, quality, reason);
}

void TavikMeshWindow::SetOffscreenFactory(OffscreenFactory factory)
{
    std::lock_guard<std::mutex> lock(offscreen_mutex);
    offscreen_factory() = std::move(factory);
}

TavikGraphics* TavikMeshWindow::offscreen_device(const TavikGraphics& g)
{
    if (!offscreen) {
        OffscreenFactory factory;
        {
            std::lock_guard<std::mutex> lock(offscreen_mutex);
            factory = offscreen_factory();
        }
        if (!factory) {
            imageError = "no off-screen drawing in this program";
            return nullptr;
        }
        const int w = g.original_wndWidth > 0 ? g.original_wndWidth : 1280, h = g.original_wndHeight > 0 ? g.original_wndHeight : 800;
        std::string reason;
        offscreen = factory(w, h, reason);
        if (!offscreen) {
            imageError = "no off-screen OpenGL context: " + reason;
            return nullptr;
        }
    }
    // the saved camera, its view shift taken to the device's size
    TavikGraphics& o = *offscreen;
    const double sx = (double)o.wndWidth() / (g.original_wndWidth > 0 ? g.original_wndWidth : g.wndWidth());
    const double sy = (double)o.wndHeight() / (g.original_wndHeight > 0 ? g.original_wndHeight : g.wndHeight());
    o.SetCamera(g.camX, g.camY, g.camZ, g.camUx, g.camUy, g.camUz, g.fovDeg);
    o.SetViewShift((float)(g.view_shiftX * sx), (float)(g.view_shiftY * sy), g.view_shiftZ);
    return &o;
}

FloatRect TavikMeshWindow::CropRect(DBL4 c, const TavikGraphics& g) const
{
    const FloatRect r = ViewRect(g);
    const double l = r.left, t = r.top, w = r.width(), h = r.height();
    // the bottom and top fractions count from the bottom edge
    return FloatRect((float)(l + w * c.x), (float)(t + h * (1.0 - c.t)), (float)(l + w * c.z), (float)(t + h * (1.0 - c.y)));
}

bool TavikMeshWindow::SaveMeshImage(std::string fileName, DBL4 cropping)
{
    imageError.clear();
    TavikGraphics& g = physQRep.Graphics();
    if (g.HasRenderTarget()) return g.SaveScreenToPNGFile(fileName, CropRect(cropping, g));

    // without a render target the mesh window is drawn off-screen first, from fresh quantities
    std::vector<PhysQ> physQ;
    if (quantitiesSource) physQ = quantitiesSource();
    fit_unfitted_view(physQ, g);
    TavikGraphics* o = offscreen_device(g);
    if (!o) return false;
    TavikGraphics* kept = physQRep.pGraphics;
    physQRep.pGraphics = o;
    if (quantitiesSource) physQRep.CalculateRepresentation(std::move(physQ));
    o->ClearDepth();
    o->ResetTransform();
    DrawView(ViewRect(*o), background);
    const bool saved = o->SaveScreenToPNGFile(fileName, CropRect(cropping, *o));
    physQRep.pGraphics = kept;
    return saved;
}

bool TavikMeshWindow::SaveImage(std::string fileName, std::vector<PhysQ> physQ)
{
    imageError.clear();
    TavikGraphics& g = physQRep.Graphics();
    if (g.HasRenderTarget()) return save_image_on(g, fileName, std::move(physQ));
    TavikGraphics* o = offscreen_device(g);
    if (!o) return false;
    TavikGraphics* kept = physQRep.pGraphics;
    physQRep.pGraphics = o;
    const bool saved = save_image_on(*o, fileName, std::move(physQ));
    physQRep.pGraphics = kept;
    return saved;
}


bool TavikMeshWindow::save_image_on(TavikGraphics& g, const std::string& fileName, std::vector<PhysQ> physQ)
{
    const FloatRect r = ViewRect(g);
    const MeshViewSettings kept = physQRep.GetViewSettings(g);

    // the centred square of side min(w, h), in whole pixels: its corner and its side are whole
    // numbers, so that the pixels read back are as many across as down whatever the window size
    const float w = r.width(), h = r.height();
    const double side = std::floor(std::min(w, h));
    const double left = std::floor(r.left + (w - side) / 2), top = std::floor(r.top + (h - side) / 2);
    const FloatRect square((float)left, (float)top, (float)(left + side), (float)(top + side));

    // the view fitted into the square, drawn at the detail level of the display
    MeshViewSettings view = physQRep.ComputeViewSettings(physQ, (float)g.wndWidth(), square, g);
    view.detail_level = kept.detail_level;
    physQRep.CalculateRepresentation_WithView(physQ, view);

    g.ClearDepth();
    g.ResetTransform();
    g.FillRectangle(r, background);
    physQRep.DrawPhysQRep();
    const bool saved = w > 0 && h > 0 && g.SaveScreenToPNGFile(fileName, square);

    physQRep.CalculateRepresentation_WithView(std::move(physQ), kept);
    g.ClearDepth();
    g.ResetTransform();
    DrawView(r, background);
    g.Present();
    return saved;
}
