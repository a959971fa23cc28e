// Equation constants, Monte Carlo settings and the micromagnetic estimates of atomistic meshes:
// equationconstants, clearequationconstants, delequationconstant, showtc, showms, showa, showk,
// mcserial, mcdisable, mcconstrain, mccomputefields, mcconeangle.

#include <cmath>

#include "atomistic/Atom_Mesh.h"
#include "core/ConfigChange.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_VariationFamily.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"

namespace {

vector_key<double>& constants() { return SimulationSharedData::userConstants; }

// The equations of meshes and modules read the constants again.
void constants_changed(Simulation& sim)
{
    sim.SMesh.UpdateConfigurationValues(CONFIGCHANGE_EQUATIONCONSTANTS);
    command_hooks::update_display(sim);
}

// A constant's name as equations spell it: a letter, then letters, digits or "_". (The names are
// also saved one per line in simulation files.)
bool valid_constant_name(const std::string& name)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !digit(c) && c != '_') return false;
    return true;
}

// name value: set (a known name keeps its place); name: show; nothing: list.
void equationconstants(Simulation& sim, CommandCall& call)
{
    std::string name;
    double value = 0.0;
    if (!call.parse(name, value)) {
        if (!valid_constant_name(name))
            return call.fail(ERRCODE_INCORRECTNAME, call.name + ": a constant's name is a letter followed by letters, digits or _");
        command_hooks::stop_run(sim);
        if (constants().has_key(name)) constants()[name] = value;
        else constants().push_back(value, name);
        return constants_changed(sim);
    }
    if (call.error != ERRCODE_PARAMMISMATCH_SILENT) return;
    call.error.reset_codes();
    if (!call.parse(name)) {
        if (!constants().has_key(name)) return call.fail(ERRCODE_NAME_UNDEFINED, name);
        if (call.print) sim.TD->PrintPlain(name + " = " + ValueToText(constants()[name]));
    }
    else if (call.print) sim.ListEquationConstants();
}

void clearequationconstants(Simulation& sim, CommandCall& /*call*/)
{
    command_hooks::stop_run(sim);
    constants().clear();
    constants_changed(sim);
}

void delequationconstant(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) return print_help(sim, call);
    command_hooks::stop_run(sim);
    if (constants().has_key(name)) constants().erase(name);
    constants_changed(sim);
}

// showtc, showms, showa, showk: the estimate of the named (else focused) atomistic mesh. The name
// takes every word of the line, so a stray word after it names no mesh (error 18); a mesh that is
// not a magnetic atomistic one gives error 30. Both stay in the record, for a script client too.
template <double (Atom_Mesh::*Show)()>
void show_estimate(Simulation& sim, CommandCall& call, const char* label)
{
    std::string meshName = sim.SMesh.GetMeshFocus();
    if (!call.fields.empty() && call.parse(meshName)) return;
    MeshBase* base = sim.SMesh[meshName];
    if (!base) return call.fail(ERRCODE_INCORRECTNAME, call.name + ": " + meshName);
    Atom_Mesh* mesh = base->is_atomistic() && base->IsMagnetic() ? dynamic_cast<Atom_Mesh*>(base) : nullptr;
    if (!mesh) return call.fail(ERRCODE_NOTATOMISTIC, call.name + ": " + meshName);
    const double value = (mesh->*Show)();
    if (call.print) sim.TD->PrintNotice(label + ValueToText(value));
    call.return_values(value);
}

void showtc(Simulation& sim, CommandCall& call) { show_estimate<&Atom_Mesh::Show_Tc>(sim, call, "Tc = "); }
void showms(Simulation& sim, CommandCall& call) { show_estimate<&Atom_Mesh::Show_Ms>(sim, call, "Ms = "); }
void showa(Simulation& sim, CommandCall& call) { show_estimate<&Atom_Mesh::Show_A>(sim, call, "A = "); }
void showk(Simulation& sim, CommandCall& call) { show_estimate<&Atom_Mesh::Show_K>(sim, call, "Ku = "); }

void list_montecarlo(Simulation& sim, const CommandCall& call)
{
    if (call.print) sim.ListMonteCarloSettings();
}

void mcserial(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    int value = 0;
    if (call.parse(meshName, value)) return list_montecarlo(sim, call);
    if (!call_plain(call.error, &SuperMesh::Set_MonteCarlo_Serial, sim.SMesh, value != 0, meshName)) command_hooks::update_display(sim);
    else if (call.error == ERRCODE_INCORRECTCONFIG)
        call.error.context_texts.push_back("the serial Monte Carlo algorithm cannot be chosen while the GPU computes: switch the GPU "
                                           "off with cuda 0 first, or keep the parallel one (mcserial 0)");
}

void mcdisable(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    bool status = false;
    if (call.parse(meshName, status)) return list_montecarlo(sim, call);
    if (!call_plain(call.error, &SuperMesh::Set_MonteCarlo_Disabled, sim.SMesh, status, meshName)) command_hooks::update_display(sim);
}

// A direction switches constrained Monte Carlo on; the null vector (the single value 0) off.
void mcconstrain(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    DBL3 direction;
    if (call.parse(meshName, direction)) return list_montecarlo(sim, call);
    const bool constrain = std::fabs(direction.x) >= 1e-12 || std::fabs(direction.y) >= 1e-12 || std::fabs(direction.z) >= 1e-12;
    if (!call_plain(call.error, &SuperMesh::Set_MonteCarlo_Constrained, sim.SMesh, constrain, direction, meshName))
        command_hooks::update_display(sim);
}

void mccomputefields(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (!call.parse(status)) {
        sim.SMesh.computefields_if_MC = status;
        command_hooks::update_display(sim);
    }
    else list_montecarlo(sim, call);
    call.return_values(sim.SMesh.Get_MonteCarlo_ComputeFields());
}

void mcconeangle(Simulation& sim, CommandCall& call)
{
    DBL2 limits;
    if (!call.parse(limits)) {
        // a minimum above the maximum leaves no angle the sweeps could keep to
        if (limits.x > limits.y) {
            print_help(sim, call);
            call.fail(ERRCODE_OUTOFBOUNDS, "the minimum cone angle " + ValueToText(limits.x) + "\u00B0 lies above the maximum " +
                                               ValueToText(limits.y) + "\u00B0");
        }
        else {
            sim.SMesh.cone_angle_minmax = limits;
            command_hooks::update_display(sim);
        }
    }
    else list_montecarlo(sim, call);
    const DBL2 present = sim.SMesh.Get_MonteCarlo_ConeAngleLimits();
    call.return_values(present.x, present.y);
}

} // namespace

void add_montecarlo_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_EQUATIONCONSTANTS] = equationconstants;
    handlers[CMDCODE_CLEAREQUATIONCONSTANTS] = clearequationconstants;
    handlers[CMDCODE_DELEQUATIONCONSTANT] = delequationconstant;
    handlers[CMDCODE_SHOWTC] = showtc;
    handlers[CMDCODE_SHOWMS] = showms;
    handlers[CMDCODE_SHOWA] = showa;
    handlers[CMDCODE_SHOWK] = showk;
    handlers[CMDCODE_MCSERIAL] = mcserial;
    handlers[CMDCODE_MCDISABLE] = mcdisable;
    handlers[CMDCODE_MCCONSTRAIN] = mcconstrain;
    handlers[CMDCODE_MCCOMPUTEFIELDS] = mccomputefields;
    handlers[CMDCODE_MCCONEANGLE] = mcconeangle;
}
