#pragma once

// The main menu: 15 pop-ups of 144 items on a bar above the drawn window, and the 22 accelerator
// keys. Nearly every item sends one command line (its command code, and arguments) as a window
// action; some first ask for a file or a folder. Seven items carry check marks that follow the
// simulation's settings, read again each time a pop-up opens.

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace media {

// What the menu does things through: the simulation, the dialogs, the window.
class MenuHost {
public:
    virtual ~MenuHost() = default;

    // a simulation exists: commands may be sent
    virtual bool HasSimulation() const = 0;
    // a window action (WINACTION_RUNCOMMAND, RUNANDEDIT, RUNNAMEANDEDIT) with its command line
    virtual void SendCommand(int action, const std::string& line) = 0;

    // A dialog's answer: the chosen path, or nothing (cancelled); unavailable when no dialog
    // program can be shown.
    struct Choice {
        bool available = true;
        std::string path;
    };
    // initialFolder empty: the working folder
    virtual Choice ChooseOpenFile(const std::string& initialFolder) = 0;
    virtual Choice ChooseSaveFile() = 0;
    virtual Choice BrowseForFolder() = 0;
    // Without dialogs: the command's name and the working folder in the console's input line.
    virtual void PrepareInputLine(int commandCode) = 0;

    // the setting's address opened in the desktop's browser (a warning when it is not set)
    virtual void OpenAddress(const std::string& setting) = 0;
    // the start-up options panel printed in the console
    virtual void ShowStartupOptions() = 0;
    // the window closes, as its close box does
    virtual void Quit() = 0;
    // the user's Documents folder, with a closing separator
    virtual std::string DocumentsFolder() const = 0;

    // the sources of the check marks
    virtual bool GpuAvailable() const = 0;
    virtual bool CudaEnabled() const = 0;
    virtual bool ScriptServerRunning() const = 0;
    virtual bool IndividualShapes() const = 0;
    virtual bool ScaleMeshRects() const = 0;
    virtual bool CoupledToDipoles() const = 0;
    virtual bool MovingMeshSet() const = 0;
    virtual bool TransportSolverDisabled() const = 0;
};

enum class MenuKind {
    Separator,
    // run the code (with the arguments)
    Run,
    // run the code, then the input line holds its name (41)
    RunEdit,
    // run the name, then the input line holds the name and the arguments (42)
    RunEditWith,
    // run the code, edit; then run it once more (39)
    RunEditThenRun,
    // run the code, then run the second code
    RunThenRun,
    // open / save dialog, then run the code with the path
    OpenRun,
    OpenExampleRun,
    SaveRun,
    // run the code alone, then a dialog, then run the code with the path
    RunOpenRun,
    RunSaveRun,
    RunBrowseRun,
    // open / save dialog, then 42 with the arguments, "%s" in them replaced by the path
    OpenEditPath,
    SaveEditPath,
    Toggle,
    InvertedToggle,
    FollowingToggle,
    Quit,
    Address,
    StartupOptions,
};

struct MenuItem {
    const char* text = "";
    int id = -1;
    // the command's code and its name in the command table
    int code = 0;
    const char* command = "";
    MenuKind kind = MenuKind::Separator;
    // the arguments (with their leading blank), or the address setting; the second command
    const char* arguments = "";
    int secondCode = 0;
    const char* secondCommand = "";
};

struct MenuPopup {
    const char* title;
    std::vector<MenuItem> items;
};

// the 15 pop-ups in bar order, their items in pop-up order
const std::vector<MenuPopup>& menu_popups();

// An accelerator: SDL keycode and modifiers (exactly these held), and the item it chooses.
struct Accelerator {
    int key;
    bool ctrl, alt;
    int itemId;
};
const std::vector<Accelerator>& accelerators();
// the item of a key with modifiers, -1 when no accelerator claims it
int accelerator_item(int key, bool ctrl, bool alt);

// the label without its mnemonic marker and the key text after the tab
std::string item_label(const char* text);
std::string item_key_text(const char* text);
// the lower-case mnemonic letter ('&x'), 0 without one
char mnemonic_of(const char* text);

// The menu's state: the check marks and enabled items, and carrying out a chosen item.
class MainMenu {
public:
    explicit MainMenu(MenuHost& host);

    // sets the initial states: "&CUDA" disabled without a GPU, checked when enabled; "&Mask All"
    // checked
    void Build();
    // the check marks read again from the host (a pop-up opens)
    void RefreshChecks();

    bool Checked(int id) const;
    bool Enabled(int id) const;
    void SetChecked(int id, bool checked);

    // carries out the item of this id (also an accelerator's); unknown ids do nothing
    void Choose(int id);

    static const MenuItem* Item(int id);

private:
    MenuHost& host;
    // read by the drawing thread that presents a frame
    std::array<std::atomic<bool>, 144> checked{}, enabled{};

    void run(int action, int code, const std::string& arguments);
};

} // namespace media
