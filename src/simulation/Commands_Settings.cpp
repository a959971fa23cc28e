// Working folder, output-file and data-saving settings: chdir, savedatafile, savecomment,
// saveimagefile, savedataflag, saveimageflag, dataprecision, diskbufferlines. Each setting is
// returned (after the change) to a script client, also when no value was given.

#include <fstream>

#include "platform/Files.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/CommandText.h"
#include "simulation/Simulation.h"
#include "state/StateText.h"
#include "text/ReadDataColumns.h"
#include "text/StringUtils.h"

namespace {

// Names saved one per line may not hold line ends or NUL: true (and code 14) for such a text.
bool refuse_line_breaks(CommandCall& call, const std::string& text)
{
    call.error = state_text::check_line_safe(text, call.name);
    return static_cast<bool>(call.error);
}

// A folder that does not exist (or where no file can be made) is refused with the file error
// (code 21, the folder as the info): a later run or save would fail on it.
bool refuse_missing_folder(CommandCall& call, const std::string& folder)
{
    if (platform::is_writable_folder(folder)) return false;
    call.fail(ERRCODE_FILE_OPEN, FolderRefusalText(folder));
    return true;
}

void chdir(Simulation& sim, CommandCall& call)
{
    std::string folder;
    if (!call.parse(folder) && !refuse_line_breaks(call, folder)) {
        // a relative folder is one inside the working folder, as every relative file name is
        folder = platform::resolve_in_folder(sim.directory, NormalizePathSeparators(folder));
        if (folder.empty() || folder.back() != '/') folder += "/";
        if (!refuse_missing_folder(call, folder)) {
            sim.directory = folder;
            sim.RefreshScreen();
        }
    }
    else if (call.error == ERRCODE_PARAMMISMATCH_SILENT && call.print) {
        sim.TD->PrintPlain("Current working directory : " + sim.directory);
    }
    call.return_values(sim.directory);
}

// savedatafile and saveimagefile: a folder part (a relative one taken inside the working folder)
// becomes the working folder, the rest the name. The folder the file goes to must exist.
void set_file_name(Simulation& sim, CommandCall& call, std::string& setting, bool dataFile, const std::string& label)
{
    std::string name;
    if (!call.parse(name) && !refuse_line_breaks(call, name)) {
        std::string folder = GetDirectory(name);
        if (!folder.empty()) folder = platform::resolve_in_folder(sim.directory, folder);
        // (without a working folder a bare name is a file of the current folder)
        const std::string target = !folder.empty() ? folder : sim.directory.empty() ? std::string("./") : sim.directory;
        if (refuse_missing_folder(call, target)) {
            call.return_values(setting);
            return;
        }
        if (dataFile && GetFileExtension(name).empty()) name += ".txt";
        // the rows of a run would be written over the lines being read
        if (dataFile) {
            const std::string path = target + name;
            if (platform::is_command_file(path)) {
                call.fail(ERRCODE_FILE_OPEN, FileRefusalText(path, true));
                call.return_values(setting);
                return;
            }
        }
        if (!folder.empty()) sim.directory = folder;
        setting = name;
        sim.RefreshScreen();
    }
    else if (call.error == ERRCODE_PARAMMISMATCH_SILENT && call.print) {
        sim.TD->PrintPlain(label + sim.directory + setting);
    }
    call.return_values(setting);
}

void savedatafile(Simulation& sim, CommandCall& call)
{
    set_file_name(sim, call, sim.savedataFile, true, "Current file for output data : ");
}

void saveimagefile(Simulation& sim, CommandCall& call)
{
    set_file_name(sim, call, sim.imageSaveFileBase, false, "Current file image saving : ");
}

void set_flag(Simulation& sim, CommandCall& call, bool& flag)
{
    bool status = false;
    if (!call.parse(status)) {
        flag = status;
        sim.RefreshScreen();
    }
    else print_help(sim, call);
    call.return_values(flag);
}

void savedataflag(Simulation& sim, CommandCall& call) { set_flag(sim, call, sim.saveDataFlag); }
void saveimageflag(Simulation& sim, CommandCall& call) { set_flag(sim, call, sim.saveImageFlag); }

void dataprecision(Simulation& sim, CommandCall& call)
{
    int precision = 0;
    if (!call.parse(precision)) {
        sim.StopSimulation();
        sim.dataprecision = precision;
        SetTextPrecision(precision);
        sim.UpdateDisplay();
    }
    else print_help(sim, call);
    call.return_values(sim.dataprecision);
}

void diskbufferlines(Simulation& sim, CommandCall& call)
{
    int lines = 0;
    if (!call.parse(lines)) {
        sim.StopSimulation();
        sim.savedata_diskbuffer_size = lines;
    }
    else print_help(sim, call);
    call.return_values(sim.savedata_diskbuffer_size);
}

// Appends the comment as one line to the file; a file that cannot be written is reported (25).
void savecomment(Simulation& sim, CommandCall& call)
{
    std::string fileName, comment;
    if (call.parse(fileName, comment)) return print_help(sim, call);
    if (refuse_line_breaks(call, comment)) return;

    fileName = platform::resolve_in_folder(sim.directory, fileName);
    std::string bareName = fileName;
    GetDirectory(bareName);
    if (GetFileExtension(bareName).empty()) fileName += ".txt";
    fileName = sim.ReplaceDataNamesWithValues(fileName);
    if (platform::is_command_file(fileName)) return call.fail(ERRCODE_FILE_SAVE, FileRefusalText(fileName, true));

    // the comment starts a line of its own, also after a last line without its line end
    const bool line_end_due = LastLineLacksLineEnd(fileName);
    std::ofstream file(fileName, std::ios::out | std::ios::app | std::ios::binary);
    if (file) {
        if (line_end_due) file << '\n';
        file << comment << '\n';
        file.close();
    }
    if (!file) call.fail(ERRCODE_FILE_SAVE, fileName);
}

} // namespace

void add_settings_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_CHDIR] = chdir;
    handlers[CMDCODE_SAVEDATAFILE] = savedatafile;
    handlers[CMDCODE_SAVECOMMENT] = savecomment;
    handlers[CMDCODE_SAVEIMAGEFILE] = saveimagefile;
    handlers[CMDCODE_SAVEDATAFLAG] = savedataflag;
    handlers[CMDCODE_SAVEIMAGEFLAG] = saveimageflag;
    handlers[CMDCODE_DATAPRECISION] = dataprecision;
    handlers[CMDCODE_DISKBUFFERLINES] = diskbufferlines;
}
