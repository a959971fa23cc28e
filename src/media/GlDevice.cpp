/*
 * Draws the program's picture with OpenGL into an off-screen back buffer and copies that to the
 * window. Fills and text are only recorded, as vertices in a batch; flush_frame draws the batch
 * into the back buffer before a mesh shape is drawn, a frame is presented or pixels are read back,
 * which keeps the drawing order. Shapes are drawn at once with depth testing. present_window
 * scales the back buffer into the window below the bar, paints the overlay over it and swaps.
 * Methods that touch the picture take the recursive lock, and those that call OpenGL also hold a
 * Current while they do.
 */
#include "media/GlDevice.h"

// Has to come before the OpenGL headers, which declare the newer functions only when it is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "graphics/VinFile.h"
#include "platform/Files.h"
#include "platform/Image.h"
#include <cstdio>
#include <cstring>

namespace media {

namespace {

// Positions are pixels with the origin at the top left, so y is turned over on the way to clip
// space: on an 800 by 600 target (0, 0) goes to (-1, 1) and (800, 600) to (1, -1).
const char* VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texel;
layout(location = 2) in vec4 colour;
uniform vec2 targetSize;
out vec2 atlasTexel;
out vec4 vertexColour;
void main()
{
    gl_Position = vec4(position.x / targetSize.x * 2.0 - 1.0, 1.0 - position.y / targetSize.y * 2.0, 0.0, 1.0);
    atlasTexel = texel;
    vertexColour = colour;
}
)";

// texelFetch takes whole texel numbers without filtering. A cell starting at texel 20 is sampled
// at 20.5 in its first pixel, which truncates to 20; glyphs stay sharp as long as their quads lie
// on whole pixels at a scale of one.
const char* FRAGMENT_SHADER = R"(#version 330 core
in vec2 atlasTexel;
in vec4 vertexColour;
uniform sampler2D atlas;
out vec4 fragColour;
void main()
{
    float coverage = texelFetch(atlas, ivec2(atlasTexel), 0).r;
    fragColour = vec4(vertexColour.rgb, vertexColour.a * coverage);
}
)";

// The shapes of the mesh view: the world matrix and colour come per instance; row-vector matrices
// are uploaded as they are, which GLSL reads as their transposes, so the products run right to
// left. The projection maps depth to 0..1; z is moved to OpenGL's -w..w here.
const char* OBJECT_VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec4 world0;
layout(location = 3) in vec4 world1;
layout(location = 4) in vec4 world2;
layout(location = 5) in vec4 world3;
layout(location = 6) in vec4 objectColour;
uniform mat4 view;
uniform mat4 projection;
out vec4 vertexColour;
void main()
{
    mat4 world = mat4(world0, world1, world2, world3);
    vec4 p = projection * (view * (world * vec4(position, 1.0)));
    p.z = 2.0 * p.z - p.w;
    gl_Position = p;
    vertexColour = colour * objectColour;
}
)";

const char* OBJECT_FRAGMENT_SHADER = R"(#version 330 core
in vec4 vertexColour;
out vec4 fragColour;
void main() { fragColour = vertexColour; }
)";

// Returns the shader, which the caller has to delete, or 0 with the compiler's log in reason.
// Needs a current context.
unsigned compile(GLenum type, const char* source, std::string& reason)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
        reason = std::string("the drawing shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// Makes the context current on this thread for the scope, and releases it at the end.
class GlDevice::Current {
    const GlDevice& device;

public:
    // Scopes must not be nested, although the lock can be: the inner one would release the context
    // while the outer one still draws. Hence the private drawing helpers make none and rely on
    // their caller's.
    explicit Current(const GlDevice& d) : device(d)
    {
        if (device.contextSwitch) device.contextSwitch(true);
        else SDL_GL_MakeCurrent(device.window, device.context);
    }
    ~Current()
    {
        if (device.contextSwitch) device.contextSwitch(false);
        else SDL_GL_MakeCurrent(device.window, nullptr);
    }
};

//////////////////////////////////////////////////////////////////////////////////////////////////
// the batch

void QuadBatch::quad(float l, float t, float r, float b, float u, float v, FLT4 c)
{
    // The texel rectangle is as large as the pixel rectangle, so one texel falls on one pixel.
    const float u1 = u + (r - l), v1 = v + (b - t);
    const Vertex corners[6] = {{l, t, u, v, c.x, c.y, c.z, c.t},   {r, t, u1, v, c.x, c.y, c.z, c.t},
                               {r, b, u1, v1, c.x, c.y, c.z, c.t}, {l, t, u, v, c.x, c.y, c.z, c.t},
                               {r, b, u1, v1, c.x, c.y, c.z, c.t}, {l, b, u, v1, c.x, c.y, c.z, c.t}};
    vertices.insert(vertices.end(), corners, corners + 6);
}

void QuadBatch::fill(FontFaces& font, float l, float t, float r, float b, FLT4 c)
{
    (void)font;
    // An empty or inverted rectangle adds nothing.
    if (r <= l || b <= t) return;
    // the solid cell is sampled at its first texel for any size of fill
    const FontFaces::Slot s = FontFaces::SolidSlot();
    const size_t first = vertices.size();
    quad(l, t, r, b, (float)s.x, (float)s.y, c);
    // All six corners get the same texel, whatever the size of the fill. Its centre is used, so
    // that small interpolation errors cannot reach a neighbouring texel.
    for (size_t i = first; i < vertices.size(); i++) vertices[i].u = (float)s.x + 0.5f, vertices[i].v = (float)s.y + 0.5f;
}

void QuadBatch::text(FontFaces& font, const std::string& text, float x, float y, int face, FLT4 c)
{
    const float cw = (float)font.CellWidth(), ch = (float)font.CellHeight();
    // The start is rounded to whole pixels because the atlas is sampled texel by texel. Every code
    // point advances the pen by one cell, spaces too, though they add no vertices; a line feed is
    // not treated specially. Glyph may render into the atlas here, and draw_batch uploads that
    // before it draws.
    float pen = std::round(x);
    const float top = std::round(y);
    for (char32_t cp : decode_utf8(text)) {
        if (cp != U' ') {
            const FontFaces::Slot s = font.Glyph(face, cp);
            quad(pen, top, pen + cw, top + ch, (float)s.x, (float)s.y, c);
        }
        pen += cw;
    }
}

void rounded_rectangle_spans(int l, int t, int r, int b, int radius, std::vector<PixelSpan>& fill, std::vector<PixelSpan>& outline)
{
    fill.clear();
    outline.clear();
    if (r <= l || b <= t) return;
    // At most half the shorter side, so that opposite corners do not overlap.
    radius = std::max(0, std::min({radius, (r - l) / 2, (b - t) / 2}));
    // the inset of a row from the sides: where the corner circle crosses the row's centre line
    auto inset = [&](int y) {
        // d is the distance of the row's centre from the corner circle's centre. For radius 5 the
        // top row has d = 4.5 and an inset of 5 - 2.18, rounded to 3; the next rows give 1, 1, 0
        // and 0.
        double d = 0.0;
        if (y + 0.5 < t + radius) d = (t + radius) - (y + 0.5);
        else if (y + 0.5 > b - radius) d = (y + 0.5) - (b - radius);
        else return 0;
        return (int)std::lround(radius - std::sqrt(std::max(0.0, (double)radius * radius - d * d)));
    };
    for (int y = t; y < b; y++) {
        const int in = inset(y);
        fill.push_back({l + in, y, r - in, y + 1});
        if (y == t || y == b - 1) {
            outline.push_back({l + in, y, r - in, y + 1});
            continue;
        }
        // the row nearer the edge has the larger inset: the outline joins the two
        const int edge = inset(y < (t + b) / 2 ? y - 1 : y + 1);
        // At least one pixel wide, and wide enough to meet the neighbouring row. In the second row
        // of a radius 5 corner in is 1 and edge is 3, so w is 2 and the span ends where the top
        // row's span begins.
        const int w = std::max(in + 1, edge) - in;
        outline.push_back({l + in, y, l + in + w, y + 1});
        outline.push_back({r - in - w, y, r - in, y + 1});
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// the device

std::unique_ptr<GlDevice> GlDevice::Create(SDL_Window* window, SDL_GLContext context, int backWidth, int backHeight,
                                           int barHeight, std::string& reason)
{
    std::unique_ptr<GlDevice> device(new GlDevice());
    device->window = window;
    device->context = context;
    // A back buffer with a side of zero could not be made complete.
    device->backWidth = std::max(1, backWidth);
    device->backHeight = std::max(1, backHeight);
    device->barHeight = barHeight;
    device->InitCamera();
    // The font comes before init, which creates the atlas texture from the font's image. When
    // either fails, the device is destroyed on return and its destructor deletes what had been
    // made.
    if (!device->font.Open(FONT_FAMILY, FONT_SIZE, reason)) return nullptr;
    if (!device->init(reason)) return nullptr;
    return device;
}

bool GlDevice::init(std::string& reason)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    const GLuint vs = compile(GL_VERTEX_SHADER, VERTEX_SHADER, reason);
    if (!vs) return false;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER, reason);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // The linked program no longer needs the shader objects; deletion takes effect once nothing
    // has them attached.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        reason = "the drawing shader does not link";
        return false;
    }
    sizeUniform = glGetUniformLocation(program, "targetSize");
    glUseProgram(program);
    // The sampler reads texture unit 0. glUniform1i acts on the program in use, so glUseProgram
    // has to come first.
    glUniform1i(glGetUniformLocation(program, "atlas"), 0);

    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The attributes mirror QuadBatch::Vertex: two floats of position, two of texel and four of
    // colour. A change to that struct has to be repeated in these offsets.
    const GLsizei stride = sizeof(QuadBatch::Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (void*)(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, (void*)(4 * sizeof(float)));

    glGenTextures(1, &atlasTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlasTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FontFaces::ATLAS_SIZE, FontFaces::ATLAS_SIZE, 0, GL_RED, GL_UNSIGNED_BYTE,
                 font.Atlas().data());
    // The whole atlas has just been uploaded, so the rows Open marked are dropped.
    font.TakeDirtyRows();
    // The default minifying filter expects mipmaps, and without them the texture would count as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // the back buffer: colour RGBA8, depth 24 and stencil 8
    glGenRenderbuffers(1, &colourBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, colourBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, backWidth, backHeight);
    glGenRenderbuffers(1, &depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, backWidth, backHeight);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        reason = "the back buffer cannot be made";
        return false;
    }
    // a defined start: the frames never clear the whole back buffer
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // colour = source x source alpha + destination x (1 - source alpha); alpha = source + destination
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Swapping does not wait for the screen; Present limits the rate itself.
    if (window) SDL_GL_SetSwapInterval(0);
    // A missing shape or a shader that does not build is only reported on stderr, and the device
    // goes on without it. An OpenGL error, in contrast, makes init fail just below.
    init_shapes();
    check_errors("set-up");
    return errorCount.load() == 0 || (reason = "OpenGL reported an error while setting up", false);
}

GlDevice::~GlDevice()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The deletions need a context that can be made current, from SDL or through contextSwitch.
    // The objects are tested one by one because init may have stopped halfway.
    if ((window && context) || contextSwitch) {
        Current current(*this);
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (colourBuffer) glDeleteRenderbuffers(1, &colourBuffer);
        if (depthBuffer) glDeleteRenderbuffers(1, &depthBuffer);
        if (atlasTexture) glDeleteTextures(1, &atlasTexture);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (vao) glDeleteVertexArrays(1, &vao);
        if (program) glDeleteProgram(program);
        for (ShapeBuffers& b : shapes) {
            if (b.vao) glDeleteVertexArrays(1, &b.vao);
            if (b.vbo) glDeleteBuffers(1, &b.vbo);
            if (b.ibo) glDeleteBuffers(1, &b.ibo);
        }
        if (instanceBuffer) glDeleteBuffers(1, &instanceBuffer);
        if (objectProgram) glDeleteProgram(objectProgram);
    }
    for (SDL_Cursor*& c : cursors)
        if (c) SDL_FreeCursor(c);
    // Comes last, after the Current above has let go of the context.
    if (contextRelease) contextRelease();
}

void GlDevice::check_errors(const char* where)
{
    // glGetError hands out one recorded error per call, so it is asked until none is left. All are
    // counted, but only the first eight are printed, so that a fault repeated in every frame does
    // not flood stderr.
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) {
        if (errorCount.fetch_add(1) < 8) std::fprintf(stderr, "OpenGL error 0x%04x in %s\n", (unsigned)e, where);
    }
}

void GlDevice::draw_batch(const QuadBatch& batch, int width, int height)
{
    // TakeDirtyRows forgets the range it returns, so the rows are uploaded even when the batch
    // turns out to be empty. Otherwise glyphs rendered earlier would be missing from the texture
    // for good.
    const auto dirty = font.TakeDirtyRows();
    if (dirty.second > dirty.first) {
        glBindTexture(GL_TEXTURE_2D, atlasTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirty.first, FontFaces::ATLAS_SIZE, dirty.second - dirty.first, GL_RED,
                        GL_UNSIGNED_BYTE, font.Atlas().data() + (size_t)dirty.first * FontFaces::ATLAS_SIZE);
    }
    if (batch.empty()) return;
    // The caller has bound the framebuffer, and width and height are that target's size. The atlas
    // texture is expected to be still bound to unit 0.
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glUniform2f(sizeUniform, (float)width, (float)height);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(batch.vertices.size() * sizeof(QuadBatch::Vertex)), batch.vertices.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)batch.vertices.size());
}

void GlDevice::flush_frame()
{
    // Needs the lock and a current context. Calling it with an empty batch is harmless, so every
    // user of the back buffer can call it first.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // The clear can go ahead of the recorded 2D drawing, whatever the order of the calls was: that
    // drawing neither tests nor writes depth.
    if (depthClearPending) {
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        depthClearPending = false;
    }
    draw_batch(frame, backWidth, backHeight);
    frame.clear();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlDevice::WindowSize(int& width, int& height) const
{
    // Off-screen the size is that of a window which shows the back buffer unscaled below the bar,
    // so ToBackBuffer keeps the scale at one.
    if (!window) {
        width = backWidth;
        height = backHeight + barHeight;
        return;
    }
    SDL_GL_GetDrawableSize(window, &width, &height);
}

void GlDevice::present_window()
{
    // off-screen the back buffer is all there is
    if (!window) {
        presentPending = false;
        return;
    }
    int w = 0, h = 0;
    WindowSize(w, h);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // OpenGL counts rows from the bottom, so copying to rows 0 to shownHeight leaves the bar's
    // strip free at the top. In a drawable 630 high with a bar of 30, the picture takes the lower
    // 600 rows.
    const int shownHeight = std::max(0, h - barHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBlitFramebuffer(0, 0, backWidth, backHeight, 0, 0, w, shownHeight, GL_COLOR_BUFFER_BIT,
                      (w == backWidth && shownHeight == backHeight) ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Painted after the copy, in window pixels, so it can cover both the bar and the picture. It
    // is repeated at every present because a swap leaves the window's buffer undefined.
    if (overlayPainter) {
        overlay.clear();
        overlayPainter(overlay, font, w, h);
        draw_batch(overlay, w, h);
    }
    SDL_GL_SwapWindow(window);
    // Both fields are set here, so any way of presenting restarts the interval and settles a
    // postponed one.
    lastPresentTick = SDL_GetTicks();
    presentPending = false;
    check_errors("present");
}

void GlDevice::ClearDepth()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Only noted, so no context is needed; flush_frame does the clearing before the next drawing.
    depthClearPending = true;
}

void GlDevice::FillRectangle(const FloatRect& rect, FLT4 colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Recorded only: nothing reaches the back buffer before the next flush_frame.
    frame.fill(font, rect.left, rect.top, rect.right, rect.bottom, colour);
}

void GlDevice::DrawFormattedText(const std::string& text, const FloatRect& rect, const TextStyle& style)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Mode 1 is a rounded box with an outline, 2 a square box with a one-pixel border, and any
    // other value a plain background. The text is recorded last and so lies on top.
    if (style.frameMode == 1) {
        // Kept between calls to reuse their memory; rounded_rectangle_spans empties them first.
        static thread_local std::vector<PixelSpan> fillSpans, outlineSpans;
        rounded_rectangle_spans((int)std::lround(rect.left), (int)std::lround(rect.top), (int)std::lround(rect.right),
                                (int)std::lround(rect.bottom), 5, fillSpans, outlineSpans);
        for (const PixelSpan& s : fillSpans) frame.fill(font, (float)s.l, (float)s.t, (float)s.r, (float)s.b, style.background);
        for (const PixelSpan& s : outlineSpans) frame.fill(font, (float)s.l, (float)s.t, (float)s.r, (float)s.b, style.colour);
    }
    else {
        frame.fill(font, rect.left, rect.top, rect.right, rect.bottom, style.background);
        if (style.frameMode == 2) {
            const float l = std::round(rect.left), t = std::round(rect.top), r = std::round(rect.right), b = std::round(rect.bottom);
            frame.fill(font, l, t, r, t + 1, style.colour);
            frame.fill(font, l, b - 1, r, b, style.colour);
            // The sides leave out the top and bottom rows, so a translucent border colour is not
            // blended twice in the corners.
            frame.fill(font, l, t + 1, l + 1, b - 1, style.colour);
            frame.fill(font, r - 1, t + 1, r, b - 1, style.colour);
        }
    }
    // Gives the face number FontFaces expects: bold italic is 1 + 2 = 3.
    frame.text(font, text, rect.left, rect.top, (style.bold ? 1 : 0) + (style.italic ? 2 : 0), style.colour);
}

void GlDevice::Present()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    // Runs even when the window is not updated, so the back buffer always holds the latest frame.
    flush_frame();
    const uint32_t now = SDL_GetTicks();
    // With an interval of 16 ms, a last present at 100 and now = 110, the frame is left to
    // PresentPending, which shows it from 116 on. The unsigned difference stays right when the
    // tick counter wraps. An interval of 0 presents every frame.
    if (presentIntervalMs > 0 && now - lastPresentTick < (uint32_t)presentIntervalMs.load()) {
        presentPending = true;
        return;
    }
    present_window();
}

void GlDevice::PresentPending()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Has to be called regularly, or the last frame before a pause would not be shown. The test
    // comes before the context is made current, so a call with nothing to do costs little.
    if (!presentPending || SDL_GetTicks() - lastPresentTick < (uint32_t)presentIntervalMs.load()) return;
    Current current(*this);
    present_window();
}

void GlDevice::Repaint()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    // Shows the back buffer as it stands, without waiting for the interval. 2D drawing still in
    // the batch stays there, so a frame in the making is not flushed early.
    present_window();
}

void GlDevice::ClearAndPresent(FLT4 colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glClearColor(colour.x, colour.y, colour.z, colour.t);
    // A clear is not blended, so the back buffer takes the colour and its alpha exactly.
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_window();
}

std::vector<uint8_t> GlDevice::ReadBackBuffer()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    // Drawing that was recorded but not yet presented is part of the result.
    flush_frame();
    std::vector<uint8_t> pixels((size_t)backWidth * backHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, backWidth, backHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    check_errors("read-back");
    // OpenGL's rows run from the bottom: pixel (x, y) is row H - 1 - y
    const size_t row = (size_t)backWidth * 4;
    std::vector<uint8_t> top(row);
    // Rows are swapped in pairs from the outside in. With a height of 5, rows 0 and 4 and rows 1
    // and 3 change places and row 2 stays.
    for (int y = 0; y < backHeight / 2; y++) {
        uint8_t* a = pixels.data() + (size_t)y * row;
        uint8_t* b = pixels.data() + (size_t)(backHeight - 1 - y) * row;
        std::memcpy(top.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, top.data(), row);
    }
    return pixels;
}

bool GlDevice::SaveScreenToPNGFile(const std::string& fileName, const FloatRect& rect)
{
    // The rectangle is cut to the back buffer; when nothing is left of it, the method returns
    // false and writes no file.
    const int l = std::max((int)rect.left, 0), t = std::max((int)rect.top, 0);
    const int r = std::min((int)rect.right, backWidth), b = std::min((int)rect.bottom, backHeight);
    if (!(r > l && b > t)) return false;
    std::vector<uint8_t> pixels;
    {
        // Lock and context are held for the read-back only, so other threads can draw while the
        // file is written.
        std::lock_guard<std::recursive_mutex> guard(lock);
        Current current(*this);
        flush_frame();
        pixels.resize((size_t)(r - l) * (b - t) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // OpenGL's rows run from the bottom
        glReadPixels(l, backHeight - b, r - l, b - t, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        check_errors("image read-back");
    }
    const size_t row = (size_t)(r - l) * 4;
    std::vector<uint8_t> image(pixels.size());
    // The first row read is the lowest of the image. For t = 100, b = 300 and a back buffer 600
    // high, the read starts at OpenGL row 300 and takes 200 rows; image row 0 is then row 199 of
    // pixels.
    for (int y = 0; y < b - t; y++) std::memcpy(image.data() + (size_t)y * row, pixels.data() + (size_t)(b - t - 1 - y) * row, row);
    // The image is written opaque, whatever alpha the back buffer holds.
    for (size_t i = 3; i < image.size(); i += 4) image[i] = 255;
    return platform::save_png_rgba(fileName, r - l, b - t, image);
}

bool GlDevice::ToBackBuffer(int x, int y, int& bx, int& by) const
{
    int w = 0, h = 0;
    // the pointer comes in window coordinates, the drawable may be larger (high-density screens)
    int ww = 0, wh = 0;
    if (window) SDL_GetWindowSize(window, &ww, &wh);
    WindowSize(w, h);
    // With a window 800 wide and a drawable of 1600, x = 400 becomes 800. From here on x and y are
    // drawable pixels, the unit of barHeight.
    if (ww > 0 && wh > 0) x = x * w / ww, y = y * h / wh;
    // Over the bar there is no back buffer pixel, and bx and by are left unset.
    if (y < barHeight) return false;
    const int shownHeight = std::max(1, h - barHeight);
    // floor, unlike a cast, keeps a position left of the window negative: x = -1 at half scale
    // gives -1, not 0. The results are not limited to the back buffer, so callers have to check
    // the range.
    bx = (int)std::floor((double)x * backWidth / std::max(1, w));
    by = (int)std::floor((double)(y - barHeight) * backHeight / shownHeight);
    return true;
}

void GlDevice::SetOverlay(OverlayPainter painter)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The painter runs inside present_window, with the lock held and the context current. It
    // should only add to the batch it is given: a device method that makes its own Current would
    // release the context before the overlay is drawn.
    overlayPainter = std::move(painter);
}

std::string GlDevice::GetClipboardText()
{
    if (!SDL_HasClipboardText()) return std::string();
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    // SDL allocated the text, so SDL has to free it, after the copy.
    SDL_free(text);
    return out;
}

void GlDevice::CopyTextToClipboard(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

void GlDevice::SetCursor(int cursor)
{
    // Indexed by the cursor number, so the order has to match the CURSOR_ constants.
    static const SDL_SystemCursor system[8] = {SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_HAND,
                                               SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
                                               SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_CROSSHAIR};
    if (cursor < 0 || cursor > 7) cursor = CURSOR_ARROW;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (cursor == cursorShown) return;
    // Made on first use and kept until the destructor frees it.
    if (!cursors[cursor]) cursors[cursor] = SDL_CreateSystemCursor(system[cursor]);
    if (cursors[cursor]) SDL_SetCursor(cursors[cursor]);
    cursorShown = cursor;
}

} // namespace media

namespace media {

//////////////////////////////////////////////////////////////////////////////////////////////////
// the shapes of the mesh view

void GlDevice::init_shapes()
{
    std::string reason;
    const GLuint vs = compile(GL_VERTEX_SHADER, OBJECT_VERTEX_SHADER, reason);
    // Skipped after a failed vertex shader, so reason keeps the first message.
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, OBJECT_FRAGMENT_SHADER, reason) : 0;
    if (vs && fs) {
        objectProgram = glCreateProgram();
        glAttachShader(objectProgram, vs);
        glAttachShader(objectProgram, fs);
        glLinkProgram(objectProgram);
        GLint linked = 0;
        glGetProgramiv(objectProgram, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[1024] = {};
            glGetProgramInfoLog(objectProgram, sizeof(log) - 1, nullptr, log);
            std::fprintf(stderr, "the mesh view's shader does not link: %s\n", log);
            glDeleteProgram(objectProgram);
            objectProgram = 0;
        }
    }
    else std::fprintf(stderr, "%s\n", reason.c_str());
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (objectProgram) {
        viewUniform = glGetUniformLocation(objectProgram, "view");
        projUniform = glGetUniformLocation(objectProgram, "projection");
    }

    // One buffer serves the instances of all shapes; draw_instances refills it for each draw.
    glGenBuffers(1, &instanceBuffer);
    const std::string folder = std::filesystem::path(platform::program_path()).parent_path().string() + "/";
    std::array<VinShape, 10> loaded = LoadVinShapes(folder, failedShapes);
    for (int i = 0; i < CDO_NUMOBJECTS; i++) {
        const VinShape& shape = loaded[i];
        // The shape's vao stays 0, by which draw_instances knows that there is nothing to draw.
        if (shape.empty()) continue;
        ShapeBuffers& b = shapes[i];
        glGenVertexArrays(1, &b.vao);
        glBindVertexArray(b.vao);
        glGenBuffers(1, &b.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(shape.vertices.size() * sizeof(float)), shape.vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(float), (void*)0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float), (void*)(3 * sizeof(float)));
        glGenBuffers(1, &b.ibo);
        // The index buffer binding is stored in the vertex array, so b.vao has to be bound here
        // and the index buffer must not be unbound while it is.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(shape.indices.size() * sizeof(uint16_t)), shape.indices.data(), GL_STATIC_DRAW);
        b.indices = (int)shape.indices.size();
        // glVertexAttribPointer remembers the array buffer bound at the time of the call.
        // Locations 0 and 1 therefore read the shape's own buffer, and the ones set up below read
        // the instances.
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        const GLsizei stride = sizeof(ObjectInstance);
        // Locations 2 to 5 take the four rows of the matrix and 6 the colour, 16 bytes apart, so
        // the colour is at byte 64. The divisor of 1 moves them on once per instance instead of
        // once per vertex.
        for (int c = 0; c < 5; c++) {
            glEnableVertexAttribArray(2 + c);
            glVertexAttribPointer(2 + c, 4, GL_FLOAT, GL_FALSE, stride, (void*)(c * 4 * sizeof(float)));
            glVertexAttribDivisor(2 + c, 1);
        }
    }
    // Puts back the 2D bindings that init had made.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    if (!failedShapes.empty()) {
        std::string names;
        for (const std::string& n : failedShapes) names += " " + n;
        std::fprintf(stderr, "shape files missing or unusable (drawn as nothing):%s\n", names.c_str());
    }
}

void GlDevice::draw_instances(int object, const ObjectInstance* instances, size_t count, bool lines)
{
    static_assert(sizeof(ObjectInstance) == 20 * sizeof(float), "an instance is a matrix and a colour");
    // An unknown object, a shape that was not loaded, a missing program or an empty list draws
    // nothing, and the 2D batch is then not flushed either.
    if (object < 0 || object >= CDO_NUMOBJECTS || !shapes[object].vao || !objectProgram || count == 0) return;
    // the 2D drawing so far goes first, so that the order of the frame is kept
    flush_frame();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, backWidth, backHeight);
    // Depth testing applies to shapes alone: they hide one another, while 2D drawing simply covers
    // what came before it.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    if (lines) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glUseProgram(objectProgram);
    glUniformMatrix4fv(viewUniform, 1, GL_FALSE, &ViewMatrix().m[0][0]);
    glUniformMatrix4fv(projUniform, 1, GL_FALSE, &ProjectionMatrix().m[0][0]);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    // The storage is replaced but the buffer's name stays, so the attribute pointers set up in
    // init_shapes remain valid.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(count * sizeof(ObjectInstance)), instances, GL_STREAM_DRAW);
    glBindVertexArray(shapes[object].vao);
    // Lines take the indices two by two, so an odd last one is dropped: 7 / 2 * 2 = 6.
    glDrawElementsInstanced(lines ? GL_LINES : GL_TRIANGLES, lines ? shapes[object].indices / 2 * 2 : shapes[object].indices, GL_UNSIGNED_SHORT,
                            nullptr, (GLsizei)count);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_errors("shape drawing");
}

void GlDevice::DrawObject(int object, const Mat4& m1, const Mat4& m2, const Mat4& m3, FLT4 colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    // With row vectors the product applies m1 first and m3 last. The shape goes into the back
    // buffer at once, but the window shows it only with the next present.
    const ObjectInstance one{m1 * m2 * m3, colour};
    draw_instances(object, &one, 1);
}

void GlDevice::DrawObjectList(int object, const std::vector<ObjectInstance>& instances)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    // The whole list goes to the graphics card in one upload and one draw call.
    draw_instances(object, instances.data(), instances.size());
}

void GlDevice::DrawObjectLines(int object, const Mat4& m1, const Mat4& m2, const Mat4& m3, FLT4 colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    const ObjectInstance one{m1 * m2 * m3, colour};
    // The same mesh and transformation as in DrawObject, with the indices read as line ends.
    draw_instances(object, &one, 1, true);
}

void GlDevice::DrawSimpleText(const std::string& text, float x, float y, FLT4 colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Face 1 is the bold one. No background is filled, so the text lies over whatever is there.
    frame.text(font, text, x, y, 1, colour);
}

void GlDevice::DrawObjectEach(int object, const std::vector<ObjectInstance>& instances)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Current current(*this);
    // One upload and one draw call per instance, in the order of the list. Only the first call can
    // find 2D drawing to flush, since the lock keeps other threads from adding any in between.
    for (const ObjectInstance& i : instances) draw_instances(object, &i, 1);
}

} // namespace media
