// The window's drawing at 1280 x 800 under Mesa's llvmpipe (run it under an X server, Xvfb): one
// printed console line (the console redrawn and presented), and a redraw of every window space
// (Refresh of all), each beside a bare clear and present of the same back buffer; 100,000 arrows
// of the mesh view drawn with one instanced draw and with one draw per arrow; the mesh view drawn
// alone and drawn then saved as an image; a video of 100 frames beside decoding its pictures.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <memory>

#include "media/GlDevice.h"
#include "media/VideoWriter.h"
#include "platform/Image.h"
#include "ui/WindowDisplay.h"

namespace {

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    media::GlDevice* device = nullptr;
    std::unique_ptr<WindowDisplay> display;

    bool open()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("bench", 0, 0, 1280, 800, SDL_WINDOW_OPENGL);
        if (!window) return false;
        context = SDL_GL_CreateContext(window);
        if (!context) return false;
        SDL_GL_MakeCurrent(window, nullptr);
        std::string reason;
        auto made = media::GlDevice::Create(window, context, 1280, 800, 0, reason);
        if (!made) return false;
        device = made.get();
        display = std::make_unique<WindowDisplay>(std::move(made));
        // a console with some lines, as after a while of work
        for (int i = 0; i < 200; i++) display->PrintPlain("line " + std::to_string(i) + " of the console, with some text in it");
        return true;
    }
};

Window& window()
{
    static Window w;
    static const bool opened = w.open();
    if (!opened) {
        std::fprintf(stderr, "no window: run the benchmark under an X server (xvfb-run -a -s \"-screen 0 1280x800x24\")\n");
        std::exit(1);
    }
    return w;
}

void BM_ClearAndPresent(benchmark::State& state)
{
    Window& w = window();
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(w.display->displayMutex);
        w.device->ClearAndPresent(FLT4(0.5f, 0.5f, 0.5f, 1.0f));
    }
    // the frames finished before the time stops
    w.device->ReadBackBuffer();
}

void BM_PrintLine(benchmark::State& state)
{
    Window& w = window();
    for (auto _ : state) w.display->PrintPlain("one more line of the console, printed while a simulation runs");
    w.device->ReadBackBuffer();
}

void BM_RefreshAll(benchmark::State& state)
{
    Window& w = window();
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(w.display->displayMutex);
        w.display->Refresh(WINSPACE_ALL);
    }
    w.device->ReadBackBuffer();
}

// 100,000 arrows of the mesh view on a 100 x 100 x 10 grid in front of the camera
std::vector<media::GlDevice::ObjectInstance> arrows()
{
    std::vector<media::GlDevice::ObjectInstance> list;
    list.reserve(100000);
    for (int k = 0; k < 10; k++)
        for (int j = 0; j < 100; j++)
            for (int i = 0; i < 100; i++) {
                const float a = 0.1f * (i + j + k);
                list.push_back({Mat4::rotation_z(a) * Mat4::translation(i - 50.0f, j - 50.0f, -k * 1.0f), FLT4(0.2f, 0.4f, 1.0f, 1.0f)});
            }
    return list;
}

template <bool instanced>
void BM_Arrows100k(benchmark::State& state)
{
    Window& w = window();
    const auto list = arrows();
    {
        std::lock_guard<std::mutex> lock(w.display->displayMutex);
        w.device->ResetCamera();
        w.device->SetViewShift(640, 400, 0);
    }
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(w.display->displayMutex);
        w.device->ClearDepth();
        if (instanced) w.device->DrawObjectList(CDO_ARROW, list);
        else w.device->DrawObjectEach(CDO_ARROW, list);
        // the frame finished before the next one starts
        w.device->ReadBackBuffer();
    }
}

// the mesh view of a 64 x 32 x 4 magnetisation, drawn alone, and drawn then saved as a PNG image
struct MeshScene {
    VEC<DBL3> m;
    MeshScene()
    {
        m.assign(DBL3(5e-9), Rect(DBL3(), DBL3(320e-9, 160e-9, 20e-9)), DBL3());
        for (size_t i = 0; i < m.linear_size(); i++) m[i] = DBL3(std::cos(0.05 * i), std::sin(0.05 * i), 0.3) * 8e5;
        Window& w = window();
        std::lock_guard<std::mutex> lock(w.display->displayMutex);
        w.display->MeshWindow().SetDetailLevel(5e-9);
        w.display->MeshWindow().UpdatePhysQRep_NewFocus({PhysQ(&m, 1, 0).set_focus(true, "m")});
        w.display->MeshWindow().SetDetailLevel(5e-9);
        w.display->MeshWindow().UpdatePhysQRep({PhysQ(&m, 1, 0).set_focus(true, "m")});
    }
};

template <bool save>
void BM_MeshView(benchmark::State& state)
{
    Window& w = window();
    static MeshScene scene;
    const std::string name = "/tmp/tavik_bench_mesh_image_" + std::to_string(::getpid()) + ".png";
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(w.display->displayMutex);
        w.display->Refresh(WINSPACE_MESHWINDOW);
        if (save) w.display->MeshWindow().SaveMeshImage(name, DBL4(0, 0, 1, 1));
        else w.device->ReadBackBuffer();
    }
    std::remove(name.c_str());
}

// 100 pictures of 1280 x 640, each a shifted colour gradient, in a temporary folder
struct Frames {
    std::string folder = "/tmp/tavik_bench_frames_" + std::to_string(::getpid()) + "/";
    std::vector<std::string> names;
    Frames()
    {
        std::filesystem::create_directories(folder);
        std::vector<unsigned char> rgba(1280 * 640 * 4);
        for (int f = 0; f < 100; f++) {
            for (int y = 0; y < 640; y++)
                for (int x = 0; x < 1280; x++) {
                    unsigned char* p = &rgba[((size_t)y * 1280 + x) * 4];
                    p[0] = (unsigned char)(x + 4 * f), p[1] = (unsigned char)(y - 2 * f), p[2] = (unsigned char)((x ^ y) + f), p[3] = 255;
                }
            names.push_back(folder + "frame_" + std::to_string(f) + ".png");
            platform::save_png_rgba(names.back(), 1280, 640, rgba);
        }
    }
    ~Frames() { std::filesystem::remove_all(folder); }
};

Frames& frames()
{
    static Frames f;
    return f;
}

// makevideo's work on 100 frames, beside decoding the same files alone
void BM_MakeVideo100Frames(benchmark::State& state)
{
    Frames& f = frames();
    for (auto _ : state) {
        std::string reason;
        if (!media::make_video(f.folder + "video.wmv", f.names, 25, 1.0f, 3, reason)) state.SkipWithError(reason.c_str());
    }
}

void BM_DecodePng100Frames(benchmark::State& state)
{
    Frames& f = frames();
    for (auto _ : state)
        for (const std::string& name : f.names) benchmark::DoNotOptimize(platform::load_image_bgra(name, 1280, 640).data());
}

} // namespace

BENCHMARK(BM_MakeVideo100Frames)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DecodePng100Frames)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_MeshView, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_MeshView, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_Arrows100k, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(BM_Arrows100k, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ClearAndPresent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshAll)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
