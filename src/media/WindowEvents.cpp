/*
 * Turns SDL events into menu commands or into WindowActions for an ActionSink. WindowInput::Handle
 * offers keys first to an open menu, then to the accelerators, then to Alt with a letter, and
 * mouse buttons and moves to the menu bar; what none of them takes goes through
 * EventTranslator::Translate to the sink. The translator remembers the last pointer position and a
 * drop in progress between events. WindowInput remembers in swallowText that the text belonging to
 * a key already used must be discarded.
 */
#include "media/WindowEvents.h"

#include "media/MenuBar.h"
#include "ui/WinAction.h"

namespace media {

namespace {

// the key table: the action without and with Shift, 0 for keys that make none
std::pair<int, int> key_actions(SDL_Keycode key)
{
    // Shift makes a difference for End, Home, Left and Right alone. Keys that type characters give
    // 0 here, because they arrive again as SDL_TEXTINPUT.
    switch (key) {
    case SDLK_BACKSPACE: return {WINACTION_BACKSPACE, WINACTION_BACKSPACE};
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return {WINACTION_ENTER, WINACTION_ENTER};
    case SDLK_ESCAPE: return {WINACTION_ESCAPE, WINACTION_ESCAPE};
    case SDLK_PAGEUP: return {WINACTION_PAGEUP, WINACTION_PAGEUP};
    case SDLK_PAGEDOWN: return {WINACTION_PAGEDOWN, WINACTION_PAGEDOWN};
    case SDLK_END: return {WINACTION_END, WINACTION_SHIFTEND};
    case SDLK_HOME: return {WINACTION_HOME, WINACTION_SHIFTHOME};
    case SDLK_LEFT: return {WINACTION_LEFT, WINACTION_SHIFTLEFT};
    case SDLK_UP: return {WINACTION_UP, WINACTION_UP};
    case SDLK_RIGHT: return {WINACTION_RIGHT, WINACTION_SHIFTRIGHT};
    case SDLK_DOWN: return {WINACTION_DOWN, WINACTION_DOWN};
    case SDLK_INSERT: return {WINACTION_INSERT, WINACTION_INSERT};
    case SDLK_DELETE: return {WINACTION_DELETE, WINACTION_DELETE};
    default: return {0, 0};
    }
}

// Right Alt alone does not block text, since many keyboard layouts type characters with it.
bool text_blocked(Uint16 mods) { return (mods & KMOD_CTRL) || (mods & KMOD_LALT); }

// the UTF-8 code points of a text, each as its own text; control characters left out
std::vector<std::string> code_points(const char* text)
{
    std::vector<std::string> out;
    for (const unsigned char* p = (const unsigned char*)text; *p;) {
        int n = 1;
        // The lead byte tells the length: C3 A9 starts at 0xC0 or above, so the two bytes become
        // one text.
        if (*p >= 0xF0) n = 4;
        else if (*p >= 0xE0) n = 3;
        else if (*p >= 0xC0) n = 2;
        std::string cp(1, (char)*p++);
        // Stops at the first byte that is no continuation byte. The closing zero is none either,
        // so a sequence cut short never reads past the end of the text.
        for (int i = 1; i < n && (*p & 0xC0) == 0x80; i++) cp += (char)*p++;
        const unsigned char first = (unsigned char)cp[0];
        if (first < 0x20 || first == 0x7F) continue;
        out.push_back(cp);
    }
    return out;
}

} // namespace

EventTranslator::EventTranslator(PointMap toBackBuffer, PointerNow pointerNow_)
    : toBack(std::move(toBackBuffer)), pointerNow(std::move(pointerNow_))
{
}

// Without a mapping, window points pass through unchanged. When the mapping refuses a point, out
// keeps its old value, on which pointer_now relies.
bool EventTranslator::map(int x, int y, INT2& out) const
{
    if (!toBack) {
        out = INT2(x, y);
        return true;
    }
    int bx = 0, by = 0;
    if (!toBack(x, y, bx, by)) return false;
    out = INT2(bx, by);
    return true;
}

bool EventTranslator::acceptable_path(const std::string& path) const
{
    // An empty path is dropped silently; a path with a line break is reported through onRefused,
    // if that is set.
    if (path.empty()) return false;
    // command lines and simulation files hold one path a line
    if (path.find_first_of("\r\n") == std::string::npos) return true;
    if (onRefused) onRefused("The dropped file's path holds a line break, which command lines cannot carry.");
    return false;
}

INT2 EventTranslator::pointer_now() const
{
    int x = 0, y = 0;
    // SDL's drop events carry no position, so the pointer is asked for directly. The last mapped
    // position stands in when there is no callback, when it fails or when the point cannot be
    // mapped.
    INT2 p = lastPointer;
    if (pointerNow && pointerNow(x, y)) map(x, y, p);
    return p;
}

std::vector<WindowAction> EventTranslator::Translate(const SDL_Event& e, Uint16 mods, const std::function<std::string()>& clipboard)
{
    std::vector<WindowAction> out;
    auto add = [&](int code, INT2 point = INT2(), std::string text = std::string()) {
        out.push_back(WindowAction{code, point, std::move(text)});
    };
    switch (e.type) {
    case SDL_KEYDOWN: {
        const SDL_Keycode key = e.key.keysym.sym;
        const Uint16 m = e.key.keysym.mod;
        // The key event's own modifiers count here, not mods. With Ctrl held, keys other than C
        // and V make no action, so Ctrl+Left does not move as Left does. The clipboard is read for
        // Ctrl+V alone.
        if (m & KMOD_CTRL) {
            if (key == SDLK_c) add(WINACTION_COPY);
            else if (key == SDLK_v) add(WINACTION_PASTE, INT2(), clipboard ? clipboard() : std::string());
            break;
        }
        const auto [plain, shifted] = key_actions(key);
        const int code = (m & KMOD_SHIFT) ? shifted : plain;
        if (code) add(code);
        break;
    }
    case SDL_TEXTINPUT:
        if (text_blocked(mods)) break;
        for (std::string& cp : code_points(e.text.text)) add(WINACTION_CHAR, INT2(), std::move(cp));
        break;
    case SDL_MOUSEMOTION: {
        INT2 p;
        if (!map(e.motion.x, e.motion.y, p)) break;
        // Stored after mapping, so lastPointer is in the same coordinates as the points of the
        // actions.
        lastPointer = p;
        add(WINACTION_MOUSEMOVE, p);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        INT2 p;
        if (!map(e.button.x, e.button.y, p)) break;
        lastPointer = p;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_LEFT) {
            if (!down) add(WINACTION_LEFTUP, p);
            else add((mods & KMOD_SHIFT) ? WINACTION_SHIFTLEFTDOWN : WINACTION_LEFTDOWN, p);
        }
        else if (e.button.button == SDL_BUTTON_RIGHT) add(down ? WINACTION_RIGHTDOWN : WINACTION_RIGHTUP, p);
        else if (e.button.button == SDL_BUTTON_MIDDLE) add(down ? WINACTION_MIDDLEDOWN : WINACTION_MIDDLEUP, p);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int notches = e.wheel.y;
        // A flipped wheel reports the opposite sign: -2 becomes 2, sent as the text "2". Purely
        // sideways scrolling has y = 0 and makes no action.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches == 0) break;
        INT2 p = lastPointer;
        if (!map(e.wheel.mouseX, e.wheel.mouseY, p)) break;
        add(WINACTION_WHEEL, p, std::to_string(notches));
        break;
    }
    case SDL_DROPBEGIN:
        // Files are only collected until SDL_DROPCOMPLETE, because the number of files in the drop
        // is not known earlier.
        dropping = true;
        dropCount = 0;
        dropPath.clear();
        break;
    case SDL_DROPFILE: {
        const std::string path = e.drop.file ? e.drop.file : "";
        if (dropping) {
            dropCount++;
            dropPath = path;
            break;
        }
        // a drop without its begin and end: one file on its own
        if (acceptable_path(path)) add(WINACTION_DROPFILE, pointer_now(), path);
        break;
    }
    case SDL_DROPCOMPLETE:
        // A drop counts only with exactly one file; two files raise dropCount to 2 and make no
        // action. The state is cleared in either case, so nothing carries over into the next drop.
        if (dropping && dropCount == 1 && acceptable_path(dropPath)) add(WINACTION_DROPFILE, pointer_now(), dropPath);
        dropping = false;
        dropCount = 0;
        dropPath.clear();
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) add(WINACTION_MOUSELEAVE);
        break;
    default: break;
    }
    return out;
}

//////////////////////////////////////////////////////////////////////////////////////////////////

WindowInput::WindowInput(ActionSink& sink_, MainMenu& menu_, MenuBar* bar_, EventTranslator& translator_)
    : sink(sink_), menu(menu_), bar(bar_), translator(translator_)
{
}

void WindowInput::send_all(const std::vector<WindowAction>& actions)
{
    for (const WindowAction& a : actions) {
        // an action before the simulation exists, or after it went, is dropped
        if (!sink.Ready()) return;
        sink.Send(a);
    }
}

void WindowInput::choose(int itemId)
{
    // Closes a pop-up before the command runs. After a choice made in the menu it is closed
    // already, and this does nothing.
    if (bar) bar->Close();
    menu.Choose(itemId);
}

void WindowInput::Handle(const SDL_Event& e, Uint16 modsNow)
{
    if (e.type == SDL_KEYDOWN) {
        // Some keys are followed by no text event. Starting afresh at each key press keeps a
        // leftover mark from eating the text of a later key.
        swallowText = false;
        const SDL_Keycode key = e.key.keysym.sym;
        const Uint16 m = e.key.keysym.mod;
        const bool ctrl = (m & KMOD_CTRL) != 0, alt = (m & KMOD_ALT) != 0;
        if (bar && bar->IsOpen()) {
            const int chosen = bar->Key(key);
            // SDL sends a typed letter as text after its key press. If the letter chose an item,
            // the pop-up is closed by then, and without this mark the letter would reach the sink
            // as a character.
            swallowText = true;
            if (chosen >= 0) choose(chosen);
            return;
        }
        const int item = accelerator_item(key, ctrl, alt);
        if (item >= 0) {
            swallowText = true;
            choose(item);
            return;
        }
        if (alt && !ctrl && bar && key >= SDLK_a && key <= SDLK_z) {
            const int popup = bar->PopupByMnemonic((char)key);
            // Alt with a letter is used up even when no title has that letter, so it does not go
            // on to the translator.
            swallowText = true;
            if (popup >= 0) bar->Open(popup);
            return;
        }
    }
    else if (e.type == SDL_TEXTINPUT) {
        // While a pop-up is open, text is dropped with or without the mark.
        if (swallowText || (bar && bar->IsOpen())) {
            swallowText = false;
            return;
        }
    }
    else if (bar && (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEMOTION)) {
        // Motion and button events keep their coordinates in different members of the SDL union.
        // The bar gets plain window coordinates; mapping to the back buffer happens in the
        // translator.
        const int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        const int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        int chosen = -1;
        if (bar->Mouse(e.type, x, y, chosen)) {
            if (chosen >= 0) choose(chosen);
            return;
        }
    }
    // The clipboard is passed as a function, so it is read only if Translate calls it.
    send_all(translator.Translate(e, modsNow, [this] { return sink.ClipboardText(); }));
}

} // namespace media
