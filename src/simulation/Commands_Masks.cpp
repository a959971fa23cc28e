// Rectangles, masks and grains: delrect, addrect, resetmesh, loadmaskfile, individualshape,
// generate2dgrains, generate3dgrains. Rectangles are relative to the mesh's start corner.

#include "platform/Files.h"
#include "platform/Image.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Commands_VariationFamily.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"

void add_mask_commands(CommandHandlers& handlers);

namespace {

// delrect without a rectangle empties the whole mesh.
void delrect(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    Rect rectangle;
    if (call.parse_ran_out(meshName, rectangle)) {
        call.error.reset_codes();
        MeshBase* mesh = sim.SMesh[meshName];
        rectangle = Rect(DBL3(), mesh ? mesh->GetMeshDimensions() : DBL3());
    }
    if (call.error) return print_help(sim, call);
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::delrect, sim.SMesh, meshName, rectangle)) command_hooks::update_display(sim);
}

void addrect(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    Rect rectangle;
    if (call.parse(meshName, rectangle)) return print_help(sim, call);
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::setrect, sim.SMesh, meshName, rectangle)) command_hooks::update_display(sim);
}

void resetmesh(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    if (call.parse(meshName)) return;
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::resetrect, sim.SMesh, meshName)) command_hooks::update_display(sim);
}

// loadmaskfile (meshname) (z_depth) file: a ".png" file, in the working folder when the name has no
// folder, with %handle% replaced by the output value; without a depth whole columns are emptied.
void loadmaskfile(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, text;
    if (call.parse(meshName, text)) return print_help(sim, call);
    command_hooks::stop_run(sim);

    // the depth is a length, read with the command's unit (metres): "5nm" as well as "5e-9"; the
    // unit applies to the depth alone, never to the file name
    double zDepth = 0.0;
    std::string fileName;
    SplitValueAndFileName(text, call.spec.unit, zDepth, fileName);
    if (GetFileExtension(fileName) != ".png") fileName += ".png";
    // (a relative folder part lies in the working folder too)
    fileName = platform::resolve_in_folder(sim.directory, fileName);
    fileName = command_hooks::with_data_values(sim, fileName);

    if (MeshBase* mesh = sim.SMesh[meshName]) {
        call.error = mesh->applymask(zDepth, fileName, [](std::string name, INT2 n) {
            return platform::load_image_bgra(name, n.x, n.y);
        });
    }
    else call.fail(ERRCODE_INCORRECTNAME, meshName);
    command_hooks::update_display(sim);
}

void individualshape(Simulation& sim, CommandCall& call)
{
    int status = 0;
    if (!call.parse(status)) {
        sim.shape_change_individual = status != 0;
        command_hooks::update_display(sim);
    }
    else if (call.print) sim.ListIndividualMaskShape();
    call.return_values(sim.shape_change_individual);
}

// generate2dgrains and generate3dgrains: the seed is 1 when not given. A running simulation goes on.
template <ErrorRecord (SuperMesh::*Generate)(std::string, double, int)>
void generate_grains(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    double spacing = 0.0;
    int seed = 1;
    if (call.parse_ran_out(meshName, spacing, seed)) {
        call.error.reset_codes();
        seed = 1;
        call.parse(meshName, spacing);
    }
    if (call.error) return print_help(sim, call);
    if (!call_plain(call.error, Generate, sim.SMesh, meshName, spacing, seed)) command_hooks::update_display(sim);
}

} // namespace

void add_mask_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_DELRECT] = delrect;
    handlers[CMDCODE_ADDRECT] = addrect;
    handlers[CMDCODE_RESETMESH] = resetmesh;
    handlers[CMDCODE_LOADMASKFILE] = loadmaskfile;
    handlers[CMDCODE_INDIVIDUALSHAPE] = individualshape;
    handlers[CMDCODE_GENERATE2DGRAINS] = generate_grains<&SuperMesh::GenerateGrains2D>;
    handlers[CMDCODE_GENERATE3DGRAINS] = generate_grains<&SuperMesh::GenerateGrains3D>;
}
