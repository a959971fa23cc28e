// Window input: menu command lines, and the display's answers to typed characters, Enter, clicks,
// wheel turns and dropped files turned into command lines for the interpreter; the input line and
// the waiting display update.

#include <system_error>

#include "commands/CommandTable.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "text/StringUtils.h"

namespace {

// The command name of a code, a blank and the argument; empty when the code names no command.
std::string command_with_argument(const vector_key<CommandSpec>& commandTable, int code, const std::string& argument)
{
    std::string name = commandTable.get_key_from_index(code);
    if (name.empty()) return name;
    return name + " " + argument;
}

} // namespace

Simulation::WindowInputAction Simulation::ChooseWindowInputAction(const vector_key<CommandSpec>& commandTable,
                                                                  const InputOutcome& outcome)
{
    WindowInputAction action;
    // the first present of these is acted on; the display handled the other codes itself
    for (int code : {OUTCOME_RUNCOMMAND, OUTCOME_FOCUSMESH, OUTCOME_COMPLETEWORD, OUTCOME_UPDATEVALUES, OUTCOME_LOADSIMFILE,
                     OUTCOME_LOADMASKFILE}) {
        if (!outcome.has(code)) continue;
        action.outcome = code;
        switch (code) {
        case OUTCOME_RUNCOMMAND: action.commandLine = outcome.text; break;
        case OUTCOME_FOCUSMESH: action.commandLine = command_with_argument(commandTable, CMDCODE_MESHFOCUS2, outcome.text); break;
        case OUTCOME_UPDATEVALUES: action.commandLine = commandTable.get_key_from_index(CMDCODE_UPDATESCREEN); break;
        case OUTCOME_LOADSIMFILE: action.commandLine = command_with_argument(commandTable, CMDCODE_LOADSIM, outcome.text); break;
        case OUTCOME_LOADMASKFILE: action.commandLine = command_with_argument(commandTable, CMDCODE_LOADMASKFILE, outcome.text); break;
        default: break;
        }
        return action;
    }
    return action;
}

bool Simulation::launch_window_command(const std::string& line, bool joined, bool reportBusy)
{
    if (joined) request_blocking_slot(THREADSLOT_COMMAND);
    int slot = 0;
    try {
        slot = single_call_launch(&Simulation::ExecuteCommand, line, THREADSLOT_COMMAND);
    }
    catch (const std::system_error&) {
        slot = 0;
    }
    if (slot == THREADSLOT_COMMAND) return true;

    // A refused launch leaves the join request standing: the next typed line would then block
    // the window thread for the whole of its command.
    if (joined) withdraw_blocking_request(THREADSLOT_COMMAND);
    if (reportBusy) errorReporter.show_error(ErrorRecord("Simulation::ProcessWindowInput").set_error(ERRCODE_BUSY), true);
    return false;
}

void Simulation::ProcessWindowInput(int action, INT2 point, std::string text)
{
    std::lock_guard<std::mutex> message(messageMutex);

    // menu command lines name the command by its code and do not pass through the display
    if (action == WINACTION_RUNCOMMAND || action == WINACTION_RUNANDEDIT || action == WINACTION_RUNNAMEANDEDIT) {
        const std::string line = RunMenuCommand(commandTable, text);
        if (action == WINACTION_RUNNAMEANDEDIT) {
            // the name alone shows the command's setting or help; the sample arguments go into the
            // input line for the user to edit
            const std::vector<std::string> fields = SplitText(line, " ");
            launch_window_command(fields.empty() ? std::string() : fields.front(), true, true);
        }
        else launch_window_command(line, true, true);

        if (action != WINACTION_RUNCOMMAND) {
            try {
                single_call_launch(&Simulation::SetInputLineText, line + " ", THREADSLOT_INPUTLINE);
            }
            catch (const std::system_error&) {
                // no thread: the input line stays as it was
            }
        }
        return;
    }

    InputOutcome outcome;
    {
        std::lock_guard<std::mutex> display(TD->displayMutex);
        outcome = TD->ProcessWindowInput(action, point, std::move(text));
    }

    const WindowInputAction chosen = ChooseWindowInputAction(commandTable, outcome);
    switch (chosen.outcome) {
    case OUTCOME_COMPLETEWORD:
        if (std::optional<std::string> completed = CompleteCommandName(commandTable, outcome.text)) SetInputLineText(*completed);
        break;
    // a typed line or a dropped file lost without a word would look done
    case OUTCOME_RUNCOMMAND:
    case OUTCOME_LOADSIMFILE:
    case OUTCOME_LOADMASKFILE: launch_window_command(chosen.commandLine, false, true); break;
    // a click or a wheel turn while a command runs is simply dropped
    case OUTCOME_FOCUSMESH:
    case OUTCOME_UPDATEVALUES: launch_window_command(chosen.commandLine, false, false); break;
    default: break;
    }
}

void Simulation::SetInputLineText(std::string text)
{
    std::lock_guard<std::mutex> display(TD->displayMutex);
    TD->SetInputLineText(std::move(text));
    TD->Refresh(WINSPACE_CONSOLE);
}

void Simulation::UpdateDisplayLocked()
{
    UpdateDataBoxValues();
    std::vector<PhysQ> physQ = displayed_quantities();
    {
        // the view is fitted to the focused mesh: the default view of a new display shows nothing
        std::lock_guard<std::mutex> display(TD->displayMutex);
        TD->MeshWindow().UpdatePhysQRep_NewFocus(std::move(physQ));
    }
    {
        std::lock_guard<std::mutex> display(TD->displayMutex);
        TD->Refresh(WINSPACE_ALL);
    }
}

std::pair<bool, std::string> Simulation::ConsoleInteractiveObjectState(InteractiveObjectProperties& properties, TextObject& object)
{
    TextObjectAccess access(object);
    InteractiveObjectStateChange change = RefreshInteractiveObject(properties, access);
    // a plain console refreshes a printed object once, before writing it: the state its colour
    // shows is marked in its text
    if (plain_marker::plain_console(*this)) plain_marker::mark_set_state(properties.majorId, access);
    return {change.changed, change.lines};
}
