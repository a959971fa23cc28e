// Run control and screen commands: isrunning, iterupdate, refreshscreen.
//
// run, stop, reset, computefields, savesim, loadsim and default call the run loop and the
// simulation files; center, clearscreen and updatescreen the display updates. They answer
// "not available yet" until their handlers are entered here.

#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

namespace {

void isrunning(Simulation& sim, CommandCall& call) { call.return_values(sim.is_thread_running(THREADSLOT_RUNLOOP)); }

void iterupdate(Simulation& sim, CommandCall& call)
{
    int iterations = 0;
    if (!call.parse(iterations)) {
        sim.iterUpdate = iterations;
        command_hooks::update_display(sim);
    }
    else if (call.print) {
        sim.PrintCommandHelp(call.name);
        sim.TD->PrintPlain("iterupdate: " + ValueToText(sim.iterUpdate));
    }
    call.return_values(sim.iterUpdate);
}

void refreshscreen(Simulation& sim, CommandCall&) { sim.RefreshScreen(); }

} // namespace

void add_run_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_ISRUNNING] = isrunning;
    handlers[CMDCODE_ITERUPDATE] = iterupdate;
    handlers[CMDCODE_REFRESHSCREEN] = refreshscreen;
}
