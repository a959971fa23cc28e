// Image commands: savemeshimage (the mesh window as drawn, cropped) and saveimage (the displayed
// quantity alone in a centred square). A failed image always leaves code 25 in the call's record.

#include <mutex>

#include "simulation/CommandHooks.h"
#include "simulation/Commands_Images.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"

namespace {

// The name given (output-quantity handles between percent signs replaced by their values) with
// ".png" appended unless it ends so, in the working folder unless it names a folder; without a
// name the default image base there.
std::string image_file_name(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) {
        call.error.reset_codes();
        return SimulationSharedData::directory + sim.imageSaveFileBase + ".png";
    }
    name = command_hooks::with_data_values(sim, name);
    if (GetFileExtension(name) != ".png") name += ".png";
    if (GetFileDirectory(name).empty()) name = SimulationSharedData::directory + name;
    return name;
}

// code 25 with the file name and, when the mesh window knows, why
void image_failed(Simulation& sim, CommandCall& call, const std::string& fileName)
{
    std::string why;
    {
        std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
        why = sim.TD->MeshWindow().imageError;
    }
    call.fail(ERRCODE_FILE_SAVE, why.empty() ? fileName : fileName + " (" + why + ")");
}

void savemeshimage(Simulation& sim, CommandCall& call)
{
    const std::string fileName = image_file_name(sim, call);
    // an off-screen mesh window fetches the quantities itself
    TavikMeshWindow& window = sim.TD->MeshWindow();
    if (!window.quantitiesSource)
        window.quantitiesSource = [&sim]() { return sim.SMesh.FetchOnScreenPhysicalQuantity(sim.TD->MeshWindow().GetDetailLevel()); };
    bool saved;
    {
        std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
        saved = sim.TD->MeshWindow().SaveMeshImage(fileName, sim.image_cropping);
    }
    if (!saved) return image_failed(sim, call, fileName);
    if (call.print) sim.TD->PrintNotice("Saved : " + fileName);
}

void saveimage(Simulation& sim, CommandCall& call)
{
    const std::string fileName = image_file_name(sim, call);
    std::vector<PhysQ> physQ = sim.SMesh.FetchOnScreenPhysicalQuantity(sim.TD->MeshWindow().GetDetailLevel());
    bool saved;
    {
        std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
        saved = sim.TD->MeshWindow().SaveImage(fileName, std::move(physQ));
    }
    if (!saved) return image_failed(sim, call, fileName);
    if (call.print) sim.TD->PrintNotice("Saved : " + fileName);
    sim.RefreshScreen();
}

} // namespace

void add_image_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_SAVEMESHIMAGE] = savemeshimage;
    handlers[CMDCODE_SAVEIMAGE] = saveimage;
}
