// The picture of a long strip that a command file saves holds the whole strip: fitted by its
// length, centred, right after the mesh is set and after center.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/Image.h"
#include "program_test_support.h"
#include "../simulation/user_folders_test_support.h"

namespace strip_image_test {

using programtest::Program;

// The columns in which the picture's mesh area (below its top fifth, where the texts stand) holds
// arrows of the default magnetisation (along -x, blue): the first and the last, -1 without any.
std::pair<int, int> arrow_columns(const std::string& name, int& width)
{
    std::ifstream f(name, std::ios::binary);
    unsigned char h[24] = {};
    f.read(reinterpret_cast<char*>(h), 24);
    auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
    width = be(16);
    const int height = be(20);
    if (!(width > 0 && height > 0 && width <= 8192 && height <= 8192)) return {-1, -1};
    const std::vector<unsigned char> bgra = platform::load_image_bgra(name, width, height);
    int first = -1, last = -1;
    for (int y = height / 5; y < height; y++)
        for (int x = 0; x < width; x++) {
            const unsigned char* p = &bgra[4 * ((size_t)y * width + x)];
            if (!(p[0] > 200 && p[1] < 64 && p[2] < 64)) continue;
            if (first < 0 || x < first) first = x;
            last = std::max(last, x);
        }
    return {first, last};
}

TEST(StripImage, ALongStripIsDrawnWholeAndCentred)
{
    const std::filesystem::path dir = fresh_test_folder("strip_image");
    ScopedEnv env;
    programtest::use_user_folders_in(env, dir);
    // the off-screen drawing needs no X server
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    // the strip of the standard problem: 500 x 125 x 3 nm in cells of 2.5 nm
    const std::string first = (dir / "first").string(), centred = (dir / "centred").string();
    std::ofstream(dir / "commands.txt") << "setmesh film 0 0 0 500nm 125nm 3nm\ncellsize 2.5nm\nsavemeshimage " << first
                                        << "\ncenter\nsavemeshimage " << centred << "\n";
    Program p;
    ASSERT_TRUE(p.start({(dir / "commands.txt").string()}, dir / "out.txt", dir));
    ASSERT_EQ(p.wait(), 0) << programtest::read_file(dir / "out.txt");

    for (const std::string& picture : {first, centred}) {
        SCOPED_TRACE(picture);
        int width = 0;
        const auto [left, right] = arrow_columns(picture + ".png", width);
        ASSERT_GE(left, 0);
        // both short ends within the outer twentieths of the width, the strip's middle within a
        // twentieth of the picture's
        EXPECT_LE(left, width / 20);
        EXPECT_GE(right, width - 1 - width / 20);
        EXPECT_LE(std::abs((left + right) - (width - 1)), width / 10);
    }
    std::filesystem::remove_all(dir);
}

} // namespace strip_image_test
