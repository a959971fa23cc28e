// Electrode and transport-solver commands: addelectrode, delelectrode, clearelectrodes,
// electrodes, setdefaultelectrodes, setelectroderect, setelectrodepotential, designateground,
// setpotential, setcurrent, setcurrentdensity, ssolverconfig, setsordamping,
// statictransportsolver, disabletransportsolver, tsolverconfig.
//
// Every one but electrodes needs the super-mesh transport module (error 19 without it). An
// electrode index that names no electrode is refused with error 17 and changes nothing, a run
// included, also under the "*" and "~" prefixes, so a script learns that nothing happened.

#include "core/ConfigChange.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"
#include "text/ValueToText.h"
#include "transport/STransport.h"

namespace {

// Looks the module up afresh on each call, so a command sees the module as it is now. The result
// is null both when no such super-mesh module is set and when the one found is not an STransport,
// because dynamic_cast turns either case into null.
STransport* stransport_of(Simulation& sim) { return dynamic_cast<STransport*>(sim.SMesh.FindSuperMeshModule(MOD_STRANSPORT)); }

// the module, or null with error 19 stored
STransport* require_stransport(Simulation& sim, CommandCall& call)
{
    // A null result has already stored its error in the call, so callers just return; they must do
    // so before they read arguments or touch the module.
    STransport* st = stransport_of(sim);
    if (!st) call.fail(ERRCODE_INCORRECTACTION, call.name + ": the stransport super-mesh module is not set");
    return st;
}

// Electrodes are numbered from 0. With two electrodes, 0 and 1 pass while -1 and 2 fail; with
// none, every index fails.
bool valid_index(const STransport& st, int index) { return index >= 0 && index < st.GetNumberofElectrodes(); }

void refuse_index(CommandCall& call, int index) { call.fail(ERRCODE_OUTOFBOUNDS, call.name + ": no electrode has index " + ValueToText(index)); }

// Fallback of the solver settings commands when their arguments cannot be read: a line typed
// without values then works as a query. Prints nothing when the call is silent.
void list_solver_config(Simulation& sim, const CommandCall& call)
{
    if (call.print && stransport_of(sim)) sim.ListTSolverConfig();
}

void addelectrode(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    Rect rect;
    // parse returns true on failure. The rectangle is read before the run is stopped, so a
    // mistyped line leaves a running simulation alone.
    if (call.parse(rect)) return print_help(sim, call);
    command_hooks::stop_run(sim);
    st->AddElectrode(0.0, rect);
    command_hooks::update_display(sim);
}

void delelectrode(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    int index = 0;
    if (call.parse(index)) return print_help(sim, call);
    // The index is checked ahead of stop_run, so that a refused line does not interrupt the run.
    if (!valid_index(*st, index)) return refuse_index(call, index);
    command_hooks::stop_run(sim);
    (void)st->DelElectrode(index);
    command_hooks::update_display(sim);
}

void clearelectrodes(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    command_hooks::stop_run(sim);
    st->ClearElectrodes();
    command_hooks::update_display(sim);
}

// Reads neither arguments nor the module, and so works without the error check that the other
// commands start with.
void electrodes(Simulation& sim, CommandCall& /*call*/) { sim.ListElectrodes(); }

// Replaces all electrodes by two flat ones on opposite faces of the super-mesh rectangle, the one
// on the lower side being the ground. The argument picks the axis they face each other along.
void setdefaultelectrodes(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    std::string sides;
    if (call.parse(sides)) {
        // A missing side is allowed and means x. The codes of the failed parse must be cleared, or
        // the command would end with an error although it did its work.
        call.error.reset_codes();
        sides = "x";
    }
    command_hooks::stop_run(sim);
    st->ClearElectrodes();

    // Each electrode is a rectangle with no thickness along the chosen axis. For a rectangle from
    // (0, 0, 0) to (100, 50, 10), "x" gives ground (0, 0, 0) to (0, 50, 10) and other (100, 0, 0)
    // to (100, 50, 10); "z" gives ground (0, 0, 0) to (100, 50, 0) and other (0, 0, 10) to (100,
    // 50, 10). A word other than "y" or "z" is taken as "x".
    const Rect r = sim.SMesh.GetSuperMeshRect_ES();
    const DBL3 s = r.s, e = r.e;
    Rect ground, other;
    if (sides == "z") {
        ground = Rect(s, DBL3(e.x, e.y, s.z));
        other = Rect(DBL3(s.x, s.y, e.z), e);
    }
    else if (sides == "y") {
        ground = Rect(s, DBL3(e.x, s.y, e.z));
        other = Rect(DBL3(s.x, e.y, s.z), e);
    }
    else {
        ground = Rect(s, DBL3(s.x, e.y, e.z));
        other = Rect(DBL3(e.x, s.y, s.z), e);
    }
    // The ground electrode has to be added first: the list was just cleared, so it gets index 0,
    // which the next call designates.
    st->AddElectrode(0.0, ground);
    st->DesignateGround(0);
    st->AddElectrode(0.0, other);
    st->SetPotential_Command(0.0, true);
    command_hooks::update_display(sim);
}

void setelectroderect(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    int index = 0;
    Rect rect;
    if (call.parse(index, rect)) return print_help(sim, call);
    if (!valid_index(*st, index)) return refuse_index(call, index);
    command_hooks::stop_run(sim);
    (void)st->SetElectrodeRect(index, rect);
    command_hooks::update_display(sim);
}

// The run is not stopped here, unlike in the commands that add, remove or reshape electrodes.
void setelectrodepotential(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    int index = 0;
    double potential = 0.0;
    if (call.parse(index, potential)) print_help(sim, call);
    else if (!valid_index(*st, index)) refuse_index(call, index);
    else {
        st->SetElectrodePotential(index, potential);
        command_hooks::update_display(sim);
    }
    call.return_values(st->GetElectrodeInfo(index).second);
}

void designateground(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    int index = 0;
    if (call.parse(index)) return print_help(sim, call);
    if (!valid_index(*st, index)) return refuse_index(call, index);
    st->DesignateGround(index);
    command_hooks::update_display(sim);
}

void setpotential(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    double potential = 0.0;
    if (call.parse(potential)) print_help(sim, call);
    else {
        st->SetPotential_Command(potential, true);
        // Turns the solver back on, since an earlier setcurrentdensity or disabletransportsolver
        // may have left it disabled and the new potential would then not be solved for.
        SimulationSharedData::disabled_transport_solver = false;
        command_hooks::update_display(sim);
    }
    call.return_values(st->GetPotential());
}

void setcurrent(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    double current = 0.0;
    if (call.parse(current)) print_help(sim, call);
    else {
        st->SetCurrent(current, true);
        SimulationSharedData::disabled_transport_solver = false;
        command_hooks::update_display(sim);
    }
    // a refused line computes nothing: working out the currents stores them in the solver
    if (call.returns && !(call.error && !call.bare)) {
        const DBL2 currents = st->CalculateElectrodeCurrents();
        call.return_values(currents.x, currents.y);
    }
}

void setcurrentdensity(Simulation& sim, CommandCall& call)
{
    if (!require_stransport(sim, call)) return;
    // The mesh name is optional on the command line, but the parse below expects it as the first
    // field, so it has to be put in place beforehand.
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    DBL3 Jc;
    if (call.parse(meshName, Jc)) return print_help(sim, call);
    // On failure the command returns here, leaving the solver flag and the display as they were.
    if (sim.errorReporter.call(call.error, &SuperMesh::SetEFromJcValue, &sim.SMesh, Jc, meshName)) return;
    // the solver no longer overwrites the imposed current density
    SimulationSharedData::disabled_transport_solver = true;
    command_hooks::update_display(sim);
}

// (error, iterations); a missing iteration count is passed as 0 (1000 iterations)
bool parse_solver_config(CommandCall& call, double& error, int& iterations)
{
    // Returns true on success, the opposite of parse. Both values are tried first, then the error
    // alone.
    if (!call.parse(error, iterations)) return true;
    // Only a parameter mismatch leads to the second attempt; another error stays in the call and
    // makes the caller show the listing.
    if (call.error != ERRCODE_PARAMMISMATCH_SILENT) return false;
    call.error.reset_codes();
    // Set again because the failed attempt may have written to it. A line with only 1e-6 thus ends
    // with error = 1e-6 and iterations = 0.
    iterations = 0;
    return !call.parse(error);
}

void ssolverconfig(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    double error = 0.0;
    int iterations = 0;
    if (parse_solver_config(call, error, iterations)) {
        st->SetSpinSolverConfig(error, iterations);
        command_hooks::update_display(sim);
    }
    else list_solver_config(sim, call);
    // Read back from the solver, so a query returns the settings in force and a change returns
    // what was actually stored.
    call.return_values(st->s_errorMax, static_cast<double>(st->s_maxIterations));
}

void tsolverconfig(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    double error = 0.0;
    int iterations = 0;
    if (parse_solver_config(call, error, iterations)) {
        st->SetChargeSolverConfig(error, iterations);
        command_hooks::update_display(sim);
    }
    else list_solver_config(sim, call);
    call.return_values(st->errorMaxLaplace, static_cast<double>(st->maxLaplaceIterations));
}

void setsordamping(Simulation& sim, CommandCall& call)
{
    STransport* st = require_stransport(sim, call);
    if (!st) return;
    DBL2 damping;
    if (!call.parse(damping)) {
        st->SetSORDamping(damping);
        command_hooks::update_display(sim);
    }
    else list_solver_config(sim, call);
    const DBL2 present = st->GetSORDamping();
    call.return_values(present.x, present.y);
}

void statictransportsolver(Simulation& sim, CommandCall& call)
{
    if (!require_stransport(sim, call)) return;
    bool status = false;
    if (!call.parse(status)) {
        // A static member, so the setting is shared rather than held by one transport module.
        SimulationSharedData::static_transport_solver = status;
        command_hooks::update_display(sim);
    }
    else list_solver_config(sim, call);
    call.return_values(SimulationSharedData::static_transport_solver);
}

void disabletransportsolver(Simulation& sim, CommandCall& call)
{
    if (!require_stransport(sim, call)) return;
    bool status = false;
    if (!call.parse(status)) {
        // The order matters: the run is stopped before the flag changes, and the configuration
        // update comes after it so that it works with the new value.
        command_hooks::stop_run(sim);
        SimulationSharedData::disabled_transport_solver = status;
        (void)sim.SMesh.UpdateConfiguration(CONFIGCHANGE_TRANSPORTSOLVERDISABLED);
        command_hooks::update_display(sim);
    }
    else list_solver_config(sim, call);
    call.return_values(SimulationSharedData::disabled_transport_solver);
}

}  // namespace

// The handlers have internal linkage, so this table is how the interpreter reaches them. A new
// command needs its entry here as well as its function.
void add_transport_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_ADDELECTRODE] = addelectrode;
    handlers[CMDCODE_DELELECTRODE] = delelectrode;
    handlers[CMDCODE_CLEARELECTRODES] = clearelectrodes;
    handlers[CMDCODE_ELECTRODES] = electrodes;
    handlers[CMDCODE_SETDEFAULTELECTRODES] = setdefaultelectrodes;
    handlers[CMDCODE_SETELECTRODERECT] = setelectroderect;
    handlers[CMDCODE_SETELECTRODEPOTENTIAL] = setelectrodepotential;
    handlers[CMDCODE_DESIGNATEGROUND] = designateground;
    handlers[CMDCODE_SETPOTENTIAL] = setpotential;
    handlers[CMDCODE_SETCURRENT] = setcurrent;
    handlers[CMDCODE_SETCURRENTDENSITY] = setcurrentdensity;
    handlers[CMDCODE_SSOLVERCONFIG] = ssolverconfig;
    handlers[CMDCODE_SETSORDAMPING] = setsordamping;
    handlers[CMDCODE_STATICTRANSPORTSOLVER] = statictransportsolver;
    handlers[CMDCODE_DISABLETRANSPORTSOLVER] = disabletransportsolver;
    handlers[CMDCODE_TSOLVERCONFIG] = tsolverconfig;
}
