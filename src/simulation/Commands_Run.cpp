// Run control, simulation files and the screen: run, stop, reset, computefields, isrunning,
// savesim, loadsim, default, center, iterupdate, clearscreen, refreshscreen, updatescreen.
//
// The handlers of the commands that drive the run loop, the simulation files and the display
// updates are entered when the simulation has the operations they call (the requires tests of
// add_run_commands); until then those commands answer "not available yet".

#include <concepts>
#include <string>

#include "platform/Files.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

namespace {

template <typename S>
void run(S& sim, CommandCall&) { sim.RunSimulation(); }
template <typename S>
void stop(S& sim, CommandCall&) { sim.StopSimulation(); }
template <typename S>
void reset(S& sim, CommandCall&) { sim.ResetSimulation(); }
template <typename S>
void computefields(S& sim, CommandCall&) { sim.ComputeFields(); }

template <typename S>
void center(S& sim, CommandCall&) { sim.UpdateDisplayAndFocus(); }
template <typename S>
void clearscreen(S& sim, CommandCall&) { sim.ClearScreen(); }
template <typename S>
void updatescreen(S& sim, CommandCall&) { sim.UpdateDisplay(); }

// The file that "default" and the recovery load: "default" in the simulations folder.
std::string default_simulation_file() { return platform::documents_folder() + "Tavik Data/Simulations/default"; }

template <typename S>
void savesim(S& sim, CommandCall& call)
{
    std::string name;
    if (!call.parse(name)) name = command_hooks::with_data_values(sim, name);
    else {
        // Without a name only a file the user saved or loaded is saved again: the default file
        // that "default" and the recovery load is never overwritten by a bare savesim.
        const std::string current = sim.currentSimulationFile;
        if (current.empty() || current == default_simulation_file() || current == default_simulation_file() + ".tvm")
            return print_help(sim, call);
        call.error.reset_codes();
        name = current;
    }
    if (call.print) sim.TD->PrintNotice("Saving simulation ... please wait.");
    call.error = sim.SaveSimulation(name);
    if (call.print && !call.error) sim.TD->PrintNotice("Simulation saved : " + name);
}

template <typename S>
void loadsim(S& sim, CommandCall& call)
{
    std::string name;
    if (call.parse(name)) return print_help(sim, call);
    name = command_hooks::with_data_values(sim, name);
    // a critical load error runs the recovery inside the guarded call
    if (!sim.errorReporter.call(call.error, &S::LoadSimulation, sim, name) && call.print)
        sim.TD->PrintNotice("Simulation loaded : " + name);
}

template <typename S>
void default_state(S& sim, CommandCall& call)
{
    call.error = sim.LoadSimulation(default_simulation_file());
    if (!call.error) sim.TD->PrintNotice("Default state restored.");
}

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

// Enters the handlers whose operations S has (a template, so that the tests are made on S).
template <typename S>
void add_run_handlers(CommandHandlers& handlers)
{
    if constexpr (requires(S& s) { s.RunSimulation(); }) handlers[CMDCODE_RUN] = run<S>;
    if constexpr (requires(S& s) { s.StopSimulation(); }) handlers[CMDCODE_STOP] = stop<S>;
    if constexpr (requires(S& s) { s.ResetSimulation(); }) handlers[CMDCODE_RESET] = reset<S>;
    if constexpr (requires(S& s) { s.ComputeFields(); }) handlers[CMDCODE_COMPUTEFIELDS] = computefields<S>;
    if constexpr (requires(S& s, std::string t) {
                      { s.SaveSimulation(t) } -> std::convertible_to<ErrorRecord>;
                      s.ReplaceDataNamesWithValues(t);
                  })
        handlers[CMDCODE_SAVESIM] = savesim<S>;
    if constexpr (requires(S& s, std::string t, ErrorRecord e) {
                      s.errorReporter.call(e, &S::LoadSimulation, s, t);
                      s.ReplaceDataNamesWithValues(t);
                  })
        handlers[CMDCODE_LOADSIM] = loadsim<S>;
    if constexpr (requires(S& s, std::string t) { { s.LoadSimulation(t) } -> std::convertible_to<ErrorRecord>; })
        handlers[CMDCODE_DEFAULT] = default_state<S>;
    if constexpr (requires(S& s) { s.UpdateDisplayAndFocus(); }) handlers[CMDCODE_CENTER] = center<S>;
    if constexpr (requires(S& s) { s.ClearScreen(); }) handlers[CMDCODE_CLEARSCREEN] = clearscreen<S>;
    if constexpr (requires(S& s) { s.UpdateDisplay(); }) handlers[CMDCODE_UPDATESCREEN] = updatescreen<S>;
}

} // namespace

void add_run_commands(CommandHandlers& handlers)
{
    add_run_handlers<Simulation>(handlers);
    handlers[CMDCODE_ISRUNNING] = isrunning;
    handlers[CMDCODE_ITERUPDATE] = iterupdate;
    handlers[CMDCODE_REFRESHSCREEN] = refreshscreen;
}
