// The program in its window under the X server: typed commands reach the simulation, the window
// shows its spaces, the function keys run and stop, a resize scales the drawing, Alt+F4 ends it.
// Without a display the window gives way to the terminal console.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "../program/program_test_support.h"
#include "../services/scriptserver/script_test_support.h"
#include "../simulation/user_folders_test_support.h"

using namespace programtest;

namespace {

// the X server of the tests, typing and clicking through XTEST
class XServer {
public:
    Display* dpy = nullptr;

    XServer()
    {
        dpy = XOpenDisplay(nullptr);
        // a request on a window not (or no longer) mapped fails harmlessly: the checks that follow
        // see what it did not do, instead of Xlib ending the test program
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XServer()
    {
        if (dpy) XCloseDisplay(dpy);
    }

    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
        XFlush(dpy);
    }
    void press(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
    }
    void chord(KeySym modifier, KeySym sym)
    {
        key(modifier, true);
        press(sym);
        key(modifier, false);
    }
    void type(const std::string& text)
    {
        for (char c : text) press(c == ' ' ? XK_space : (KeySym)c);
    }
    // The window on top with the keyboard: other test programs open windows on the same X
    // server meanwhile, and without a window manager the keys would go to whichever window lies
    // under the pointer, the screenshots show whatever lies on top.
    void front(Window w)
    {
        XRaiseWindow(dpy, w);
        XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
    }
    // Whether the window is on the screen and holds the keyboard, once brought to the front: a
    // window is named before it is mapped, and keys typed while it is not viewable reach no one.
    bool has_keyboard(Window w)
    {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
        front(w);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        return focus == w;
    }
    // the width and height of the window's icon (_NET_WM_ICON); 0, 0 without one
    std::pair<long, long> icon_size(Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
        if (XGetWindowProperty(dpy, w, icon, 0, 2, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
            !data)
            return {0, 0};
        std::pair<long, long> size{0, 0};
        if (format == 32 && count == 2) size = {reinterpret_cast<long*>(data)[0], reinterpret_cast<long*>(data)[1]};
        XFree(data);
        return size;
    }
    void move(int x, int y)
    {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XFlush(dpy);
    }
    void click(int x, int y)
    {
        move(x, y);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XFlush(dpy);
    }

    // the top-level window whose name begins with the text; 0 when none
    Window find(const std::string& prefix)
    {
        Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n && !found; i++) {
            char* name = nullptr;
            if (XFetchName(dpy, children[i], &name) && name) {
                if (std::string(name).rfind(prefix, 0) == 0) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    struct Shot {
        XImage* image = nullptr;
        ~Shot()
        {
            if (image) XDestroyImage(image);
        }
        // red, green, blue of a screen pixel
        std::array<int, 3> at(int x, int y) const
        {
            const unsigned long p = XGetPixel(image, x, y);
            return {(int)((p >> 16) & 0xFF), (int)((p >> 8) & 0xFF), (int)(p & 0xFF)};
        }
        // the share of the grid points of the rectangle whose colour is within 8 of the given one
        double share(int l, int t, int r, int b, std::array<int, 3> c) const
        {
            int hit = 0, all = 0;
            for (int y = t; y < b; y += 4)
                for (int x = l; x < r; x += 4) {
                    const auto p = at(x, y);
                    all++;
                    if (std::abs(p[0] - c[0]) <= 8 && std::abs(p[1] - c[1]) <= 8 && std::abs(p[2] - c[2]) <= 8) hit++;
                }
            return all ? (double)hit / all : 0.0;
        }
        // the grid points (every second pixel) of the rectangle whose colour passes the test
        template <typename Test>
        int count(int l, int t, int r, int b, Test test) const
        {
            int n = 0;
            for (int y = t; y < b; y += 2)
                for (int x = l; x < r; x += 2) {
                    const auto p = at(x, y);
                    n += test(p[0], p[1], p[2]) ? 1 : 0;
                }
            return n;
        }
    };
    std::unique_ptr<Shot> screenshot()
    {
        auto shot = std::make_unique<Shot>();
        XSync(dpy, False);
        shot->image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 800, AllPlanes, ZPixmap);
        return shot;
    }
};

// The program's exit status once it ends by itself within the limit; -2 (and the program killed)
// when it does not.
int exit_status_within(Program& p, int seconds)
{
    p.close_input();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < limit) {
        int status = 0;
        const pid_t done = waitpid(p.pid, &status, WNOHANG);
        if (done == p.pid) {
            p.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -2;
}

// the colours of arrows along a direction: -x blue, +x red, +y yellow, -y cyan
bool arrow_blue(int r, int g, int b) { return b > 200 && r < 64 && g < 64; }
bool arrow_red(int r, int g, int b) { return r > 200 && g < 64 && b < 64; }
bool arrow_yellow(int r, int g, int b) { return r > 200 && g > 200 && b < 64; }
bool arrow_cyan(int r, int g, int b) { return g > 200 && b > 200 && r < 64; }

// Whether, within a second, the middle of the mesh area (clear of the overlay lines at its top
// left and of the axes at its bottom left) shows arrows of the colour while none reach the
// window's lower and right edges: the mesh drawn whole, in the middle.
template <typename Test>
bool arrows_within_a_second(XServer& x, Window w, Test test)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    do {
        x.front(w);
        const auto shot = x.screenshot();
        if (shot->count(480, 320, 800, 700, test) > 100 && shot->count(0, 780, 1280, 800, test) == 0 &&
            shot->count(1180, 200, 1280, 800, test) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
}

// The whole reply to a command line: what arrives until the server has been quiet for 200 ms.
std::string reply(ScriptClient& client, const std::string& line)
{
    if (!client.send(line)) return "<send failed>";
    std::string got = client.read(1);
    char buffer[4096];
    while (platform::wait_readable(client.fd.get(), -1, 200) == 1) {
        const ssize_t n = recv(client.fd.get(), buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        got.append(buffer, (size_t)n);
    }
    return got;
}

class WindowProgramTest : public ::testing::Test {
protected:
    fs::path dir;
    ScopedEnv env;

    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        dir = fresh_test_folder("window_program");
        use_user_folders_in(env, dir);
        use_test_runtime_folder();
        env.set("TAVIK_SERVER_PASSWORD", "winpass");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts the program's window, serving script clients on a free port: the client connected
    // and the window found once the simulation answers.
    void open_window(XServer& x, Program& p, ScriptClient& client, Window& w)
    {
        const int port = free_port();
        ASSERT_TRUE(p.start({"--window", std::to_string(port)}, dir / "out.txt", dir));
        client.prefix = "winpass";
        ASSERT_TRUE(wait_until([&] { return client.connect(port); }));
        // the window exists once the simulation answers
        ASSERT_EQ(client.round_trip("*iterupdate", 4), "\t100");
        ASSERT_TRUE(wait_until([&] { return (w = x.find("Tavik")) != 0; }));
    }
};

} // namespace

TEST_F(WindowProgramTest, TypedKeysMenuKeysResizeAndAltF4)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "the window tests run under Xvfb (scripts/test.sh)";
    XServer x;
    ASSERT_NE(x.dpy, nullptr);
    ASSERT_EQ(DisplayWidth(x.dpy, 0), 1280);
    ASSERT_EQ(DisplayHeight(x.dpy, 0), 800);

    Program p;
    ScriptClient client;
    Window w = 0;
    open_window(x, p, client, w);
    if (HasFatalFailure()) return;
    // the program's icon
    EXPECT_EQ(x.icon_size(w), (std::pair<long, long>{32, 32}));

    // typed into the window (the pointer over it gives it the keyboard)
    x.move(640, 500);
    ASSERT_TRUE(wait_until([&] { return x.has_keyboard(w); }));
    x.type("iterupdate 7");
    x.press(XK_Return);
    // (each reply read whole, "\t100" before the typed line has run and "\t7" after it, so that
    // no byte of one is taken for the next)
    ASSERT_TRUE(wait_until([&] {
        const std::string reply = client.round_trip("*iterupdate", 2);
        if (reply == "\t1") client.read(2);
        return reply == "\t7";
    }));

    // the console black on the left of the top fifth, the data box light grey on its right, the
    // mesh area white below; the typed line echoed in yellow
    {
        x.front(w);
        XWindowAttributes a{};
        XGetWindowAttributes(x.dpy, w, &a);
        ASSERT_EQ(a.width, 1280);
        const auto shot = x.screenshot();
        // the bar: the rows above the first black console row at the left
        int bar = 0;
        while (bar < 60 && shot->at(300, bar) != std::array<int, 3>{0, 0, 0}) bar++;
        ASSERT_GT(bar, 10);
        const int fifth = (800 - bar) / 5;
        EXPECT_GT(shot->share(8, bar + 8, 1088 - 8, bar + fifth - 8, {0, 0, 0}), 0.6);
        EXPECT_GT(shot->share(1088 + 8, bar + 8, 1280 - 8, bar + fifth - 8, {211, 211, 211}), 0.6);
        // (the mesh drawn in its middle, the area right of it white)
        EXPECT_GT(shot->share(1000, bar + fifth + 8, 1280 - 8, 800 - 8, {255, 255, 255}), 0.9);
        EXPECT_GT(shot->share(0, bar, 1088, bar + fifth, {255, 255, 0}), 0.0);
    }

    // a stage that never ends: F5 runs it, F6 stops it
    EXPECT_EQ(client.round_trip("editstagestop 0 nostop", 1), "\t");
    // (a key that finds the command slot still busy with an earlier key's command is refused as
    // busy: on a loaded machine F5 is pressed again until the run is seen)
    // The key goes only to a window that is viewable and holds the keyboard, with the pointer
    // over it; each press is given a few seconds to start the run (a sanitizer build on a
    // loaded machine draws slowly).
    ASSERT_TRUE(wait_until([&] {
        if (client.round_trip("*isrunning", 2) == "\t1") return true;
        x.move(640, 500);
        if (!x.has_keyboard(w)) return false;
        x.press(XK_F5);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (std::chrono::steady_clock::now() < until) {
            if (client.round_trip("*isrunning", 2) == "\t1") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    })) << read_file(dir / "out.txt");
    x.move(640, 500);
    ASSERT_TRUE(wait_until([&] { return x.has_keyboard(w); }));
    x.press(XK_F6);
    ASSERT_TRUE(wait_until([&] { return client.round_trip("*isrunning", 2) == "\t0"; }));

    // resized, the drawing is scaled into the window below the bar: the data box stays on the right
    XResizeWindow(x.dpy, w, 1000, 600);
    XSync(x.dpy, False);
    ASSERT_TRUE(wait_until([&] {
        x.front(w);
        const auto shot = x.screenshot();
        return shot->share(900, 40, 990, 100, {211, 211, 211}) > 0.6 && shot->share(800, 200, 980, 590, {255, 255, 255}) > 0.9;
    }));

    // Alt+F4 closes the window in order
    x.move(500, 300);
    x.front(w);
    x.chord(XK_Alt_L, XK_F4);
    EXPECT_EQ(exit_status_within(p, 60), 0);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find("Shutting down..."), std::string::npos) << out;
}

TEST_F(WindowProgramTest, TheMeshIsDrawnAfterEveryChangeOfWhatIsShown)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "the window tests run under Xvfb (scripts/test.sh)";
    XServer x;
    ASSERT_NE(x.dpy, nullptr);

    // a simulation file saved on the terminal, the magnetisation turned along +y
    std::ofstream(dir / "turn.txt") << "setangle 90 90\nsavesim " << (dir / "turned").string() << "\n";
    {
        Program t;
        ASSERT_TRUE(t.start({(dir / "turn.txt").string()}, dir / "turn_out.txt", dir));
        ASSERT_EQ(t.wait(), 0) << read_file(dir / "turn_out.txt");
    }

    Program p;
    ScriptClient client;
    Window w = 0;
    open_window(x, p, client, w);
    if (HasFatalFailure()) return;
    x.move(640, 500);
    ASSERT_TRUE(wait_until([&] { return x.has_keyboard(w); }));

    // the default mesh as the program starts, magnetised along -x
    EXPECT_TRUE(arrows_within_a_second(x, w, arrow_blue));

    // a loaded simulation
    EXPECT_EQ(reply(client, "loadsim " + (dir / "turned").string()), "\t");
    EXPECT_TRUE(arrows_within_a_second(x, w, arrow_yellow));

    // 20 iterations, the display updated every 5
    EXPECT_EQ(reply(client, "*iterupdate 5"), "\t5");
    EXPECT_EQ(reply(client, "editstagestop 0 iter 20"), "\t");
    std::string got = reply(client, "run");
    ASSERT_TRUE(wait_until([&] {
        if (got.find("stopped") != std::string::npos) return true;
        got += client.read(1);
        return false;
    }));
    EXPECT_EQ(client.round_trip("*isrunning", 2), "\t0");
    EXPECT_TRUE(arrows_within_a_second(x, w, arrow_yellow));

    // the effective field the run computed: the demagnetising field, against the magnetisation
    EXPECT_EQ(reply(client, "display Heff"), "\t");
    EXPECT_TRUE(arrows_within_a_second(x, w, arrow_cyan));

    // a second mesh, right of the first and magnetised along +x: once focused it is drawn in the
    // middle (until then the view shows the first one there)
    EXPECT_EQ(reply(client, "addmesh second 100e-9 0 0 180e-9 80e-9 10e-9"), "\t");
    EXPECT_EQ(reply(client, "setangle second 90 0"), "\t");
    x.front(w);
    EXPECT_LE(x.screenshot()->count(480, 320, 800, 700, arrow_red), 100);
    EXPECT_EQ(reply(client, "meshfocus second"), "\t");
    EXPECT_EQ(reply(client, "*meshfocus"), "\tsecond");
    EXPECT_TRUE(arrows_within_a_second(x, w, arrow_red));

    x.front(w);
    x.chord(XK_Alt_L, XK_F4);
    EXPECT_EQ(exit_status_within(p, 60), 0);
}

TEST_F(WindowProgramTest, WithoutADisplayTheTerminalConsoleRuns)
{
    std::ofstream(dir / "ok.txt") << "iterupdate 7\n";
    std::ofstream(dir / "bad.txt") << "iterupdate 7\nnosuchcommand\niterupdate 8\n";
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    struct Case {
        const char* file;
        int status;
    };
    for (const Case& c : {Case{"ok.txt", 0}, Case{"bad.txt", 1}}) {
        Program p;
        ASSERT_TRUE(p.start({"--window", "--commands", (dir / c.file).string()}, dir / "out.txt", dir));
        EXPECT_EQ(exit_status_within(p, 60), c.status) << c.file;
        const std::string out = read_file(dir / "out.txt");
        EXPECT_NE(out.find("no window"), std::string::npos) << out;
        EXPECT_NE(out.find("> iterupdate 7"), std::string::npos) << out;
        EXPECT_EQ(out.find("> iterupdate 8"), std::string::npos) << out;
    }
}
