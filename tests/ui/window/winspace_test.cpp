/*
 * Drives one window space directly, with no display around it, and checks the outcome codes it
 * answers along with the press, border and size state it keeps. That state carries over from one
 * action to the next, so the steps inside a test depend on their order. Each test gets a newly
 * built fixture and so starts from an untouched space.
 */
#include <gtest/gtest.h>

#include "platform/Tick.h"
#include "recording_graphics.h"
#include "ui/WindowDisplay.h"

namespace {

// a plain window space of 200 x 100 pixels at (100, 100)
class Space : public ::testing::Test {
protected:
    // Declared before the window and the space so that the graphics object is in place when they
    // are built and outlives them.
    FakeGraphicsScope scope;
    TavikMeshWindow window;
    MeshWindowSpace space{FLT4(0.1f, 0.2f, 0.3f, 0.4f), INT2(3, 0), window};

    void SetUp() override { ASSERT_NE(scope.g, nullptr); }
    // A tick fixed by one test would otherwise stay in force for the tests after it.
    void TearDown() override { platform::release_tick_ms(); }
    std::vector<int> act(int action, INT2 mouse) { return space.ProcessWindowInput(action, mouse, "").codes; }
};

} // namespace

TEST_F(Space, PressesActivateAndDoubleClicksFollowTheTick)
{
    ASSERT_EQ(space.Rect(), FloatRect(100, 100, 300, 200));
    EXPECT_EQ(act(WINACTION_LEFTDOWN, INT2(50, 50)), std::vector<int>{OUTCOME_NOTFORME});
    EXPECT_FALSE(space.active);
    EXPECT_EQ(act(WINACTION_LEFTDOWN, INT2(150, 150)), std::vector<int>{OUTCOME_BRINGTOFRONT});
    EXPECT_TRUE(space.leftHeld);
    EXPECT_EQ(act(WINACTION_LEFTDOWN, INT2(150, 150)), std::vector<int>{OUTCOME_NONE});
    EXPECT_EQ(act(WINACTION_LEFTUP, INT2(150, 150)), std::vector<int>{OUTCOME_DRAWALL});

    for (const auto& [gap, isDouble] : std::vector<std::pair<uint32_t, bool>>{{250, true}, {251, false}}) {
        SCOPED_TRACE(gap);
        // Forgets the previous press, so the one at tick 10000 counts as a first click; a second
        // press 250 ms later still makes a double click, 251 ms does not.
        space.lastClickTick = 0;
        int action = WINACTION_LEFTDOWN;
        platform::fix_tick_ms(10000);
        EXPECT_FALSE(space.CheckDoubleClick(action));
        platform::fix_tick_ms(10000 + gap);
        EXPECT_EQ(space.CheckDoubleClick(action), isDouble);
        EXPECT_EQ(action, isDouble ? WINACTION_DOUBLECLICK : WINACTION_LEFTDOWN);
    }

    // what the shared handling leaves alone and what it hands on
    for (int a : {9, 10, 11, 13, 18, 35, 43}) EXPECT_EQ(space.SharedInput(a, INT2(150, 150)).codes, std::vector<int>{OUTCOME_NONE}) << a;
    for (int a : {3, 15, 16, 19, 26, 34}) EXPECT_EQ(space.SharedInput(a, INT2(150, 150)).codes, std::vector<int>{OUTCOME_NOTFORME}) << a;

    InputOutcome o;
    o.add(INT2(1, 0), INT2(), 7);
    EXPECT_EQ(o.codes, std::vector<int>{7});
    // A lone 1 gives way to the added code, whereas 8 is kept and 20 goes behind it.
    o.codes = {1};
    o.add(INT2(1, 0), INT2(), 7);
    EXPECT_EQ(o.codes, std::vector<int>{7});
    o.codes = {8};
    o.add(INT2(1, 0), INT2(), 20);
    EXPECT_EQ(o.codes, (std::vector<int>{8, 20}));
}

TEST_F(Space, BorderBandsAndDrags)
{
    // no resize flags: never a band
    EXPECT_EQ(space.HitTestBorder(INT2(101, 150)), 0);
    space.resizeLeft = true;
    EXPECT_EQ(space.HitTestBorder(INT2(110, 150)), 0);
    EXPECT_EQ(space.HitTestBorder(INT2(109, 150)), BORDER_ENTERED);
    EXPECT_EQ(space.borderCode, BORDER_LEFT);
    // The answer depends on the call before it: the mouse was in the left band and has now moved
    // inwards.
    EXPECT_EQ(space.HitTestBorder(INT2(150, 150)), BORDER_LEFTINWARDS);

    // entering the band asks for the delayed redraw; a drag past the opposite border keeps the edge
    act(WINACTION_LEFTDOWN, INT2(150, 150));
    act(WINACTION_LEFTUP, INT2(150, 150));
    EXPECT_EQ(act(WINACTION_MOUSEMOVE, INT2(105, 150)), std::vector<int>{OUTCOME_DRAWALL_DELAYED});
    act(WINACTION_LEFTDOWN, INT2(105, 150));
    // The mouse moved 20 pixels from the press at 105, so the left edge goes from 100 to 120 and
    // the width shrinks from 200 to 180.
    EXPECT_EQ(act(WINACTION_MOUSEMOVE, INT2(125, 150)), (std::vector<int>{OUTCOME_DRAWALL, OUTCOME_RESIZELINKED}));
    EXPECT_EQ(space.left, 120.0f);
    EXPECT_EQ(space.width, 180.0f);
    // Following the mouse would put the left edge at 420, beyond the right edge at 300, so it
    // stays at 120 although the same codes come back.
    EXPECT_EQ(act(WINACTION_MOUSEMOVE, INT2(425, 150)), (std::vector<int>{OUTCOME_DRAWALL, OUTCOME_RESIZELINKED}));
    EXPECT_EQ(space.left, 120.0f);
    EXPECT_EQ(act(WINACTION_LEFTUP, INT2(425, 150)), std::vector<int>{OUTCOME_DRAWALL});
    EXPECT_EQ(space.borderCode, 0);
}
