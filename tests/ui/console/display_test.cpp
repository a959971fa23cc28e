/*
 * Checks the data box and the mesh window through the common display interface, running the same
 * steps on a terminal display and a window display. The data box tests follow its lines as fields
 * are added, updated and cleared. The mesh window tests put a counting window inside each display,
 * so that an update that was dropped shows as a count that did not move. The last test sets a
 * window's own values with no view behind it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ui/TerminalDisplay.h"
#include "ui/WindowDisplay.h"

namespace {

// A mesh window that counts the quantity lists it is given.
class CountingMeshWindow : public TavikMeshWindow {
public:
    int updates = 0;
    size_t last_size = 0;
    void UpdatePhysQRep(std::vector<PhysQ> physQ) override
    {
        updates++;
        last_size = physQ.size();
    }
};


} // namespace

TEST(DataBox, FieldsGoBeforeTheLastLineAndTakeTheirValues)
{
    std::ostringstream out;
    TerminalDisplay terminal(out, true);
    WindowDisplay window;
    // The casts give both list entries one type, so a single body runs over either display.
    for (TavikDisplay* d : {static_cast<TavikDisplay*>(&terminal), static_cast<TavikDisplay*>(&window)}) {
        TavikDisplay& display = *d;
        // An empty box still holds one empty line, so two added fields make three lines and sit at
        // indexes 0 and 1.
        ASSERT_EQ(display.DataBoxLineCount(), 1);

        display.AddDataBoxField("<b>[tc0,0,0,1/tc][io1,0,0,x/io]<time> </io></b>0");
        display.AddDataBoxField("<b>[tc0,0,0,1/tc][io1,1,0,y/io]<Ha> </io></b>0");
        ASSERT_EQ(display.DataBoxLineCount(), 3);
        EXPECT_EQ(display.DataBoxLineText(0), "<time> 0");
        EXPECT_EQ(display.DataBoxLineText(1), "<Ha> 0");
        EXPECT_EQ(display.DataBoxLineText(2), "");

        display.UpdateDataBoxField(1, "1000, 0, 0 A/m");
        // Only the second object's text is replaced: the label "<Ha> " stays and "0" becomes the
        // new value.
        EXPECT_EQ(display.DataBoxLineText(1), "<Ha> 1000, 0, 0 A/m");
        // the value object keeps its style
        EXPECT_TRUE(display.DataBoxLines().lines[1].objects[1].style.bold == false);
        // past the lines nothing changes; a line with one object has no value to replace
        display.UpdateDataBoxField(3, "x");
        display.UpdateDataBoxField(-1, "x");
        EXPECT_EQ(display.DataBoxLineText(2), "");
        EXPECT_EQ(display.DataBoxLineText(0), "<time> 0");

        display.ClearDataBox();
        EXPECT_EQ(display.DataBoxLineCount(), 1);
        EXPECT_EQ(display.DataBoxLineText(0), "");
    }
    // the data box never writes to the terminal
    EXPECT_EQ(out.str(), "");
}

TEST(MeshWindow, UpdatesAreDroppedWhileTheDisplayIsBusy)
{
    std::ostringstream out;
    for (bool windowed : {false, true}) {
        SCOPED_TRACE(windowed ? "windowed" : "terminal");
        auto window = std::make_unique<CountingMeshWindow>();
        // The display takes ownership of the window below, so this plain pointer is valid only
        // while the display lives.
        CountingMeshWindow* counter = window.get();
        std::unique_ptr<TavikDisplay> made;
        if (windowed) made = std::make_unique<WindowDisplay>(nullptr, std::move(window));
        else made = std::make_unique<TerminalDisplay>(out, false, std::move(window));
        TavikDisplay& display = *made;

        std::vector<PhysQ> quantities(2, PhysQ(Rect(), DBL3(1e-9), 0));
        display.UpdateMeshDisplayIfFree(quantities);
        EXPECT_EQ(counter->updates, 1);
        EXPECT_EQ(counter->last_size, 2u);
        {
            std::lock_guard<std::mutex> lock(display.displayMutex);
            display.UpdateMeshDisplayIfFree(quantities);
            display.RefreshMeshDisplayIfFree(quantities);
        }
        // Still 1 after the lock is released: both calls made under it were dropped, not queued
        // for later.
        EXPECT_EQ(counter->updates, 1);

        // the run loop's refresh on the display's own slot
        display.request_blocking_slot(THREADSLOT_DISPLAYREFRESH);
        EXPECT_EQ(display.single_call_launch(&TavikDisplay::RefreshMeshDisplayIfFree, quantities, (int)THREADSLOT_DISPLAYREFRESH),
                  (int)THREADSLOT_DISPLAYREFRESH);
        // The count is read with no wait after the launch, so the refresh must have run by then.
        EXPECT_EQ(counter->updates, 2);
    }
    EXPECT_EQ(out.str(), "");
}

TEST(MeshWindow, SettingsWithoutAView)
{
    TavikMeshWindow window;
    EXPECT_DOUBLE_EQ(window.GetDetailLevel(), 5e-9);
    window.SetDetailLevel(1e-12);
    // The detail level is clamped to 1e-10 up to 1e-6: 1e-12 is raised, 1.0 is lowered and 2e-9 is
    // kept.
    EXPECT_DOUBLE_EQ(window.GetDetailLevel(), 1e-10);
    window.SetDetailLevel(1.0);
    EXPECT_DOUBLE_EQ(window.GetDetailLevel(), 1e-6);
    window.SetDetailLevel(2e-9);
    EXPECT_DOUBLE_EQ(window.GetDetailLevel(), 2e-9);
    EXPECT_EQ(window.GetRenderThresholds(), VAL3<int>(0, 1000000, 2000000));
    // no image can be saved from a terminal
    EXPECT_FALSE(window.SaveMeshImage("image.png", DBL4(0, 0, 1, 1)));
    window.UpdatePhysQRep({});
    window.UpdatePhysQRep_NewFocus({});
}
