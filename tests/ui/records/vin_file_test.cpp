#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "graphics/VinFile.h"
#include "ui/DisplayRecords.h"

namespace fs = std::filesystem;

namespace {

struct VinFiles : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("vin_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

const std::string V0 = "0\t0\t0\t0\t1\t0\t0\t1\n", V1 = "1\t1\t0\t0\t0\t1\t0\t1\n", V2 = "2\t0\t1\t0\t0\t0\t1\t1\n", T = "0\t1\t2\n";

TEST_F(VinFiles, RowsInAnyOrderMakeOneTriangle)
{
    const std::string orders[] = {
        V0 + V1 + V2 + T,
        T + V0 + V1 + V2,
        V0 + T + V1 + V2,
        // headings, empty lines, rows of 7 and 9 fields, carriage returns
        "heading line\n\n" + V0 + "1\t2\t3\t4\t5\t6\t7\n" + V1 + "1\t2\t3\t4\t5\t6\t7\t8\t9\n0\t1\r\n" + V2 + "0\t1\t2\r\n",
    };
    const float expected[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1};
    for (const std::string& text : orders) {
        VinShape shape;
        ASSERT_TRUE(ReadVinShape(write("t.vin", text), shape)) << text;
        ASSERT_EQ(shape.vertex_count(), 3);
        EXPECT_EQ(shape.vertices, std::vector<float>(std::begin(expected), std::end(expected)));
        EXPECT_EQ(shape.indices, (std::vector<uint16_t>{0, 1, 2}));
    }

    // a vertex number 2.9 is vertex 2
    VinShape shape;
    ASSERT_TRUE(ReadVinShape(write("t.vin", V0 + V1 + V2 + "0\t1\t2.9\n"), shape));
    EXPECT_EQ(shape.indices[2], 2);
}

TEST_F(VinFiles, UnusableFilesMakeNoShape)
{
    const std::string cases[] = {
        V0 + V1 + V2,                       // vertices only
        T,                                  // a triangle only
        V0 + V1 + "0\t1\t2\n",              // a vertex beyond the last
        std::string(50000, 'x') + "\n" + V0 + V1 + V2 + T, // a first line too long ends the reading
        "",
    };
    for (const std::string& text : cases) {
        VinShape shape;
        EXPECT_FALSE(ReadVinShape(write("bad.vin", text), shape)) << text.substr(0, 40);
        EXPECT_TRUE(shape.empty());
    }
    VinShape shape;
    EXPECT_FALSE(ReadVinShape((dir / "missing.vin").string(), shape));
    // rows read before a long line stay
    std::vector<float> values;
    EXPECT_EQ(ReadVinVertices(write("long.vin", V0 + std::string(50000, 'x') + "\n" + V1), "\t", values, 8), 1);
}

TEST_F(VinFiles, EveryShapeKeepsItsPosition)
{
    for (const char* name : VIN_FILE_NAMES)
        if (std::string(name) != "CDO_CUBE.vin") write(name, V0 + V1 + V2 + T);
    write("CDO_AXISX.vin", V0 + V1 + V2);
    std::vector<std::string> failed;
    auto shapes = LoadVinShapes(dir.string() + "/", failed);
    EXPECT_EQ(failed, (std::vector<std::string>{"CDO_CUBE.vin", "CDO_AXISX.vin"}));
    for (size_t i = 0; i < shapes.size(); i++) EXPECT_EQ(shapes[i].empty(), i == 3 || i == 7) << i;
}

} // namespace

#include "platform/Files.h"

namespace {

double signed_volume(const VinShape& shape)
{
    double volume = 0;
    for (size_t t = 0; t + 2 < shape.indices.size(); t += 3) {
        const float* a = &shape.vertices[7 * shape.indices[t]];
        const float* b = &shape.vertices[7 * shape.indices[t + 1]];
        const float* c = &shape.vertices[7 * shape.indices[t + 2]];
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
    }
    return volume;
}

// The shapes beside the program load, and each is a closed surface wound counter-clockwise seen
// from outside: its signed volume is positive.
TEST(ShapeFiles, ProgramShapesAreClosedAndWoundOutwards)
{
    std::vector<std::string> failed;
    auto shapes = LoadVinShapes(fs::path(platform::program_path()).parent_path().string() + "/", failed);
    EXPECT_TRUE(failed.empty()) << failed.size();
    for (size_t s = 0; s < shapes.size(); s++) {
        ASSERT_FALSE(shapes[s].empty()) << VIN_FILE_NAMES[s];
        if (s != CDO_CUBEFRAME) { EXPECT_GT(signed_volume(shapes[s]), 0.0) << VIN_FILE_NAMES[s]; }
    }
    // the cube fills the display cell (-1 to 1), the half cube half of it
    EXPECT_NEAR(signed_volume(shapes[CDO_CUBE]), 8.0, 1e-6);
    EXPECT_NEAR(signed_volume(shapes[CDO_HALFCUBE]), 4.0, 1e-6);
    // the frame is drawn as a line list: its indices pair up into the twelve edges of that cube
    const VinShape& frame = shapes[CDO_CUBEFRAME];
    ASSERT_EQ(frame.indices.size(), 24u);
    for (size_t e = 0; e < 24; e += 2) {
        const float* a = &frame.vertices[7 * frame.indices[e]];
        const float* b = &frame.vertices[7 * frame.indices[e + 1]];
        int along = 0;
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(std::fabs(a[c]), 1.0f);
            along += a[c] != b[c];
        }
        EXPECT_EQ(along, 1) << e;
    }
}

} // namespace
