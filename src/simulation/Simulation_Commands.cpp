// The command interpreter's frame: prefixes, look-up, dispatch by code, error display and the
// script client's return list; the operations the commands share; the command-buffer replay.

#include <cctype>
#include <exception>
#include <new>

#include "gpu/GpuFault.h"
#include "meshes/TwinArrayCopies.h"
#include "platform/GpuQuery.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Simulation.h"
#include "text/StringUtils.h"
#include "ui/CameraTransition.h"
#include "ui/StateAccess.h"

namespace {

// The flags of a command word's prefixes, read in the order ">", "*", "~", "?", each at most once,
// and the name left after them.
struct CommandWord {
    std::string name;
    bool print = true;
    bool returns = false;
    bool help = false;
};

CommandWord read_command_word(std::string word)
{
    CommandWord result;
    auto take = [&word](char prefix) {
        if (word.empty() || word.front() != prefix) return false;
        word.erase(0, 1);
        return true;
    };
    if (take('>')) result.print = result.returns = true;
    if (take('*')) {
        result.print = false;
        result.returns = true;
    }
    if (take('~')) result.print = result.returns = false;
    if (take('?')) result.help = true;
    result.name = std::move(word);
    return result;
}

// The code of a command name, 0 when it names no command (entry 0, whose name is empty, is never found).
int command_code(const vector_key<CommandSpec>& commandTable, const std::string& name)
{
    if (name.empty()) return 0;
    const int index = commandTable.get_index_from_key(name);
    return index > 0 ? index : 0;
}

bool is_buffer_command(int code)
{
    return code == CMDCODE_RUNCOMMBUFFER || code == CMDCODE_CLEARCOMMBUFFER || code == CMDCODE_BUFFERCOMMAND;
}

} // namespace

// the electrode and transport-solver commands (Commands_Transport.cpp)
void add_transport_commands(CommandHandlers& handlers);

const CommandHandlers& command_handlers()
{
    static const CommandHandlers handlers = [] {
        CommandHandlers table{};
        add_run_commands(table);
        add_settings_commands(table);
        add_data_commands(table);
        add_stage_commands(table);
        add_buffer_commands(table);
        add_export_commands(table);
        add_mesh_setup_commands(table);
        add_physics_setup_commands(table);
        add_shape_commands(table);
        add_variation_commands(table);
        add_server_commands(table);
        add_transport_commands(table);
        add_dataproc_commands(table);
        add_dataproc_fit_commands(table);
        add_update_commands(table);
        add_materialsdb_commands(table);
        return table;
    }();
    return handlers;
}

void print_help(Simulation& sim, const CommandCall& call)
{
    if (!call.print) return;
    sim.PrintCommandHelp(call.name);
    call.help_shown = true;
}

namespace {

// A word that begins as a number ("24.6mT", "0") is a number, perhaps mistyped, never a mesh name.
bool number_like(const std::string& word)
{
    return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+' || word[0] == '.');
}

// The fields of a command's usage: its arguments, which stand in italics after the name.
std::string usage_fields(const CommandSpec& command)
{
    const size_t from = command.usage.find("<i>"), to = command.usage.rfind("</i>");
    return from == std::string::npos || to == std::string::npos || to < from ? std::string() : command.usage.substr(from + 3, to - from - 3);
}

// What a command word alone lacks: the fields of its usage.
//   cellsize needs its fields: (meshname) value
std::string missing_fields_text(const CommandSpec& command, const std::string& name)
{
    const std::string fields = usage_fields(command);
    return (fields.empty() ? name + " needs its fields" : name + " needs its fields: " + fields) + "; ?" + name + " shows its help";
}

// What a line whose fields fit no form of its command, with no one word to name, lacks: the
// fields it gave against those of the usage.
//   setangle takes the fields: (meshname) polar azimuthal; it was given "90"; ?setangle shows its help
std::string unfitting_fields_text(const CommandSpec& command, const CommandCall& call)
{
    const std::string fields = usage_fields(command);
    std::string given;
    // (the focused mesh's name that stood in for a missing one is not what the user wrote)
    for (size_t i = call.meshNameSupplied ? 1 : 0; i < call.fields.size(); i++) given += (given.empty() ? "" : " ") + call.fields[i];
    return call.name + (fields.empty() ? " takes no such fields" : " takes the fields: " + fields) + "; it was given \"" + given +
           "\"; ?" + call.name + " shows its help";
}

} // namespace

bool refuse_words_after_mesh_name(Simulation& sim, CommandCall& call)
{
    if (call.fields.size() < 2) return false;
    const std::string& word = call.fields[1];
    call.fail(ERRCODE_PARAMMISMATCH_SILENT,
              call.meshNameSupplied && !sim.SMesh.contains(word) ? sim.no_mesh_named(word) : "one field too many: \"" + word + "\"");
    return true;
}

bool refuse_misspelt_mesh_name(Simulation& sim, CommandCall& call, int code, const std::function<bool(const std::string&)>& takes)
{
    if (!call.meshNameSupplied || call.fields.size() < 3) return false;
    const std::string& word = call.fields[1];
    if (number_like(word) || sim.SMesh.contains(word) || takes(word) || !takes(call.fields[2])) return false;
    call.fail(code, sim.no_mesh_named(word));
    return true;
}

bool refuse_unread_gpu_data(Simulation& sim, CommandCall& call, int code)
{
    if (!sim.cudaEnabled) return false;
    const std::string why = twin_copies::read_refusal();
    if (why.empty()) return false;
    call.fail(code, why);
    return true;
}

void Simulation::ExecuteCommand(std::string commandLine) { execute_command(std::move(commandLine), nullptr); }

std::vector<std::string> Simulation::ExecuteScriptCommand(std::string commandLine)
{
    std::vector<std::string> returnData;
    execute_command(std::move(commandLine), &returnData);
    return returnData;
}

void Simulation::ExecuteScriptCommandInto(std::string commandLine, std::vector<std::string>* returnData)
{
    if (!returnData) return;
    returnData->clear();
    execute_command(std::move(commandLine), returnData);
}

void Simulation::ExecuteBatchCommandInto(std::string commandLine, std::vector<std::string>* returnData, int* failure)
{
    if (returnData) returnData->clear();
    execute_command(std::move(commandLine), returnData, failure);
}

void Simulation::execute_command(std::string commandLine, std::vector<std::string>* returnData, int* failure)
{
    if (failure) *failure = ERRCODE_NONE;
    commandsWaiting.fetch_add(1);
    std::unique_lock<std::mutex> commandLock(commandMutex);
    commandsWaiting.fetch_sub(1);
    // the display may refresh objects from this thread's state while the command runs
    StateLockMark stateHeld;
    // the lock order is command mutex, then display mutex: wait until the display is free
    { std::lock_guard<std::mutex> displayFree(TD->displayMutex); }

    CommandCall call;
    call.returnData = returnData;

    // the text of a failure that ends the call before any command ran
    auto refuse = [&](ErrorRecord error) {
        if (failure) *failure = error.error_code;
        errorReporter.show_error(error, call.print);
        if (call.returns && returnData) *returnData = {errorReporter.get_error_text(error)};
    };

    // a run of blanks and tabs separates two fields (lines pasted from a table or an editor)
    call.fields = SplitWords(commandLine);
    if (call.fields.empty() || call.fields.front().empty()) {
        refuse(ErrorRecord(ERRCODE_COMMAND_NOTRECOGNIZED));
        return;
    }

    CommandWord word = read_command_word(call.fields.front());
    call.fields.erase(call.fields.begin());
    call.name = std::move(word.name);
    call.print = word.print;
    call.returns = word.returns;

    const int code = command_code(commandTable, call.name);
    if (!code) {
        // the nearest command names, and where the help and the manual are
        ErrorRecord unknown(ERRCODE_COMMAND_NOTRECOGNIZED);
        if (const std::string text = UnknownCommandText(commandTable, call.name); !text.empty())
            unknown.context_texts.push_back(text);
        // a help mark without a name
        else if (word.help) unknown.context_texts.push_back("? is followed by a command name: ?setfield shows the help of setfield, manual lists every command.");
        refuse(unknown);
        return;
    }
    if (word.help) {
        PrintCommandHelp(call.name);
        return;
    }

    call.spec = commandTable[code];
    // A command that takes no fields does nothing with a line that gives it some: the line is
    // mistyped, and fails before the command runs, as a field too many fails any other command.
    if (!call.spec.takesFields && !call.fields.empty()) {
        print_help(*this, call);
        call.fail(ERRCODE_PARAMMISMATCH_SILENT, "one field too many: \"" + call.fields.front() + "\"");
        if (failure) *failure = call.error.error_code;
        PrintAndLogError(call.error, errorReporter.get_error_text(call.error), call.print);
        if (call.returns && returnData) *returnData = {errorReporter.get_error_text(call.error)};
        return;
    }
    // a command word alone asks for the command's listing, setting or help; so does one followed
    // by a mesh name only (the setting of that mesh)
    const bool bare = call.fields.empty() ||
                      (call.fields.size() == 1 && (SMesh.contains(call.fields[0]) || call.fields[0] == SMesh.superMeshHandle));
    call.bare = bare;
    // the command works on the chosen GPU device on this thread too (device 0 is every thread's
    // default)
    if (cudaEnabled && cudaDeviceSelect) platform::gpu_query().select_device(cudaDeviceSelect);

    // a recovery from a critical error runs once the handler has returned
    DeferRecoveryDuringCommand();
    // (a line refused on a fault recorded before it changes nothing: its handler does not run)
    const bool refused = LeaveGPUBeforeLine(call);
    try {
        if (!refused) command_handlers()[code](*this, call);
    }
    catch (const std::bad_alloc&) {
        ErrorRecord memory("Simulation::ExecuteCommand");
        call.error = memory.set_error(ERRCODE_OUTOFMEMORY);
    }
    catch (const std::exception& failure) {
        // (a thread that could not start, for example): the command fails, the program goes on
        ErrorRecord failed("Simulation::ExecuteCommand");
        failed.context_texts.push_back(failure.what());
        call.error = failed.set_error(ERRCODE_FAILED);
    }
    RunDeferredRecovery();
    // a line that met a device fault fails naming it, and the simulation is on the CPU after it
    LeaveGPUAfterFaultInLine(call.name, call.error);

    const bool mismatch = call.error.error_code == ERRCODE_PARAMMISMATCH_SILENT && !call.error.warning_code;
    // a command word alone that printed its listing instead of its help did what was asked: a
    // command file goes on after it
    if (bare && mismatch && call.print && !call.help_shown) return;
    // A line whose fields fit no form of its command did not do what it says: it fails, shows
    // its error after the usage, and a script client receives the error text, not the value the
    // command may have returned. A command word alone fails where it printed only its usage,
    // though a script client still receives the setting it asked for.
    if (mismatch && !bare) name_refused_word(call);
    if (failure) {
        if (call.error.error_code && !(mismatch && bare && !call.help_shown)) *failure = call.error.error_code;
    }
    if (!call.error.error_code && !call.error.warning_code) return;
    KeepReasonsOnly(call.error);
    // A command word alone that printed only its usage fails a command file's line: its error
    // says why, the fields the command needs, so that standard error tells more than the line.
    const bool usage_failed = failure && mismatch && bare && call.help_shown;
    // No refusal of fields leaves its Info empty (a line shown, a script client's answer): one
    // without a reason of its own says what the command takes.
    const bool fields_refused = mismatch || call.error.error_code == ERRCODE_PARAMMISMATCH;
    if (fields_refused && call.error.context_texts.empty())
        call.error.context_texts.push_back(bare ? missing_fields_text(call.spec, call.name) : unfitting_fields_text(call.spec, call));
    if ((mismatch && !bare) || usage_failed) PrintAndLogError(call.error, errorReporter.get_error_text(call.error), call.print);
    else errorReporter.show_error(call.error, call.print);
    // The display of what the error left reads the device: a fault it meets leaves the GPU now,
    // not at the next line, and the answer (its code the line's own) says so.
    if (const std::optional<GpuFault> fault = cudaEnabled ? gpu_fault() : std::nullopt) {
        const std::string named = gpu_fault_text(*fault);
        if (IsSimulationRunning()) {
            runFailed.store(true);
            StopSimulation();
        }
        if (LeaveFaultedGPU())
            call.error.context_texts.insert(call.error.context_texts.begin(),
                                            "the display of this answer met a GPU fault in " + named +
                                                ": the GPU was switched off, and the simulation is on the CPU");
    }
    if (!call.returns || !returnData) return;
    if (!mismatch || !bare || !call.values_returned) *returnData = {errorReporter.get_error_text(call.error)};
}

bool Simulation::LeaveGPUBeforeLine(CommandCall& call)
{
    const std::optional<GpuFault> fault = cudaEnabled ? gpu_fault() : std::nullopt;
    if (!fault) return false;
    if (call.spec.code == CMDCODE_CUDA || call.spec.code == CMDCODE_SAVESIM) return false;
    const std::string named = gpu_fault_text(*fault);
    if (IsSimulationRunning()) {
        runFailed.store(true);
        StopSimulation();
    }
    if (!LeaveFaultedGPU()) return false;
    ErrorRecord refused(call.name + " was not run: a GPU fault in " + named +
                        " was recorded before it; the GPU was switched off, and the simulation is on the CPU");
    refused.context_texts.push_back("Simulation::LeaveGPUBeforeLine");
    call.error = refused.set_error(ERRCODE_GPU_CRIT);
    return true;
}

void Simulation::name_refused_word(CommandCall& call) const
{
    if (!call.refusal) return;
    std::string text = call.refusal.text();
    // where the focused mesh stands in for a mesh name that no field gave, a word that is no
    // number stands where only a mesh name could: it names no mesh
    auto meant_as_mesh = [&](const std::string& field) { return !number_like(field) && !SMesh.contains(field); };
    if (call.meshNameSupplied) {
        // the first field given stands in the mesh-name place: where the fields were read one
        // place too late because of it, it is the word to name
        const std::string& first = call.fields.size() > 1 ? call.fields[1] : call.refusal.field;
        if (call.refusal.kind == ParseRefusal::NOT_A_NUMBER && meant_as_mesh(first)) text = no_mesh_named(first);
        else if (call.refusal.kind == ParseRefusal::TOO_MANY && meant_as_mesh(call.refusal.field))
            text = no_mesh_named(call.refusal.field);
    }
    call.error.context_texts.insert(call.error.context_texts.begin(), text);
}

std::string Simulation::no_mesh_named(const std::string& word) const
{
    std::string text = "no mesh named \"" + word + "\"";
    // the names there are, when few
    constexpr int FEW = 6;
    if (SMesh.size() > FEW) return text;
    std::vector<std::string> names;
    for (int i = 0; i < SMesh.size(); i++) names.push_back(SMesh.pMesh.get_key_from_index(i));
    return text + " (" + (names.size() == 1 ? "the mesh is " : "the meshes are ") + JoinText(names, ", ") + ")";
}

ErrorRecord Simulation::mesh_copy_refusal(const std::string& source, const std::string& target, const std::string& what) const
{
    for (const std::string* name : {&source, &target})
        if (!SMesh.contains(*name)) return ErrorRecord(no_mesh_named(*name)).set_error(ERRCODE_INCORRECTNAME);
    if (!SMesh[target]->takes_data_of(*SMesh[source]))
        return ErrorRecord(source + " and " + target + " differ in kind: " + what + " copied between meshes of one kind")
            .set_error(ERRCODE_INCORRECTVALUE);
    return ErrorRecord();
}

void Simulation::PrintCommandHelp(const std::string& commandName)
{
    if (!commandTable.has_key(commandName)) return;
    const CommandSpec& command = commandTable[commandName];
    // the unit of the command's numbers stands after the description, as in the manual's entry
    const std::string unit = command.unit.empty() ? std::string() : "[tc0,0.5,0.5,1/tc]Unit: " + command.unit;
    for (const std::string* text : {&command.usage, &command.description, &unit, &command.returnValues})
        if (!text->empty()) TD->PrintMarkup(*text);
}

bool Simulation::EnsureMeshNameFirst(std::vector<std::string>& fields, bool allowSuperMesh)
{
    return MoveNameFirst(
        fields,
        [&](const std::string& field) { return SMesh.contains(field) || (allowSuperMesh && field == SMesh.superMeshHandle); },
        SMesh.GetMeshFocus());
}

bool Simulation::EnsureMeshNameFirst(CommandCall& call, bool allowSuperMesh)
{
    const bool named = EnsureMeshNameFirst(call.fields, allowSuperMesh);
    call.meshNameSupplied = !named;
    return named;
}

std::string Simulation::MakeUniqueMeshName(const std::string& name) const
{
    return MakeUniqueName(name, [this](const std::string& candidate) { return SMesh.contains(candidate); });
}

void Simulation::RefreshScreen()
{
    std::lock_guard<std::mutex> lock(TD->displayMutex);
    TD->Refresh(WINSPACE_ALL);
}

void Simulation::RunCommandBuffer()
{
    const bool onReplaySlot = on_job_slot(THREADSLOT_COMMANDBUFFER);

    for (size_t line_index = 0;; line_index++) {
        if (onReplaySlot && !is_run_flag_set(THREADSLOT_COMMANDBUFFER)) return;

        // the buffer may change between lines (only commands change it, under the command mutex)
        std::string line;
        {
            std::lock_guard<std::mutex> lock(commandMutex);
            // a buffer a loaded file brought in (a line may load one) runs only when asked
            if (line_index >= command_buffer.size() || commandBufferFromFile.load()) return;
            line = command_buffer[line_index];
        }

        // buffer commands never reach the buffer through buffercommand; one read from a file
        // would replay or change the buffer from inside the replay
        const std::vector<std::string> words = SplitWords(line);
        const CommandWord word = read_command_word(words.empty() ? std::string() : words.front());
        if (!word.help && is_buffer_command(command_code(commandTable, word.name))) {
            TD->PrintWarning("Command buffer line skipped (buffer commands do not run from the buffer) : " + line);
            continue;
        }
        ExecuteCommand(line);
    }
}

// The camera moves to the view of the focused quantity, then the mesh display and the rest are
// redrawn. Runs on the caller's thread: the entries point into arrays a later command may free.
void Simulation::UpdateDisplayAndFocus()
{
    UpdateDataBoxValues();
    std::vector<PhysQ> physQ = FetchDisplayedQuantities();
    // the move ends with the representation built at the target view
    move_camera_to_focus(*TD, std::move(physQ), false);
    std::lock_guard<std::mutex> lock(TD->displayMutex);
    TD->Refresh(WINSPACE_ALL);
}

void Simulation::UpdateDisplayAndFocus_KeepOrientation()
{
    UpdateDataBoxValues();
    std::vector<PhysQ> physQ = FetchDisplayedQuantities();
    // the move ends with the representation built at the target view
    move_camera_to_focus(*TD, std::move(physQ), true);
    std::lock_guard<std::mutex> lock(TD->displayMutex);
    TD->Refresh(WINSPACE_ALL);
}

void Simulation::DeleteOtherMeshes(const std::string& meshName)
{
    if (!SMesh.contains(meshName)) return;
    // a copy: the super-mesh's list shrinks while the meshes go
    std::vector<std::string> names;
    for (int i = 0; i < SMesh.size(); i++) names.push_back(SMesh.pMesh.get_key_from_index(i));
    for (const std::string& name : names) {
        if (name == meshName) continue;
        (void)SMesh.DelMesh(name);
        RemoveMeshFromDataBoxList(name);
        RemoveMeshFromSaveDataList(name);
    }
    // the data box shows one line per remaining entry
    RebuildDataBox();
}

namespace command_hooks {

std::string with_data_values(Simulation& sim, std::string name) { return sim.ReplaceDataNamesWithValues(std::move(name)); }
void stop_run(Simulation& sim) { sim.StopSimulation(); }
void update_display(Simulation& sim) { sim.UpdateDisplay(); }

} // namespace command_hooks
