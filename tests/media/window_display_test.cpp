// The simulation drawing into the window's device from its threads while window input arrives.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "media_test_support.h"
#include "simulation/Simulation.h"
#include "simulation/user_folders_test_support.h"
#include "ui/WinAction.h"
#include "ui/WindowDisplay.h"

TEST(WindowDisplayThreads, PrintingRunningAndTypingTogetherNeitherBlockNorFail)
{
    const auto dir = fresh_test_folder("window_display");
    TestUserFolders folders(dir);
    HiddenWindow w;
    ASSERT_TRUE(w.open(400, 300));
    media::GlDevice* device = w.device.get();
    // as in the program's window
    device->SetPresentInterval(media::GlDevice::WINDOW_PRESENT_INTERVAL_MS);
    std::unique_ptr<media::GlDevice> owned = std::move(w.device);
    Simulation::displayFactory = [&owned] { return std::make_unique<WindowDisplay>(std::move(owned)); };
    auto sim = std::make_unique<Simulation>();
    Simulation::displayFactory = nullptr;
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
    std::unique_ptr<media::GlDevice> owned = std::move(w.device);
    Simulation::displayFactory = [&owned] { return std::make_unique<WindowDisplay>(std::move(owned)); };
    auto sim = std::make_unique<Simulation>();
    Simulation::displayFactory = nullptr;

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
