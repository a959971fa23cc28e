// Window input: SDL events turned into window actions, the accelerators and the menu's items.

#include <gtest/gtest.h>

#include <set>

#include "commands/CommandTable.h"
#include "media/Dialogs.h"
#include "media/MainMenu.h"
#include "media/MenuBar.h"
#include "media/WindowEvents.h"
#include "ui/WinAction.h"

using namespace media;

namespace {

// The event starts zeroed, so fields a test does not name read as 0. The modifier goes into the
// event only; callers pass the same state again as the separate mods argument of Translate or
// Handle, and the two must be kept in step by hand.
SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// Copies the UTF-8 text into the fixed array inside the event. snprintf cuts longer text to fit
// and still ends it with a NUL, so test strings must stay shorter than that array to arrive whole.
SDL_Event text(const char* t)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", t);
    return e;
}

// The parameter y is the number of notches, while x and yPos are the pointer position in window
// pixels. The default position lies below the 20 bar rows of half_size_below_bar, so the wheel
// cases get a valid point unless they ask for another.
SDL_Event wheel(int y, int x = 100, int yPos = 200)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = yPos;
    return e;
}

SDL_Event button(Uint32 type, Uint8 which, int x, int y)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event motion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// The event borrows the pointer and copies nothing. The tests pass string literals, so the code
// that handles the event must neither write to the path nor free it. Begin and complete events
// carry a null file.
SDL_Event drop(Uint32 type, const char* file = nullptr)
{
    SDL_Event e{};
    e.type = type;
    // SDL declares the field as a plain char pointer, hence the cast; it does not make the literal
    // writable.
    e.drop.file = const_cast<char*>(file);
    return e;
}

SDL_Event leave()
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    return e;
}

// window pixels to back-buffer pixels: a bar of 20 rows above a back buffer shown at half size
bool half_size_below_bar(int x, int y, int& bx, int& by)
{
    // Rows 0 to 19 belong to the bar: false means there is no back-buffer point, and bx and by are
    // left untouched.
    if (y < 20) return false;
    // Both axes double, with the bar taken off y first. Window point 50, 70 becomes 100, 100, and
    // 30, 40 becomes 60, 40.
    bx = x * 2;
    by = (y - 20) * 2;
    return true;
}

// One row of the table below: the events are fed in order to a single translator, and the actions
// they yield together, in order, must equal the expected list.
struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    // The modifier state handed to Translate with each event of the row, which is how text events,
    // having no modifier field of their own, can be tested with Ctrl or Alt held.
    Uint16 mods;
    std::vector<WindowAction> expected;
};

} // namespace

TEST(WindowEvents, EventsGiveTheirActions)
{
    const char* twoFiles[] = {"/data/a.sim", "/data/b.sim"};
    // An empty expected list means that the events must yield nothing, and INT2() marks an action
    // without a position. The wheel rows expect 200, 360 from the helper's default pointer at 100,
    // 200: 100 * 2 and (200 - 20) * 2.
    const std::vector<Case> cases = {
        {"Shift+Left", {key(SDLK_LEFT, KMOD_LSHIFT)}, KMOD_LSHIFT, {{WINACTION_SHIFTLEFT, INT2(), ""}}},
        {"Left", {key(SDLK_LEFT)}, 0, {{WINACTION_LEFT, INT2(), ""}}},
        {"Ctrl+Left", {key(SDLK_LEFT, KMOD_LCTRL)}, KMOD_LCTRL, {}},
        {"Shift+Home", {key(SDLK_HOME, KMOD_RSHIFT)}, KMOD_RSHIFT, {{WINACTION_SHIFTHOME, INT2(), ""}}},
        {"Shift+Up is Up", {key(SDLK_UP, KMOD_LSHIFT)}, KMOD_LSHIFT, {{WINACTION_UP, INT2(), ""}}},
        {"Ctrl+C", {key(SDLK_c, KMOD_LCTRL)}, KMOD_LCTRL, {{WINACTION_COPY, INT2(), ""}}},
        {"Ctrl+V, empty clipboard", {key(SDLK_v, KMOD_RCTRL)}, KMOD_RCTRL, {{WINACTION_PASTE, INT2(), ""}}},
        {"Enter", {key(SDLK_RETURN)}, 0, {{WINACTION_ENTER, INT2(), ""}}},
        {"Tab", {key(SDLK_TAB), text("\t")}, 0, {}},
        {"F5 reaches no space", {key(SDLK_F5)}, 0, {}},
        {"a", {text("a")}, 0, {{WINACTION_CHAR, INT2(), "a"}}},
        {"two-byte character", {text("\xC3\xA4")}, 0, {{WINACTION_CHAR, INT2(), "\xC3\xA4"}}},
        // above U+00FF: the whole character, not its low byte
        {"o with double acute", {text("\xC5\x91")}, 0, {{WINACTION_CHAR, INT2(), "\xC5\x91"}}},
        {"U+0100", {text("\xC4\x80")}, 0, {{WINACTION_CHAR, INT2(), "\xC4\x80"}}},
        {"composed text, one action a character", {text("a\xE2\x82\xAC")}, 0,
         {{WINACTION_CHAR, INT2(), "a"}, {WINACTION_CHAR, INT2(), "\xE2\x82\xAC"}}},
        {"text while Ctrl is held", {text("x")}, KMOD_LCTRL, {}},
        {"text while Alt is held", {text("x")}, KMOD_LALT, {}},
        {"AltGr text", {text("\xE2\x82\xAC")}, KMOD_MODE, {{WINACTION_CHAR, INT2(), "\xE2\x82\xAC"}}},
        {"two notches", {wheel(2)}, 0, {{WINACTION_WHEEL, INT2(200, 360), "2"}}},
        {"one notch back", {wheel(-1)}, 0, {{WINACTION_WHEEL, INT2(200, 360), "-1"}}},
        {"wheel over the bar", {wheel(1, 10, 5)}, 0, {}},
        {"left press, Shift", {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 70)}, KMOD_LSHIFT,
         {{WINACTION_SHIFTLEFTDOWN, INT2(100, 100), ""}}},
        {"left press and release", {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 70), button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 50, 70)},
         0, {{WINACTION_LEFTDOWN, INT2(100, 100), ""}, {WINACTION_LEFTUP, INT2(100, 100), ""}}},
        {"right and middle", {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 20), button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 0, 20)}, 0,
         {{WINACTION_RIGHTDOWN, INT2(0, 0), ""}, {WINACTION_MIDDLEUP, INT2(0, 0), ""}}},
        {"leaving the window", {leave()}, 0, {{WINACTION_MOUSELEAVE, INT2(), ""}}},
        {"one file at the pointer",
         {motion(30, 40), drop(SDL_DROPBEGIN), drop(SDL_DROPFILE, "/data/a b.sim"), drop(SDL_DROPCOMPLETE)},
         0,
         {{WINACTION_MOUSEMOVE, INT2(60, 40), ""}, {WINACTION_DROPFILE, INT2(60, 40), "/data/a b.sim"}}},
        {"two files", {drop(SDL_DROPBEGIN), drop(SDL_DROPFILE, twoFiles[0]), drop(SDL_DROPFILE, twoFiles[1]), drop(SDL_DROPCOMPLETE)}, 0, {}},
        {"a path with a line feed", {drop(SDL_DROPBEGIN), drop(SDL_DROPFILE, "/data/a\nrun"), drop(SDL_DROPCOMPLETE)}, 0, {}},
    };
    for (const Case& c : cases) {
        // A new translator for each row, because it keeps state between events: the dropped file
        // takes its point from the motion before it, and a drop is spread over several events.
        // Sharing one would let a row influence the next.
        EventTranslator translator(half_size_below_bar);
        std::vector<WindowAction> got;
        for (const SDL_Event& e : c.events) {
            // The clipboard is read through this callback. It returns an empty string here, so the
            // Ctrl+V row shows that a paste action is still produced when there is nothing to
            // paste.
            auto actions = translator.Translate(e, c.mods, [] { return std::string(); });
            got.insert(got.end(), actions.begin(), actions.end());
        }
        // The sizes must match before the loop indexes both lists. A mismatch ends the whole test,
        // so later rows are not run; the row name tells which one stopped it.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].code, c.expected[i].code) << c.name;
            EXPECT_EQ(got[i].point, c.expected[i].point) << c.name;
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.name;
        }
    }
}

TEST(WindowEvents, ADroppedPathWithALineBreakIsRefusedWithAReason)
{
    // Built without a mapping function, which suffices here because no position is checked.
    EventTranslator translator;
    std::vector<std::string> refused;
    // The callback stores into a local vector by reference, so that vector must outlive the calls
    // to Translate.
    translator.onRefused = [&](const std::string& why) { refused.push_back(why); };
    // The clipboard argument is null, so translating a drop must not call it. The path holds a
    // carriage return, where the table above uses a line feed: both count as line breaks.
    for (const SDL_Event& e : {drop(SDL_DROPBEGIN), drop(SDL_DROPFILE, "/d/a\r.sim"), drop(SDL_DROPCOMPLETE)})
        EXPECT_TRUE(translator.Translate(e, 0, nullptr).empty());
    // Three events make up the drop but the reason is reported once. The assertion also guards the
    // access to the first element below.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("line break"), std::string::npos);
}

TEST(WindowEvents, PasteCarriesTheClipboardText)
{
    EventTranslator translator;
    // The text is fetched during translation and travels inside the action, so the receiver of the
    // paste does not have to read the clipboard itself.
    auto got = translator.Translate(key(SDLK_v, KMOD_LCTRL), KMOD_LCTRL, [] { return std::string("setangle 90 0"); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, WINACTION_PASTE);
    EXPECT_EQ(got[0].text, "setangle 90 0");
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// the menu

namespace {

// records what the menu asks for; settings and dialog answers as the test sets them
class FakeHost : public MenuHost, public ActionSink {
public:
    // Answers both Ready() and HasSimulation(), so clearing this one flag closes the path of plain
    // input and the path of menu commands together.
    bool simulation = true;
    // The settings the menu reads through the getters below. Apart from the transport flag they
    // change only when a test assigns them: sending a command does not alter them, which lets the
    // tests tell a mark set by the menu from one read back from the host.
    bool gpu = false, cuda = false, server = false, individual = false, scale = false, dipoles = false, moving = false,
         transportDisabled = false;
    // what the next dialogs answer
    Choice dialog{true, "/work/f.sim"};
    // the transport flag the command leaves
    bool transportAfterCommand = false;
    // Send() and SendCommand() both append here, so the order between window actions and menu
    // commands is kept. The point of a window action is dropped.
    std::vector<std::pair<int, std::string>> sent;
    std::vector<std::string> openFolders;
    std::vector<int> preparedLines;
    std::vector<std::string> addresses;
    int quits = 0, startupOptions = 0;

    bool Ready() const override { return simulation; }
    void Send(const WindowAction& a) override { sent.push_back({a.code, a.text}); }
    std::string ClipboardText() override { return std::string(); }

    bool HasSimulation() const override { return simulation; }
    void SendCommand(int action, const std::string& line) override
    {
        sent.push_back({action, line});
        // The search from position 0 tests for a prefix, and the blank after 183 keeps longer
        // numbers out. The flag takes the value prepared by the test, not the argument in the
        // line, so a command that did not achieve what it asked for can be imitated.
        if (line.rfind("183 ", 0) == 0) transportDisabled = transportAfterCommand;
    }
    // Records the folder the dialog was to start in, then gives the same prepared answer as the
    // save and folder dialogs.
    Choice ChooseOpenFile(const std::string& folder) override
    {
        openFolders.push_back(folder);
        return dialog;
    }
    Choice ChooseSaveFile() override { return dialog; }
    Choice BrowseForFolder() override { return dialog; }
    void PrepareInputLine(int code) override { preparedLines.push_back(code); }
    void OpenAddress(const std::string& setting) override { addresses.push_back(setting); }
    void ShowStartupOptions() override { startupOptions++; }
    void Quit() override { quits++; }
    // Ends with a slash, and the example folder expected further down is this text with the rest
    // appended.
    std::string DocumentsFolder() const override { return "/home/u/Documents/"; }
    bool GpuAvailable() const override { return gpu; }
    bool CudaEnabled() const override { return cuda; }
    bool ScriptServerRunning() const override { return server; }
    bool IndividualShapes() const override { return individual; }
    bool ScaleMeshRects() const override { return scale; }
    bool CoupledToDipoles() const override { return dipoles; }
    bool MovingMeshSet() const override { return moving; }
    bool TransportSolverDisabled() const override { return transportDisabled; }
};

using Sent = std::vector<std::pair<int, std::string>>;

} // namespace

TEST(MainMenu, EveryItemNamesItsCommandAndEveryIdIsOnTheBarOnce)
{
    // The real command table serves as the reference: a code in a menu item is an index into it,
    // and the key found there must equal the command name written beside the code.
    vector_key<CommandSpec> table;
    BuildCommandTable(table);
    std::set<int> ids;
    int items = 0;
    ASSERT_EQ(menu_popups().size(), 15u);
    for (const MenuPopup& p : menu_popups())
        for (const MenuItem& m : p.items) {
            // Separators are skipped before the id check, so they neither count as items nor need
            // a mnemonic.
            if (m.kind == MenuKind::Separator) continue;
            items++;
            // The second member of the insert result is false when the id was already present,
            // which is how a duplicate shows up.
            EXPECT_TRUE(ids.insert(m.id).second) << m.text;
            // Code 0 means that the item names no table command, so there is nothing to compare;
            // the second code works the same way.
            if (m.code) {
                EXPECT_EQ(table.get_key_from_index(m.code), m.command) << m.text;
            }
            if (m.secondCode) {
                EXPECT_EQ(table.get_key_from_index(m.secondCode), m.secondCommand) << m.text;
            }
            EXPECT_NE(mnemonic_of(m.text), 0) << m.text;
        }
    EXPECT_EQ(items, 144);
    // With 144 items, no duplicate id, a lowest id of 0 and a highest of 143, the ids fill the
    // range without a gap. Adding an item means changing the count and the upper bound together.
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 143);
    // each accelerator chooses an item whose text shows that key
    ASSERT_EQ(accelerators().size(), 22u);
    for (const Accelerator& a : accelerators()) {
        const MenuItem* m = MainMenu::Item(a.itemId);
        // An accelerator pointing at an unknown id must stop the test here, since the item is
        // dereferenced below.
        ASSERT_NE(m, nullptr);
        // Builds the text in the order the menu writes it, Ctrl before Alt and then SDL's key
        // name: Ctrl+Alt+D gives "Ctrl-Alt-D".
        std::string keyText = std::string(a.ctrl ? "Ctrl-" : "") + (a.alt ? "Alt-" : "");
        const char* name = SDL_GetKeyName(a.key);
        keyText += name;
        EXPECT_EQ(item_key_text(m->text), keyText) << m->text;
    }
}

TEST(MainMenu, ItemsSendTheirCommandLines)
{
    struct ItemCase {
        int id;
        Sent expected;
    };
    // Lines with a path come from the host's prepared dialog answer, /work/f.sim. Items 22 and 9
    // first run the bare command and then the same command with the path, so the order within a
    // row matters. The blank at the end of the line of item 110 is part of the expected text.
    const std::vector<ItemCase> cases = {
        {0, {{WINACTION_RUNCOMMAND, "8"}}},
        {11, {{WINACTION_RUNCOMMAND, "1"}}},
        {46, {{WINACTION_RUNCOMMAND, "117"}}},
        {73, {{WINACTION_RUNCOMMAND, "16 Roughness"}}},
        {26, {{WINACTION_RUNANDEDIT, "219"}}},
        {58, {{WINACTION_RUNNAMEANDEDIT, "90 1e3 90 0"}}},
        {113, {{WINACTION_RUNANDEDIT, "261"}, {WINACTION_RUNCOMMAND, "261"}}},
        {85, {{WINACTION_RUNCOMMAND, "173"}, {WINACTION_RUNCOMMAND, "172"}}},
        {1, {{WINACTION_RUNCOMMAND, "7 /work/f.sim"}}},
        {4, {{WINACTION_RUNCOMMAND, "6 /work/f.sim"}}},
        {22, {{WINACTION_RUNCOMMAND, "55"}, {WINACTION_RUNCOMMAND, "55 /work/f.sim"}}},
        {9, {{WINACTION_RUNCOMMAND, "139"}, {WINACTION_RUNCOMMAND, "139 /work/f.sim"}}},
        {77, {{WINACTION_RUNNAMEANDEDIT, "55 4nm /work/f.sim"}}},
        {110, {{WINACTION_RUNNAMEANDEDIT, "252 /work/f.sim "}}},
    };
    for (const ItemCase& c : cases) {
        // Host and menu are made anew for each item, so the record holds what this one choice
        // sent.
        FakeHost host;
        MainMenu menu(host);
        menu.Build();
        menu.Choose(c.id);
        EXPECT_EQ(host.sent, c.expected) << "item " << c.id;
    }
}

TEST(MainMenu, DialogsCancelledOrMissing)
{
    FakeHost host;
    MainMenu menu(host);
    // cancelled: nothing, except the run that comes before the dialog
    host.dialog = {true, ""};
    menu.Choose(1);
    menu.Choose(110);
    menu.Choose(66);
    // Only item 66 contributes here: its command 226 goes out before the dialog is shown, so
    // cancelling cannot take it back.
    EXPECT_EQ(host.sent, (Sent{{WINACTION_RUNCOMMAND, "226"}}));
    // no dialog program: the command and the working folder are left in the input line
    host.sent.clear();
    // The first member false says that no dialog could be shown, which differs from true with an
    // empty path, a cancelled one.
    host.dialog = {false, ""};
    menu.Choose(1);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.preparedLines, std::vector<int>{7});
    // the example folder
    host.dialog = {true, "/x.sim"};
    menu.Choose(2);
    EXPECT_EQ(host.openFolders.back(), "/home/u/Documents/Tavik Data/Examples");
    // without a simulation the dialog shows, nothing runs
    host.sent.clear();
    // The dialog still answers with /x.sim, so the empty record that follows is due to the missing
    // simulation and not to a cancelled choice.
    host.simulation = false;
    menu.Choose(1);
    menu.Choose(11);
    EXPECT_TRUE(host.sent.empty());
}

TEST(MainMenu, ToggleItemsFollowTheSettings)
{
    FakeHost host;
    MainMenu menu(host);
    menu.Build();
    // This mark is the inverse of its setting: individual shapes are off in the new host, so "Mask
    // All" starts checked.
    EXPECT_TRUE(menu.Checked(23));
    EXPECT_FALSE(menu.Enabled(15));

    // "Mask All" checked: unchecks and sets individual shapes on
    menu.Choose(23);
    // The fake host does not act on "56 1", so its setting is still off; the mark changed because
    // the menu flips it itself when the item is chosen.
    EXPECT_FALSE(menu.Checked(23));
    // The cast is needed because make_pair would otherwise deduce the enumeration type, while the
    // record stores int.
    EXPECT_EQ(host.sent.back(), std::make_pair((int)WINACTION_RUNCOMMAND, std::string("56 1")));
    menu.Choose(24);
    EXPECT_EQ(host.sent.back().second, "43 1");
    EXPECT_TRUE(menu.Checked(24));

    // opening a pop-up reads the marks from the settings again
    host.server = true;
    host.individual = false;
    host.scale = false;
    host.moving = true;
    host.dipoles = true;
    // The host never took over "56 1" and "43 1", so reading the settings again must undo both
    // earlier flips: 23 is checked once more and 24 loses its mark.
    menu.RefreshChecks();
    EXPECT_TRUE(menu.Checked(16));
    EXPECT_TRUE(menu.Checked(23));
    EXPECT_FALSE(menu.Checked(24));
    EXPECT_TRUE(menu.Checked(107));
    EXPECT_TRUE(menu.Checked(34));
    menu.Choose(16);
    // The argument is the wanted new state: the item was checked, so choosing it sends 0.
    EXPECT_EQ(host.sent.back().second, "202 0");

    // without a GPU "CUDA" neither runs nor takes a mark
    const size_t before = host.sent.size();
    menu.Choose(15);
    menu.RefreshChecks();
    EXPECT_EQ(host.sent.size(), before);
    EXPECT_FALSE(menu.Checked(15));

    // "Disable Iteration" shows the flag as the command left it
    host.transportAfterCommand = false;
    // The item asks for 1, but the host leaves the flag at false, so the mark must stay off.
    // Unlike items 23 and 24, this one reads the setting back after the command instead of
    // flipping its mark.
    menu.Choose(84);
    EXPECT_EQ(host.sent.back().second, "183 1");
    EXPECT_FALSE(menu.Checked(84));
    host.transportAfterCommand = true;
    menu.Choose(84);
    EXPECT_TRUE(menu.Checked(84));

    // with a GPU and CUDA on
    FakeHost gpuHost;
    // Set before the menu is built, because Build() reads the settings for the first marks, as the
    // check after it shows.
    gpuHost.gpu = gpuHost.cuda = true;
    MainMenu gpuMenu(gpuHost);
    gpuMenu.Build();
    EXPECT_TRUE(gpuMenu.Checked(15));
    gpuMenu.Choose(15);
    EXPECT_EQ(gpuHost.sent.back().second, "195 0");
}

TEST(MainMenu, OtherItems)
{
    FakeHost host;
    MainMenu menu(host);
    menu.Choose(10);
    menu.Choose(139);
    menu.Choose(143);
    menu.Choose(142);
    // Valid ids end at 143, so 144 and -1 lie just outside on either side and must be ignored
    // without a crash or a command.
    menu.Choose(144);
    menu.Choose(-1);
    EXPECT_EQ(host.quits, 1);
    // The menu hands over the name of a setting and leaves it to the host to look up the address.
    EXPECT_EQ(host.addresses, (std::vector<std::string>{"materials_database_address", "home_page_address"}));
    EXPECT_EQ(host.startupOptions, 1);
    EXPECT_TRUE(host.sent.empty());
}

TEST(WindowInput, AcceleratorsBeforeMnemonicsBeforeKeys)
{
    FakeHost host;
    MainMenu menu(host);
    MenuBar bar(menu);
    bar.SetMetrics(9, 17);
    EventTranslator translator;
    // The fake host is both the sink for plain input and, through the menu, the receiver of
    // commands, so one record shows which path an event took.
    WindowInput input(host, menu, &bar, translator);

    // Alt+F runs "Modules" and types nothing
    input.Handle(key(SDLK_f, KMOD_LALT), KMOD_LALT);
    // The character belonging to the key press arrives as a separate event, here with no modifier.
    // The modifier test for text therefore cannot stop it: the input has to remember that the key
    // was already used.
    input.Handle(text("f"), KMOD_NONE);
    EXPECT_EQ(host.sent, (Sent{{WINACTION_RUNCOMMAND, "117"}}));
    EXPECT_FALSE(bar.IsOpen());
    // Alt+R resets the mesh; Ctrl+R does nothing
    host.sent.clear();
    input.Handle(key(SDLK_r, KMOD_LALT), KMOD_LALT);
    // Sent straight after Alt+R, so an accelerator that ignored which modifier is held would show
    // up as a second command.
    input.Handle(key(SDLK_r, KMOD_LCTRL), KMOD_LCTRL);
    EXPECT_EQ(host.sent, (Sent{{WINACTION_RUNCOMMAND, "54"}}));
    // F5, F6 and Ctrl+Alt+D
    host.sent.clear();
    input.Handle(key(SDLK_F5), 0);
    input.Handle(key(SDLK_F6), 0);
    input.Handle(key(SDLK_d, KMOD_LCTRL | KMOD_LALT), KMOD_LCTRL | KMOD_LALT);
    EXPECT_EQ(host.sent, (Sent{{WINACTION_RUNCOMMAND, "1"}, {WINACTION_RUNCOMMAND, "2"}, {WINACTION_RUNCOMMAND, "16"}}));
    // Alt+C, which no accelerator claims, opens "Configuration"; its letter M chooses "Modules"
    host.sent.clear();
    input.Handle(key(SDLK_c, KMOD_LALT), KMOD_LALT);
    // The check must stop the test when no pop-up is open, since the next line uses the open
    // pop-up as an index.
    ASSERT_TRUE(bar.IsOpen());
    EXPECT_STREQ(menu_popups()[bar.OpenPopup()].title, "&Configuration");
    // This is the character of the Alt+C press itself. It must be swallowed and must not be taken
    // as a choice in the pop-up that the press has just opened.
    input.Handle(text("c"), KMOD_NONE);
    EXPECT_TRUE(host.sent.empty());
    input.Handle(key(SDLK_m), 0);
    EXPECT_FALSE(bar.IsOpen());
    EXPECT_EQ(host.sent, (Sent{{WINACTION_RUNCOMMAND, "117"}}));
    // Alt+F4 closes the window
    input.Handle(key(SDLK_F4, KMOD_LALT), KMOD_LALT);
    EXPECT_EQ(host.quits, 1);
    // plain keys and characters reach the sink
    host.sent.clear();
    // The key press alone yields no action for a letter; the character comes from the text event,
    // so one "a" is recorded and not two. It also shows that swallowing text after an accelerator
    // has ended by the next plain key.
    input.Handle(key(SDLK_a), 0);
    input.Handle(text("a"), 0);
    input.Handle(key(SDLK_RETURN), 0);
    EXPECT_EQ(host.sent, (Sent{{WINACTION_CHAR, "a"}, {WINACTION_ENTER, ""}}));
}

TEST(WindowInput, ClicksOnTheBarAndInAPopup)
{
    FakeHost host;
    MainMenu menu(host);
    MenuBar bar(menu);
    bar.SetMetrics(9, 17);
    EventTranslator translator;
    WindowInput input(host, menu, &bar, translator);

    int l = 0, r = 0;
    // The click position is computed from the bar's own layout, so the test does not depend on the
    // widths of the titles.
    bar.TitleRect(4, l, r);
    input.Handle(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, (l + r) / 2, 5), 0);
    ASSERT_EQ(bar.OpenPopup(), 4);
    // the first row of "Configuration" is "Modules"
    int pl, pt, pr, pb;
    bar.PopupRect(pl, pt, pr, pb);
    // Five pixels in from the top left corner of the pop-up falls on its first row.
    input.Handle(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, pl + 5, pt + 5), 0);
    EXPECT_FALSE(bar.IsOpen());
    EXPECT_EQ(host.sent, (Sent{{WINACTION_RUNCOMMAND, "117"}}));
    // a click beside an open pop-up only closes it
    host.sent.clear();
    input.Handle(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, (l + r) / 2, 5), 0);
    // Fifty pixels beyond the bottom right corner, using the rectangle from the first opening,
    // which holds because the same title was clicked again.
    input.Handle(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, pr + 50, pb + 50), 0);
    EXPECT_FALSE(bar.IsOpen());
    // Neither a menu command nor a left-press action may appear: the click that closes the pop-up
    // is used up by it.
    EXPECT_TRUE(host.sent.empty());
}

TEST(WindowInput, NothingIsSentBeforeTheSimulationExists)
{
    FakeHost host;
    host.simulation = false;
    MainMenu menu(host);
    EventTranslator translator;
    // The bar is optional; with a null pointer, keys, text and accelerators must still be handled.
    WindowInput input(host, menu, nullptr, translator);
    input.Handle(key(SDLK_RETURN), 0);
    input.Handle(text("a"), 0);
    // F5 goes through the menu, while Enter and the character go to the sink, so both routes are
    // shown to stay silent.
    input.Handle(key(SDLK_F5), 0);
    EXPECT_TRUE(host.sent.empty());
}

TEST(Dialogs, TheAnswerIsTheFirstLineAndALineBreakInsideIsRefused)
{
    // The single line feed at the end of the output is the terminator and is removed, while blanks
    // inside the path are kept.
    EXPECT_EQ(path_from_output("/home/u/a b.sim\n").path, "/home/u/a b.sim");
    EXPECT_TRUE(path_from_output("/home/u/a b.sim\n").refused.empty());
    // A second line is refused rather than dropped, since a cut path could name another file. The
    // explicit length keeps the NUL inside the last string; built from the pointer alone it would
    // end after "/a".
    for (const std::string& bad : {std::string("/home/u/a\rrun.sim\n"), std::string("/a\nb\n"), std::string("/a\0b\n", 6)}) {
        const DialogAnswer a = path_from_output(bad);
        // A refused answer has an empty path together with a reason, which sets it apart from an
        // accepted one, where the reason is empty.
        EXPECT_TRUE(a.path.empty());
        EXPECT_FALSE(a.refused.empty());
    }
}
