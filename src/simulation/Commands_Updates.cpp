// The commands of the version check and the incremental updates.
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

namespace {

// checkupdates: the check runs on slot 5 and prints its own results; a busy slot is said.
void checkupdates(Simulation& sim, CommandCall& call)
{
    if (!sim.single_call_launch(&Simulation::CheckUpdate, THREADSLOT_INPUTLINE))
        call.fail(ERRCODE_BUSY, "checkupdates : the update check or the input line is busy");
}

void versionupdate(Simulation& sim, CommandCall& call)
{
    std::string action;
    int target = 0;
    if (call.parse_ran_out(action, target)) {
        call.error.reset_codes();
        target = 0;
        call.parse(action);
    }
    if (call.error) return print_help(sim, call);

    if (action == "check") sim.CheckIncrementalUpdates();
    else if (action == "download") sim.DownloadIncrementalUpdates(target);
    else if (action == "install") sim.ApplyIncrementalUpdates(target);
    else if (action == "rollback") sim.RollbackVersion(target);
    else {
        call.fail(ERRCODE_INCORRECTNAME, "versionupdate : the action is check, download, install or rollback");
        print_help(sim, call);
    }
}

} // namespace

void add_update_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_CHECKUPDATES] = checkupdates;
    handlers[CMDCODE_VERSIONUPDATE] = versionupdate;
}
