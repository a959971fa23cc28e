// Focus and display-choice commands: meshfocus, meshfocus2, display, displaybackground, vecrep,
// displaymodule, imagecropping, displaytransparency, displaythresholds, displaythresholdtrigger;
// displaydetail, displayrenderthresholds and the camera commands.
// They change what is shown, never the physical state (displaymodule stops a run first). Given
// without readable values they print the display listing of what they set.

#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_Images.h"
#include "simulation/Commands_VariationFamily.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

namespace {

// meshfocus and meshfocus2: the focused name is returned, also after a missing name. A changed
// focus moves the camera to the newly focused mesh (meshfocus2 keeping the orientation); the
// mesh already focused leaves the camera where it is.
template <bool keep_orientation>
void meshfocus(Simulation& sim, CommandCall& call)
{
    std::string meshName;
    if (!call.parse(meshName)) {
        const std::string before = sim.SMesh.GetMeshFocus();
        if (!call_plain(call.error, &SuperMesh::SetMeshFocus, sim.SMesh, meshName)) {
            if (sim.SMesh.GetMeshFocus() == before) command_hooks::update_display(sim);
            else if (keep_orientation) sim.UpdateDisplayAndFocus_KeepOrientation();
            else sim.UpdateDisplayAndFocus();
        }
    }
    else print_help(sim, call);
    // after a failure the frame hands the script client the error text in place of the name
    call.return_values(sim.SMesh.GetMeshFocus());
}

// Given without values the command shows the settings: that answer is no failure. Values that
// fit no form of the command stay a failure, shown after the settings.
void list_display_options(Simulation& sim, CommandCall& call)
{
    if (call.print) sim.ListDisplayOptions();
    if (call.bare && call.error == ERRCODE_PARAMMISMATCH_SILENT) call.error.reset_codes();
}

// display and displaybackground: a name that is no display quantity is refused (18); one the
// mesh does not offer is left to the super-mesh, which keeps the present choice.
template <bool background>
void display_quantity(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, !background);
    std::string meshName, quantityName;
    if (call.parse(meshName, quantityName)) return list_display_options(sim, call);
    const int quantity = SimulationSharedData::displayHandles.get_id_from_value(quantityName);
    if (quantity < 0) return call.fail(ERRCODE_INCORRECTNAME, quantityName + " is not a display quantity");
    const auto operation = background ? &SuperMesh::SetDisplayedBackgroundPhysicalQuantity : &SuperMesh::SetDisplayedPhysicalQuantity;
    if (!call_plain(call.error, operation, sim.SMesh, meshName, quantity)) command_hooks::update_display(sim);
}

void vecrep(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, true);
    std::string meshName;
    int type = 0;
    if (call.parse(meshName, type)) return list_display_options(sim, call);
    if (!call_plain(call.error, &SuperMesh::SetVEC3Rep, sim.SMesh, meshName, type)) command_hooks::update_display(sim);
}

// A module handle shows that module's field and energy; any other text (such as "none") the totals.
void displaymodule(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, moduleName;
    if (call.parse(meshName, moduleName)) {
        if (call.print) sim.ListDisplayModules();
        if (call.bare && call.error == ERRCODE_PARAMMISMATCH_SILENT) call.error.reset_codes();
        return;
    }
    if (!sim.SMesh.contains(meshName)) return;
    // "none" shows the total field again; any other text must be a module handle, as written
    const int module = moduleName == "none" ? -1 : sim.moduleNameTable.get_id_from_value(moduleName);
    if (module < 0 && moduleName != "none") return call.fail(ERRCODE_INCORRECTNAME, moduleName);
    command_hooks::stop_run(sim);
    MeshBase* mesh = sim.SMesh[meshName];
    mesh->Module_Heff_Display = module;
    mesh->Module_Energy_Display = module;
    command_hooks::update_display(sim);
}

void imagecropping(Simulation& sim, CommandCall& call)
{
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
    if (!call.parse(left, bottom, right, top)) {
        sim.image_cropping = DBL4(left, bottom, right, top);
        command_hooks::update_display(sim);
    }
    else if (call.print && call.error == ERRCODE_PARAMMISMATCH_SILENT) {
        sim.TD->PrintMarkup("[tc1,1,1,1/tc]Image cropping settings : " + sim.MakeInteractiveObjectText(IOKIND_IMAGE_CROPPING));
    }
}

void displaytransparency(Simulation& sim, CommandCall& call)
{
    DBL2 alpha;
    if (call.parse(alpha.x, alpha.y)) return list_display_options(sim, call);
    SimulationSharedData::displayTransparency = alpha;
    command_hooks::update_display(sim);
}

void displaythresholds(Simulation& sim, CommandCall& call)
{
    DBL2 thresholds;
    if (call.parse(thresholds.x, thresholds.y)) return list_display_options(sim, call);
    SimulationSharedData::displayThresholds = thresholds;
    command_hooks::update_display(sim);
}

void displaythresholdtrigger(Simulation& sim, CommandCall& call)
{
    int trigger = 0;
    if (call.parse(trigger)) return list_display_options(sim, call);
    SimulationSharedData::displayThresholdTrigger = trigger;
    command_hooks::update_display(sim);
}

// displaydetail and displayrenderthresholds set the mesh window under the display mutex, then
// bring the display up to date; without values they print the rendering settings. The present
// values are returned, also after a parse error.
void displaydetail(Simulation& sim, CommandCall& call)
{
    double size = 0.0;
    if (!call.parse(size)) {
        {
            std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
            sim.TD->MeshWindow().SetDetailLevel(size);
        }
        command_hooks::update_display(sim);
    }
    else if (call.print) sim.ListDisplayDetail();
    std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
    call.return_values(sim.TD->MeshWindow().GetDetailLevel());
}

void displayrenderthresholds(Simulation& sim, CommandCall& call)
{
    // one value sets all three
    VAL3<int> thresholds;
    if (!call.parse(thresholds)) {
        {
            std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
            sim.TD->MeshWindow().SetRenderThresholds(thresholds);
        }
        command_hooks::update_display(sim);
    }
    else if (call.print) sim.ListDisplayDetail();
    std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
    call.return_values(sim.TD->MeshWindow().GetRenderThresholds());
}

// The camera commands move the camera as the mouse does, under the display mutex, and redraw
// every window space; the shown values are not recomputed.
template <int code>
void camera_command(Simulation& sim, CommandCall& call)
{
    double a = 0.0, b = 0.0;
    const bool two = code == CMDCODE_ROTCAMABOUTORIGIN || code == CMDCODE_SHIFTCAMORIGIN;
    if (two ? call.parse(a, b) : call.parse(a)) return print_help(sim, call);
    {
        std::lock_guard<std::mutex> lock(sim.TD->displayMutex);
        TavikGraphics& g = *sim.TD->pTG;
        if constexpr (code == CMDCODE_ROTCAMABOUTORIGIN) g.RotateCameraAboutOrigin((float)a, (float)b);
        else if constexpr (code == CMDCODE_ROTCAMABOUTAXIS) g.RotateCameraAboutAxis((float)a);
        else if constexpr (code == CMDCODE_ADJUSTCAMDISTANCE) g.AdjustCameraDistance((float)a);
        else g.ShiftCameraOrigin((float)a, (float)b, 0.0f);
        // the objects fade by their new distance to the camera
        sim.TD->MeshWindow().physQRep.FadeByCameraDistance();
    }
    sim.RefreshScreen();
}

} // namespace

void add_display_choice_commands(CommandHandlers& handlers)
{
    add_image_commands(handlers);
    handlers[CMDCODE_DISPLAYDETAIL] = displaydetail;
    handlers[CMDCODE_DISPLAYRENDERTHRESHOLDS] = displayrenderthresholds;
    handlers[CMDCODE_ROTCAMABOUTORIGIN] = camera_command<CMDCODE_ROTCAMABOUTORIGIN>;
    handlers[CMDCODE_ROTCAMABOUTAXIS] = camera_command<CMDCODE_ROTCAMABOUTAXIS>;
    handlers[CMDCODE_ADJUSTCAMDISTANCE] = camera_command<CMDCODE_ADJUSTCAMDISTANCE>;
    handlers[CMDCODE_SHIFTCAMORIGIN] = camera_command<CMDCODE_SHIFTCAMORIGIN>;
    handlers[CMDCODE_MESHFOCUS] = meshfocus<false>;
    handlers[CMDCODE_MESHFOCUS2] = meshfocus<true>;
    handlers[CMDCODE_DISPLAY] = display_quantity<false>;
    handlers[CMDCODE_DISPLAYBACKGROUND] = display_quantity<true>;
    handlers[CMDCODE_VECREP] = vecrep;
    handlers[CMDCODE_DISPLAYMODULE] = displaymodule;
    handlers[CMDCODE_IMAGECROPPING] = imagecropping;
    handlers[CMDCODE_DISPLAYTRANSPARENCY] = displaytransparency;
    handlers[CMDCODE_DISPLAYTHRESHOLDS] = displaythresholds;
    handlers[CMDCODE_DISPLAYTHRESHOLDTRIGGER] = displaythresholdtrigger;
}
