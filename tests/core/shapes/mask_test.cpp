// PNG decoding to the mask byte layout, and masks applied to VEC_VC arrays from small PNG files.

#include "core/VEC_edit.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shapes_test_support.h"

namespace {

class PngFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavik_mask_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // grey picture of width w, height h; grey(col, row) with row 0 the top row
    template <typename Fn>
    std::string grey_png(const std::string& name, int w, int h, const Fn& grey, unsigned char alpha = 255)
    {
        std::vector<unsigned char> px((size_t)w * h * 4);
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++) {
                unsigned char g = (unsigned char)grey(c, r);
                unsigned char* p = &px[((size_t)r * w + c) * 4];
                p[0] = p[1] = p[2] = g;
                p[3] = alpha;
            }
        std::string file = dir + "/" + name;
        EXPECT_TRUE(platform::save_png_rgba(file, w, h, px));
        return file;
    }
};

TEST_F(PngFiles, DecodeLayoutResamplingAndFailures)
{
    // colour picture 2 x 2: the first byte of each pixel is its blue channel, rows from the top
    std::vector<unsigned char> px = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
    std::string file = dir + "/c.png";
    ASSERT_TRUE(platform::save_png_rgba(file, 2, 2, px));
    std::vector<unsigned char> out = platform::load_image_bgra(file, 2, 2);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[4], 60);
    EXPECT_EQ(out[8], 90);
    EXPECT_EQ(out[12], 3);

    // 4 x 4 -> 2 x 2 averages each 2 x 2 block; 2 x 2 -> 4 x 4 repeats each pixel
    std::string g = grey_png("g.png", 4, 4, [](int c, int r) { return (c < 2 ? 0 : 200) + (r < 2 ? 0 : 40) + (c % 2) * 10; });
    out = platform::load_image_bgra(g, 2, 2);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[4], 205);
    EXPECT_EQ(out[8], 45);
    EXPECT_EQ(out[12], 245);
    out = platform::load_image_bgra(file, 4, 4);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out[4 * (1 * 4 + 1)], 30);
    EXPECT_EQ(out[4 * (3 * 4 + 3)], 3);

    // colours are premultiplied by alpha
    std::string half = grey_png("a.png", 1, 1, [](int, int) { return 200; }, 127);
    out = platform::load_image_bgra(half, 1, 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0], 200 * 127 / 255.0, 1.0);

    // failures give an empty result
    EXPECT_TRUE(platform::load_image_bgra(dir + "/missing.png", 2, 2).empty());
    std::ofstream(dir + "/bad.png") << "not a picture";
    EXPECT_TRUE(platform::load_image_bgra(dir + "/bad.png", 2, 2).empty());
    EXPECT_TRUE(platform::load_image_bgra(file, 0, 2).empty());
    EXPECT_FALSE(platform::save_png_rgba(dir + "/x.png", 2, 2, std::vector<unsigned char>(15)));
}

// empty cells of column (i, j), from layer 0 up: a bit string
std::string column(const VEC_VC<double>& M, int i, int j)
{
    std::string s;
    for (int k = 0; k < (int)M.n.z; k++) s += M.is_empty(M.index(i, j, k)) ? 'e' : 'o';
    return s;
}

TEST_F(PngFiles, MaskDepthRulesAndThresholds)
{
    // 4 x 2 columns of 6 layers of 1 nm; picture 4 x 2: top row (cell row j = 1) bytes 0, 102, 127, 128,
    // bottom row (j = 0) bytes 255, 255, 0, 0
    const int bytes[2][4] = {{0, 102, 127, 128}, {255, 255, 0, 0}};
    std::string file = grey_png("m.png", 4, 2, [&](int c, int r) { return bytes[r][c]; });
    std::vector<unsigned char> mask = platform::load_image_bgra(file, 4, 2);
    ASSERT_EQ(mask.size(), 32u);

    auto fresh = [] {
        VEC_VC<double> M;
        M.assign(DBL3(1 * nm), Rect(DBL3(), DBL3(4 * nm, 2 * nm, 6 * nm)), 1.0);
        return M;
    };
    struct Case {
        double depth;
        const char* col[2][4];  // [j][i]
    } cases[] = {
        // dn = 4: ceil(g * 4) top cells: 102 -> ceil(1.6) = 2, 127 -> ceil(1.99) = 2, 128 -> ceil(2.01) = 3, 255 -> 4
        {4 * nm, {{"ooeeee", "ooeeee", "oooooo", "oooooo"}, {"oooooo", "ooooee", "ooooee", "oooeee"}}},
        // dn = -4: the same counts from the bottom
        {-4 * nm, {{"eeeeoo", "eeeeoo", "oooooo", "oooooo"}, {"oooooo", "eeoooo", "eeoooo", "eeeooo"}}},
        // depth under half a cell: dn = 0, whole columns where the byte is 128 or more
        {0.4 * nm, {{"eeeeee", "eeeeee", "oooooo", "oooooo"}, {"oooooo", "oooooo", "oooooo", "eeeeee"}}},
        // deeper than the mesh: a white column empties completely
        {40 * nm, {{"eeeeee", "eeeeee", "oooooo", "oooooo"}, {"oooooo", "eeeeee", "eeeeee", "eeeeee"}}},
    };
    for (const Case& c : cases) {
        VEC_VC<double> M = fresh();
        ASSERT_TRUE(apply_bitmap_mask(M, mask, c.depth));
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 4; i++) EXPECT_EQ(column(M, i, j), c.col[j][i]) << "depth " << c.depth << " column " << i << "," << j;
        // flags recomputed: values zero in empty cells, neighbour bits reflect the new shape
        for (int idx = 0; idx < (int)M.linear_size(); idx++)
            if (M.is_empty(idx)) {
                EXPECT_EQ(M[idx], 0.0);
            }
    }

    // a black mask empties nothing but the flags are recomputed
    std::vector<unsigned char> black = platform::load_image_bgra(grey_png("b.png", 4, 2, [](int, int) { return 0; }), 4, 2);
    VEC_VC<double> M = fresh();
    M.ngbrFlags[0] &= ~NGBR_NOTEMPTY;
    ASSERT_TRUE(apply_bitmap_mask(M, black, 3 * nm));
    EXPECT_FALSE(M.ngbrFlags[1] & NGBR_NX);
    EXPECT_EQ(M.get_nonempty_cells(), 47);

    // a mask of the wrong size (or a picture that could not be read) is refused, nothing changes
    VEC_VC<double> W = fresh();
    EXPECT_FALSE(apply_bitmap_mask(W, platform::load_image_bgra(file, 3, 2), 3 * nm));
    EXPECT_FALSE(apply_bitmap_mask(W, platform::load_image_bgra(dir + "/none.png", 4, 2), 3 * nm));
    EXPECT_EQ(W.get_nonempty_cells(), 48);
}

} // namespace
