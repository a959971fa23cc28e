// The centred image of the displayed quantity holds the whole mesh, whatever its proportions: the
// outline of the mesh, projected through the image's own view, lies inside the saved square and
// spans most of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records_test_support.h"
#include "ui/DisplayRecords.h"

namespace image_fit_test {

// A render target of 1000 x 800 pixels that keeps the mesh outlines drawn and, when a picture is
// saved, where the corners of the last outline appear on the screen.
class OutlineGraphics : public CameraGraphics {
public:
    std::vector<Mat4> outlines;
    FloatRect saved;
    // pixel bounds of the outline's corners and the pixel of its centre when the picture was saved
    float left = 0, top = 0, right = 0, bottom = 0;
    DBL3 centre;

    void DrawObjectLines(int object, const Mat4& m1, const Mat4& m2, const Mat4& m3, FLT4) override
    {
        if (object == CDO_CUBEFRAME) outlines.push_back(m1 * m2 * m3);
    }
    bool SaveScreenToPNGFile(const std::string&, const FloatRect& rect) override
    {
        saved = rect;
        if (outlines.empty()) return false;
        const Vec4f c0 = outlines.back().transform(Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
        centre = ProjectToScreen(DBL3(c0.x, c0.y, c0.z));
        left = top = 1e30f;
        right = bottom = -1e30f;
        for (int corner = 0; corner < 8; corner++) {
            const Vec4f c((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f, 1.0f);
            const Vec4f w = outlines.back().transform(c);
            const DBL3 p = ProjectToScreen(DBL3(w.x / w.w, w.y / w.w, w.z / w.w));
            left = std::min(left, (float)p.x);
            right = std::max(right, (float)p.x);
            top = std::min(top, (float)p.y);
            bottom = std::max(bottom, (float)p.y);
        }
        return true;
    }
};

struct Shape {
    const char* name;
    DBL3 size;
    double cell;
};

} // namespace image_fit_test

TEST(ImageFit, TheWholeMeshFillsTheCentredSquare)
{
    using namespace image_fit_test;
    const Shape shapes[] = {{"long wire", DBL3(512 * nm, 64 * nm, 8 * nm), 4 * nm},
                            {"tall wire", DBL3(64 * nm, 512 * nm, 8 * nm), 4 * nm},
                            {"square film", DBL3(80 * nm, 80 * nm, 10 * nm), 5 * nm},
                            {"cube", DBL3(80 * nm, 80 * nm, 80 * nm), 10 * nm},
                            {"pillar", DBL3(40 * nm, 40 * nm, 160 * nm), 10 * nm}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        OutlineGraphics g;
        TavikMeshWindow window;
        window.SetGraphics(&g);
        window.buildsRepresentation = true;
        // placed away from the origin: the image centres the mesh wherever it lies
        const DBL3 start(30 * nm, -20 * nm, 5 * nm);
        VEC<DBL3> m = filled<DBL3>(DBL3(shape.cell), Rect(start, start + shape.size), DBL3(1, 0, 0));
        const std::vector<PhysQ> list = {PhysQ(&m, 1, 0).set_focus(true, "m")};
        window.UpdatePhysQRep_NewFocus(list);

        ASSERT_TRUE(window.SaveImage("picture.png", list));
        // the mesh window's rectangle is the lower four fifths of the window: 1000 x 640 pixels
        const FloatRect& s = g.saved;
        ASSERT_FLOAT_EQ(s.width(), 640.0f);
        ASSERT_FLOAT_EQ(s.height(), 640.0f);
        EXPECT_GE(g.left, s.left);
        EXPECT_LE(g.right, s.right);
        EXPECT_GE(g.top, s.top);
        EXPECT_LE(g.bottom, s.bottom);
        // centred, and not lost in the middle of the picture
        EXPECT_NEAR(g.centre.x, (s.left + s.right) / 2, 1.0);
        EXPECT_NEAR(g.centre.y, (s.top + s.bottom) / 2, 1.0);
        EXPECT_GT(std::max(g.right - g.left, g.bottom - g.top), 0.75f * 640.0f);
    }
}
