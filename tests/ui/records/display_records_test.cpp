/*
 * Checks that the display's nested records survive a trip through text: the display holds a
 * graphics record and a mesh window, which holds the list of shown quantities. The helpers write a
 * display to a string and read one back, so no test touches the disk. Each test builds its own
 * displays on a string stream, which also lets a test see whether anything was printed.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ui/TerminalDisplay.h"

namespace {

std::string save_to_text(const TavikDisplay& display)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    display.save_state(os);
    // The closing line is added here, after the display's own output; the hand-written text in the
    // last test ends with the same line.
    os << "end type\n";
    return os.str();
}

bool load_from_text(TavikDisplay& display, const std::string& text)
{
    std::istringstream is(text, std::ios::in | std::ios::binary);
    return display.load_state(is);
}

void fill(TavikDisplay& display)
{
    display.pTG->camX = 1.5f;
    display.pTG->camDistance = 250.25f;
    display.pTG->fovDeg = 45.0f;
    display.pTG->view_shiftZ = -3.0f;
    display.pTG->original_wndWidth = 1920;
    display.pTG->original_wndHeight = 1080;
    TavikMeshWindow& w = display.MeshWindow();
    w.physQRep.m_to_l = 2e9;
    w.physQRep.focusRect = Rect(DBL3(0, 0, 0), DBL3(80e-9, 40e-9, 5e-9));
    w.physQRep.detail_level = 2.5e-9;
    w.physQRep.renderspeedup1_cells = 10;
    w.physQRep.meshName_focused = "permalloy";
    w.physQRep.typeName_focused = "M";
    w.physQRep.minmax_focusedmeshValues = DBL2(-8e5, 8e5);
    w.physQRep.unit = "A/m";
    // The two entries differ in most fields, so a swapped or repeated entry changes the text: the
    // first gets exponent 0.5, selector 3 and "permalloy", the second 1.5, 4 and "cobalt".
    for (int i = 0; i < 2; i++) {
        PhysQRepComponent c;
        c.scale_to_magnitude = i == 0;
        c.exponent = 0.5 + i;
        c.obSelector = 3 + i;
        c.drawFrame = i != 0;
        c.unit = "A/m";
        c.typeName = "M";
        c.meshName = i ? "cobalt" : "permalloy";
        w.physQRep.physQRep.push_back(c);
    }
    w.meshPosition = DBL3(1e-9, 2e-9, 3e-9);
    w.meshName = "permalloy";
    w.typeName = "M";
    w.mouse_mesh_info_position = "(1, 2, 3) nm";
    w.mouse_mesh_info_value = "(800, 0, 0) kA/m";
    w.displayMeshInfo = true;
}

} // namespace

TEST(DisplayRecords, RegistrationsMatchTheSchema)
{
    std::ostringstream out;
    TerminalDisplay display(out, false);
    EXPECT_EQ(display.schema_mismatch("TavikDisplay"), "");
    EXPECT_EQ(display.pTG->schema_mismatch("TavikGraphics"), "");
    EXPECT_EQ(display.MeshWindow().schema_mismatch("TavikMeshWindow"), "");
    EXPECT_EQ(display.MeshWindow().physQRep.schema_mismatch("PhysQRep"), "");
    PhysQRepComponent component;
    EXPECT_EQ(component.schema_mismatch("PhysQRepComponent"), "");
    // a copied component registers its own members
    PhysQRepComponent copy(component);
    EXPECT_EQ(copy.schema_mismatch("PhysQRepComponent"), "");
}

TEST(DisplayRecords, SaveLoadSaveIsByteIdentical)
{
    std::ostringstream out;
    TerminalDisplay saved(out, false);
    fill(saved);
    std::string text = save_to_text(saved);

    // Only the saved display was filled, so the values checked below can reach this one only
    // through the text.
    TerminalDisplay loaded(out, false);
    TavikGraphics* graphics = loaded.pTG;
    TavikMeshWindow* window = loaded.ptMeshWin;
    ASSERT_TRUE(load_from_text(loaded, text));
    // loaded in place
    EXPECT_EQ(loaded.pTG, graphics);
    EXPECT_EQ(loaded.ptMeshWin, window);
    // Equal text would also result if a field were missing from both saves, so the next checks
    // read some values directly.
    EXPECT_EQ(save_to_text(loaded), text);
    EXPECT_EQ(loaded.MeshWindow().physQRep.physQRep.size(), 2u);
    EXPECT_EQ(loaded.MeshWindow().physQRep.physQRep[1].meshName, "cobalt");
    EXPECT_DOUBLE_EQ(loaded.MeshWindow().GetDetailLevel(), 2.5e-9);
    EXPECT_FLOAT_EQ(loaded.pTG->camDistance, 250.25f);

    // the defaults round-trip too
    TerminalDisplay fresh(out, false), fresh_loaded(out, false);
    std::string defaults = save_to_text(fresh);
    ASSERT_TRUE(load_from_text(fresh_loaded, defaults));
    EXPECT_EQ(save_to_text(fresh_loaded), defaults);
    // All four displays share this stream, so one check covers them all: neither saving nor
    // loading prints.
    EXPECT_EQ(out.str(), "");
}

TEST(DisplayRecords, FileOrderAndBadFiles)
{
    std::ostringstream out;
    TerminalDisplay display(out, false);
    std::string text = save_to_text(display);
    // the camera block comes first, then the mesh window
    size_t graphics = text.find("pTG\n");
    size_t window = text.find("ptMeshWin\n");
    // A failed find gives npos, the largest size_t, so a missing window block would otherwise pass
    // the order check.
    ASSERT_NE(graphics, std::string::npos);
    ASSERT_NE(window, std::string::npos);
    EXPECT_LT(graphics, window);

    // a truncated file is reported as a failed load, and the display keeps working
    TerminalDisplay loaded(out, false);
    // Cutting at half the length always loses the closing line.
    EXPECT_FALSE(load_from_text(loaded, text.substr(0, text.size() / 2)));
    ASSERT_NE(loaded.pTG, nullptr);
    ASSERT_NE(loaded.ptMeshWin, nullptr);
    // a "nullptr" for a held record leaves the record as it is
    TerminalDisplay nulls(out, false);
    // Unlike the truncated text, this load succeeds.
    EXPECT_TRUE(load_from_text(nulls, "pTG\nnullptr\nptMeshWin\nnullptr\nend type\n"));
    EXPECT_NE(nulls.pTG, nullptr);
    EXPECT_NE(nulls.ptMeshWin, nullptr);
}
