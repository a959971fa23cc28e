#pragma once

// The saved settings of the display, as plain records: the camera of the graphics object, the
// mesh window and its representation of the displayed quantities. Simulation files carry them
// whatever display shows the program, so that a file saved with one display loads in another.
// Without a mesh view (the terminal console) they only keep their settings.

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/Rect.h"
#include "core/ThreadReduction.h"
#include "core/VAL.h"
#include "graphics/CBObjectTransform.h"
#include "graphics/Mat4.h"
#include "graphics/PhysQ.h"
#include "state/ProgramState.h"

// about 1 / 120^3: objects nearer than 120 display units to the camera fade
inline constexpr float CAMERA_FADE_FACTOR = 5.787038e-7f;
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

// the fixed shapes of the mesh view, by their position in the display-object list
enum CDO_ {
    CDO_CONE = 0,
    CDO_ARROW,
    CDO_HALFARROW,
    CDO_CUBE,
    CDO_HALFCUBE,
    CDO_CUBEFRAME,
    CDO_DODECA,
    CDO_AXISX,
    CDO_AXISY,
    CDO_AXISZ,
    CDO_NUMOBJECTS
};

// One display object to draw: its world matrix (row vectors) and its colour, which multiplies
// the shape's vertex colours.
struct ObjectInstance {
    Mat4 world;
    FLT4 colour;
};

// the mouse cursors a window space may ask for
enum CURSOR_ { CURSOR_ARROW = 0, CURSOR_IBEAM, CURSOR_HAND, CURSOR_SIZENS, CURSOR_SIZEWE, CURSOR_SIZENESW, CURSOR_SIZENWSE, CURSOR_CROSS };

struct MeshViewSettings;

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

    // With a render target the saved view shift is scaled to the current target size; without
    // one (the terminal console) the members stay as loaded. The matrices are rebuilt either way.
    void after_load() override;

    // A display with a render target calls this once its size is known: camera at its start
    // values, the size the view shift refers to set to the target's.
    void InitCamera();
    // true when frames are drawn onto a render target of wndWidth() x wndHeight()
    virtual bool HasRenderTarget() const { return false; }

    // camera (the eye always looks at the world origin)
    void ResetCamera();
    void SetCameraPosition(float x, float y, float z);
    void SetCameraUp(float x, float y, float z);
    void SetCameraFOV(float degrees);
    void SetCamera(float x, float y, float z, float ux, float uy, float uz, float degrees);
    // ignored outside 1e-12 to 10000 (or not a number)
    void SetCameraDistance(float distance);
    void SetViewShift(float x, float y, float z);
    void ShiftCameraOrigin(float dx, float dy, float dz);
    void RotateCameraAboutOrigin(float azimuthal, float polar);
    void RotateCameraAboutAxis(float angle);
    void AdjustCameraDistance(float dz);
    // the small axes glyph, 80 pixels from the left and bottom edges of the rectangle
    void DrawCoordinateSystem(const FloatRect& rect);
    // the world point on the far plane under a window pixel, and the start of the ray through it
    // (the eye as the shifted view places it): every point between the two is drawn under the pixel
    DBL3 Pick(int x, int y) const;
    DBL3 PickEye() const;

    const Mat4& ViewMatrix() const { return viewMatrix; }
    const Mat4& ProjectionMatrix() const { return projMatrix; }
    // pixels spanned by one world unit at the eye distance
    float PixelsPerUnit() const { return pixelsPerUnit; }
    // the world point's window pixel (x right, y down) and depth (0 to 1) through the current
    // view and projection
    DBL3 ProjectToScreen(DBL3 world) const;

    // Draws one display object (CDO_) with its three matrices (world, then two more applied in
    // order) and colour, through the current view and projection. Without a device: nothing.
    virtual void DrawObject(int object, const Mat4& m1, const Mat4& m2, const Mat4& m3, FLT4 colour)
    {
        (void)object;
        (void)m1;
        (void)m2;
        (void)m3;
        (void)colour;
    }

    // One shape per instance, in list order (one instanced draw on a device). Without a device:
    // nothing.
    virtual void DrawObjectList(int object, const std::vector<ObjectInstance>& instances)
    {
        (void)object;
        (void)instances;
    }
    // The shape's triangles drawn as their edges (the mesh outline). Without a device: nothing.
    virtual void DrawObjectLines(int object, const Mat4& m1, const Mat4& m2, const Mat4& m3, FLT4 colour)
    {
        (void)object;
        (void)m1;
        (void)m2;
        (void)m3;
        (void)colour;
    }
    // one line of text from its top-left pixel in the overlay font (bold, large)
    virtual void DrawSimpleText(const std::string& text, float x, float y, FLT4 colour)
    {
        (void)text;
        (void)x;
        (void)y;
        (void)colour;
    }

    // Saves the pixels of the rectangle (edges truncated to whole pixels) of the frame drawn last
    // as a PNG file; false without a render target, for a rectangle empty after truncation or
    // outside the frame, and when the file cannot be written.
    virtual bool SaveScreenToPNGFile(const std::string& fileName, const FloatRect& rect)
    {
        (void)fileName;
        (void)rect;
        return false;
    }

    // Encodes the image files in list order into a video of fps frames per second, the frame size
    // that of the first image times the scale, through the maker the program installs; without
    // one (or on any failure): false with the reason.
    using VideoMaker =
        std::function<bool(const std::string& fileName, const std::vector<std::string>& images, unsigned fps, float scale, int quality,
                           std::string& reason)>;
    static void SetVideoMaker(VideoMaker maker);
    static bool MakeVideo(const std::string& fileName, const std::vector<std::string>& images, unsigned fps, float scale, int quality,
                          std::string& reason);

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

private:
    Mat4 viewMatrix, projMatrix, lookAtMatrix;
    float pixelsPerUnit = 1.0f;

    void rebuild_look_at();
    void rebuild_projection();
    void rebuild_pixels_per_unit();
    void apply_view_shift();
    void unproject(double x, double y, double depth, double out[3]) const;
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

    // not saved: one record per displayed cell, the flags of empty or hidden cells (one byte
    // each: the builders set them from several threads), the records to draw when some cells are
    // not drawn (empty when all are), the mesh outline and the vector representation
    RecordGrid transform;
    std::vector<unsigned char> emptyCell;
    std::vector<CBObjectTransform> renderList;
    CBObjectTransform frameObject;
    int vec3rep = 0;

    PhysQRepComponent();
    PhysQRepComponent(const PhysQRepComponent& o) : PhysQRepComponent() { *this = o; }
    PhysQRepComponent& operator=(const PhysQRepComponent&) = default;

    // the objects go; the next calculation rebuilds them
    void after_load() override;
    // no records, flags or draw list, storage released
    void clear_objects();
};

// One view of the mesh window: what the representation scales and centres by, and the camera.
struct MeshViewSettings {
    Rect focusRect;
    double m_to_l = 1e9;
    double detail_level = 5e-9;
    float camX = 0.0f, camY = 0.0f, camZ = 300.0f;
    float camUx = 0.0f, camUy = 1.0f, camUz = 0.0f;
    float view_shiftX = 0.0f, view_shiftY = 0.0f, view_shiftZ = 0.0f;
    float fovDeg = 30.0f;

    // start x (1 - w) + target x w, field by field
    static MeshViewSettings blend(const MeshViewSettings& start, const MeshViewSettings& target, double w);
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

    // the highlight of the cell under the mouse is shown, and the cell
    bool hoverShown = false;
    CBObjectTransform hoverObject;

    // the minimum and maximum gathered by the builders
    ThreadReduction<double> minmaxReduction;

    // The camera the builders fade near objects by, the mouse rays start from and the drawing
    // goes through (the process-wide graphics object when none is set).
    TavikGraphics* pGraphics = nullptr;

    // A quantity id's name and unit for the labels; set once by the program (without it the
    // labels stay empty).
    using QuantityLabels = std::function<void(int quantity, std::string& name, std::string& unit)>;
    static void SetQuantityLabels(QuantityLabels labels);

    // a component's records could not be allocated during the last calculation (it was left
    // empty)
    bool outOfMemory = false;

    PhysQRep();
    PhysQRep(const PhysQRep&) = delete;
    PhysQRep& operator=(const PhysQRep&) = delete;

    void after_load() override;

    TavikGraphics& Graphics() const;

    // One component per entry, rebuilt by the builders; entries showing the same quantity share
    // one colour (or size) scale. The entries' arrays are read only, during the call.
    void CalculateRepresentation(std::vector<PhysQ> physQ);
    // the view fitted to the list in the window-space rectangle, applied, then the calculation
    void CalculateRepresentation_NewFocus(std::vector<PhysQ> physQ, const FloatRect& rect);
    void CalculateRepresentation_WithView(std::vector<PhysQ> physQ, const MeshViewSettings& view);

    // The builders, one family each for scalar quantities, vectors and vector pairs (two
    // sub-lattices), for plain cell arrays and arrays with empty-cell flags: they lay the
    // displayed grid at the detail level over the array, fill the component's records and flags,
    // choose its shape, size its draw list and return (minimum, maximum) of the values shown.
    template <typename A>
    DBL2 CalculateRepresentation_Scalar(const A& array, PhysQRepComponent& component, double transparency, DBL2 thresholds);
    template <typename A>
    DBL2 CalculateRepresentation_Vector(const A& array, PhysQRepComponent& component, double transparency, DBL2 thresholds,
                                        int thresholdTrigger);
    template <typename A>
    DBL2 CalculateRepresentation_VectorPair(const A& arrayA, const A& arrayB, PhysQRepComponent& component, double transparency,
                                            DBL2 thresholds, int thresholdTrigger);

    // detail level x factor when the product is above 0, then kept within 1e-10 to 1e-6 m
    void ScaleDetailLevel(double factor);

    // every component's objects (its draw list when some cells are hidden), its outline, then the
    // highlight of the cell under the mouse
    void DrawPhysQRep();
    // the alpha of every object from its distance to the camera (the camera moved)
    void FadeByCameraDistance();
    // The mesh, quantity, lower cell corner (metres), value and unit of the shown cell under the
    // mouse, nearest box first: true when one was found (and highlighted). Outputs not asked for
    // (null) are not written; nothing is written when none is found.
    bool GetMouseInfo(INT2 mouse, std::string& meshName, std::string& typeName, DBL3* position = nullptr, double* value = nullptr,
                      std::string* unit = nullptr);

    // the representation's scale, focus and detail with the camera as it stands
    MeshViewSettings GetViewSettings(const TavikGraphics& graphics) const;
    // The view fitted to the first focused entry, centred in the rectangle of a window of width W
    // pixels. Without a focused entry all entries are fitted together; an empty list (or one
    // whose entries have no extent) keeps the present view.
    MeshViewSettings ComputeViewSettings(const std::vector<PhysQ>& physQ, float W, const FloatRect& rect, const TavikGraphics& graphics) const;
    // scale, focus and detail taken from the settings, then the camera: position, up vector,
    // field of view, view shift
    void ApplyViewSettings(const MeshViewSettings& view, TavikGraphics& graphics);

private:
    struct RayHit {
        DBL3 entry;
        int component = 0;
        double distance = 0.0;
    };
    std::vector<RayHit> rayHits;
    std::vector<ObjectInstance> drawInstances;

    template <typename A, int family>
    DBL2 build_component(const A& arrayA, const A* arrayB, PhysQRepComponent& component, double transparency, DBL2 thresholds,
                         int thresholdTrigger);
};

// The mesh window: the representation with the view and the mouse information, saved with the
// display. A display that draws the mesh view builds the representation on each update and
// gives the window a window space (MeshWindowSpace); without one it keeps the settings only.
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
    // kept within MIN_DETAIL_LEVEL and MAX_DETAIL_LEVEL; a size below the least (or not a
    // number) gives the least
    void SetDetailLevel(double detail_level);
    // the displayed cells 25% larger (a slow draw, the wheel forward)
    void IncreaseDetailLevel() { physQRep.ScaleDetailLevel(1.25); }
    VAL3<int> GetRenderThresholds() const
    {
        return VAL3<int>(physQRep.renderspeedup1_cells, physQRep.renderspeedup2_cells, physQRep.renderspeedup3_cells);
    }
    void SetRenderThresholds(VAL3<int> thresholds);

    // The display's camera (for the builders' fading, the mouse rays and the drawing), and
    // whether the representation is built at all: a display that draws the mesh view sets it;
    // without it (the terminal) the updates keep the settings only.
    void SetGraphics(TavikGraphics* graphics) { physQRep.pGraphics = graphics; }
    bool buildsRepresentation = false;
    // the window space's rectangle, when the mesh window has one
    std::function<FloatRect()> viewRectSource;

    // the window-space rectangle of the mesh view, pixels (the lower four fifths of the window
    // without a window space of its own)
    virtual FloatRect ViewRect(const TavikGraphics& graphics) const;
    // Applies the view to the representation and the display's camera and rebuilds the
    // representation of the list. The caller holds the display mutex.
    virtual void CalculateRepresentation_WithView(std::vector<PhysQ> physQ, const MeshViewSettings& view, TavikGraphics& graphics);

    // Rebuild the representation from the displayed quantities, the view kept (UpdatePhysQRep)
    // or fitted to the focused entry (UpdatePhysQRep_NewFocus). The caller holds the display
    // mutex; the entries' arrays are read during the call only. A view that is drawn (here or in
    // a terminal's image) but was never fitted, without a focus rectangle, is fitted first.
    virtual void UpdatePhysQRep(std::vector<PhysQ> physQ);
    virtual void UpdatePhysQRep_NewFocus(std::vector<PhysQ> physQ);

    // The mesh view into its rectangle: background, axes, the representation, the overlay
    // lines. A draw slower than a second makes the displayed cells larger for the next update.
    void DrawView(const FloatRect& rect, FLT4 background);
    // the overlay lines as drawn: text, offset below the top, colour
    struct OverlayLine {
        std::string text;
        float offset;
        FLT4 colour;
    };
    std::vector<OverlayLine> OverlayLines() const;
    // the clock of the slow-draw rule (milliseconds; the platform's tick when not set)
    std::function<uint32_t()> tickSource;

    // Saves the mesh window as drawn last, cropped to the fractions (left, bottom, right, top:
    // the second and fourth counted from the bottom edge), as a PNG file; true on success. A crop
    // empty in whole pixels, or a display without a render target, gives false.
    virtual bool SaveMeshImage(std::string fileName, DBL4 cropping);
    // the window pixels the crop fractions select in the mesh view's rectangle on graphics
    FloatRect CropRect(DBL4 cropping, const TavikGraphics& graphics) const;
    // Draws the list alone in a view fitted to it with every mesh cell shown and 20% closer, saves
    // the centred square of the window space as a PNG file, then restores the previous view and
    // redraws; true when the file was written.
    virtual bool SaveImage(std::string fileName, std::vector<PhysQ> physQ);
    // the background of the mesh view (its window space's)
    FLT4 background = FLT4(1.0f, 1.0f, 1.0f, 1.0f);

    // Images without a render target (the terminal console): the program sets a maker of an
    // off-screen device once; the first image makes the device, of the size the loaded view was
    // made for (1280 x 800 without one), and each image draws the mesh window there afresh from
    // the displayed quantities (quantitiesSource, set by the simulation) with the saved camera.
    using OffscreenFactory = std::function<std::unique_ptr<TavikGraphics>(int width, int height, std::string& reason)>;
    static void SetOffscreenFactory(OffscreenFactory factory);
    std::function<std::vector<PhysQ>()> quantitiesSource;
    // why the last image could not be made (empty when it was)
    std::string imageError;

private:
    std::unique_ptr<TavikGraphics> offscreen;
    // A view never fitted to any mesh (a display attached after the simulation started, a file
    // saved before its display showed anything) would place the meshes outside the window: it
    // is fitted to the list on the camera, keeping the displayed cell size the quantities were
    // fetched at. True when it was.
    bool fit_unfitted_view(const std::vector<PhysQ>& physQ, TavikGraphics& g);
    // the off-screen device with the camera of graphics, or null (imageError says why)
    TavikGraphics* offscreen_device(const TavikGraphics& graphics);
    bool save_image_on(TavikGraphics& g, const std::string& fileName, std::vector<PhysQ> physQ);

public:
};

// the colour of a direction: +x red, +y yellow, -x blue, -y cyan, +z green, -z magenta, white
// for a zero vector
FLT4 DirectionToColour(const DBL3& V, double length, float alpha);
