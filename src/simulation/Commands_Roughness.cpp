// Roughness: refineroughness, clearroughness, roughenmesh, surfroughenjagged. None stops a running
// simulation: the run takes the change between two iterations.

#include "modules/Roughness.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"

// Each handler has the mesh name put in front of the arguments, parses them, and hands the values
// to a SuperMesh method through call_plain, which records a failure in call.error. The display is
// updated only after a call that did not fail. The handlers share no state of their own.
void add_roughness_commands(CommandHandlers& handlers);

namespace {


void refineroughness(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    INT3 refinement;
    // Without a readable refinement nothing is set, and the present one is listed if the call
    // prints.
    if (call.parse(meshName, refinement)) {
        if (call.print) sim.ListRoughnessRefinement(meshName);
        return;
    }
    if (!call_plain(call.error, &SuperMesh::SetMeshRoughnessRefinement, sim.SMesh, meshName, refinement))
        command_hooks::update_display(sim);
}

void clearroughness(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    if (call.parse(meshName)) return print_help(sim, call);
    if (!call_plain(call.error, &SuperMesh::ClearMeshRoughness, sim.SMesh, meshName)) command_hooks::update_display(sim);
}

// roughenmesh (meshname) depth (side (seed)): side "z" and seed 1 when not given.
void roughenmesh(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, side = "z";
    double depth = 0.0;
    int seed = 1;
    // The longest form is tried first, then shorter ones: "mesh 2e-9 x" runs out at the seed, so
    // the second parse reads side x and seed stays 1.
    if (call.parse_ran_out(meshName, depth, side, seed)) {
        call.error.reset_codes();
        // The parse that ran out may have written to it, so the default is set again.
        seed = 1;
        if (call.parse_ran_out(meshName, depth, side)) {
            call.error.reset_codes();
            side = "z";
            call.parse(meshName, depth);
        }
    }
    // Also catches a value that was present but unreadable, which no shorter form retries.
    if (call.error) return print_help(sim, call);
    // The side goes before the depth here, the reverse of the command line.
    if (!call_plain(call.error, &SuperMesh::RoughenMeshSides, sim.SMesh, meshName, side, depth, seed))
        command_hooks::update_display(sim);
}

// surfroughenjagged (meshname) depth spacing (seed (sides)): seed 1 and both z faces when not given.
void surfroughenjagged(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName, sides;
    double depth = 0.0, spacing = 0.0;
    int seed = 1;
    if (call.parse_ran_out(meshName, depth, spacing, seed, sides)) {
        call.error.reset_codes();
        // Empty sides stand for both z faces.
        sides.clear();
        if (call.parse_ran_out(meshName, depth, spacing, seed)) {
            call.error.reset_codes();
            seed = 1;
            call.parse(meshName, depth, spacing);
        }
    }
    if (call.error) return print_help(sim, call);
    if (!call_plain(call.error, &SuperMesh::RoughenMeshSurfaces_Jagged, sim.SMesh, meshName, depth, spacing, seed, sides))
        command_hooks::update_display(sim);
}

} // namespace

void add_roughness_commands(CommandHandlers& handlers)
{
    // The handlers are local to this file, so these entries are what makes them reachable from
    // outside.
    handlers[CMDCODE_REFINEROUGHNESS] = refineroughness;
    handlers[CMDCODE_CLEARROUGHNESS] = clearroughness;
    handlers[CMDCODE_ROUGHENMESH] = roughenmesh;
    handlers[CMDCODE_SURFROUGHENJAGGED] = surfroughenjagged;
}
