// The command buffer: runcommbuffer, clearcommbuffer, buffercommand.

#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"
#include "state/StateText.h"
#include "text/StringUtils.h"

namespace {

void runcommbuffer(Simulation& sim, CommandCall& call)
{
    // the user asks for the buffer, one read from a file included
    sim.commandBufferFromFile.store(false);
    // A replay still running waits for the command mutex this command holds: repeating the launch
    // here would never let it end.
    if (!sim.single_call_launch(&Simulation::RunCommandBuffer, THREADSLOT_COMMANDBUFFER)) {
        call.fail(ERRCODE_BUSY, "runcommbuffer : the command buffer is being replayed");
    }
}

void clearcommbuffer(Simulation& sim, CommandCall&)
{
    sim.command_buffer.clear();
    // nothing of a loaded file is left to hold back
    sim.commandBufferFromFile.store(false);
}

void list_buffer(Simulation& sim)
{
    if (sim.command_buffer.empty()) sim.TD->PrintNotice("Command buffer is empty.");
    for (const std::string& bufferLine : sim.command_buffer) {
        // (a buffer loaded from an older file may hold a password)
        const std::string line = ScriptServer::MaskPasswords(bufferLine);
        const std::vector<std::string> words = SplitText(line, " ");
        std::string text = "[tc1,1,1,1/tc]<b>" + (words.empty() ? std::string() : words.front()) + "</b>";
        for (size_t i = 1; i < words.size(); i++) text += " <i>" + words[i] + "</i>";
        sim.TD->PrintMarkup(text);
    }
}

void buffercommand(Simulation& sim, CommandCall& call)
{
    std::string line;
    if (call.parse(line)) {
        if (call.print) list_buffer(sim);
        return;
    }
    // the buffer is saved one line per entry
    call.error = state_text::check_line_safe(line, "buffercommand");
    if (call.error) return;

    const std::vector<std::string> words = SplitText(line, " ");
    const std::string word = words.empty() ? std::string() : words.front();
    const int code = word.empty() ? -1 : sim.commandTable.get_index_from_key(word);
    if (code <= 0 || code == CMDCODE_RUNCOMMBUFFER || code == CMDCODE_CLEARCOMMBUFFER || code == CMDCODE_BUFFERCOMMAND) {
        call.fail(ERRCODE_INCORRECTNAME, word);
        return;
    }
    // the buffer is saved in simulation files, readable by others: no password goes into it
    if (code == CMDCODE_SERVERPASSWORD || code == CMDCODE_NEWINSTANCE) {
        call.fail(ERRCODE_INCORRECTNAME, word + " cannot be buffered: it carries a password");
        return;
    }
    // a line buffered silently replays silently
    sim.command_buffer.push_back(call.print ? line : "~" + line);
}

} // namespace

void add_buffer_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_RUNCOMMBUFFER] = runcommbuffer;
    handlers[CMDCODE_CLEARCOMMBUFFER] = clearcommbuffer;
    handlers[CMDCODE_BUFFERCOMMAND] = buffercommand;
}
