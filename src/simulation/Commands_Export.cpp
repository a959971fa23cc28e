// test: writes the help of every command, markup removed, to the command-list file.

#include <fstream>

#include "platform/Files.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Simulation.h"

namespace {

// Creates or replaces the file with the text; false when it cannot be written.
bool SaveTextToFile(const std::string& fileName, const std::string& text)
{
    std::ofstream file(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << text;
    file.close();
    return !file.fail();
}

void test(Simulation& sim, CommandCall& call)
{
    const std::string fileName = platform::resolve_in_folder(sim.directory, sim.commandListFile.empty() ? "commands.txt" : sim.commandListFile);
    if (platform::is_command_file(fileName)) return call.fail(ERRCODE_FILE_SAVE, FileRefusalText(fileName, true));
    if (!SaveTextToFile(fileName, MakeCommandListText(sim.commandTable))) call.fail(ERRCODE_FILE_SAVE, fileName);
}

} // namespace

void add_export_commands(CommandHandlers& handlers) { handlers[CMDCODE_TEST] = test; }
