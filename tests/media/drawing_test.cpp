// What the window's device draws, read back from its back buffer.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include <cstdio>
#include <fstream>

#include "media_test_support.h"
#include "platform/Image.h"

namespace {

using Pixels = std::vector<uint8_t>;

std::array<int, 4> at(const Pixels& p, int width, int x, int y)
{
    const size_t i = ((size_t)y * width + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

bool black(const std::array<int, 4>& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

} // namespace

TEST(Drawing, FillCoversExactlyItsRectangleAndBlendsByAlpha)
{
    HiddenWindow w;
    ASSERT_TRUE(w.open(200, 120));
    media::GlDevice& g = *w.device;
    g.FillRectangle(FloatRect(0, 0, 200, 120), FLT4(0, 0, 0, 1));
    g.FillRectangle(FloatRect(10, 20, 30, 45), FLT4(1, 0, 0, 1));
    // half-transparent red over white
    g.FillRectangle(FloatRect(100, 50, 150, 100), FLT4(1, 1, 1, 1));
    g.FillRectangle(FloatRect(100, 50, 150, 100), FLT4(1, 0, 0, 0.5f));
    const Pixels p = g.ReadBackBuffer();

    for (int y = 15; y < 50; y++)
        for (int x = 5; x < 35; x++) {
            const bool inside = x >= 10 && x < 30 && y >= 20 && y < 45;
            const auto c = at(p, 200, x, y);
            EXPECT_EQ(c[0], inside ? 255 : 0) << x << "," << y;
            EXPECT_EQ(c[1], 0) << x << "," << y;
        }
    const auto blended = at(p, 200, 120, 70);
    EXPECT_EQ(blended[0], 255);
    EXPECT_NEAR(blended[1], 127.5, 1.0);
    EXPECT_NEAR(blended[2], 127.5, 1.0);
    EXPECT_EQ(g.ErrorCount(), 0);
}

TEST(Drawing, EveryPrintableGlyphOfTheFourFacesStaysInItsCell)
{
    HiddenWindow w;
    const int glyphs = 126 - 33 + 1;
    ASSERT_TRUE(w.open(2000, 200));
    media::GlDevice& g = *w.device;
    const int cw = (int)g.charWidth(), lh = (int)g.lineHeight();
    ASSERT_GT(cw, 4);
    ASSERT_GT(lh, cw);
    ASSERT_LE(2 * cw * glyphs, 2000);
    g.FillRectangle(FloatRect(0, 0, 2000, 200), FLT4(0, 0, 0, 1));
    // one glyph every other cell, one face every other line
    for (int face = 0; face < 4; face++) {
        TextStyle style;
        style.colour = FLT4(1, 1, 1, 1);
        style.bold = face & 1;
        style.italic = face & 2;
        for (int i = 0; i < glyphs; i++) {
            const float x = (float)(2 * cw * i), y = (float)(2 * lh * face);
            g.DrawFormattedText(std::string(1, (char)(33 + i)), FloatRect(x, y, x + cw, y + lh), style);
        }
    }
    const Pixels p = g.ReadBackBuffer();
    for (int face = 0; face < 4; face++)
        for (int i = 0; i < glyphs; i++) {
            const int x0 = 2 * cw * i, y0 = 2 * lh * face;
            int inked = 0, outside = 0;
            for (int y = y0; y < y0 + 2 * lh; y++)
                for (int x = x0; x < x0 + 2 * cw; x++) {
                    if (black(at(p, 2000, x, y))) continue;
                    if (x < x0 + cw && y < y0 + lh) inked++;
                    else outside++;
                }
            EXPECT_GT(inked, 0) << "face " << face << " '" << (char)(33 + i) << "'";
            EXPECT_EQ(outside, 0) << "face " << face << " '" << (char)(33 + i) << "'";
        }
    EXPECT_EQ(g.ErrorCount(), 0);
}

TEST(Drawing, FramesRoundedAndSquare)
{
    HiddenWindow w;
    ASSERT_TRUE(w.open(200, 100));
    media::GlDevice& g = *w.device;
    g.FillRectangle(FloatRect(0, 0, 200, 100), FLT4(0, 0, 0, 1));
    TextStyle style;
    style.colour = FLT4(1, 1, 1, 1);
    style.background = FLT4(0, 0, 1, 1);
    style.frameMode = 1;
    g.DrawFormattedText("", FloatRect(10, 10, 70, 40), style);
    style.frameMode = 2;
    g.DrawFormattedText("", FloatRect(100, 10, 160, 40), style);
    // any other mode: background only
    style.frameMode = 3;
    g.DrawFormattedText("", FloatRect(100, 50, 160, 80), style);
    const Pixels p = g.ReadBackBuffer();

    // rounded: the corner pixel is left as it was, the edges are outlined, the inside filled
    EXPECT_TRUE(black(at(p, 200, 10, 10)));
    EXPECT_TRUE(black(at(p, 200, 69, 39)));
    EXPECT_EQ(at(p, 200, 40, 10), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 200, 10, 25), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 200, 40, 25)[2], 255);
    EXPECT_EQ(at(p, 200, 40, 25)[0], 0);
    // the outline has no gap around the corner: each row's first painted pixel is white
    for (int y = 10; y < 40; y++) {
        int x = 10;
        while (x < 40 && black(at(p, 200, x, y))) x++;
        EXPECT_EQ(at(p, 200, x, y)[0], 255) << "row " << y;
    }
    // square: the corner painted
    EXPECT_EQ(at(p, 200, 100, 10), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 200, 159, 39), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 200, 130, 25)[2], 255);
    // no frame
    EXPECT_EQ(at(p, 200, 100, 50)[2], 255);
    EXPECT_EQ(at(p, 200, 100, 50)[0], 0);
    EXPECT_EQ(g.ErrorCount(), 0);
}

TEST(Drawing, PointsOfAResizedWindowLandOnWhatIsDrawnThere)
{
    HiddenWindow w;
    // the window (320 x 200) shows a back buffer of 640 x 360 below a bar of 20 rows
    ASSERT_TRUE(w.open(640, 360, 20));
    struct Case {
        int x, y;
        bool inside;
        int bx, by;
    };
    for (const Case& c : {Case{0, 20, true, 0, 0}, Case{160, 110, true, 320, 180}, Case{319, 199, true, 638, 358},
                          Case{100, 19, false, 0, 0}}) {
        int bx = -1, by = -1;
        EXPECT_EQ(w.device->ToBackBuffer(c.x, c.y, bx, by), c.inside) << c.x << "," << c.y;
        if (c.inside) {
            EXPECT_EQ(bx, c.bx) << c.x << "," << c.y;
            EXPECT_EQ(by, c.by) << c.x << "," << c.y;
        }
    }
    // the back buffer keeps its size when the window changes it
    SDL_SetWindowSize(w.window, 640, 380);
    int bx = -1, by = -1;
    ASSERT_TRUE(w.device->ToBackBuffer(320, 200, bx, by));
    EXPECT_EQ(bx, 320);
    EXPECT_EQ(by, 180);
    EXPECT_EQ(w.device->wndWidth(), 640u);
    EXPECT_EQ(w.device->wndHeight(), 360u);
}

namespace {

// the centre of the pixels whose colour passes the test, and their number
template <typename Test>
DBL3 centre_of(const Pixels& p, int width, int height, Test test)
{
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (test(at(p, width, x, y))) sx += x + 0.5, sy += y + 0.5, n++;
    return n ? DBL3(sx / n, sy / n, n) : DBL3(-1, -1, 0);
}

} // namespace

TEST(Drawing, ShapesAppearWhereTheCameraProjectsThem)
{
    HiddenWindow w;
    ASSERT_TRUE(w.open(400, 300));
    media::GlDevice& g = *w.device;
    ASSERT_TRUE(g.FailedShapes().empty());
    g.SetViewShift(200, 150, 0);
    for (DBL3 at_world : {DBL3(20, 0, 0), DBL3(0, 20, 0), DBL3(-30, -10, 0)}) {
        g.FillRectangle(FloatRect(0, 0, 400, 300), FLT4(0, 0, 0, 1));
        g.DrawObject(CDO_CUBE, Mat4::scaling(4, 4, 4), Mat4::identity(),
                     Mat4::translation((float)at_world.x, (float)at_world.y, (float)at_world.z), FLT4(1, 1, 1, 1));
        const Pixels p = g.ReadBackBuffer();
        const DBL3 seen = centre_of(p, 400, 300, [](const std::array<int, 4>& c) { return c[0] > 128; });
        const DBL3 expected = g.ProjectToScreen(at_world);
        ASSERT_GT(seen.z, 20.0);
        EXPECT_NEAR(seen.x, expected.x, 1.0) << at_world.x << "," << at_world.y;
        EXPECT_NEAR(seen.y, expected.y, 1.0) << at_world.x << "," << at_world.y;
    }
    // +y is up on the screen
    EXPECT_LT(g.ProjectToScreen(DBL3(0, 20, 0)).y, 150.0);

    // the nearer of two overlapping shapes hides the farther, whatever the drawing order
    g.FillRectangle(FloatRect(0, 0, 400, 300), FLT4(0, 0, 0, 1));
    const Mat4 id = Mat4::identity();
    g.DrawObject(CDO_CUBE, Mat4::scaling(10, 10, 10), id, Mat4::translation(0, 0, 20), FLT4(0, 1, 0, 1));
    g.DrawObject(CDO_CUBE, Mat4::scaling(20, 20, 20), id, id, FLT4(1, 0, 0, 1));
    const Pixels p = g.ReadBackBuffer();
    const auto centre = at(p, 400, 200, 150);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[0], 0);

    // seen from inside a cube only its back faces face the eye: they are culled, nothing shows
    g.FillRectangle(FloatRect(0, 0, 400, 300), FLT4(0, 0, 0, 1));
    g.DrawObject(CDO_CUBE, Mat4::scaling(1000, 1000, 1000), id, id, FLT4(1, 1, 1, 1));
    const Pixels inside = g.ReadBackBuffer();
    EXPECT_EQ(centre_of(inside, 400, 300, [](const std::array<int, 4>& c) { return !black(c); }).z, 0.0);
    EXPECT_EQ(g.ErrorCount(), 0);
}

TEST(Drawing, AxesGlyphStandsEightyPixelsFromTheCorner)
{
    HiddenWindow w;
    ASSERT_TRUE(w.open(400, 300));
    media::GlDevice& g = *w.device;
    g.SetViewShift(200, 150, 0);
    g.FillRectangle(FloatRect(0, 0, 400, 300), FLT4(0, 0, 0, 1));
    g.DrawCoordinateSystem(FloatRect(0, 60, 400, 300));
    const Pixels p = g.ReadBackBuffer();
    // x red to the right, y yellow upwards, from the glyph's origin at (80, 220)
    const DBL3 red = centre_of(p, 400, 300, [](const std::array<int, 4>& c) { return c[0] > 128 && c[1] < 64; });
    const DBL3 yellow = centre_of(p, 400, 300, [](const std::array<int, 4>& c) { return c[0] > 128 && c[1] > 100 && c[2] < 64; });
    ASSERT_GT(red.z, 10.0);
    ASSERT_GT(yellow.z, 10.0);
    EXPECT_GT(red.x, 83.0);
    EXPECT_NEAR(red.y, 220.0, 3.0);
    EXPECT_NEAR(yellow.x, 80.0, 3.0);
    EXPECT_LT(yellow.y, 217.0);
    // nothing far from the glyph
    EXPECT_TRUE(black(at(p, 400, 300, 10)));
    EXPECT_EQ(g.view_shiftX, 200.0f);
    EXPECT_EQ(g.ErrorCount(), 0);
}

TEST(Drawing, ArrowsPointAlongTheirVectorsInTheirDirectionColours)
{
    HiddenWindow w;
    ASSERT_TRUE(w.open(400, 300));
    media::GlDevice& g = *w.device;
    g.SetViewShift(200, 150, 0);

    // three cells of 10 nm: M along -x, +x and +z
    VEC<DBL3> m;
    m.assign(DBL3(10e-9), Rect(DBL3(), DBL3(30e-9, 10e-9, 10e-9)), DBL3());
    m[0] = DBL3(-1, 0, 0);
    m[1] = DBL3(1, 0, 0);
    m[2] = DBL3(0, 0, 1);
    PhysQRep rep;
    rep.pGraphics = &g;
    rep.m_to_l = 3e9;
    rep.focusRect = m.rect;
    rep.detail_level = 10e-9;
    rep.CalculateRepresentation({PhysQ(&m, 1, 0).set_focus(true, "m")});
    ASSERT_EQ(rep.physQRep[0].obSelector, CDO_ARROW);

    g.FillRectangle(FloatRect(0, 0, 400, 300), FLT4(0, 0, 0, 1));
    rep.DrawPhysQRep();
    const Pixels p = g.ReadBackBuffer();
    const auto& records = rep.physQRep[0].transform.records;
    auto centre = [&](int i) { return g.ProjectToScreen(records[i].position); };
    const DBL3 blue = centre_of(p, 400, 300, [](const std::array<int, 4>& c) { return c[2] > 128 && c[0] < 64 && c[1] < 64; });
    const DBL3 red = centre_of(p, 400, 300, [](const std::array<int, 4>& c) { return c[0] > 128 && c[1] < 64 && c[2] < 64; });
    const DBL3 green = centre_of(p, 400, 300, [](const std::array<int, 4>& c) { return c[1] > 128 && c[0] < 64 && c[2] < 64; });
    ASSERT_GT(blue.z, 50.0);
    ASSERT_GT(red.z, 50.0);
    ASSERT_GT(green.z, 50.0);
    // each colour stands at its own cell, and the arrow's head (wider than its shaft) lies on the
    // side its vector points to; the arrow along z is seen head-on, between the projections of its
    // centre and of its tip
    auto column = [&](double x, auto test) {
        int n = 0;
        for (int y = 0; y < 300; y++) n += test(at(p, 400, (int)std::lround(x), y));
        return n;
    };
    auto is_blue = [](const std::array<int, 4>& c) { return c[2] > 128 && c[0] < 64 && c[1] < 64; };
    auto is_red = [](const std::array<int, 4>& c) { return c[0] > 128 && c[1] < 64 && c[2] < 64; };
    const double quarter = 0.3 * 30 * g.PixelsPerUnit();
    EXPECT_NEAR(blue.x, centre(0).x, 2.0);
    EXPECT_NEAR(blue.y, centre(0).y, 1.0);
    EXPECT_GT(column(centre(0).x - quarter, is_blue), column(centre(0).x + quarter, is_blue) + 4);
    EXPECT_NEAR(red.x, centre(1).x, 2.0);
    EXPECT_NEAR(red.y, centre(1).y, 1.0);
    EXPECT_GT(column(centre(1).x + quarter, is_red), column(centre(1).x - quarter, is_red) + 4);
    const DBL3 tip = g.ProjectToScreen(records[2].position + DBL3(0, 0, 30));
    EXPECT_GT(green.x, centre(2).x - 1.0);
    EXPECT_LT(green.x, tip.x + 1.0);
    EXPECT_NEAR(green.y, centre(2).y, 1.0);
    EXPECT_EQ(g.ErrorCount(), 0);
}

TEST(Drawing, ScreenRegionsSavedAsPngFiles)
{
    HiddenWindow w;
    ASSERT_TRUE(w.open(500, 400));
    media::GlDevice& g = *w.device;
    // a pattern of one-pixel columns and rows whose colours tell their place
    g.FillRectangle(FloatRect(0, 0, 500, 400), FLT4(0, 0, 0, 1));
    for (int x = 0; x < 500; x += 7) g.FillRectangle(FloatRect((float)x, 0, (float)x + 1, 400), FLT4((x % 251) / 255.0f, 0, 0, 1));
    for (int y = 0; y < 400; y += 5) g.FillRectangle(FloatRect(0, (float)y, 500, (float)y + 1), FLT4(0, (y % 253) / 255.0f, 0, 1));
    const Pixels whole = g.ReadBackBuffer();
    const std::string name = ::testing::TempDir() + "/region_" + std::to_string(::getpid()) + ".png";
    // the edges are truncated to whole pixels: 300 x 250 from column 100, row 50
    ASSERT_TRUE(g.SaveScreenToPNGFile(name, FloatRect(100.6f, 50.2f, 400.9f, 300.7f)));
    const std::vector<unsigned char> saved = platform::load_image_bgra(name, 300, 250);
    ASSERT_EQ(saved.size(), 300u * 250 * 4);
    for (int y = 0; y < 250; y++)
        for (int x = 0; x < 300; x++) {
            const auto c = at(whole, 500, 100 + x, 50 + y);
            const unsigned char* s = &saved[((size_t)y * 300 + x) * 4];
            ASSERT_EQ((int)s[2], c[0]) << x << "," << y;
            ASSERT_EQ((int)s[1], c[1]) << x << "," << y;
            ASSERT_EQ((int)s[3], 255);
        }
    // nothing left in whole pixels: no file
    std::remove(name.c_str());
    EXPECT_FALSE(g.SaveScreenToPNGFile(name, FloatRect(10.2f, 10, 10.9f, 20)));
    EXPECT_FALSE(std::ifstream(name).good());
    EXPECT_EQ(g.ErrorCount(), 0);
}
