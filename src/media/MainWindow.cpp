#include "media/MainWindow.h"

#include <cmath>
#include <vector>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "commands/CommandTable.h"
#include "media/Dialogs.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "simulation/Simulation.h"
#include "ui/WinAction.h"

namespace media {

namespace main_window_icon {

// The program's icon, 32 x 32: a blue disc holding a white arrow along +x, the magnetisation
// arrow the mesh display draws.
constexpr int ICON_SIZE = 32;

std::vector<Uint32> icon_pixels()
{
    std::vector<Uint32> pixels(ICON_SIZE * ICON_SIZE, 0u);
    const double c = (ICON_SIZE - 1) / 2.0, r = ICON_SIZE / 2.0 - 1.0;
    for (int j = 0; j < ICON_SIZE; j++)
        for (int i = 0; i < ICON_SIZE; i++) {
            const double x = i - c, y = j - c;
            if (x * x + y * y > r * r) continue;
            // the shaft from x = -9 to 3, 2 pixels either side of the middle; the head from 3 to 10
            const bool shaft = x >= -9 && x <= 3 && std::abs(y) <= 2;
            const bool head = x > 3 && x <= 10 && std::abs(y) <= (10 - x);
            pixels[j * ICON_SIZE + i] = shaft || head ? 0xFFFFFFFFu : 0xFF1F4FBFu;
        }
    return pixels;
}

// Gives the window the program's icon (nothing when the surface cannot be made).
void set_program_icon(SDL_Window* window)
{
    std::vector<Uint32> pixels = icon_pixels();
    // ARGB in native order
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels.data(), ICON_SIZE, ICON_SIZE, 32, ICON_SIZE * 4, 0x00FF0000u, 0x0000FF00u,
                                                 0x000000FFu, 0xFF000000u);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

} // namespace main_window_icon


// The simulation as the menu and the window input see it.
class SimulationHost : public MenuHost, public ActionSink {
public:
    MainWindow& window;
    Simulation* sim = nullptr;

    explicit SimulationHost(MainWindow& w) : window(w) {}

    // ActionSink
    bool Ready() const override { return sim != nullptr; }
    void Send(const WindowAction& a) override
    {
        if (sim) sim->ProcessWindowInput(a.code, a.point, a.text);
    }
    std::string ClipboardText() override { return window.Device() ? window.Device()->GetClipboardText() : std::string(); }

    // MenuHost
    bool HasSimulation() const override { return sim != nullptr; }
    void SendCommand(int action, const std::string& line) override
    {
        if (sim) sim->ProcessWindowInput(action, INT2(0, 0), line);
    }
    Choice answer(const DialogAnswer& a)
    {
        if (!a.refused.empty() && sim) sim->TD->PrintError("ERROR : " + a.refused + ".");
        return Choice{a.available, a.path};
    }
    Choice ChooseOpenFile(const std::string& initialFolder) override { return answer(choose_open_file(initialFolder)); }
    Choice ChooseSaveFile() override { return answer(choose_save_file()); }
    Choice BrowseForFolder() override { return answer(browse_for_folder()); }
    void PrepareInputLine(int commandCode) override
    {
        if (!sim) return;
        const std::string line = RunMenuCommand(sim->commandTable, std::to_string(commandCode));
        std::string folder = platform::GetCurrentDirectoryPath();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        sim->SetInputLineText(line + " " + folder);
    }
    void OpenAddress(const std::string& setting) override
    {
        // the addresses are the installation's settings: environment variables without a default
        const std::string variable = setting == "home_page_address" ? "TAVIK_HOME_PAGE_ADDRESS" : "TAVIK_MATERIALS_DATABASE_ADDRESS";
        const char* value = std::getenv(variable.c_str());
        const std::string address = value ? value : "";
        if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) {
            if (sim)
                sim->TD->PrintWarning("WARNING : No web address is set for this item: set " + variable +
                                      " to an http:// or https:// address.");
            return;
        }
        if (!platform::open_document(address) && sim) sim->TD->PrintWarning("WARNING : Could not open " + address + ".");
    }
    void ShowStartupOptions() override
    {
        // one panel of the start-up options, listed here on the window thread (the listing takes
        // the command mutex itself)
        if (sim) sim->ListStartupOptions();
    }
    void Quit() override { window.RequestClose(); }
    std::string DocumentsFolder() const override { return platform::GetDocumentsFolder(); }

    bool GpuAvailable() const override { return sim && sim->cudaAvailable; }
    bool CudaEnabled() const override { return sim && sim->cudaEnabled; }
    bool ScriptServerRunning() const override { return sim && sim->IsScriptServerRunning(); }
    bool IndividualShapes() const override { return sim && sim->shape_change_individual; }
    bool ScaleMeshRects() const override { return sim && sim->SMesh.scale_rects; }
    bool CoupledToDipoles() const override { return sim && sim->SMesh.coupled_dipoles; }
    bool MovingMeshSet() const override { return sim && sim->SMesh.IsMovingMeshSet(); }
    bool TransportSolverDisabled() const override { return sim && sim->disabled_transport_solver; }
};

MainWindow::MainWindow()
{
    host = std::make_unique<SimulationHost>(*this);
    menu = std::make_unique<MainMenu>(*host);
    bar = std::make_unique<MenuBar>(*menu);
    bar->onChange = [this] { Repaint(); };
}

MainWindow::~MainWindow()
{
    input.reset();
    ownedDevice.reset();
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    // SDL's video is left up: the program ends right after, and unloading the GL driver first
    // would only make its allocations unreadable to a leak check at exit
    (void)videoStarted;
}

bool MainWindow::Open(const std::string& title, bool minimised, std::string& reason)
{
    // the program takes the shutdown signals itself
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) {
        reason = "no display: DISPLAY is not set";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        reason = std::string("no display: ") + SDL_GetError();
        return false;
    }
    videoStarted = true;
    // only a desktop's display counts: SDL's stand-ins (offscreen, dummy, the console's frame
    // buffer) show nobody a window
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver != "x11" && driver != "wayland") {
        reason = "no display (video driver \"" + driver + "\")";
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    // maximised: without a window manager to do it, the window starts as large as the screen's
    // usable area
    SDL_Rect usable{0, 0, 1280, 800};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) usable = SDL_Rect{0, 0, 1280, 800};
    // no high-DPI drawing asked for: on a scaled desktop the system scales the window, and every
    // window coordinate stays a logical pixel
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED;
    if (minimised) flags |= SDL_WINDOW_MINIMIZED;
    window = SDL_CreateWindow(title.c_str(), usable.x, usable.y, usable.w, usable.h, flags);
    if (!window) {
        reason = std::string("the window cannot be created: ") + SDL_GetError();
        return false;
    }
    main_window_icon::set_program_icon(window);
    context = SDL_GL_CreateContext(window);
    if (!context) {
        reason = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(window, nullptr);
    // the size the window manager gave it: the back buffer keeps it for good
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);

    // the bar's height follows the console font: a device of the full size is made first to
    // learn the font's cell, which fixes the bar and thus the back buffer's height
    std::string why;
    {
        FontFaces probe;
        if (!probe.Open(GlDevice::FONT_FAMILY, GlDevice::FONT_SIZE, why)) {
            reason = why;
            return false;
        }
        bar->SetMetrics(probe.CellWidth(), probe.CellHeight());
    }
    ownedDevice = GlDevice::Create(window, context, w, h - bar->Height(), bar->Height(), why);
    if (!ownedDevice) {
        reason = why;
        return false;
    }
    device = ownedDevice.get();
    device->SetPresentInterval(GlDevice::WINDOW_PRESENT_INTERVAL_MS);
    device->SetOverlay([this](QuadBatch& batch, FontFaces& font, int ww, int wh) { bar->Paint(batch, font, ww, wh); });

    translator = std::make_unique<EventTranslator>(
        [this](int x, int y, int& bx, int& by) { return device && device->ToBackBuffer(x, y, bx, by); },
        [this](int& x, int& y) {
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(window, &wx, &wy);
            x = gx - wx;
            y = gy - wy;
            return true;
        });
    translator->onRefused = [this](const std::string& why) {
        if (simulation) simulation->TD->PrintError("ERROR : " + why);
    };
    input = std::make_unique<WindowInput>(*host, *menu, bar.get(), *translator);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();
    return true;
}

std::unique_ptr<GlDevice> MainWindow::TakeDevice() { return std::move(ownedDevice); }

void MainWindow::Attach(Simulation* simulation_)
{
    simulation = simulation_;
    host->sim = simulation_;
    if (simulation_) menu->Build();
    else bar->Close();
    Repaint();
}

void MainWindow::Repaint()
{
    if (!device) return;
    if (simulation) {
        std::lock_guard<std::mutex> lock(simulation->TD->displayMutex);
        device->Repaint();
    }
    else device->Repaint();
}

void MainWindow::handle(const SDL_Event& e, bool inputAllowed)
{
    switch (e.type) {
    case SDL_QUIT: closeRequested = true; return;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closeRequested = true; return;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: Repaint(); break;
        default: break;
        }
        break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        if (!inputAllowed) {
            SDL_free(e.drop.file);
            return;
        }
        break;
    default: break;
    }
    if (inputAllowed && input) input->Handle(e, (Uint16)SDL_GetModState());
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
}

bool MainWindow::pump(int timeout_ms, bool inputAllowed)
{
    SDL_Event e;
    // a frame held back waits at most one interval
    if (device && device->PresentIsPending()) timeout_ms = std::min(timeout_ms, GlDevice::WINDOW_PRESENT_INTERVAL_MS);
    if (SDL_WaitEventTimeout(&e, timeout_ms)) {
        handle(e, inputAllowed);
        while (!closeRequested && SDL_PollEvent(&e)) handle(e, inputAllowed);
    }
    if (device && device->PresentIsPending()) {
        if (simulation) {
            std::lock_guard<std::mutex> lock(simulation->TD->displayMutex);
            device->PresentPending();
        }
        else device->PresentPending();
    }
    return !closeRequested;
}

bool MainWindow::Pump(int timeout_ms) { return pump(timeout_ms, true); }

bool MainWindow::PumpPaintOnly(int timeout_ms) { return pump(timeout_ms, false); }

} // namespace media
