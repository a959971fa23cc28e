#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Tick.h"
#include "records_test_support.h"
#include "ui/DisplayRecords.h"
#include "ui/GraphicalObject.h"
#include "ui/MeshViewSpace.h"

namespace {

class ViewGraphics : public TavikGraphics {
public:
    int cursor = -1;
    struct Text {
        std::string text;
        float x, y;
    };
    std::vector<Text> texts;
    std::vector<int> lists;

    ViewGraphics() { InitCamera(); }
    // the size of the process's default graphics object, which places the window spaces
    unsigned wndWidth() const override { return graphics().wndWidth(); }
    unsigned wndHeight() const override { return graphics().wndHeight(); }
    bool HasRenderTarget() const override { return true; }
    void SetCursor(int c) override { cursor = c; }
    void DrawSimpleText(const std::string& text, float x, float y, FLT4) override { texts.push_back({text, x, y}); }
    void DrawObjectList(int object, const std::vector<ObjectInstance>& instances) override
    {
        lists.push_back(object);
        lists.push_back((int)instances.size());
    }
};

struct View : public ::testing::Test {
    ViewGraphics g;
    TavikMeshWindow window;
    MeshWindowSpace space{FLT4(0.0f, 0.2f, 1.0f, 1.0f), INT2(WINSPACE_MESHWINDOW, 0), window};
    // two layers of 5 nm cells, the upper one empty
    VEC<double> lower = filled<double>(DBL3(5 * nm), Rect(DBL3(), DBL3(100 * nm, 50 * nm, 10 * nm)), 2.0);
    // a smaller mesh above the first, on its right half
    VEC<double> upper = filled<double>(DBL3(5 * nm), Rect(DBL3(50 * nm, 0, 20 * nm), DBL3(100 * nm, 50 * nm, 25 * nm)), 7.0);

    void SetUp() override
    {
        window.SetGraphics(&g);
        for (int j = 0; j < 10; j++)
            for (int i = 0; i < 20; i++) lower[i + 20 * (j + 10)] = 0.0;
        window.SetDetailLevel(5 * nm);
    }
    void TearDown() override { platform::release_tick_ms(); }

    std::vector<PhysQ> list(bool with_upper = true)
    {
        std::vector<PhysQ> l = {PhysQ(&lower, 2).set_focus(true, "lower")};
        if (with_upper) l.push_back(PhysQ(&upper, 2).set_focus(false, "upper"));
        return l;
    }
    void show(bool with_upper = true)
    {
        window.UpdatePhysQRep_NewFocus(list(with_upper));
        // the fitted view sets its own detail level; the tests want every mesh cell
        window.SetDetailLevel(5 * nm);
        window.UpdatePhysQRep(list(with_upper));
    }
    // the window pixel showing a point (metres)
    INT2 pixel(DBL3 p) const
    {
        const PhysQRep& r = window.physQRep;
        const DBL3 c = r.focusRect.get_center();
        const DBL3 d = (p - c) * (2 * r.m_to_l);
        const DBL3 s = g.ProjectToScreen(d);
        return INT2((int)std::lround(s.x), (int)std::lround(s.y));
    }
};

} // namespace

TEST_F(View, MouseFindsTheNearestShownCell)
{
    show();
    PhysQRep& rep = window.physQRep;
    std::string mesh = "kept", type = "kept", unit = "kept";
    DBL3 position(-1, -1, -1);
    double value = -1;

    // a miss writes nothing
    EXPECT_FALSE(rep.GetMouseInfo(INT2(3, 897), mesh, type, &position, &value, &unit));
    EXPECT_EQ(mesh, "kept");
    EXPECT_EQ(position, DBL3(-1, -1, -1));
    EXPECT_EQ(value, -1);

    // the left half has no upper mesh: the empty upper layer of the lower mesh is passed over
    ASSERT_TRUE(rep.GetMouseInfo(pixel(DBL3(22.5 * nm, 27.5 * nm, 10 * nm)), mesh, type, &position, &value, &unit));
    EXPECT_EQ(mesh, "lower");
    EXPECT_NEAR(position.x, 20 * nm, 1e-15);
    EXPECT_NEAR(position.y, 25 * nm, 1e-15);
    EXPECT_NEAR(position.z, 0.0, 1e-15);
    EXPECT_EQ(value, 2.0);
    EXPECT_TRUE(rep.hoverShown);

    // on the right half the upper mesh is nearer to the camera
    ASSERT_TRUE(rep.GetMouseInfo(pixel(DBL3(72.5 * nm, 27.5 * nm, 25 * nm)), mesh, type, &position, &value));
    EXPECT_EQ(mesh, "upper");
    EXPECT_NEAR(position.x, 70 * nm, 1e-15);
    EXPECT_NEAR(position.z, 20 * nm, 1e-15);
    EXPECT_EQ(value, 7.0);

    // a miss takes the highlight away
    EXPECT_FALSE(rep.GetMouseInfo(INT2(3, 897), mesh, type));
    EXPECT_FALSE(rep.hoverShown);
}

TEST_F(View, BoxEntryAndTheFarFace)
{
    const Rect box(DBL3(0, 0, 0), DBL3(1, 1, 1));
    DBL3 entry;
    // from above, straight down
    ASSERT_TRUE(box.get_line_intersection(DBL3(0.5, 0.5, 3), DBL3(0.5, 0.5, -3), entry));
    EXPECT_EQ(entry, DBL3(0.5, 0.5, 1));
    // parallel to the faces it passes beside: no entry
    EXPECT_FALSE(box.get_line_intersection(DBL3(2, 0.5, 3), DBL3(2, 0.5, -3), entry));

    // a ray close to the high-x face maps to the last cell of the axis
    show(false);
    PhysQRep& rep = window.physQRep;
    std::string mesh, type;
    DBL3 position;
    const INT2 p = pixel(DBL3(97.5 * nm, 2.5 * nm, 5 * nm));
    ASSERT_TRUE(rep.GetMouseInfo(p, mesh, type, &position));
    EXPECT_NEAR(position.x, 95 * nm, 1e-15);
}

TEST_F(View, ClicksWheelAndDetailLevel)
{
    show();
    const INT2 cell = pixel(DBL3(22.5 * nm, 27.5 * nm, 0));
    platform::fix_tick_ms(10000);
    InputOutcome o = space.ProcessWindowInput(WINACTION_LEFTDOWN, cell, "");
    // a single click only sets the cursor
    EXPECT_FALSE(o.has(OUTCOME_FOCUSMESH));
    EXPECT_EQ(g.cursor, CURSOR_HAND);
    space.ProcessWindowInput(WINACTION_LEFTUP, cell, "");
    platform::fix_tick_ms(10200);
    o = space.ProcessWindowInput(WINACTION_LEFTDOWN, cell, "");
    EXPECT_EQ(o.codes, std::vector<int>{OUTCOME_FOCUSMESH});
    EXPECT_EQ(o.text, "lower");
    space.ProcessWindowInput(WINACTION_LEFTUP, cell, "");
    // a double click over empty space gives nothing
    platform::fix_tick_ms(20000);
    space.ProcessWindowInput(WINACTION_LEFTDOWN, INT2(3, 897), "");
    space.ProcessWindowInput(WINACTION_LEFTUP, INT2(3, 897), "");
    platform::fix_tick_ms(20100);
    EXPECT_FALSE(space.ProcessWindowInput(WINACTION_LEFTDOWN, INT2(3, 897), "").has(OUTCOME_FOCUSMESH));
    space.ProcessWindowInput(WINACTION_LEFTUP, INT2(3, 897), "");

    // shift-click: the cell's corner as command arguments
    o = space.ProcessWindowInput(WINACTION_SHIFTLEFTDOWN, cell, "");
    EXPECT_EQ(o.codes, std::vector<int>{OUTCOME_INSERTATCARET});
    EXPECT_EQ(o.text.find(','), std::string::npos);
    EXPECT_FALSE(o.text.empty());

    struct Wheel {
        double start;
        const char* notches;
        double end;
    } wheels[] = {{4e-9, "1", 5e-9}, {4e-9, "3", 5e-9}, {4e-9, "-1", 3e-9}, {9e-7, "1", 1e-6}, {1.2e-10, "-1", 1e-10}};
    for (const Wheel& w : wheels) {
        window.SetDetailLevel(w.start);
        o = space.ProcessWindowInput(WINACTION_WHEEL, cell, w.notches);
        EXPECT_EQ(o.codes, std::vector<int>{OUTCOME_UPDATEVALUES});
        EXPECT_NEAR(window.GetDetailLevel(), w.end, 1e-22) << w.start << " " << w.notches;
    }
    for (const auto& [size, kept] : std::vector<std::pair<double, double>>{{2e-6, 1e-6}, {0.0, 1e-10}, {-1.0, 1e-10}, {NAN, 1e-10}, {3e-9, 3e-9}}) {
        window.SetDetailLevel(size);
        EXPECT_EQ(window.GetDetailLevel(), kept) << size;
    }

    // a dropped file becomes a mask, inside the space only
    o = space.ProcessWindowInput(WINACTION_DROPFILE, cell, "/tmp/mask.png");
    EXPECT_EQ(o.codes, std::vector<int>{OUTCOME_LOADMASKFILE});
    EXPECT_EQ(o.text, "/tmp/mask.png");
}

TEST_F(View, DragsMoveTheCamera)
{
    show();
    const INT2 start(500, 500);
    space.ProcessWindowInput(WINACTION_MOUSEMOVE, start, "");
    space.ProcessWindowInput(WINACTION_RIGHTDOWN, start, "");
    EXPECT_EQ(g.cursor, CURSOR_CROSS);
    space.ProcessWindowInput(WINACTION_LEFTDOWN, start, "");
    const float d0 = g.camDistance, sx = g.view_shiftX, sy = g.view_shiftY;
    const Vec4f up0(g.camUx, g.camUy, g.camUz);
    InputOutcome o = space.ProcessWindowInput(WINACTION_MOUSEMOVE, INT2(540, 580), "");
    EXPECT_TRUE(o.has(OUTCOME_DRAWALL));
    // right and left held: distance and the turn about the view axis only
    EXPECT_NEAR(g.camDistance, d0 + 80 * 1000.0f / g.wndHeight(), 1e-3);
    EXPECT_EQ(g.view_shiftX, sx);
    EXPECT_EQ(g.view_shiftY, sy);
    const Vec4f up1(g.camUx, g.camUy, g.camUz);
    EXPECT_NEAR(std::acos(std::fmin(1.0f, v3_dot(up0, up1))), 40 * 5.0f / g.wndWidth(), 1e-4);
    space.ProcessWindowInput(WINACTION_RIGHTUP, INT2(540, 580), "");
    // left alone: the view shifts by the mouse's move
    space.ProcessWindowInput(WINACTION_MOUSEMOVE, INT2(550, 570), "");
    EXPECT_EQ(g.view_shiftX, sx + 10);
    EXPECT_EQ(g.view_shiftY, sy - 10);
}

TEST_F(View, HoverOverlayAndSlowDraws)
{
    show();
    const FloatRect r = space.Rect();
    space.ProcessWindowInput(WINACTION_MOUSEMOVE, pixel(DBL3(22.5 * nm, 27.5 * nm, 0)), "");
    EXPECT_TRUE(window.displayMeshInfo);
    EXPECT_FALSE(window.mouse_mesh_info_position.empty());
    EXPECT_NE(window.mouse_mesh_info_value.find("(lower - "), std::string::npos);
    // within the same cell the texts are not rebuilt
    window.mouse_mesh_info_value = "same cell";
    space.ProcessWindowInput(WINACTION_MOUSEMOVE, pixel(DBL3(21.5 * nm, 26.5 * nm, 0)), "");
    EXPECT_EQ(window.mouse_mesh_info_value, "same cell");

    g.texts.clear();
    g.lists.clear();
    space.Draw();
    ASSERT_EQ(g.texts.size(), 5u);
    const char* heads[] = {" Focused Mesh : lower", " Minimum  : ", " Maximum  : ", " Position : ", " Value    : same cell"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(g.texts[i].text.rfind(heads[i], 0), 0u) << g.texts[i].text;
        EXPECT_EQ(g.texts[i].x, r.left);
        EXPECT_EQ(g.texts[i].y, r.top + 30.0f * (i + 1));
    }
    // cubes for both meshes: the lower mesh's 200 shown cells, the upper one's 100
    EXPECT_EQ(g.lists, (std::vector<int>{CDO_CUBE, 200, CDO_CUBE, 100}));

    // leaving the cells drops the last two lines
    space.ProcessWindowInput(WINACTION_MOUSEMOVE, INT2(3, 897), "");
    EXPECT_FALSE(window.displayMeshInfo);
    g.texts.clear();
    space.Draw();
    EXPECT_EQ(g.texts.size(), 3u);

    // a draw slower than a second makes the next cells larger
    uint32_t now = 0;
    window.tickSource = [&now]() {
        const uint32_t t = now;
        now += 600;
        return t;
    };
    space.Draw();
    EXPECT_NEAR(window.GetDetailLevel(), 5 * nm, 1e-20);
    now = 0;
    window.tickSource = [&now]() {
        const uint32_t t = now;
        now += 1001;
        return t;
    };
    space.Draw();
    EXPECT_NEAR(window.GetDetailLevel(), 6.25 * nm, 1e-20);
}
