#pragma once

// The saved settings of the display, as plain records: the camera of the graphics object, the
// mesh window and its representation of the displayed quantities. Simulation files carry them
// whatever display shows the program, so that a file saved with one display loads in another.
// Without a mesh view (the terminal console) they only keep their settings.

#include <string>
#include <tuple>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"
#include "graphics/PhysQ.h"
#include "state/ProgramState.h"
#include "ui/ConsoleMarkup.h"

// A rectangle in window pixels: left, top, right, bottom.
struct FloatRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    FloatRect() = default;
    FloatRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const FloatRect& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

// the mouse cursors a window space may ask for
enum CURSOR_ { CURSOR_ARROW = 0, CURSOR_IBEAM, CURSOR_HAND, CURSOR_SIZENS, CURSOR_SIZEWE, CURSOR_SIZENESW, CURSOR_SIZENWSE };

// The graphics object: the camera and view shift (saved), the window size they were set for, and
// the drawing surface of the windowed console. The drawing, clipboard and cursor operations are
// virtual so that a window backend (or a recording fake) supplies them; this base draws nothing,
// has an empty clipboard and a fixed window and font cell.
class TavikGraphics : public ProgramState<TavikGraphics, std::tuple<float, float, float, float, float, float, float, float, float, float,
                                                                    float, int, int>,
                                          std::tuple<>> {
public:
    float camX = 0.0f, camY = 0.0f, camZ = 300.0f, camDistance = 300.0f, fovDeg = 30.0f;
    float camUx = 0.0f, camUy = 1.0f, camUz = 0.0f;
    float view_shiftX = 0.0f, view_shiftY = 0.0f, view_shiftZ = 0.0f;
    int original_wndWidth = 0, original_wndHeight = 0;

    TavikGraphics();
    virtual ~TavikGraphics() = default;
    TavikGraphics(const TavikGraphics&) = delete;
    TavikGraphics& operator=(const TavikGraphics&) = delete;

    // the view is kept as loaded: there is no window whose size it could follow
    void after_load() override {}

    // the window's client size in pixels
    virtual unsigned wndWidth() const { return 1600; }
    virtual unsigned wndHeight() const { return 900; }
    // the console font's fixed character cell, pixels
    virtual float charWidth() const { return 8.0f; }
    virtual float lineHeight() const { return 18.0f; }

    // one frame: depth cleared, the 2D transform reset, rectangles and text drawn, presented
    virtual void ClearDepth() {}
    virtual void ResetTransform() {}
    virtual void FillRectangle(const FloatRect& rect, FLT4 colour)
    {
        (void)rect;
        (void)colour;
    }
    // fills the background, draws the frame and then the text, in the style
    virtual void DrawFormattedText(const std::string& text, const FloatRect& rect, const TextStyle& style)
    {
        (void)text;
        (void)rect;
        (void)style;
    }
    virtual void Present() {}

    // the clipboard's text (empty without one) and copying text onto it
    virtual std::string GetClipboardText() { return std::string(); }
    virtual void CopyTextToClipboard(const std::string& text) { (void)text; }
    // the mouse cursor (CURSOR_)
    virtual void SetCursor(int cursor) { (void)cursor; }
};

// The display settings of one displayed quantity.
class PhysQRepComponent
    : public ProgramState<PhysQRepComponent, std::tuple<bool, double, int, bool, std::string, std::string, std::string>, std::tuple<>> {
public:
    bool scale_to_magnitude = true;
    double exponent = 0.2;
    int obSelector = 0;
    bool drawFrame = true;
    std::string unit, typeName, meshName;

    PhysQRepComponent();
    PhysQRepComponent(const PhysQRepComponent& o) : PhysQRepComponent() { *this = o; }
    PhysQRepComponent& operator=(const PhysQRepComponent&) = default;

    void after_load() override {}
};

// The mesh window's representation of the displayed quantities: view scale, focus, detail
// level, render thresholds, and one component per displayed quantity.
class PhysQRep : public ProgramState<PhysQRep, std::tuple<double, Rect, double, int, int, int, std::string, std::string, DBL2, std::string,
                                                          std::vector<PhysQRepComponent>>,
                                     std::tuple<>> {
public:
    double m_to_l = 1e9;
    Rect focusRect;
    double detail_level = 5e-9;
    int renderspeedup1_cells = 0, renderspeedup2_cells = 1000000, renderspeedup3_cells = 2000000;
    std::string meshName_focused, typeName_focused;
    DBL2 minmax_focusedmeshValues;
    std::string unit;
    std::vector<PhysQRepComponent> physQRep;

    PhysQRep();
    PhysQRep(const PhysQRep&) = delete;
    PhysQRep& operator=(const PhysQRep&) = delete;

    void after_load() override {}
};

// The mesh window. The settings are kept and saved; showing the quantities belongs to a display
// with a mesh view.
class TavikMeshWindow
    : public ProgramState<TavikMeshWindow, std::tuple<PhysQRep, DBL3, std::string, std::string, std::string, std::string, bool>, std::tuple<>> {
public:
    PhysQRep physQRep;
    DBL3 meshPosition;
    std::string meshName, typeName, mouse_mesh_info_position, mouse_mesh_info_value;
    bool displayMeshInfo = false;

    // limits of the detail level (the displayed cell size), metres
    static constexpr double MIN_DETAIL_LEVEL = 1e-10;
    static constexpr double MAX_DETAIL_LEVEL = 1e-6;

    TavikMeshWindow();
    TavikMeshWindow(const TavikMeshWindow&) = delete;
    TavikMeshWindow& operator=(const TavikMeshWindow&) = delete;
    virtual ~TavikMeshWindow() = default;

    void after_load() override {}

    // the displayed cell size, metres
    double GetDetailLevel() const { return physQRep.detail_level; }
    // kept within MIN_DETAIL_LEVEL and MAX_DETAIL_LEVEL
    void SetDetailLevel(double detail_level);
    VAL3<int> GetRenderThresholds() const
    {
        return VAL3<int>(physQRep.renderspeedup1_cells, physQRep.renderspeedup2_cells, physQRep.renderspeedup3_cells);
    }
    void SetRenderThresholds(VAL3<int> thresholds);

    // Rebuild the view from the displayed quantities. Without a mesh view they show nothing.
    virtual void UpdatePhysQRep(std::vector<PhysQ> physQ) { (void)physQ; }
    virtual void UpdatePhysQRep_NewFocus(std::vector<PhysQ> physQ) { (void)physQ; }
    // Saves the mesh window, cropped to the fractions of its size, as a PNG file; true on success.
    // Without a mesh view there is no image: false.
    virtual bool SaveMeshImage(std::string fileName, DBL4 cropping)
    {
        (void)fileName;
        (void)cropping;
        return false;
    }
};
