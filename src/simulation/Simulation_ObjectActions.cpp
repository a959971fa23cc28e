// The handler of actions on interactive console objects: the help request, the dispatch to the
// rows by kind, the normalisations of edited texts and the patterns the rows share; and what the
// rows issue: command lines run on the command slot, input-line texts, list moves run as
// command-slot jobs under the command mutex.
//
// The handler runs on the window thread with the display mutex held: it calls nothing that
// locks it. Commands, jobs and the busy notice go out on thread slots and run once it returned.

#include "simulation/Simulation_ObjectActions.h"

#include <charconv>
#include <map>
#include <system_error>

#include "commands/CommandTable.h"
#include "platform/Process.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "text/StringUtils.h"
#include "ui/StateAccess.h"

namespace console_object_actions {

std::string argument(int value) { return std::to_string(value); }

std::string argument(double value)
{
    // the shortest text that reads back as the same double
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : ValueToText(value);
}

std::string argument(bool value) { return value ? "1" : "0"; }
std::string argument(const std::string& value) { return value; }
std::string argument(const char* value) { return value; }
std::string argument(const DBL3& value) { return argument(value.x) + ", " + argument(value.y) + ", " + argument(value.z); }
std::string argument(const Rect& value) { return argument(value.s) + "; " + argument(value.e); }

std::string no_blanks(const std::string& text) { return RemoveSpaces(text); }

std::string vector_text(const std::string& text) { return JoinText(SplitText(RemoveSpaces(text), ",", ";"), " "); }

std::string TrimEdgeBlanks(const std::string& text)
{
    if (text.empty()) return text;
    size_t start = text[0] == ' ' ? 1 : 0;
    size_t end = text.size();
    if (end > start && text[end - 1] == ' ') end--;
    return text.substr(start, end - start);
}

std::string condition_text(const std::string& text) { return EraseAll(TrimEdgeBlanks(text), ":", ",", ";"); }

std::string CutLastEnclosed(std::string& text, const std::string& open, const std::string& close)
{
    const size_t closing = text.rfind(close), opening = text.rfind(open);
    if (closing == std::string::npos || opening == std::string::npos || opening + open.size() > closing) return std::string();
    std::string enclosed = text.substr(opening + open.size(), closing - opening - open.size());
    text.erase(opening, closing + close.size() - opening);
    return enclosed;
}

void Call::issue(int code, const std::vector<std::string>& a) const { sim.IssueConsoleCommand(code, a); }
void Call::prefill(int code, const std::vector<std::string>& a) const { sim.PrefillConsoleCommand(code, a); }
std::string Call::mesh_name(int meshId) const { return sim.SMesh.GetMeshNameFromId(meshId); }

void edit(Call& c, int command, Normalise normalise, std::vector<std::string> leading)
{
    if (c.action == WINACTION_DOUBLECLICK) c.answer(OUTCOME_POPUPEDITBOX);
    else if (c.action == WINACTION_EDITDONE) {
        leading.push_back(normalise(c.source));
        c.issue(command, leading);
    }
}

void focus_then_edit(Call& c, int command, Normalise normalise, bool enabled)
{
    if (c.action == WINACTION_DOUBLECLICK) {
        if (!enabled) return;
        c.issue(CMDCODE_MESHFOCUS, arguments(c.mesh_name(c.p.minorId)));
        c.answer(OUTCOME_POPUPEDITBOX);
    }
    else if (c.action == WINACTION_EDITDONE) c.issue(command, arguments(normalise(c.source)));
}

void toggle(Call& c, int command, bool on) { c.issue(command, arguments(!on)); }

void reorder_by_drag(Call& c, int listKind, bool refreshDataBox)
{
    if (c.action != WINACTION_DRAGOVERSOURCE || c.p.interactingId.x != c.p.majorId || c.p.interactingId.y == c.p.minorId) return;
    const Simulation::ConsoleList list = listKind == IOKIND_OUTPUT_DATA ? Simulation::ConsoleList::saveData
                                         : listKind == IOKIND_STAGE     ? Simulation::ConsoleList::stages
                                                                        : Simulation::ConsoleList::dataBox;
    const int from = c.p.interactingId.y;
    const int to = c.p.minorId;
    Simulation& sim = c.sim;
    sim.LaunchConsoleJob([&sim, list, from, to, refreshDataBox] {
        sim.MoveListEntryById(list, from, to);
        if (refreshDataBox) sim.RefreshDataBoxAndRedraw();
        else sim.RefreshScreen();
    });
    c.answer(OUTCOME_CLOSEPOPUP);
}

bool over_data_box(const Call& c) { return c.p.interactingId.x == WINSPACE_DATABOX && c.p.interactingId.y == 0; }

void pin_by_drag(Call& c, const std::vector<std::string>& a)
{
    if (c.action != WINACTION_DRAGOVEROTHER || !over_data_box(c)) return;
    c.issue(CMDCODE_ADDPINNEDDATA, a);
    c.answer(OUTCOME_CLOSEPOPUP);
}

} // namespace console_object_actions

using namespace console_object_actions;

namespace {

// every kind's rows, filled once
const std::map<int, Rows>& row_table()
{
    static const std::map<int, Rows> table = [] {
        std::map<int, Rows> t;
        for (const RowTable* part : {&rows_schedule_and_meshes(), &rows_parameters_and_physics(), &rows_program_settings()})
            for (const auto& [kind, rows] : *part) t[kind] = rows;
        return t;
    }();
    return table;
}

} // namespace

IOActionResult Simulation::ConsoleActionHandler(int action, InteractiveObjectProperties& properties, TextObject& object)
{
    IOActionResult result;
    const int kind = properties.majorId;
    if (action == WINACTION_HOVER) {
        // the help minor: a stage's value and stop condition explain the stage's type and stop
        // condition, a data-save condition its type; a stage deleted since has none
        int minor = properties.minorId;
        if (kind == IOKIND_STAGE_VALUE || kind == IOKIND_STAGE_STOP) {
            const int index = simStages.get_index_from_id(LUTId(0, properties.minorId));
            if (index < 0) return result;
            minor = kind == IOKIND_STAGE_VALUE ? simStages[index].stage_type() : simStages[index].stop_condition();
        }
        else if (kind == IOKIND_DATA_SAVE) minor = properties.auxId;
        const std::string* text = nullptr;
        if (objectHelpTable.is_id_set(LUTId(kind, minor))) text = &objectHelpTable.get_by_id(LUTId(kind, minor));
        else if (objectHelpTable.is_id_set(LUTId(kind, 0))) text = &objectHelpTable.get_by_id(LUTId(kind, 0));
        if (text && !text->empty()) result = IOActionResult{OUTCOME_HOVERINFO, *text};
        return result;
    }
    const auto found = row_table().find(kind);
    if (found == row_table().end()) return result;
    Call call{*this, action, properties, object.text, result};
    found->second(call);
    return result;
}

std::string Simulation::MakeConsoleCommandLine(int code, const std::vector<std::string>& arguments) const
{
    std::string line = code >= 0 && code < commandTable.size() ? commandTable.get_key_from_index(code) : std::string();
    for (const std::string& a : arguments) line += " " + a;
    return line;
}

void Simulation::IssueConsoleCommand(int code, const std::vector<std::string>& arguments)
{
    lastConsoleCommand = MakeConsoleCommandLine(code, arguments);
    int slot = 0;
    try {
        slot = single_call_launch(&Simulation::ExecuteCommand, lastConsoleCommand, THREADSLOT_COMMAND);
    }
    catch (const std::system_error&) {
        slot = 0;
    }
    if (slot != THREADSLOT_COMMAND) {
        // nothing ran: the input line keeps what the user typed
        LaunchBusyNotice();
        return;
    }
    try {
        single_call_launch(&Simulation::SetInputLineText, std::string(), THREADSLOT_INPUTLINE);
    }
    catch (const std::system_error&) {
        // no thread: the input line stays as it was
    }
}

void Simulation::PrefillConsoleCommand(int code, const std::vector<std::string>& arguments)
{
    try {
        single_call_launch(&Simulation::SetInputLineText, MakeConsoleCommandLine(code, arguments), THREADSLOT_INPUTLINE);
    }
    catch (const std::system_error&) {
    }
}

void Simulation::ShowBusyNotice() { errorReporter.show_error(ErrorRecord("console object").set_error(ERRCODE_BUSY), true); }

void Simulation::LaunchBusyNotice()
{
    // on the window thread the display mutex is held: the notice goes out on the input-line slot,
    // which waits for it (dropped when that slot is busy too)
    try {
        single_call_launch(&Simulation::ShowBusyNotice, THREADSLOT_INPUTLINE);
    }
    catch (const std::system_error&) {
    }
}

bool Simulation::LaunchConsoleJob(std::function<void()> job)
{
    int slot = 0;
    try {
        slot = single_call_launch(&Simulation::RunConsoleJob, std::move(job), THREADSLOT_COMMAND);
    }
    catch (const std::system_error&) {
        slot = 0;
    }
    if (slot == THREADSLOT_COMMAND) return true;
    LaunchBusyNotice();
    return false;
}

void Simulation::RunConsoleJob(std::function<void()> job)
{
    commandsWaiting.fetch_add(1);
    std::unique_lock<std::mutex> commandLock(commandMutex);
    commandsWaiting.fetch_sub(1);
    StateLockMark stateHeld;
    // the lock order is command mutex, then display mutex: wait until the display is free
    { std::lock_guard<std::mutex> displayFree(TD->displayMutex); }
    job();
}

void Simulation::MoveListEntryById(ConsoleList list, int from, int to)
{
    if (from == to) return;
    auto move = [from, to](auto& entries) { entries.move(entries.get_index_from_id(LUTId(0, from)), entries.get_index_from_id(LUTId(0, to))); };
    switch (list) {
    case ConsoleList::dataBox: move(dataBoxList); break;
    case ConsoleList::saveData: move(saveDataList); break;
    case ConsoleList::stages: move(simStages); break;
    }
}

void Simulation::OpenDownloadPage()
{
    if (webHost.empty()) {
        TD->PrintNotice("No web host is set: there is no download page to open.");
        return;
    }
    const std::string page = "https://" + webHost + (downloadFolder.empty() ? std::string("/download") : downloadFolder);
    if (!platform::open_document(page)) TD->PrintError("Could not open " + page + " (no program to open it with: xdg-open)");
}

void Simulation::RefreshDataBoxAndRedraw()
{
    UpdateDataBoxValues();
    std::lock_guard<std::mutex> display(TD->displayMutex);
    TD->Refresh(WINSPACE_ALL);
}
