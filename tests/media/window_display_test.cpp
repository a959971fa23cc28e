// The simulation drawing into the window's device from its threads while window input arrives.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <cstring>
#include <fstream>

#include "media/OffscreenImages.h"
#include "media_test_support.h"
#include "platform/Image.h"
#include "simulation/Simulation.h"
#include "simulation/user_folders_test_support.h"
#include "ui/WinAction.h"
#include "ui/WindowDisplay.h"

namespace {

// a simulation whose display draws into the hidden window's device (which it takes over)
std::unique_ptr<Simulation> simulation_drawing_into(HiddenWindow& w)
{
    std::unique_ptr<media::GlDevice> owned = std::move(w.device);
    Simulation::displayFactory = [&owned] { return std::make_unique<WindowDisplay>(std::move(owned)); };
    auto sim = std::make_unique<Simulation>();
    Simulation::displayFactory = nullptr;
    return sim;
}

} // namespace

TEST(WindowDisplayThreads, PrintingRunningAndTypingTogetherNeitherBlockNorFail)
{
    const auto dir = fresh_test_folder("window_display");
    TestUserFolders folders(dir);
    HiddenWindow w;
    ASSERT_TRUE(w.open(400, 300));
    media::GlDevice* device = w.device.get();
    // as in the program's window
    device->SetPresentInterval(media::GlDevice::WINDOW_PRESENT_INTERVAL_MS);
    auto sim = simulation_drawing_into(w);
    ASSERT_EQ(&graphics(), device);

    std::vector<std::string> values;
    ASSERT_TRUE(sim->TryRunConsoleLine(">editstagestop 0 nostop", &values));
    // the run redraws the display now and then, as it does by default
    ASSERT_TRUE(sim->TryRunConsoleLine(">iterupdate 100", &values));
    sim->ProcessWindowInput(WINACTION_RUNCOMMAND, INT2(), "1");
    ASSERT_TRUE(sim->IsSimulationRunning());

    auto work = std::async(std::launch::async, [&] {
        // 3000 lines: printed by the display's users on one thread, by command lines (as a script
        // client sends them) on another; typed keys on this one
        std::thread printer([&] {
            for (int i = 0; i < 2500; i++) sim->TD->PrintPlain("line " + std::to_string(i));
        });
        std::thread client([&] {
            std::vector<std::string> v;
            for (int i = 0; i < 500;) {
                // the command prints its setting
                if (sim->TryRunConsoleLine("iterupdate", nullptr)) i++;
                else std::this_thread::yield();
            }
        });
        for (int i = 0; i < 400; i++) {
            sim->ProcessWindowInput(WINACTION_CHAR, INT2(), "x");
            sim->ProcessWindowInput(WINACTION_BACKSPACE, INT2(), "");
            sim->ProcessWindowInput(WINACTION_MOUSEMOVE, INT2(i % 400, i % 300), "");
        }
        printer.join();
        client.join();
    });
    // a deadlock shows as work that never ends
    ASSERT_EQ(work.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    sim->ProcessWindowInput(WINACTION_RUNCOMMAND, INT2(), "2");
    EXPECT_FALSE(sim->IsSimulationRunning());
    EXPECT_EQ(device->ErrorCount(), 0);
    sim.reset();
    std::filesystem::remove_all(dir);
}

TEST(WindowDisplayThreads, CameraDragsDuringARunUpdatingEveryIteration)
{
    const auto dir = fresh_test_folder("window_display_drag");
    TestUserFolders folders(dir);
    HiddenWindow w;
    ASSERT_TRUE(w.open(400, 300));
    media::GlDevice* device = w.device.get();
    auto sim = simulation_drawing_into(w);

    std::vector<std::string> values;
    ASSERT_TRUE(sim->TryRunConsoleLine(">addmesh second 100e-9 0 0 140e-9 40e-9 10e-9", &values));
    ASSERT_TRUE(sim->TryRunConsoleLine(">editstagestop 0 nostop", &values));
    ASSERT_TRUE(sim->TryRunConsoleLine(">iterupdate 1", &values));
    sim->ProcessWindowInput(WINACTION_RUNCOMMAND, INT2(), "1");
    ASSERT_TRUE(sim->IsSimulationRunning());

    auto work = std::async(std::launch::async, [&] {
        // the camera dragged with each button while every iteration asks for a redraw; the
        // second mesh deleted in the middle (its arrays freed while the display may be drawing)
        const int buttons[][2] = {{WINACTION_RIGHTDOWN, WINACTION_RIGHTUP}, {WINACTION_MIDDLEDOWN, WINACTION_MIDDLEUP},
                                  {WINACTION_LEFTDOWN, WINACTION_LEFTUP}};
        for (int round = 0; round < 6; round++) {
            const auto& b = buttons[round % 3];
            sim->ProcessWindowInput(b[0], INT2(200, 200), "");
            for (int i = 0; i < 30; i++) sim->ProcessWindowInput(WINACTION_MOUSEMOVE, INT2(200 + i, 200 + (i % 7)), "");
            sim->ProcessWindowInput(b[1], INT2(230, 200), "");
            if (round == 2) sim->TryRunConsoleLine("delmesh second", nullptr);
        }
    });
    ASSERT_EQ(work.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    sim->ProcessWindowInput(WINACTION_RUNCOMMAND, INT2(), "2");
    EXPECT_FALSE(sim->SMesh.contains("second"));
    EXPECT_EQ(device->ErrorCount(), 0);
    sim.reset();
    std::filesystem::remove_all(dir);
}

namespace {

// width and height from a PNG file's header
std::pair<int, int> png_size(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    unsigned char h[24] = {};
    f.read(reinterpret_cast<char*>(h), 24);
    auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
    return {be(16), be(20)};
}

} // namespace

TEST(WindowDisplayImages, MeshImagesCroppedAndCentred)
{
    const auto dir = fresh_test_folder("window_images");
    TestUserFolders folders(dir);
    HiddenWindow w;
    ASSERT_TRUE(w.open(400, 300));
    auto sim = simulation_drawing_into(w);
    SimulationSharedData::directory = dir.string() + "/";

    std::vector<std::string> values;
    auto run = [&](const std::string& line) {
        values.clear();
        return sim->TryRunConsoleLine(line, &values);
    };
    ASSERT_TRUE(run(">updatescreen"));
    // the whole mesh window: the lower four fifths of the window
    ASSERT_TRUE(run(">imagecropping 0 0 1 1"));
    ASSERT_TRUE(run(">savemeshimage"));
    EXPECT_EQ(values, std::vector<std::string>{});
    const std::string full = dir.string() + "/mesh_image.png";
    ASSERT_TRUE(std::filesystem::exists(full));
    EXPECT_EQ(png_size(full), std::make_pair(400, 240));
    const std::vector<unsigned char> whole = platform::load_image_bgra(full, 400, 240);
    ASSERT_EQ(whole.size(), 400u * 240 * 4);
    // something of the mesh view is in it: not a single colour
    bool varied = false;
    for (size_t i = 4; i < whole.size() && !varied; i += 4) varied = std::memcmp(&whole[i], &whole[0], 3) != 0;
    EXPECT_TRUE(varied);

    // the lower half, counted from the bottom edge: pixel for pixel the lower half of the whole
    ASSERT_TRUE(run(">imagecropping 0 0 1 0.5"));
    ASSERT_TRUE(run(">savemeshimage lower.jpg"));
    const std::string lower_name = dir.string() + "/lower.jpg.png";
    ASSERT_TRUE(std::filesystem::exists(lower_name));
    EXPECT_EQ(png_size(lower_name), std::make_pair(400, 120));
    const std::vector<unsigned char> lower = platform::load_image_bgra(lower_name, 400, 120);
    ASSERT_EQ(lower.size(), 400u * 120 * 4);
    EXPECT_EQ(std::memcmp(lower.data(), whole.data() + 400 * 120 * 4, lower.size()), 0);

    // a crop empty in whole pixels saves nothing and fails
    ASSERT_TRUE(run(">imagecropping 0.5 0 0.501 1"));
    ASSERT_TRUE(run(">savemeshimage thin"));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "thin.png"));

    // the centred square of the quantity alone; the view stays as it was
    TavikMeshWindow& window = sim->TD->MeshWindow();
    TavikGraphics& g = *sim->TD->pTG;
    const double detail = window.GetDetailLevel(), m_to_l = window.physQRep.m_to_l;
    const float camX = g.camX, shift = g.view_shiftY;
    ASSERT_TRUE(run(">saveimage square"));
    EXPECT_TRUE(std::filesystem::exists(dir / "square.png"));
    EXPECT_EQ(window.GetDetailLevel(), detail);
    EXPECT_EQ(window.physQRep.m_to_l, m_to_l);
    EXPECT_EQ(g.camX, camX);
    EXPECT_EQ(g.view_shiftY, shift);
    EXPECT_EQ(png_size((dir / "square.png").string()), std::make_pair(240, 240));

    // a state no display update has shown yet (the magnetisation turned to +x, red) is in the
    // picture: the image is drawn from the quantities as they are now
    ASSERT_FALSE(sim->SMesh.SetMagAngle("permalloy", 90, 0));
    ASSERT_TRUE(run(">imagecropping 0 0 1 1"));
    ASSERT_TRUE(run(">savemeshimage turned"));
    const std::vector<unsigned char> turned = platform::load_image_bgra(dir.string() + "/turned.png", 400, 240);
    ASSERT_EQ(turned.size(), 400u * 240 * 4);
    size_t red = 0;
    for (size_t i = 0; i + 3 < turned.size(); i += 4) red += turned[i + 2] > 200 && turned[i + 1] < 64 && turned[i] < 64;
    EXPECT_GT(red, 200u);
    sim.reset();
    std::filesystem::remove_all(dir);
}

// The square of saveimage is square in whole pixels whatever the window's size, also where the
// mesh window's height (four fifths of the window's) is no whole number of pixels
TEST(WindowDisplayImages, TheQuantityImageIsSquareInEveryWindowSize)
{
    const auto dir = fresh_test_folder("window_square_images");
    TestUserFolders folders(dir);
    for (const auto& size : {std::make_pair(400, 301), std::make_pair(520, 307), std::make_pair(300, 452)}) {
        HiddenWindow w;
        ASSERT_TRUE(w.open(size.first, size.second));
        auto sim = simulation_drawing_into(w);
        SimulationSharedData::directory = dir.string() + "/";
        std::vector<std::string> values;
        ASSERT_TRUE(sim->TryRunConsoleLine(">updatescreen", &values));
        ASSERT_TRUE(sim->TryRunConsoleLine(">saveimage square", &values));
        const std::pair<int, int> saved = png_size((dir / "square.png").string());
        EXPECT_EQ(saved.first, saved.second) << size.first << " x " << size.second;
        EXPECT_GE(saved.first, std::min(size.first, size.second * 4 / 5) - 1) << size.first << " x " << size.second;
        sim.reset();
        std::filesystem::remove(dir / "square.png");
    }
    std::filesystem::remove_all(dir);
}

TEST(TerminalImages, MeshImagesWithoutADisplayServer)
{
    const auto dir = fresh_test_folder("terminal_images");
    TestUserFolders folders(dir);
    // nothing of the off-screen drawing may need the X server
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    media::install_media_backends();
    auto sim = std::make_unique<Simulation>();
    SimulationSharedData::directory = dir.string() + "/";
    std::vector<std::string> values;
    ASSERT_TRUE(sim->TryRunConsoleLine(">center", &values));
    ASSERT_TRUE(sim->TryRunConsoleLine(">imagecropping 0 0 1 1", &values));
    ASSERT_TRUE(sim->TryRunConsoleLine(">savemeshimage", &values));
    EXPECT_EQ(values, std::vector<std::string>{});
    // the windowed layout at 1280 x 800: the lower four fifths
    EXPECT_EQ(png_size((dir / "mesh_image.png").string()), std::make_pair(1280, 640));
    const std::vector<unsigned char> first = platform::load_image_bgra((dir / "mesh_image.png").string(), 1280, 640);
    // the magnetisation along -x is drawn blue somewhere in the picture
    size_t blue = 0;
    for (size_t i = 0; i + 3 < first.size(); i += 4) blue += first[i] > 200 && first[i + 1] < 64 && first[i + 2] < 64;
    EXPECT_GT(blue, 1000u);
    // a second image on the same device, the camera moved in between
    ASSERT_TRUE(sim->TryRunConsoleLine(">rotcamaboutorigin 0.3 0", &values));
    ASSERT_TRUE(sim->TryRunConsoleLine(">savemeshimage second", &values));
    EXPECT_EQ(values, std::vector<std::string>{});
    const std::vector<unsigned char> second = platform::load_image_bgra((dir / "second.png").string(), 1280, 640);
    EXPECT_NE(first, second);
    ASSERT_TRUE(sim->TryRunConsoleLine(">saveimage square", &values));
    EXPECT_EQ(png_size((dir / "square.png").string()), std::make_pair(640, 640));
    sim.reset();
    TavikMeshWindow::SetOffscreenFactory(nullptr);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::filesystem::remove_all(dir);
}

TEST(TerminalImages, ATerminalImageOfAWindowFileMatchesTheWindowsImage)
{
    const auto dir = fresh_test_folder("terminal_window_images");
    TestUserFolders folders(dir);
    std::vector<std::string> values;
    {
        HiddenWindow w;
        ASSERT_TRUE(w.open(1280, 800));
        auto sim = simulation_drawing_into(w);
        SimulationSharedData::directory = dir.string() + "/";
        ASSERT_TRUE(sim->TryRunConsoleLine(">center", &values));
        ASSERT_TRUE(sim->TryRunConsoleLine(">rotcamaboutorigin 0.4 0.2", &values));
        ASSERT_TRUE(sim->TryRunConsoleLine(">imagecropping 0 0 1 1", &values));
        ASSERT_TRUE(sim->TryRunConsoleLine(">savemeshimage window", &values));
        ASSERT_TRUE(sim->TryRunConsoleLine(">savesim view", &values));
    }
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    media::install_media_backends();
    {
        auto sim = std::make_unique<Simulation>();
        SimulationSharedData::directory = dir.string() + "/";
        ASSERT_TRUE(sim->TryRunConsoleLine(">loadsim view", &values));
        ASSERT_TRUE(sim->TryRunConsoleLine(">savemeshimage terminal", &values));
        EXPECT_EQ(values, std::vector<std::string>{});
    }
    TavikMeshWindow::SetOffscreenFactory(nullptr);
    TavikGraphics::SetVideoMaker(nullptr);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);

    const std::string a = (dir / "window.png").string(), b = (dir / "terminal.png").string();
    ASSERT_EQ(png_size(a), std::make_pair(1280, 640));
    ASSERT_EQ(png_size(b), png_size(a));
    const std::vector<unsigned char> pa = platform::load_image_bgra(a, 1280, 640), pb = platform::load_image_bgra(b, 1280, 640);
    size_t close = 0;
    for (size_t i = 0; i < pa.size(); i += 4) {
        bool same = true;
        for (int c = 0; c < 3; c++) same = same && std::abs((int)pa[i + c] - (int)pb[i + c]) <= 2;
        close += same;
    }
    EXPECT_GE(close, pa.size() / 4 * 99 / 100);
    std::filesystem::remove_all(dir);
}

TEST(TerminalImages, ImagesSavedWithTheOutputData)
{
    const auto dir = fresh_test_folder("terminal_data_images");
    TestUserFolders folders(dir);
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    media::install_media_backends();
    auto sim = std::make_unique<Simulation>();
    SimulationSharedData::directory = dir.string() + "/";
    std::vector<std::string> values;
    for (const char* line : {">saveimageflag 1", ">editstagestop 0 iter 55", ">editdatasave 0 iter 10", ">iterupdate 0"})
        ASSERT_TRUE(sim->TryRunConsoleLine(line, &values)) << line;
    sim->ProcessWindowInput(WINACTION_RUNCOMMAND, INT2(), "1");
    for (int i = 0; i < 2000 && sim->IsSimulationRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(sim->IsSimulationRunning());
    for (int iteration : {10, 20, 30, 40, 50}) {
        const std::string name = (dir / ("mesh_image" + std::to_string(iteration) + ".png")).string();
        // the default crop, 0.001 to 0.999 of the 1280 x 640 mesh window, in whole pixels
        EXPECT_EQ(png_size(name), std::make_pair(1277, 639)) << name;
        // holding the mesh, magnetised along -x: blue arrows
        const std::vector<unsigned char> picture = platform::load_image_bgra(name, 1277, 639);
        size_t blue = 0;
        for (size_t i = 0; i + 3 < picture.size(); i += 4) blue += picture[i] > 200 && picture[i + 1] < 64 && picture[i + 2] < 64;
        EXPECT_GT(blue, 1000u) << name;
    }
    sim.reset();
    TavikMeshWindow::SetOffscreenFactory(nullptr);
    TavikGraphics::SetVideoMaker(nullptr);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::filesystem::remove_all(dir);
}
