// Pictures of the mesh that the program saves on the terminal (drawn off-screen), from its command
// file: the mesh is in them from the first line on, and a centred picture holds the whole mesh.

#include <gtest/gtest.h>

#include <fstream>

#include "../program/program_test_support.h"
#include "../simulation/user_folders_test_support.h"
#include "platform/Image.h"

namespace image_program_test {

using programtest::Program;

// a saved picture: its size from the PNG header and its pixels (blue, green, red, alpha)
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> bgra;

    explicit Picture(const std::string& name)
    {
        std::ifstream f(name, std::ios::binary);
        unsigned char h[24] = {};
        f.read(reinterpret_cast<char*>(h), 24);
        auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
        width = be(16);
        height = be(20);
        if (width > 0 && height > 0 && width <= 8192 && height <= 8192) bgra = platform::load_image_bgra(name, width, height);
    }
    // the pixels of the column range whose colour passes the test (red, green, blue)
    template <typename Test>
    int count(int x0, int x1, Test test) const
    {
        int n = 0;
        for (int y = 0; y < height; y++)
            for (int x = std::max(x0, 0); x < std::min(x1, width); x++) {
                const unsigned char* p = &bgra[4 * ((size_t)y * width + x)];
                n += test((int)p[2], (int)p[1], (int)p[0]);
            }
        return n;
    }
};

// the colours of the arrows of a direction: -x blue, +x red, +y yellow
bool blue(int r, int g, int b) { return b > 200 && r < 64 && g < 64; }
bool red(int r, int g, int b) { return r > 200 && g < 64 && b < 64; }
bool yellow(int r, int g, int b) { return r > 200 && g > 200 && b < 64; }

class ImageProgramTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    ScopedEnv env;

    void SetUp() override
    {
        dir = fresh_test_folder("image_program");
        programtest::use_user_folders_in(env, dir);
        // nothing of the off-screen drawing needs the X server
        env.set("DISPLAY", nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // runs the lines as the program's command file; its exit status
    int run_file(const std::vector<std::string>& lines)
    {
        {
            std::ofstream file(dir / "commands.txt");
            for (const std::string& line : lines) file << line << "\n";
        }
        Program p;
        if (!p.start({(dir / "commands.txt").string()}, dir / "out.txt", dir)) return -1;
        return p.wait();
    }
    std::string image(const std::string& name) const { return (dir / (name + ".png")).string(); }
};

TEST_F(ImageProgramTest, FirstLineMeshImageShowsTheMesh)
{
    ASSERT_EQ(run_file({"imagecropping 0 0 1 1", "savemeshimage " + (dir / "first").string()}), 0)
        << programtest::read_file(dir / "out.txt");
    const Picture picture(image("first"));
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 640);
    ASSERT_FALSE(picture.bgra.empty());
    // the default magnetisation along -x: blue arrows around the middle of the mesh window
    EXPECT_GT(picture.count(320, 960, blue), 1000);
}

TEST_F(ImageProgramTest, CentredImageHoldsBothEndsOfALongWire)
{
    // a 512 x 64 nm wire along +x with markers turned to +y around x = 10 nm and x = 500 nm
    ASSERT_EQ(run_file({"meshrect 0 0 0 512e-9 64e-9 8e-9", "cellsize 4e-9", "setangle 90 0",
                        "setrect 90 90 4e-9 0 0 16e-9 64e-9 8e-9", "setrect 90 90 492e-9 0 0 508e-9 64e-9 8e-9",
                        "saveimage " + (dir / "wire").string()}),
              0)
        << programtest::read_file(dir / "out.txt");
    const Picture picture(image("wire"));
    ASSERT_EQ(picture.width, picture.height);
    ASSERT_FALSE(picture.bgra.empty());
    const int w = picture.width;
    // both markers, each in its own outer sixth of the picture, with the wire between them
    EXPECT_GT(picture.count(0, w / 6, yellow), 20);
    EXPECT_GT(picture.count(w - w / 6, w, yellow), 20);
    EXPECT_EQ(picture.count(w / 6, w - w / 6, yellow), 0);
    EXPECT_GT(picture.count(w / 6, w - w / 6, red), 1000);
    // and nothing drawn at the picture's edges: the wire lies inside it
    EXPECT_EQ(picture.count(0, 2, red) + picture.count(w - 2, w, red), 0);
}

} // namespace image_program_test
