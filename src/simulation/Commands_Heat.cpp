// Heat-flow commands: setheatdt, ambient, robinalpha, insulatingside, tmodel.
//
// The settings go through the super-mesh operations, which pass over meshes without a heat
// module; the script return of a mesh without one is 0 (ambient, robinalpha) or nothing
// (insulatingside). A side text that names no face and a temperature model other than 1 or 2
// are refused with code 13 and change nothing.

#include "meshes/HeatBase.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "text/ValueToText.h"
#include "transport/SHeat.h"

namespace {

SHeat* sheat_of(Simulation& sim) { return dynamic_cast<SHeat*>(sim.SMesh.FindSuperMeshModule(MOD_SHEAT)); }

HeatBase* heat_of(MeshBase* mesh)
{
    if (!mesh) return nullptr;
    for (int i = 0; i < mesh->pMod.size(); i++)
        if (HeatBase* heat = dynamic_cast<HeatBase*>(mesh->pMod[i])) return heat;
    return nullptr;
}

void setheatdt(Simulation& sim, CommandCall& call)
{
    double dT = 0.0;
    if (call.parse(dT)) {
        if (call.print)
            sim.TD->PrintMarkup("[tc1,1,1,1/tc]Heat Equation Time Step: " + sim.MakeInteractiveObjectText(IOKIND_HEAT_DT) + "</c>");
    }
    else {
        command_hooks::stop_run(sim);
        if (SHeat* sheat = sheat_of(sim)) sheat->set_heat_dT(dT);
        command_hooks::update_display(sim);
    }
    SHeat* sheat = sheat_of(sim);
    call.return_values(sheat ? sheat->get_heat_dT() : 0.0);
}

// ambient (no stop) and robinalpha (stop)
template <bool stop, typename Operation, typename Getter>
void heat_boundary_value(Simulation& sim, CommandCall& call, Operation operation, Getter getter)
{
    MeshBase* returned = select_all_or_named(sim, call);
    std::string meshName;
    double value = 0.0;
    if (call.parse(meshName, value)) {
        if (call.print) sim.ListHeatBoundaries();
    }
    else {
        if (stop) command_hooks::stop_run(sim);
        if (!call_plain(call.error, operation, sim.SMesh, meshName, value)) command_hooks::update_display(sim);
    }
    HeatBase* heat = heat_of(returned);
    call.return_values(heat ? (heat->*getter)() : 0.0);
}

void ambient(Simulation& sim, CommandCall& call)
{
    heat_boundary_value<false>(sim, call, &SuperMesh::SetAmbientTemperature, &HeatBase::GetAmbientTemperature);
}

void robinalpha(Simulation& sim, CommandCall& call)
{
    heat_boundary_value<true>(sim, call, &SuperMesh::SetAlphaHeatBoundary, &HeatBase::GetAlphaBoundary);
}

void insulatingside(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    MeshBase* mesh = sim.SMesh.contains(call.fields.front()) ? sim.SMesh[call.fields.front()] : nullptr;
    std::string meshName, side;
    bool status = false;
    if (call.parse(meshName, side, status)) {
        if (call.print) sim.ListHeatBoundaries();
    }
    // a side that names no face is refused, named, and stops no run
    else if (!HeatBase::IsInsulatingSideLiteral(side))
        call.fail(ERRCODE_INCORRECTVALUE, call.name + ": \"" + side + "\" is no side; the sides are x, -x, y, -y, z, -z");
    else {
        command_hooks::stop_run(sim);
        if (!call_plain(call.error, &SuperMesh::SetInsulatingSides, sim.SMesh, meshName, side, status)) command_hooks::update_display(sim);
    }
    if (mesh && mesh->IsModuleSet(MOD_HEAT))
        if (HeatBase* heat = heat_of(mesh)) {
            const std::vector<bool> s = heat->GetInsulatingSides();
            call.return_values((int)s[0], (int)s[1], (int)s[2], (int)s[3], (int)s[4], (int)s[5]);
        }
}

void tmodel(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int model = 1;
    if (call.parse(meshName, model)) {
        if (call.print) sim.ListTemperatureModel();
        return;
    }
    // only the one- and two-temperature models have a step: another number stops no run
    if (model != 1 && model != 2)
        return call.fail(ERRCODE_INCORRECTVALUE, call.name + ": " + std::to_string(model) +
                                                     " is no temperature model; the models are 1 and 2 temperatures");
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::SetTemperatureModel, sim.SMesh, meshName, model)) command_hooks::update_display(sim);
}

} // namespace

void add_heat_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_SETHEATDT] = setheatdt;
    handlers[CMDCODE_AMBIENT] = ambient;
    handlers[CMDCODE_ROBINALPHA] = robinalpha;
    handlers[CMDCODE_INSULATINGSIDE] = insulatingside;
    handlers[CMDCODE_TMODEL] = tmodel;
}
