/*
 * Holds the menu bar as a fixed table and turns a chosen entry into a command for the simulation.
 * A mouse pick or a key press ends in an item id; `Choose` looks the id up in the table, and the
 * entry's kind decides which dialogs, check marks and commands follow. Commands leave through
 * `run`, which drops them while the host has no simulation. The arrays `checked` and `enabled` are
 * indexed by the same ids: the constructor fills `enabled`, `Build` sets the starting state, and
 * `RefreshChecks` later brings the marks into line with what the host reports.
 */
#include "media/MainMenu.h"

#include <algorithm>
#include <cctype>

#include <SDL_keycode.h>

#include "ui/WinAction.h"

namespace media {

namespace {

using K = MenuKind;

// The id names the entry inside the menu, while the code is the number sent to the simulation, so
// two entries may share a code but not an id. `Choose` sends the code and not the command's name,
// so pointing an entry at another command means changing the number as well as the text.
MenuItem item(const char* text, int id, int code, const char* command, MenuKind kind, const char* arguments = "")
{
    MenuItem m;
    m.text = text;
    m.id = id;
    m.code = code;
    m.command = command;
    m.kind = kind;
    m.arguments = arguments;
    return m;
}

// Each field, the kind included, comes from `MenuItem`'s own defaults, and `Item` and `Choose`
// rely on that kind to tell a divider from a command.
MenuItem separator() { return MenuItem(); }

// For an entry that sends two commands in a row: `&Set Default Electrodes` sends "173" and then
// "172". Neither carries arguments.
MenuItem run_then(const char* text, int id, int code, const char* command, int secondCode, const char* secondCommand)
{
    MenuItem m = item(text, id, code, command, K::RunThenRun);
    m.secondCode = secondCode;
    m.secondCommand = secondCommand;
    return m;
}

// Ids are unique over all the pop-ups but need not follow display order; `&Set Directory` is
// second in its pop-up with id 9. `Item` returns the first match, so a repeated id would hide the
// later entry. Ids 15, 16, 23, 24, 34, 84 and 107 are also written as plain numbers in `Build`,
// `RefreshChecks` or `Choose`, and the accelerator table names ids too, so renumbering an entry
// means changing those places as well.
std::vector<MenuPopup> build_popups()
{
    // Argument strings begin with a space because `run` joins them straight onto the code:
    // `&Uniform` gives "75 90 0", and without the space it would give "7590 0". The text after a
    // tab is for display only; the key itself is bound in `accelerators`, so the two have to be
    // changed together.
    return {
        {"&File",
         {item("&Default\tCtrl-N", 0, 8, "default", K::Run), item("&Set Directory\tCtrl-D", 9, 139, "chdir", K::RunBrowseRun), separator(),
          item("&Load\tCtrl-O", 1, 7, "loadsim", K::OpenRun), item("&Load Example", 2, 7, "loadsim", K::OpenExampleRun),
          item("&Save\tCtrl-S", 3, 6, "savesim", K::Run), item("&Save As\tCtrl-A", 4, 6, "savesim", K::SaveRun),
          item("&Save OVF2", 5, 230, "saveovf2", K::SaveRun), separator(),
          item("&Save Image\tCtrl-I", 6, 163, "savemeshimage", K::SaveRun), item("&Make Video", 7, 165, "makevideo", K::RunEdit),
          item("&Set Cropping", 8, 21, "imagecropping", K::Run), separator(), item("&Quit\tAlt-F4", 10, 0, "", K::Quit)}},
        {"&Simulation",
         {item("&Run\tF5", 11, 1, "run", K::Run), item("&Compute Fields", 12, 4, "computefields", K::Run),
          item("&Stop\tF6", 13, 2, "stop", K::Run), item("&Reset\tF7", 14, 3, "reset", K::Run), separator(),
          item("&CUDA", 15, 195, "cuda", K::Toggle), item("&Script Server", 16, 202, "scriptserver", K::Toggle), separator(),
          item("&Schedule\tAlt-S", 17, 155, "stages", K::Run), separator(), item("&Output Data\tAlt-D", 18, 148, "data", K::Run),
          item("&Show Data", 19, 147, "showdata", K::Run), separator(), item("&Bench Time", 20, 199, "benchtime", K::Run)}},
        {"&Mesh",
         {item("&Show Meshes\tAlt-M", 21, 40, "mesh", K::Run), separator(), item("&Load Mask", 22, 55, "loadmaskfile", K::RunOpenRun),
          // the key the accelerator table gives it
          item("&Reset Mesh\tAlt-R", 25, 54, "resetmesh", K::Run), item("&Mask All", 23, 56, "individualshape", K::InvertedToggle),
          item("&Scale All", 24, 43, "scalemeshrects", K::Toggle), separator(),
          item("&Add Material", 26, 219, "addmaterial", K::RunEdit), item("&Add Ferromagnet", 27, 30, "addmesh", K::RunEdit),
          item("&Add Antiferromagnet", 28, 32, "addafmesh", K::RunEdit), item("&Add Dipole", 31, 34, "adddipole", K::RunEdit),
          item("&Add Metal", 29, 35, "addconductor", K::RunEdit), item("&Add Insulator", 30, 36, "addinsulator", K::RunEdit),
          item("&Add Atomistic Simple Cubic", 32, 37, "addameshcubic", K::RunEdit), separator(),
          item("&Exchange Coupling", 33, 93, "exchangecoupledmeshes", K::Run),
          item("&Couple to Dipoles", 34, 92, "coupletodipoles", K::Toggle), separator(),
          item("&Copy Data", 35, 104, "copymeshdata", K::RunEdit)}},
        {"&Shapes",
         {item("&Modifiers", 36, 59, "shape_rotation", K::Run), separator(), item("&Clear All", 37, 52, "delrect", K::Run), separator(),
          item("&Rectangle", 38, 64, "shape_rect", K::RunEdit), item("&Disk", 39, 63, "shape_disk", K::RunEdit),
          item("&Triangle", 40, 65, "shape_triangle", K::RunEdit), item("&Tetrahedron", 41, 68, "shape_tetrahedron", K::RunEdit),
          item("&Pyramid", 42, 67, "shape_pyramid", K::RunEdit), item("&Cone", 43, 69, "shape_cone", K::RunEdit),
          item("&Ellipsoid", 44, 66, "shape_ellipsoid", K::RunEdit), item("&Torus", 45, 70, "shape_torus", K::RunEdit)}},
        {"&Configuration",
         {item("&Modules\tAlt-F", 46, 117, "modules", K::Run), separator(), item("&ODE\tAlt-E", 47, 126, "ode", K::Run),
          item("&Time Step", 48, 130, "setdt", K::RunEdit), item("&Adaptive Step", 49, 131, "astepctrl", K::Run), separator(),
          item("&Multilayered Convolution", 50, 120, "multiconvolution", K::Run), item("&PBC", 51, 89, "pbc", K::Run)}},
        {"&Parameters",
         {item("&Values\tAlt-P", 52, 105, "params", K::Run), item("&Temperature Dependence\tAlt-T", 53, 107, "paramstemp", K::Run),
          item("&Spatial Variation\tAlt-V", 54, 113, "paramsvar", K::Run), separator(),
          item("&Copy Data", 55, 111, "copyparams", K::RunEdit)}},
        {"&Magnetization",
         {item("&Uniform", 56, 75, "setangle", K::RunEditWith, " 90 0"), item("&Object", 57, 76, "setobjectangle", K::RunEdit),
          item("&Domain Wall", 59, 80, "dwall", K::RunEditWith, " x y 80nm 0"),
          item("&Vortex", 60, 81, "vortex", K::RunEditWith, " 1 1 1"),
          item("&Skyrmion", 61, 82, "skyrmion", K::RunEditWith, " -1 -1 40nm 40nm 40nm"),
          item("&Bloch Skyrmion", 62, 83, "skyrmionbloch", K::RunEditWith, " -1 -1 40nm 40nm 40nm"),
          item("&Random", 63, 84, "random", K::Run), item("&Invert", 71, 77, "invertmag", K::Run),
          item("&Mirror", 72, 78, "mirrormag", K::RunEdit), item("&Set Rectangle", 70, 79, "setrect", K::RunEdit), separator(),
          item("&Load OVF2 File", 66, 226, "loadovf2mag", K::RunOpenRun), item("&Save OVF2 File", 67, 227, "saveovf2mag", K::RunSaveRun),
          separator(), item("&2D Grains", 64, 57, "generate2dgrains", K::RunEditWith, " 40nm"),
          item("&3D Grains", 65, 58, "generate3dgrains", K::RunEditWith, " 40nm"), item("&Add Rectangle", 68, 53, "addrect", K::RunEdit),
          item("&Del Rectangle", 69, 52, "delrect", K::RunEdit), separator(),
          item("&Field", 58, 90, "setfield", K::RunEditWith, " 1e3 90 0")}},
        {"&Roughness",
         {item("&Show Roughness", 73, 16, "display", K::Run, " Roughness"), separator(),
          item("&Edit Refinement", 74, 214, "refineroughness", K::Run), separator(),
          item("&Generate", 75, 216, "roughenmesh", K::RunEditWith, " 4nm"),
          item("&Surface Generate", 76, 217, "surfroughenjagged", K::RunEditWith, " 4nm 40nm"),
          item("&Load Grayscale File", 77, 55, "loadmaskfile", K::OpenEditPath, " 4nm %s"), separator(),
          item("&Clear", 78, 215, "clearroughness", K::Run)}},
        {"&Temperature",
         {item("&Set", 79, 185, "temperature", K::RunEdit), item("&Curie", 80, 191, "curietemperature", K::RunEdit),
          item("&Ambient", 81, 187, "ambient", K::RunEdit), separator(),
          item("&Load OVF2 Temperature", 82, 233, "loadovf2temp", K::OpenRun), separator(),
          item("&Time Step", 83, 186, "setheatdt", K::RunEdit)}},
        {"&Transport",
         {item("&Disable Iteration", 84, 183, "disabletransportsolver", K::FollowingToggle), separator(),
          run_then("&Set Default Electrodes", 85, 173, "setdefaultelectrodes", 172, "electrodes"),
          item("&Show Electrodes", 86, 172, "electrodes", K::Run), item("&Add Electrode", 87, 169, "addelectrode", K::RunEdit),
          item("&Clear Electrodes", 88, 171, "clearelectrodes", K::Run), separator(),
          item("&Set Potential", 89, 177, "setpotential", K::RunEdit), item("&Set Current", 90, 178, "setcurrent", K::RunEdit),
          item("&Set Current Density", 91, 179, "setcurrentdensity", K::RunEdit),
          item("&Load OVF2 Current Density", 92, 234, "loadovf2curr", K::OpenRun), separator(),
          item("&Configuration", 93, 184, "tsolverconfig", K::Run)}},
        {"&Mechanical",
         {item("&Set Stress", 94, 91, "setstress", K::RunEdit), separator(),
          item("&Load OVF2 Displacement", 95, 231, "loadovf2disp", K::OpenRun),
          item("&Load OVF2 Strain", 96, 232, "loadovf2strain", K::RunEdit)}},
        {"&View",
         {item("&Display\tCtrl-Alt-D", 97, 16, "display", K::Run), item("&Center Mesh\tCtrl-Alt-C", 100, 9, "center", K::Run),
          item("&Update Frequency\tCtrl-Alt-I", 98, 10, "iterupdate", K::RunEdit),
          item("&Render Options", 99, 17, "displaydetail", K::Run), separator(),
          item("&Clear Console", 101, 11, "clearscreen", K::Run)}},
        {"&Algorithms",
         {item("&Set Moving Mesh", 102, 98, "preparemovingmesh", K::Run),
          item("&Set Bloch Moving Mesh", 103, 99, "blochpreparemovingmesh", K::Run),
          item("&Set Neel Moving Mesh", 104, 100, "neelpreparemovingmesh", K::Run),
          item("&Set Skyrmion Moving Mesh", 105, 101, "skyrmionpreparemovingmesh", K::Run), separator(),
          item("&Undo Moving Mesh", 106, 95, "clearmovingmesh", K::Run), separator(),
          item("&Moving Mesh Enabled", 107, 94, "movingmesh", K::Toggle)}},
        {"&Data Processing",
         {item("&Load Data", 110, 252, "dp_load", K::OpenEditPath, " %s "),
          item("&Save Data", 111, 253, "dp_save", K::SaveEditPath, " %s "), item("&Clear All", 108, 247, "dp_clearall", K::Run),
          item("&Show Arrays", 109, 249, "dp_showsizes", K::Run), separator(), item("&Multiply", 116, 280, "dp_mul", K::RunEdit),
          item("&Dot Product", 117, 283, "dp_dotprod", K::RunEdit), item("&Add Arrays", 118, 284, "dp_adddp", K::RunEdit),
          item("&Subtract Arrays", 119, 285, "dp_subdp", K::RunEdit), item("&Remove Offset", 135, 276, "dp_removeoffset", K::RunEdit),
          item("&Smooth", 137, 299, "dp_smooth", K::RunEdit), item("&Cartesian To Polar", 136, 277, "dp_cartesiantopolar", K::RunEdit),
          separator(), item("&Get Profile", 112, 259, "dp_getexactprofile", K::RunEdit),
          item("&Average Mesh", 113, 261, "averagemeshrect", K::RunEditThenRun),
          item("&Get Temperature Dependence", 126, 298, "dp_dumptdep", K::RunEdit),
          item("&Topological Charge", 114, 262, "dp_topocharge", K::Run),
          item("&Count skyrmions", 115, 263, "dp_countskyrmions", K::Run), separator(),
          item("&Find Min-Max", 120, 289, "dp_minmax", K::RunEdit), item("&Find Mean", 121, 290, "dp_mean", K::RunEdit), separator(),
          item("&Linear Regression", 122, 294, "dp_linreg", K::RunEdit), item("&Fit Lorentzian", 127, 304, "dp_fitlorentz", K::RunEdit),
          item("&Fit Skyrmion", 128, 306, "dp_fitskyrmion", K::RunEdit), item("&Fit Domain Wall", 129, 307, "dp_fitdw", K::RunEdit),
          item("&Fit STT", 130, 308, "dp_fitstt", K::Run), item("&Fit SOT", 131, 309, "dp_fitsot", K::RunEdit),
          item("&Fit SOT and STT", 132, 310, "dp_fitsotstt", K::RunEdit), item("&Fit Adiabatic", 133, 312, "dp_fitadiabatic", K::Run),
          item("&Fit Nonadiabatic", 134, 313, "dp_fitnonadiabatic", K::Run), separator(),
          item("&Coercivity", 123, 295, "dp_coercivity", K::RunEdit), item("&Remanence", 124, 296, "dp_remanence", K::RunEdit),
          item("&Complete Hysteresis", 125, 297, "dp_completehysteresis", K::RunEdit)}},
        {"&About",
         {item("&Manual", 138, 198, "manual", K::Run), separator(),
          item("&Materials Database", 139, 0, "", K::Address, "materials_database_address"),
          item("&Update Database", 140, 225, "updatemdb", K::Run), separator(), item("&Check Updates", 141, 203, "checkupdates", K::Run),
          separator(), item("&Startup Options", 142, 0, "", K::StartupOptions), separator(),
          item("&About", 143, 0, "", K::Address, "home_page_address")}},
    };
}

} // namespace

const std::vector<MenuPopup>& menu_popups()
{
    // Built on the first call and kept until the program ends, so the pointers `Item` hands out
    // stay valid. The language makes this first construction happen once even when several threads
    // arrive together.
    static const std::vector<MenuPopup> popups = build_popups();
    return popups;
}

const std::vector<Accelerator>& accelerators()
{
    // Each row is key, Ctrl, Alt, item id. Letters use SDL's key codes for the unshifted key, and
    // one letter may appear several times with different modifiers: D gives item 9 with Ctrl, 18
    // with Alt and 97 with both.
    static const std::vector<Accelerator> table = {
        {SDLK_F5, false, false, 11}, {SDLK_n, true, false, 0},   {SDLK_d, true, false, 9},   {SDLK_o, true, false, 1},
        {SDLK_s, true, false, 3},    {SDLK_a, true, false, 4},   {SDLK_i, true, false, 6},   {SDLK_F4, false, true, 10},
        {SDLK_F7, false, false, 14}, {SDLK_s, false, true, 17},  {SDLK_d, false, true, 18},  {SDLK_F6, false, false, 13},
        {SDLK_m, false, true, 21},   {SDLK_r, false, true, 25},  {SDLK_f, false, true, 46},  {SDLK_e, false, true, 47},
        {SDLK_p, false, true, 52},   {SDLK_t, false, true, 53},  {SDLK_v, false, true, 54},  {SDLK_d, true, true, 97},
        {SDLK_i, true, true, 98},    {SDLK_c, true, true, 100},
    };
    return table;
}

// Both modifiers must match exactly, so Ctrl-Alt-D does not also fire the Ctrl-D entry.
int accelerator_item(int key, bool ctrl, bool alt)
{
    for (const Accelerator& a : accelerators())
        if (a.key == key && a.ctrl == ctrl && a.alt == alt) return a.itemId;
    // No match has to be -1 because 0 is a real id, that of `&Default`; a caller must not test the
    // result as a boolean.
    return -1;
}

// Stops at the tab and drops the mnemonic marks, so "&Save\tCtrl-S" becomes "Save".
std::string item_label(const char* text)
{
    std::string label;
    for (const char* p = text; *p && *p != '\t'; p++) {
        // In a doubled ampersand the first is kept, since another follows it, and the second is
        // dropped, so "A&&B" is shown as "A&B".
        if (*p == '&' && p[1] != '&') continue;
        label += *p;
    }
    return label;
}

// The part after the first tab, "Alt-F4" for "&Quit\tAlt-F4", or an empty string when the text has
// no tab.
std::string item_key_text(const char* text)
{
    const char* tab = text;
    while (*tab && *tab != '\t') tab++;
    return *tab ? std::string(tab + 1) : std::string();
}

// The letter comes back in lower case, 'd' for "&Display", so a caller has to compare it with a
// lower-case key. Zero means the text marks none.
char mnemonic_of(const char* text)
{
    // The search ends at the tab so that the key text is never taken for a mnemonic. The cast to
    // unsigned char is needed because `tolower` is undefined for negative values, which the bytes
    // of non-ASCII text can be where char is signed.
    for (const char* p = text; *p && *p != '\t'; p++)
        if (*p == '&' && p[1] && p[1] != '&') return (char)std::tolower((unsigned char)p[1]);
    return 0;
}

// A linear search through all the pop-ups, giving null for an unknown id. Dividers are passed over
// by kind, so whatever id they carry cannot be mistaken for a command's.
const MenuItem* MainMenu::Item(int id)
{
    for (const MenuPopup& p : menu_popups())
        for (const MenuItem& m : p.items)
            if (m.kind != K::Separator && m.id == id) return &m;
    return nullptr;
}

// Entries start out enabled; `Build` then takes away what the host cannot offer.
MainMenu::MainMenu(MenuHost& host_) : host(host_)
{
    for (auto& e : enabled) e = true;
}

// Out-of-range ids, such as the -1 from `accelerator_item`, read as unchecked and, in `Enabled`,
// as disabled. `Choose` therefore refuses an entry whose id lies beyond the arrays, so these must
// grow when ids are added past their end.
bool MainMenu::Checked(int id) const { return id >= 0 && id < (int)checked.size() && checked[id]; }
bool MainMenu::Enabled(int id) const { return id >= 0 && id < (int)enabled.size() && enabled[id]; }
void MainMenu::SetChecked(int id, bool on)
{
    // An id outside the array is ignored.
    if (id >= 0 && id < (int)checked.size()) checked[id] = on;
}

void MainMenu::Build()
{
    if (host.HasSimulation()) {
        // Item 15 is `&CUDA`. Without a GPU it is disabled here, and `RefreshChecks` does not
        // enable it again.
        if (!host.GpuAvailable()) enabled[15] = false;
        else if (host.CudaEnabled()) checked[15] = true;
    }
    // `&Mask All` starts checked, with or without a simulation; `RefreshChecks` replaces this with
    // the host's answer once there is one.
    checked[23] = true;
}

// The host's state wins over the marks that `Choose` flipped, so a setting changed by some other
// route shows correctly after this call.
void MainMenu::RefreshChecks()
{
    // With nothing to ask, the marks stay as they were.
    if (!host.HasSimulation()) return;
    checked[16] = host.ScriptServerRunning();
    // The entry is the opposite of the simulation's setting: masking all is checked when shapes
    // are not individual. The `InvertedToggle` case in `Choose` keeps to the same sense.
    checked[23] = !host.IndividualShapes();
    checked[24] = host.ScaleMeshRects();
    checked[34] = host.CoupledToDipoles();
    // Asked only when a GPU exists; otherwise the mark keeps its earlier value.
    if (host.GpuAvailable()) checked[15] = host.CudaEnabled();
    checked[107] = host.MovingMeshSet();
    checked[84] = host.TransportSolverDisabled();
}

// The single way out for commands, and the place where they are dropped when there is no
// simulation, so the cases in `Choose` need not test for one before calling it. The message is the
// code in decimal followed directly by the arguments: 202 with " 1" is sent as "202 1".
void MainMenu::run(int action, int code, const std::string& arguments)
{
    if (!host.HasSimulation()) return;
    host.SendCommand(action, std::to_string(code) + arguments);
}

namespace {

// Puts the path in place of the first "%s"; a pattern without one comes back unchanged. With " 4nm
// %s" and the path "/tmp/a.png" the result is " 4nm /tmp/a.png". Plain replacement, not printf
// formatting, means a percent sign inside the path stays as it is.
std::string with_path(const char* pattern, const std::string& path)
{
    std::string out = pattern;
    const size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, path);
    return out;
}

} // namespace

// Mouse and keyboard choices can both come here with just an id. Unknown and disabled entries do
// nothing, so the caller need not check first.
void MainMenu::Choose(int id)
{
    const MenuItem* m = Item(id);
    if (!m || !Enabled(id)) return;
    const int code = m->code;
    // a dialog's path, run with the code; a cancelled dialog issues nothing
    auto after_dialog = [&](const MenuHost::Choice& choice, int action, const std::string& arguments) {
        // No dialog available is different from a cancelled one: the command is then handed to the
        // host's input line by its code, leaving the path to be given there.
        if (!choice.available) {
            if (host.HasSimulation()) host.PrepareInputLine(code);
            return;
        }
        // An empty path is how a cancelled dialog is recognised. The callers have already built
        // their argument string by now, but it is not used.
        if (choice.path.empty()) return;
        run(action, code, arguments);
    };
    switch (m->kind) {
    case K::Separator: break;
    case K::Run: run(WINACTION_RUNCOMMAND, code, m->arguments); break;
    case K::RunEdit: run(WINACTION_RUNANDEDIT, code, ""); break;
    case K::RunEditWith: run(WINACTION_RUNNAMEANDEDIT, code, m->arguments); break;
    // The order matters: the edit request goes out before the plain run of the same code.
    case K::RunEditThenRun:
        run(WINACTION_RUNANDEDIT, code, "");
        run(WINACTION_RUNCOMMAND, code, "");
        break;
    case K::RunThenRun:
        run(WINACTION_RUNCOMMAND, code, "");
        run(WINACTION_RUNCOMMAND, m->secondCode, "");
        break;
    case K::OpenRun: {
        const MenuHost::Choice c = host.ChooseOpenFile("");
        after_dialog(c, WINACTION_RUNCOMMAND, " " + c.path);
        break;
    }
    case K::OpenExampleRun: {
        // The folder is joined as it stands, so `DocumentsFolder` has to end with a path
        // separator.
        const MenuHost::Choice c = host.ChooseOpenFile(host.DocumentsFolder() + "Tavik Data/Examples");
        after_dialog(c, WINACTION_RUNCOMMAND, " " + c.path);
        break;
    }
    case K::SaveRun: {
        const MenuHost::Choice c = host.ChooseSaveFile();
        after_dialog(c, WINACTION_RUNCOMMAND, " " + c.path);
        break;
    }
    case K::RunOpenRun: {
        // The bare command goes out before the dialog opens, so cancelling the dialog stops only
        // the second one. For `&Load Mask` that is "55", then "55 " and the path.
        run(WINACTION_RUNCOMMAND, code, "");
        const MenuHost::Choice c = host.ChooseOpenFile("");
        after_dialog(c, WINACTION_RUNCOMMAND, " " + c.path);
        break;
    }
    case K::RunSaveRun: {
        run(WINACTION_RUNCOMMAND, code, "");
        const MenuHost::Choice c = host.ChooseSaveFile();
        after_dialog(c, WINACTION_RUNCOMMAND, " " + c.path);
        break;
    }
    case K::RunBrowseRun: {
        // As in the other cases that run first, the bare command is sent even if no folder is
        // picked afterwards.
        run(WINACTION_RUNCOMMAND, code, "");
        const MenuHost::Choice c = host.BrowseForFolder();
        after_dialog(c, WINACTION_RUNCOMMAND, " " + c.path);
        break;
    }
    case K::OpenEditPath: {
        const MenuHost::Choice c = host.ChooseOpenFile("");
        // The path goes into the entry's own pattern, and the result is sent for editing instead
        // of being run at once: `&Load Data` gives "252 ", the path and a closing space.
        after_dialog(c, WINACTION_RUNNAMEANDEDIT, with_path(m->arguments, c.path));
        break;
    }
    case K::SaveEditPath: {
        const MenuHost::Choice c = host.ChooseSaveFile();
        after_dialog(c, WINACTION_RUNNAMEANDEDIT, with_path(m->arguments, c.path));
        break;
    }
    case K::Toggle:
    case K::InvertedToggle: {
        // "&CUDA" does nothing without a simulation that found a GPU
        if (id == 15 && !(host.HasSimulation() && host.GpuAvailable())) break;
        // The old mark is read before it is flipped because the argument depends on it.
        const bool was = Checked(id);
        SetChecked(id, !was);
        // A plain toggle sends the new mark, an inverted one the old. `&Mask All` when checked
        // loses its mark and sends "56 1"; chosen again, it regains the mark and sends "56 0".
        const bool on = m->kind == K::Toggle ? !was : was;
        run(WINACTION_RUNCOMMAND, code, on ? " 1" : " 0");
        break;
    }
    case K::FollowingToggle: {
        const bool was = Checked(id);
        // The argument asks for the opposite of the present mark, but the mark itself is then
        // taken from the host's answer, so it shows the state the host reports and not the one
        // requested.
        run(WINACTION_RUNCOMMAND, code, was ? " 0" : " 1");
        if (host.HasSimulation()) SetChecked(id, host.TransportSolverDisabled());
        break;
    }
    // This case and the address entries go straight to the host, so they work without a
    // simulation.
    case K::Quit: host.Quit(); break;
    // The argument here is a name such as "home_page_address", passed on unchanged for the host to
    // resolve.
    case K::Address: host.OpenAddress(m->arguments); break;
    case K::StartupOptions:
        if (host.HasSimulation()) host.ShowStartupOptions();
        break;
    }
}

} // namespace media
