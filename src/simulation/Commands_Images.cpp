// Image commands: savemeshimage (the mesh window as drawn, cropped), saveimage (the displayed
// quantity alone in a centred square) and makevideo (a series of PNG files as a video). A failed
// image or video always leaves code 25 in the call's record.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/Files.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandText.h"
#include "simulation/Commands_Images.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"

namespace {

// The name given (output-quantity handles between percent signs replaced by their values) with
// ".png" appended unless it ends so, in the working folder unless it is a full path; without a
// name the default image base there.
std::string image_file_name(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) {
        call.error.reset_codes();
        return SimulationSharedData::directory + sim.imageSaveFileBase + ".png";
    }
    // A field that already ends in ".png" is the whole name: words after it are fields too many,
    // not part of the name ("ms1.png (1, 2, 3)" would write "ms1.png (1, 2, 3).png").
    for (size_t i = 0; i + 1 < call.fields.size(); i++)
        if (GetFileExtension(call.fields[i]) == ".png") {
            call.fail(ERRCODE_PARAMMISMATCH_SILENT, "one field too many: \"" + call.fields[i + 1] + "\"");
            print_help(sim, call);
            return std::string();
        }
    name = command_hooks::with_data_values(sim, name);
    if (GetFileExtension(name) != ".png") name += ".png";
    name = platform::resolve_in_folder(SimulationSharedData::directory, name);
    // a place that takes no file is refused before the window draws anything for it
    if (const std::string refusal = FileWriteRefusal(name); !refusal.empty()) {
        call.fail(ERRCODE_FILE_SAVE, refusal);
        return std::string();
    }
    return name;
}

// code 25 with the file name and why: what the mesh window knows, else what the path names now
// and the system's reason (cause, an errno value of the save)
void image_failed(Simulation& sim, CommandCall& call, const std::string& fileName, int cause)
{
    std::string why;
    {
        std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
        why = sim.TD->MeshWindow().imageError;
    }
    call.fail(ERRCODE_FILE_SAVE, why.empty() ? FileRefusalText(fileName, true, cause) : fileName + " (" + why + ")");
}

void savemeshimage(Simulation& sim, CommandCall& call)
{
    const std::string fileName = image_file_name(sim, call);
    if (call.error) return;
    // The picture shows the state as it is now, not the last update's: the representation is
    // built from fresh quantities and drawn first (an off-screen mesh window, without a render
    // target, fetches them itself through its quantities source).
    const bool drawn = sim.TD->pTG->HasRenderTarget();
    std::vector<PhysQ> physQ;
    if (drawn) physQ = sim.SMesh.FetchOnScreenPhysicalQuantity(sim.TD->MeshWindow().GetDetailLevel());
    // no picture of what a faulted device could not hand over
    if (refuse_unread_gpu_data(sim, call, ERRCODE_FILE_SAVE)) return;
    bool saved;
    errno = 0;
    {
        std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
        TavikMeshWindow& window = sim.TD->MeshWindow();
        if (drawn) {
            window.UpdatePhysQRep(std::move(physQ));
            sim.TD->Refresh(WINSPACE_ALL);
        }
        saved = window.SaveMeshImage(fileName, sim.image_cropping);
    }
    // the off-screen window fetched its quantities while it drew: a fault met there leaves no
    // picture, and is the reason, whatever the drawing made of the values
    if (!drawn && refuse_unread_gpu_data(sim, call, ERRCODE_FILE_SAVE)) {
        if (saved) std::remove(fileName.c_str());
        return;
    }
    if (!saved) return image_failed(sim, call, fileName, errno);
    if (call.print) sim.TD->PrintNotice("Saved : " + fileName);
}

void saveimage(Simulation& sim, CommandCall& call)
{
    const std::string fileName = image_file_name(sim, call);
    if (call.error) return;
    std::vector<PhysQ> physQ = sim.SMesh.FetchOnScreenPhysicalQuantity(sim.TD->MeshWindow().GetDetailLevel());
    // no picture of what a faulted device could not hand over
    if (refuse_unread_gpu_data(sim, call, ERRCODE_FILE_SAVE)) return;
    bool saved;
    errno = 0;
    {
        std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
        saved = sim.TD->MeshWindow().SaveImage(fileName, std::move(physQ));
    }
    if (!saved) return image_failed(sim, call, fileName, errno);
    if (call.print) sim.TD->PrintNotice("Saved : " + fileName);
    sim.RefreshScreen();
}

// names compared with their runs of digits as numbers: frame_2 before frame_10
bool natural_less(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit((unsigned char)a[ie])) ie++;
            while (je < b.size() && std::isdigit((unsigned char)b[je])) je++;
            // leading zeros aside, the longer run is the larger number
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') is++;
            while (js + 1 < je && b[js] == '0') js++;
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        }
        else {
            if (a[i] != b[j]) return a[i] < b[j];
            i++;
            j++;
        }
    }
    return a.size() - i < b.size() - j;
}

void makevideo(Simulation& sim, CommandCall& call)
{
    std::string base;
    double fps = 0.0;
    int quality = 0;
    if (call.parse(base, fps, quality)) return print_help(sim, call);
    command_hooks::stop_run(sim);
    // a folder in the base name is the folder of this video only
    std::string folder = SimulationSharedData::directory;
    if (!GetFileDirectory(base).empty()) folder = platform::resolve_in_folder(folder, GetDirectory(base));

    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? std::string(".") : folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && name.size() >= base.size() + 4 && name.compare(0, base.size(), base) == 0 &&
            name.compare(name.size() - 4, 4, ".png") == 0)
            names.push_back(name);
    }
    // in the order of their numbers, as a series saved with %iter% was written
    std::sort(names.begin(), names.end(), natural_less);
    std::vector<std::string> images;
    for (const std::string& name : names) images.push_back(folder + name);

    sim.TD->PrintNotice("Encoding video ... please wait.");
    const std::string video = folder + base + ".wmv";
    std::string reason;
    if (!TavikGraphics::MakeVideo(video, images, (unsigned)fps, 1.0f, quality, reason))
        return call.fail(ERRCODE_FILE_SAVE, video + " (" + reason + ")");
    if (call.print) sim.TD->PrintNotice("Video created.");
}

} // namespace

void add_image_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_MAKEVIDEO] = makevideo;
    handlers[CMDCODE_SAVEMESHIMAGE] = savemeshimage;
    handlers[CMDCODE_SAVEIMAGE] = saveimage;
}
