// A simulation file saved with the mesh view loads in the terminal console and back.

#include <gtest/gtest.h>

#include <sstream>

#include "ui/TerminalDisplay.h"
#include "ui/WindowDisplay.h"

namespace {

// The constructor leaves the camera alone, so the test calls InitCamera on pTG itself before it
// uses a window.
class WindowTargetGraphics : public TavikGraphics {
public:
    unsigned wndWidth() const override { return 1000; }
    unsigned wndHeight() const override { return 800; }
    bool HasRenderTarget() const override { return true; }
};

std::string window_save_to_text(const TavikDisplay& display)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    display.save_state(os);
    os << "end type\n";
    return os.str();
}

bool window_load_from_text(TavikDisplay& display, const std::string& text)
{
    std::istringstream is(text, std::ios::in | std::ios::binary);
    return display.load_state(is);
}

// Adds up all three lists of each component, so 0 means that none of them kept anything;
// renderList alone is also empty when every record is drawn.
size_t records(const TavikDisplay& d)
{
    size_t n = 0;
    for (const auto& c : d.MeshWindow().physQRep.physQRep) n += c.transform.linear_size() + c.renderList.size() + c.emptyCell.size();
    return n;
}

} // namespace

TEST(MeshWindowFile, WindowFileLoadsInTheTerminalAndBackUnchanged)
{
    VEC<DBL3> m;
    m.assign(DBL3(5e-9), Rect(DBL3(), DBL3(40e-9, 20e-9, 5e-9)), DBL3(1, 0, 0));
    std::string window_text;
    {
        WindowDisplay w(std::make_unique<WindowTargetGraphics>());
        ASSERT_TRUE(w.ownsGraphics);
        w.pTG->InitCamera();
        w.MeshWindow().UpdatePhysQRep_NewFocus({PhysQ(&m, 1, 0).set_focus(true, "m")});
        // Turned before the save, so that camera state in the text differs from what InitCamera
        // gives and cannot match by default.
        w.pTG->RotateCameraAboutOrigin(0.3f, -0.2f);
        // Without records here the check for 0 after the load would pass for nothing.
        ASSERT_GT(records(w), 0u);
        window_text = window_save_to_text(w);
        // after a load the representation holds no records until the next update
        ASSERT_TRUE(window_load_from_text(w, window_text));
        EXPECT_EQ(records(w), 0u);
        EXPECT_EQ(window_save_to_text(w), window_text);
        w.MeshWindow().UpdatePhysQRep({PhysQ(&m, 1, 0).set_focus(true, "m")});
        EXPECT_GT(records(w), 0u);
    }
    std::ostringstream out;
    TerminalDisplay t(out, false);
    ASSERT_TRUE(window_load_from_text(t, window_text));
    const std::string terminal_text = window_save_to_text(t);
    // The terminal has to hand back the mesh view's state byte for byte, although it loaded the
    // text into another kind of display.
    EXPECT_EQ(terminal_text, window_text);

    // A new window that has shown no mesh, so its matching text can only come from what it loaded.
    WindowDisplay back(std::make_unique<WindowTargetGraphics>());
    back.pTG->InitCamera();
    ASSERT_TRUE(window_load_from_text(back, terminal_text));
    EXPECT_EQ(window_save_to_text(back), window_text);
}
