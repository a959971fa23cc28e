#pragma once

// The window's graphics object: an OpenGL 3.3 device drawing the display into a back buffer (a
// framebuffer object of the window's start-up size, never resized) and presenting it scaled into
// the window below the menu bar. Rectangles and text go into one vertex batch per frame (every
// glyph is one quad of its atlas cell, a fill one quad of the atlas's solid cell), drawn by one
// call when the frame is presented or read back. The caller holds the display mutex; the device
// takes its own lock as well and makes the context current on the calling thread only for the
// operations that touch OpenGL, releasing it before it returns, so any thread may draw.

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/FontFaces.h"
#include "ui/DisplayRecords.h"

namespace media {

// A frame's rectangles and glyph cells, in pixels with y down, each with its colour.
class QuadBatch {
public:
    struct Vertex {
        float x, y, u, v, r, g, b, a;
    };
    std::vector<Vertex> vertices;

    void clear() { vertices.clear(); }
    bool empty() const { return vertices.empty(); }
    // a quad of the target's pixels showing the atlas texels from (u, v), of the same size
    void quad(float l, float t, float r, float b, float u, float v, FLT4 c);
    // a solid fill
    void fill(FontFaces& font, float l, float t, float r, float b, FLT4 c);
    // UTF-8 text from the top-left point, one cell per code point
    void text(FontFaces& font, const std::string& text, float x, float y, int face, FLT4 c);
};

// the integer pixel spans that fill a rounded rectangle (corner radius in pixels) and those of its
// one-pixel outline: (left, top, right, bottom) each, right and bottom excluded
struct PixelSpan {
    int l, t, r, b;
};
void rounded_rectangle_spans(int l, int t, int r, int b, int radius, std::vector<PixelSpan>& fill, std::vector<PixelSpan>& outline);

class GlDevice : public TavikGraphics {
public:
    // draws the window's own parts (the menu bar and an open pop-up) over the presented frame,
    // in window pixels
    using OverlayPainter = std::function<void(QuadBatch& batch, FontFaces& font, int windowWidth, int windowHeight)>;

    // the console font and its pixel size
    static constexpr const char* FONT_FAMILY = "DejaVu Sans Mono";
    static constexpr float FONT_SIZE = 15.0f;

    // Creates the device on the window's context (current on the calling thread, released on
    // return): a back buffer of backWidth by backHeight and the font. Null with the reason when
    // the context lacks what it needs or the font cannot be opened.
    static std::unique_ptr<GlDevice> Create(SDL_Window* window, SDL_GLContext context, int backWidth, int backHeight,
                                            int barHeight, std::string& reason);
    // The same without a window, on an OpenGL 3.3 core context of EGL's surfaceless platform (no
    // display server needed): frames are drawn into the back buffer only. Null with the reason
    // when no such context can be made.
    static std::unique_ptr<GlDevice> CreateOffscreen(int backWidth, int backHeight, std::string& reason);
    ~GlDevice() override;

    unsigned wndWidth() const override { return (unsigned)backWidth; }
    unsigned wndHeight() const override { return (unsigned)backHeight; }
    bool HasRenderTarget() const override { return true; }
    float charWidth() const override { return (float)font.CellWidth(); }
    float lineHeight() const override { return (float)font.CellHeight(); }

    void ClearDepth() override;
    void ResetTransform() override {}
    void FillRectangle(const FloatRect& rect, FLT4 colour) override;
    void DrawFormattedText(const std::string& text, const FloatRect& rect, const TextStyle& style) override;
    // the frame drawn into the back buffer, then the back buffer scaled into the window under the
    // menu bar, the overlay, and the window's buffers swapped
    void Present() override;

    std::string GetClipboardText() override;
    void CopyTextToClipboard(const std::string& text) override;
    void SetCursor(int cursor) override;

    // the window's pixel size now, and the menu bar's height
    void WindowSize(int& width, int& height) const;
    int BarHeight() const { return barHeight; }
    // A window point as a back-buffer pixel (the back buffer is scaled into the window below the
    // bar); false for a point on the bar.
    bool ToBackBuffer(int x, int y, int& bx, int& by) const;

    void SetOverlay(OverlayPainter painter);
    // presents the back buffer as it is (window exposed or resized, menu opened)
    void Repaint();

    // Frames that come faster than this are drawn into the back buffer but shown in the window
    // only with the next frame or PresentPending (0: every frame is shown at once). A console
    // printing thousands of lines then costs thousands of draws, not thousands of window swaps.
    void SetPresentInterval(int ms) { presentIntervalMs = ms; }
    static constexpr int WINDOW_PRESENT_INTERVAL_MS = 8;
    // a frame drawn but not yet shown
    bool PresentIsPending() const { return presentPending.load(); }
    // shows a frame held back by the interval, once the interval has passed since the last one
    void PresentPending();
    // the rectangle of the back buffer as a PNG file, opaque
    bool SaveScreenToPNGFile(const std::string& fileName, const FloatRect& rect) override;
    // Draws the pending frame and reads the back buffer: RGBA, row 0 at the top.
    std::vector<uint8_t> ReadBackBuffer();
    // a bare clear of the back buffer and a present of it (a measure of the present's own cost)
    void ClearAndPresent(FLT4 colour);
    // OpenGL errors met so far (each is also written to standard error once)
    int ErrorCount() const { return errorCount.load(); }

    // One shape of the mesh view per record, in record order, with one instanced draw: the
    // record's world matrix (row vectors) through the camera's view and projection, its colour
    // multiplying the vertex colours; depth tested, back faces culled. A shape that did not load
    // draws nothing.
    using ObjectInstance = ::ObjectInstance;
    void DrawObject(int object, const Mat4& m1, const Mat4& m2, const Mat4& m3, FLT4 colour) override;
    void DrawObjectList(int object, const std::vector<ObjectInstance>& instances) override;
    // the shape's index list taken as line pairs, unculled (the mesh outline)
    void DrawObjectLines(int object, const Mat4& m1, const Mat4& m2, const Mat4& m3, FLT4 colour) override;
    // one line of text in the bold face from its top-left pixel
    void DrawSimpleText(const std::string& text, float x, float y, FLT4 colour) override;
    // the same shape drawn once per record (a measure of what instancing saves)
    void DrawObjectEach(int object, const std::vector<ObjectInstance>& instances);
    // the shape files that did not load at start-up
    const std::vector<std::string>& FailedShapes() const { return failedShapes; }

private:
    GlDevice() = default;
    bool init(std::string& reason);
    // under lock, context current
    void flush_frame();
    void present_window();
    void check_errors(const char* where);
    void draw_batch(const QuadBatch& batch, int width, int height);
    void init_shapes();
    void draw_instances(int object, const ObjectInstance* instances, size_t count, bool lines = false);

    class Current;

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // a context not made by SDL: made current (true) or released (false), and destroyed at the end
    std::function<void(bool)> contextSwitch;
    std::function<void()> contextRelease;
    int backWidth = 0, backHeight = 0, barHeight = 0;
    FontFaces font;
    QuadBatch frame, overlay;
    bool depthClearPending = true;
    OverlayPainter overlayPainter;
    mutable std::recursive_mutex lock;
    std::atomic<int> errorCount{0};
    std::atomic<int> presentIntervalMs{0};
    std::atomic<bool> presentPending{false};
    uint32_t lastPresentTick = 0;

    unsigned program = 0, vao = 0, vbo = 0, atlasTexture = 0;
    unsigned fbo = 0, colourBuffer = 0, depthBuffer = 0;
    int sizeUniform = -1;
    struct ShapeBuffers {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int indices = 0;
    };
    ShapeBuffers shapes[CDO_NUMOBJECTS];
    unsigned objectProgram = 0, instanceBuffer = 0;
    int viewUniform = -1, projUniform = -1;
    std::vector<std::string> failedShapes;
    SDL_Cursor* cursors[8] = {};
    int cursorShown = -1;
};

} // namespace media
