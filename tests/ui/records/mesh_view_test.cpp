#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Tick.h"
#include "records_test_support.h"
#include "ui/CameraTransition.h"
#include "ui/TerminalDisplay.h"

namespace {

// records every view it is given and the thread that gave it
class RecordingMeshWindow : public TavikMeshWindow {
public:
    std::vector<MeshViewSettings> views;
    std::vector<std::thread::id> threads;
    void CalculateRepresentation_WithView(std::vector<PhysQ> physQ, const MeshViewSettings& view, TavikGraphics& g) override
    {
        views.push_back(view);
        threads.push_back(std::this_thread::get_id());
        TavikMeshWindow::CalculateRepresentation_WithView(std::move(physQ), view, g);
    }
};

PhysQ entry(DBL3 s, DBL3 e, bool focused, const std::string& name)
{
    return PhysQ(Rect(s, e), DBL3(5e-9), 0).set_focus(focused, name);
}

bool same_view(const MeshViewSettings& a, const MeshViewSettings& b)
{
    return a.focusRect == b.focusRect && a.m_to_l == b.m_to_l && a.detail_level == b.detail_level && a.camX == b.camX && a.camY == b.camY &&
           a.camZ == b.camZ && a.camUx == b.camUx && a.camUy == b.camUy && a.camUz == b.camUz && a.view_shiftX == b.view_shiftX &&
           a.view_shiftY == b.view_shiftY && a.view_shiftZ == b.view_shiftZ && a.fovDeg == b.fovDeg;
}

TEST(MeshView, FittedViewCentresTheFocusedMesh)
{
    CameraGraphics g;
    PhysQRep rep;
    const FloatRect r(0, 160, 1000, 800);
    std::vector<PhysQ> list = {entry(DBL3(-1e-6, 0, 0), DBL3(0, 1e-6, 1e-7), false, "other"),
                               entry(DBL3(0, 0, 0), DBL3(80e-9, 40e-9, 5e-9), true, "focused")};
    MeshViewSettings v = rep.ComputeViewSettings(list, 1000, r, g);
    EXPECT_TRUE(v.focusRect == list[1].rectangle());
    EXPECT_GT(v.m_to_l, 0.0);
    EXPECT_NEAR(v.detail_level, 80e-9 / 30, 1e-20);
    EXPECT_EQ(v.view_shiftX, 500.0f);
    EXPECT_EQ(v.view_shiftY, 480.0f);
    EXPECT_NEAR(v.fovDeg, 2 * std::atan(1.0 / 6) * 180 / 3.14159265358979, 1e-3);
    EXPECT_EQ(v.camZ, 300.0f);

    // applied, the focus centre (the world origin of the representation) lands at the centre of
    // the rectangle, and the focus box fits inside it
    rep.hoverShown = true;
    rep.ApplyViewSettings(v, g);
    EXPECT_FALSE(rep.hoverShown);
    DBL3 c = g.ProjectToScreen(DBL3());
    EXPECT_NEAR(c.x, 500, 0.05);
    EXPECT_NEAR(c.y, 480, 0.05);
    const double half_x = 0.5 * 80e-9 * rep.m_to_l;
    DBL3 edge = g.ProjectToScreen(DBL3(half_x, 0, 0));
    EXPECT_GT(edge.x, 500);
    EXPECT_LT(edge.x, 1000);

    // without a focused entry all entries are fitted together
    list[1].set_focus(false, "focused");
    v = rep.ComputeViewSettings(list, 1000, r, g);
    EXPECT_TRUE(v.focusRect == Rect(DBL3(-1e-6, 0, 0), DBL3(80e-9, 1e-6, 1e-7)));

    // an empty list, a box without extent on the screen, an empty rectangle: the view stays
    const MeshViewSettings kept = rep.GetViewSettings(g);
    EXPECT_TRUE(same_view(rep.ComputeViewSettings({}, 1000, r, g), kept));
    EXPECT_TRUE(same_view(rep.ComputeViewSettings({entry(DBL3(), DBL3(0, 0, 1e-9), true, "flat")}, 1000, r, g), kept));
    EXPECT_TRUE(same_view(rep.ComputeViewSettings(list, 1000, FloatRect(10, 10, 10, 50), g), kept));
    // a box flat along y still has a scale from x: a line twice as long is drawn at half the scale
    const double line = rep.ComputeViewSettings({entry(DBL3(), DBL3(100e-9, 0, 0), true, "line")}, 1000, r, g).m_to_l;
    const double longer = rep.ComputeViewSettings({entry(DBL3(), DBL3(200e-9, 0, 0), true, "line")}, 1000, r, g).m_to_l;
    EXPECT_GT(line, 0.0);
    EXPECT_NEAR(longer, line / 2, line * 1e-9);
}

// a render target of any size
class SizedGraphics : public TavikGraphics {
public:
    unsigned width, height;
    SizedGraphics(unsigned w, unsigned h) : width(w), height(h) { InitCamera(); }
    unsigned wndWidth() const override { return width; }
    unsigned wndHeight() const override { return height; }
    bool HasRenderTarget() const override { return true; }
};

// The fitted view draws the whole focused mesh inside the window space, both ways, whatever the
// shapes of the window and of the mesh: every corner of the box (the top face, nearest the
// camera, included) projects inside the rectangle, the centre of the box at the rectangle's centre,
// and the tighter axis spans nine tenths of the rectangle, so the mesh is not drawn needlessly small.
TEST(MeshView, FittedViewShowsTheWholeMeshInAnyWindowShape)
{
    struct Window {
        unsigned w, h;
    };
    const Window windows[] = {{1000, 800}, {400, 900}, {1600, 400}, {300, 300}};
    const DBL3 meshes[] = {DBL3(1e-6, 20e-9, 5e-9), DBL3(20e-9, 1e-6, 5e-9), DBL3(80e-9, 80e-9, 80e-9), DBL3(500e-9, 125e-9, 3e-9)};
    for (const Window& win : windows)
        for (const DBL3& size : meshes) {
            SizedGraphics g(win.w, win.h);
            PhysQRep rep;
            // the window space below the top fifth, as the mesh window has it
            const FloatRect r(0, win.h / 5.0f, (float)win.w, (float)win.h);
            const std::vector<PhysQ> list = {entry(DBL3(10e-9, -5e-9, 0), DBL3(10e-9, -5e-9, 0) + size, true, "m")};
            rep.ApplyViewSettings(rep.ComputeViewSettings(list, (float)win.w, r, g), g);
            ASSERT_GT(rep.m_to_l, 0.0);

            const DBL3 centre = g.ProjectToScreen(DBL3());
            EXPECT_NEAR(centre.x, (r.left + r.right) / 2, 0.05) << win.w << "x" << win.h;
            EXPECT_NEAR(centre.y, (r.top + r.bottom) / 2, 0.05) << win.w << "x" << win.h;

            double reach_x = 0, reach_y = 0;
            for (int corner = 0; corner < 8; corner++) {
                // world coordinates of the corner: 2 m_to_l per metre from the box's centre
                const DBL3 half = size * rep.m_to_l;
                const DBL3 world((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y, (corner & 4) ? half.z : -half.z);
                const DBL3 p = g.ProjectToScreen(world);
                EXPECT_GE(p.x, r.left - 1e-3) << win.w << "x" << win.h << " mesh " << size.x;
                EXPECT_LE(p.x, r.right + 1e-3) << win.w << "x" << win.h << " mesh " << size.x;
                EXPECT_GE(p.y, r.top - 1e-3) << win.w << "x" << win.h << " mesh " << size.x;
                EXPECT_LE(p.y, r.bottom + 1e-3) << win.w << "x" << win.h << " mesh " << size.x;
                reach_x = std::max(reach_x, std::fabs(p.x - centre.x) / (0.5 * (r.right - r.left)));
                reach_y = std::max(reach_y, std::fabs(p.y - centre.y) / (0.5 * (r.bottom - r.top)));
            }
            EXPECT_NEAR(std::max(reach_x, reach_y), 0.9, 1e-3) << win.w << "x" << win.h << " mesh " << size.x << " " << size.y;
        }
}

struct TransitionFixture : ::testing::Test {
    std::ostringstream os;
    RecordingMeshWindow* window = nullptr;
    std::unique_ptr<TerminalDisplay> display;
    CameraGraphics target;
    TavikGraphics* own = nullptr;
    std::vector<PhysQ> list = {entry(DBL3(0, 0, 0), DBL3(80e-9, 40e-9, 5e-9), true, "a")};

    void SetUp() override
    {
        auto w = std::make_unique<RecordingMeshWindow>();
        window = w.get();
        display = std::make_unique<TerminalDisplay>(os, false, std::move(w));
        own = display->pTG;
        display->pTG = &target;
        target.SetCamera(30, 40, 250, 0.1f, 1, 0, 35);
        target.SetViewShift(120, 300, 0);
    }
    void TearDown() override
    {
        platform::release_tick_ms();
        display->pTG = own;
    }
};

TEST_F(TransitionFixture, StepsRunFromTheStartViewToTheTarget)
{
    struct Case {
        bool keep;
        size_t steps;
    } cases[] = {{false, 50}, {true, 25}};
    for (const Case& c : cases) {
        window->views.clear();
        target.SetCamera(30, 40, 250, 0.1f, 1, 0, 35);
        target.SetViewShift(120, 300, 0);
        window->physQRep.m_to_l = 3e9;
        const MeshViewSettings start = window->physQRep.GetViewSettings(target);
        MeshViewSettings goal = window->physQRep.ComputeViewSettings(list, 1000, window->ViewRect(target), target);
        // with the clock held still the weight after the first step stays at one half
        platform::fix_tick_ms(1000);
        move_camera_to_focus(*display, list, c.keep);
        platform::release_tick_ms();

        ASSERT_EQ(window->views.size(), c.steps + 1) << c.keep;
        EXPECT_TRUE(same_view(window->views.front(), start));
        if (c.keep) {
            // only the focus rectangle and the shift move
            goal.m_to_l = start.m_to_l;
            goal.detail_level = start.detail_level;
            goal.camX = start.camX, goal.camY = start.camY, goal.camZ = start.camZ;
            goal.camUx = start.camUx, goal.camUy = start.camUy, goal.camUz = start.camUz;
            goal.fovDeg = start.fovDeg;
        }
        EXPECT_TRUE(same_view(window->views.back(), goal));
        EXPECT_TRUE(same_view(window->physQRep.GetViewSettings(target), goal));
        const MeshViewSettings& mid = window->views[1];
        EXPECT_NEAR(mid.view_shiftX, 0.5 * (start.view_shiftX + goal.view_shiftX), 1e-3);
        EXPECT_NEAR(mid.m_to_l, 0.5 * (start.m_to_l + goal.m_to_l), 1.0);
        EXPECT_NEAR(mid.camZ, 0.5 * (start.camZ + goal.camZ), 1e-3);
    }
}

TEST_F(TransitionFixture, MovesFromTwoThreadsRunOneAfterTheOther)
{
    std::thread other([&] { move_camera_to_focus(*display, list, true); });
    move_camera_to_focus(*display, list, true);
    other.join();
    ASSERT_EQ(window->views.size(), 52u);
    // each move's 26 views come from one thread, without the other's in between
    for (size_t i = 0; i < 26; i++) EXPECT_EQ(window->threads[i], window->threads[0]);
    for (size_t i = 26; i < 52; i++) EXPECT_EQ(window->threads[i], window->threads[26]);
    EXPECT_NE(window->threads[0], window->threads[26]);
}

TEST_F(TransitionFixture, WithoutRenderTargetTheViewIsSetAtOnce)
{
    display->pTG = own;
    move_camera_to_focus(*display, list, false);
    ASSERT_EQ(window->views.size(), 1u);
    EXPECT_EQ(own->view_shiftX, 800.0f);
}

} // namespace
