// Moving mesh and tracking: movingmesh, clearmovingmesh, movingmeshasym, movingmeshthresh, the four
// prepare commands, skyposdmul, dwposcomponent.

#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

void add_moving_mesh_commands(CommandHandlers& handlers);

namespace {

void list_moving_mesh_settings(Simulation& sim) { sim.ListMovingMeshSettings(); }

// "1" puts the trigger on the first mesh with a micromagnetic equation of motion, "0" removes it,
// a mesh name puts it on that mesh; any other text, or a mesh without computed magnetisation
// (which would take the trigger off every mesh), is refused (code 18), changes nothing and stops
// no run.
void movingmesh(Simulation& sim, CommandCall& call)
{
    std::string text;
    if (call.parse(text)) {
        if (call.print) list_moving_mesh_settings(sim);
        return;
    }
    const bool flag = text == "0" || text == "1";
    if (!flag && !sim.SMesh.contains(text)) return call.fail(ERRCODE_INCORRECTNAME, text);
    if (!flag && !sim.SMesh[text]->MagneticComputationEnabled())
        return call.fail(ERRCODE_INCORRECTNAME, text + " has no computed magnetisation for a moving mesh");
    command_hooks::stop_run(sim);
    if (flag) sim.SMesh.SetMoveMeshTrigger(text == "1", std::string());
    else sim.SMesh.SetMoveMeshTrigger(true, text);
    command_hooks::update_display(sim);
}

void clearmovingmesh(Simulation& sim, CommandCall& /*call*/)
{
    command_hooks::stop_run(sim);
    sim.SMesh.ClearMovingMesh();
    command_hooks::update_display(sim);
}

void movingmeshasym(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (call.parse(status)) {
        if (call.print) list_moving_mesh_settings(sim);
        return;
    }
    command_hooks::stop_run(sim);
    sim.SMesh.SetMoveMeshAntisymmetric(status);
    command_hooks::update_display(sim);
}

void movingmeshthresh(Simulation& sim, CommandCall& call)
{
    double threshold = 0.0;
    if (call.parse(threshold)) {
        if (call.print) list_moving_mesh_settings(sim);
        return;
    }
    command_hooks::stop_run(sim);
    sim.SMesh.SetMoveMeshThreshold(threshold);
    command_hooks::update_display(sim);
}

// A mesh the set-up refuses (of no name, without computed magnetisation, or without room for the
// dipoles at its ends) is named, with the mesh in the way, and stops no run.
template <ErrorRecord (SuperMesh::*Prepare)(std::string)>
void prepare_moving_mesh(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    if (call.parse(meshName)) return print_help(sim, call);
    if (!sim.SMesh.contains(meshName)) return call.fail(ERRCODE_INCORRECTNAME, sim.no_mesh_named(meshName));
    if (ErrorRecord refused = sim.SMesh.MovingMeshRefusal(meshName)) {
        call.error = refused;
        return;
    }
    command_hooks::stop_run(sim);
    sim.errorReporter.call(call.error, Prepare, &sim.SMesh, meshName);
    command_hooks::update_display(sim);
}

void skyposdmul(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    double multiplier = 0.0;
    const bool parsed = !call.parse(meshName, multiplier);
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh) return call.fail(ERRCODE_INCORRECTNAME, meshName);
    if (parsed) {
        mesh->Set_skypos_dmul(multiplier);
        command_hooks::update_display(sim);
    }
    else if (call.print) sim.ListSkyposMultiplier();
    call.return_values(mesh->Get_skypos_dmul());
}

void dwposcomponent(Simulation& sim, CommandCall& call)
{
    int component = 0;
    if (!call.parse(component)) {
        sim.SMesh.dwpos_component = component;
        command_hooks::update_display(sim);
    }
    else if (call.print) sim.ListDWPosComponent();
    call.return_values(sim.SMesh.dwpos_component);
}

} // namespace

void add_moving_mesh_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_MOVINGMESH] = movingmesh;
    handlers[CMDCODE_CLEARMOVINGMESH] = clearmovingmesh;
    handlers[CMDCODE_MOVINGMESHASYM] = movingmeshasym;
    handlers[CMDCODE_MOVINGMESHTHRESH] = movingmeshthresh;
    handlers[CMDCODE_PREPAREMOVINGMESH] = prepare_moving_mesh<&SuperMesh::PrepareMovingMesh>;
    handlers[CMDCODE_BLOCHPREPAREMOVINGMESH] = prepare_moving_mesh<&SuperMesh::PrepareMovingMesh_Bloch>;
    handlers[CMDCODE_NEELPREPAREMOVINGMESH] = prepare_moving_mesh<&SuperMesh::PrepareMovingMesh_Neel>;
    handlers[CMDCODE_SKYRMIONPREPAREMOVINGMESH] = prepare_moving_mesh<&SuperMesh::PrepareMovingMesh_Skyrmion>;
    handlers[CMDCODE_SKYPOSDMUL] = skyposdmul;
    handlers[CMDCODE_DWPOSCOMPONENT] = dwposcomponent;
}
