// Run control, simulation files and the screen: run, stop, reset, computefields, isrunning,
// savesim, loadsim, default, center, iterupdate, clearscreen, refreshscreen, updatescreen.

#include <string>

#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

namespace {

// The operations print their own notices; the commands take no arguments.
// a run that cannot start fails the command: the frame shows the record once, a script client
// receives it and a command file ends there
void run(Simulation& sim, CommandCall& call) { call.error = sim.RunSimulation(false); }
void stop(Simulation& sim, CommandCall&) { sim.StopSimulation(); }
void reset(Simulation& sim, CommandCall&) { sim.ResetSimulation(); }
void computefields(Simulation& sim, CommandCall& call) { call.error = sim.ComputeFields(false); }

void center(Simulation& sim, CommandCall&) { sim.UpdateDisplayAndFocus(); }
void clearscreen(Simulation& sim, CommandCall&) { sim.ClearScreen(); }
void refreshscreen(Simulation& sim, CommandCall&) { sim.RefreshScreen(); }
void updatescreen(Simulation& sim, CommandCall&) { sim.UpdateDisplay(); }

void isrunning(Simulation& sim, CommandCall& call) { call.return_values(sim.IsRunUnderWay()); }

void savesim(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (!call.parse(name)) name = sim.ReplaceDataNamesWithValues(name);
    else {
        // Without a name only a file the user saved or loaded is saved again: the default file
        // that "default" and the recovery load is never overwritten by a bare savesim.
        const std::string current = sim.currentSimulationFile;
        const std::string defaultFile = Simulation::DefaultSimulationFile();
        if (current.empty() || current == defaultFile || current == defaultFile + ".tvm") return print_help(sim, call);
        call.error.reset_codes();
        name = current;
    }
    if (call.print) sim.TD->PrintNotice("Saving simulation ... please wait.");
    call.error = sim.SaveSimulation(name);
    // the file as written: in the simulations folder unless the name holds one, with its extension
    if (call.print && !call.error) sim.TD->PrintNotice("Simulation saved : " + sim.currentSimulationFile);
}

void loadsim(Simulation& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) return print_help(sim, call);
    name = sim.ReplaceDataNamesWithValues(name);
    // a critical load error runs the recovery inside the guarded call
    if (!sim.errorReporter.call(call.error, &Simulation::LoadSimulation, sim, name) && call.print)
        sim.TD->PrintNotice("Simulation loaded : " + name);
}

// A failed load is reported; the notice only follows a load that succeeded.
void default_state(Simulation& sim, CommandCall& call)
{
    call.error = sim.LoadSimulation(Simulation::DefaultSimulationFile());
    if (!call.error) sim.TD->PrintNotice("Default state restored.");
}

void iterupdate(Simulation& sim, CommandCall& call)
{
    int iterations = 0;
    if (!call.parse(iterations)) {
        sim.iterUpdate = iterations;
        sim.UpdateDisplay();
    }
    else if (call.print) {
        sim.PrintCommandHelp(call.name);
        sim.TD->PrintPlain("iterupdate: " + ValueToText(sim.iterUpdate));
    }
    call.return_values(sim.iterUpdate);
}

} // namespace

void add_run_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_RUN] = run;
    handlers[CMDCODE_STOP] = stop;
    handlers[CMDCODE_RESET] = reset;
    handlers[CMDCODE_COMPUTEFIELDS] = computefields;
    handlers[CMDCODE_ISRUNNING] = isrunning;
    handlers[CMDCODE_SAVESIM] = savesim;
    handlers[CMDCODE_LOADSIM] = loadsim;
    handlers[CMDCODE_DEFAULT] = default_state;
    handlers[CMDCODE_CENTER] = center;
    handlers[CMDCODE_ITERUPDATE] = iterupdate;
    handlers[CMDCODE_CLEARSCREEN] = clearscreen;
    handlers[CMDCODE_REFRESHSCREEN] = refreshscreen;
    handlers[CMDCODE_UPDATESCREEN] = updatescreen;
}
