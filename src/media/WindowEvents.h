#pragma once

// Window input: SDL events turned into window actions (WINACTION_ codes with a back-buffer point
// and a text), after the accelerator keys and the menu bar had their turn.

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "core/VAL.h"
#include "media/MainMenu.h"

namespace media {

class MenuBar;

struct WindowAction {
    int code = 0;
    INT2 point;
    std::string text;
    bool operator==(const WindowAction& o) const { return code == o.code && point == o.point && text == o.text; }
};

// Where actions go: the simulation, once it exists.
class ActionSink {
public:
    virtual ~ActionSink() = default;
    virtual bool Ready() const = 0;
    virtual void Send(const WindowAction& action) = 0;
    virtual std::string ClipboardText() = 0;
};

// Turns one event into the actions it makes (none for most). Keys by SDL keycode; characters from
// text input, each code point whole as UTF-8, none while Ctrl or (left) Alt is held; wheel notches
// at the pointer; exactly one file dropped between the drop's begin and end gives a drop at the
// pointer; leaving the window gives a mouse-leave.
class EventTranslator {
public:
    // window point to back-buffer pixel; false for a point outside it (on the menu bar)
    using PointMap = std::function<bool(int x, int y, int& bx, int& by)>;
    // the pointer's window position now (for drops, which carry none)
    using PointerNow = std::function<bool(int& x, int& y)>;

    explicit EventTranslator(PointMap toBackBuffer = nullptr, PointerNow pointerNow = nullptr);

    // told why a dropped path was refused
    std::function<void(const std::string&)> onRefused;

    // mods: the modifier keys held when the event came (text input carries none of its own)
    std::vector<WindowAction> Translate(const SDL_Event& event, Uint16 mods, const std::function<std::string()>& clipboard);

private:
    PointMap toBack;
    PointerNow pointerNow;
    INT2 lastPointer;
    bool dropping = false;
    int dropCount = 0;
    std::string dropPath;

    bool map(int x, int y, INT2& out) const;
    INT2 pointer_now() const;
    bool acceptable_path(const std::string& path) const;
};

// One window's input: accelerators first, then the menu bar (Alt + a pop-up's letter, clicks on
// the bar and in an open pop-up), then the translator; actions go to the sink while it is ready.
class WindowInput {
public:
    WindowInput(ActionSink& sink, MainMenu& menu, MenuBar* bar, EventTranslator& translator);
    void Handle(const SDL_Event& event, Uint16 modsNow);

private:
    ActionSink& sink;
    MainMenu& menu;
    MenuBar* bar;
    EventTranslator& translator;
    // the key that an accelerator or the menu took also types no character
    bool swallowText = false;

    void send_all(const std::vector<WindowAction>& actions);
    void choose(int itemId);
};

} // namespace media
