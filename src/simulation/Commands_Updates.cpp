// The commands of the version check and the incremental updates.
#include <functional>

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

    std::function<ErrorRecord()> exchange;
    if (action == "check") exchange = [&sim] {
        sim.CheckIncrementalUpdates();
        return ErrorRecord();
    };
    else if (action == "download") exchange = [&sim, target] {
        sim.DownloadIncrementalUpdates(target);
        return ErrorRecord();
    };
    // an install or a rollback that cannot be carried out fails its line
    else if (action == "install") exchange = [&sim, target] { return sim.ApplyIncrementalUpdates(target); };
    else if (action == "rollback") {
        call.error = sim.RollbackVersion(target);
        return;
    }
    else {
        call.fail(ERRCODE_INCORRECTNAME, "versionupdate : the action is check, download, install or rollback");
        return print_help(sim, call);
    }
    // without a host nothing goes out: the operation only says so
    if (sim.webHost.empty()) {
        call.error = exchange();
        return;
    }
    // the exchange goes on beside the interpreter and prints its own messages; its record is shown
    // when it ends, and fails the line of a command file that waits for it
    if (!sim.LaunchWebExchange(exchange)) call.fail(ERRCODE_BUSY, "versionupdate : an exchange with the web host is running");
}

} // namespace

void add_update_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_CHECKUPDATES] = checkupdates;
    handlers[CMDCODE_VERSIONUPDATE] = versionupdate;
}
