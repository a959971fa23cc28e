#pragma once

// The program's window: an SDL window with an OpenGL 3.3 context, maximised and resizable, its
// graphics device (handed to the windowed display), the menu bar and the event loop. Everything
// here runs on the main thread; the drawing device may be used from any thread under the display
// mutex.

#include <SDL.h>

#include <memory>
#include <string>

#include "media/GlDevice.h"
#include "media/MainMenu.h"
#include "media/MenuBar.h"
#include "media/WindowEvents.h"

class Simulation;

namespace media {

class SimulationHost;

class MainWindow {
public:
    MainWindow();
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Opens the window (minimised when asked) and its device; false with the reason when there is
    // no display, no OpenGL 3.3 context or no console font.
    bool Open(const std::string& title, bool minimised, std::string& reason);

    // the device, once, for the windowed display (which then owns it)
    std::unique_ptr<GlDevice> TakeDevice();
    GlDevice* Device() const { return device; }
    // the display that owned the device has deleted it
    void ForgetDevice() { device = nullptr; }

    // The simulation the window's input goes to (null: none; input is dropped). Builds the menu's
    // first states when one is attached.
    void Attach(Simulation* simulation);

    // Handles window events for up to timeout_ms; false once the window is to close.
    bool Pump(int timeout_ms);
    // the same, for while batch lines run: only painting and closing, input is dropped
    bool PumpPaintOnly(int timeout_ms);

    bool CloseRequested() const { return closeRequested; }
    void RequestClose() { closeRequested = true; }

    // presents the back buffer again (under the simulation's display mutex when there is one)
    void Repaint();

    MainMenu& Menu() { return *menu; }
    MenuBar& Bar() { return *bar; }
    SDL_Window* Window() const { return window; }

private:
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<GlDevice> ownedDevice;
    GlDevice* device = nullptr;
    Simulation* simulation = nullptr;
    std::unique_ptr<SimulationHost> host;
    std::unique_ptr<MainMenu> menu;
    std::unique_ptr<MenuBar> bar;
    std::unique_ptr<EventTranslator> translator;
    std::unique_ptr<WindowInput> input;
    bool closeRequested = false;
    bool videoStarted = false;

    void handle(const SDL_Event& event, bool inputAllowed);
    bool pump(int timeout_ms, bool inputAllowed);
};

} // namespace media
