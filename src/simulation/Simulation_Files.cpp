// Simulation files at their top level: file-name rules, the version line, the closing line, the
// GPU state around the transfer, files of older versions, and what follows a load.
//
// Layout: line 1 is fileHeaderText followed by programVersion; then the saved members of the
// simulation in registration order; then "end type". LF line ends, binary mode. Numbers are
// written exactly (the member writer adds digits until the text reads back to the same value).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "gpu/GpuFault.h"
#include "platform/Files.h"
#include "simulation/CommandText.h"
#include "simulation/Simulation.h"
#include "state/StateText.h"
#include "supermesh/SuperMeshGPU.h"
#include "text/StringUtils.h"
#include "text/TextWithUnit.h"

namespace {

constexpr const char* SIMULATION_FILE_EXTENSION = ".tvm";
// the smallest data precision the data-precision command takes
constexpr int MIN_DATA_PRECISION = 6;
// the first line of a file is read up to this many characters
constexpr size_t MAX_VERSION_LINE = 49999;

// The version after the header text: an integer, blanks around it allowed; false when none.
bool parse_version(const std::string& text, int& version)
{
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return false;
    size_t end = text.find_last_not_of(" \t\r") + 1;
    auto r = std::from_chars(text.data() + begin, text.data() + end, version);
    return r.ec == std::errc() && r.ptr == text.data() + end;
}

// The first line, at most MAX_VERSION_LINE characters (the line feed consumed when reached).
std::string read_version_line(std::istream& is)
{
    std::string line;
    char c;
    while (line.size() < MAX_VERSION_LINE && is.get(c) && c != '\n') line.push_back(c);
    return line;
}

// A new file beside the target, under a name no other file has (mode as a plainly created file).
// Empty when none could be made. What killed saves of this target left is removed first.
std::string make_temporary_beside(const std::string& target)
{
    std::string name;
    const int fd = platform::open_temporary_beside(target, 0666, name);
    if (fd < 0) return std::string();
    ::close(fd);
    return name;
}

// Puts a written file's content on the disk before it replaces the old one.
bool sync_file(const std::string& name)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// An output-file name the program itself would have stored: no folder part.
bool is_plain_file_name(const std::string& name) { return name.find_first_of("/\\") == std::string::npos; }

} // namespace

std::string Simulation::SimulationFileName(const std::string& fileName) const
{
    std::string name = fileName;
    if (GetFileExtension(name) != SIMULATION_FILE_EXTENSION) name += SIMULATION_FILE_EXTENSION;
    return platform::resolve_in_folder(directory, name);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Saving

void Simulation::RemoveAbandonedSaves()
{
    // the simulations folder, where names without a folder go, and the working folder
    int removed = platform::remove_abandoned_temporaries(directory);
    const std::string working = platform::GetCurrentDirectoryPath();
    if (working != directory) removed += platform::remove_abandoned_temporaries(working);
    if (removed)
        TD->PrintNotice("Removed " + std::to_string(removed) + " unfinished file(s) that interrupted saves left behind.");
}

ErrorRecord Simulation::SaveSimulation(std::string fileName)
{
    ErrorRecord error("Simulation::SaveSimulation");
    StopSimulation();

    // A faulted device gives nothing back: a save would write the magnetisation of the last
    // transfer beside the present clock and report success. It is refused; leaving the GPU
    // ("cuda 0") keeps the CPU's data, which can then be saved.
    if (cudaEnabled)
        if (const std::optional<GpuFault> fault = gpu_fault()) {
            error.context_texts.insert(error.context_texts.begin(),
                                       "cannot save while the GPU holds the data after a GPU fault in " + gpu_fault_text(*fault));
            return error.set_error(ERRCODE_FILE_SAVE);
        }

    const std::string target = SimulationFileName(fileName);
    // the file refused, and why, in front of the Info
    auto refuse = [&](int cause) {
        error.context_texts.insert(error.context_texts.begin(), FileRefusalText(target, true, cause));
        return error.set_error(ERRCODE_FILE_SAVE);
    };
    const std::string temporary = make_temporary_beside(target);
    if (temporary.empty()) return refuse(errno);

    bool written = false;
    try {
        std::ofstream os(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
        if (os.is_open()) {
            state_text::write_line(os, fileHeaderText + std::to_string(programVersion));

            // the cell data is copied to the CPU for the transfer, the GPU staying on with all it
            // computed (a save changes nothing that is read or run after it); the file records
            // that the GPU was in use
            if (cudaEnabled) error += SMesh.CopyTwinArraysToCPU();
            if (!error) {
                save_state(os);
                state_text::write_line(os, end_type);
            }
            os.close();
            written = !os.fail();
        }
    }
    catch (const std::bad_alloc&) {
        written = false;
    }

    // only a complete file replaces the old one
    errno = 0;
    if (!error && (!written || !sync_file(temporary) || std::rename(temporary.c_str(), target.c_str()) != 0))
        refuse(errno ? errno : EIO);
    if (error) {
        std::remove(temporary.c_str());
        return error;
    }

    currentSimulationFile = target;
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Loading

bool Simulation::read_simulation_members(std::istream& is, ErrorRecord& error, bool strict)
{
    if (cudaAvailable && cudaEnabled) {
        ErrorRecord off = SMesh.SetGPUState(false, cudaDeviceSelect);
        if (off) {
            cudaEnabled = false;
            error += off;
            return false;
        }
    }
    // objects made while reading are made on the CPU
    cudaEnabled = false;
    // a file that holds no monitors measured at rest (one of an older build) gives none: the
    // ones of the state before do not describe it
    SMesh.odeSolver.forget_rest_monitors();
    // (the solution a file holds is the one its run solved)
    transportDriveAtRest = TransportDrive();
    bool read = false;
    try {
        state_reader::StrictReading reading(strict);
        read = load_state(is);
        // the file ends with the object: anything after it was not written by the program
        if (read && strict) {
            std::string rest;
            while (read && state_text::read_line(is, rest)) read = rest.find_first_not_of(" \t\r") == std::string::npos;
        }
    }
    catch (const std::bad_alloc&) {
        read = false;
    }
    // lines a file brought into the command buffer run only when the user asks for them (a
    // partly read file may have replaced the buffer too)
    commandBufferFromFile.store(!command_buffer.empty());
    return read;
}

void Simulation::check_loaded_output_names()
{
    // the program's own commands store bare names: a folder part would make the next run write
    // outside the working folder
    auto check = [this](std::string& name, const char* fallback) {
        if (is_plain_file_name(name)) return;
        TD->PrintWarning("WARNING : A file name with a folder was not loaded (" + name + "); \"" + fallback + "\" is used.");
        name = fallback;
    };
    check(savedataFile, "out_data.txt");
    check(imageSaveFileBase, "mesh_image");
}

bool Simulation::keep_state(std::stringstream& kept)
{
    try {
        // the cell data comes back to the CPU, as for a save; cudaEnabled stays set, so the state
        // put back goes onto the GPU again
        if (cudaAvailable && cudaEnabled && SMesh.SetGPUState(false, cudaDeviceSelect)) return false;
        save_state(kept);
        state_text::write_line(kept, end_type);
        if (!kept) return false;
        kept.seekg(0);
        return true;
    }
    catch (const std::bad_alloc&) {
        return false;
    }
}

ErrorRecord Simulation::leave_gpu_met_on_the_way()
{
    const std::optional<GpuFault> fault = cudaEnabled ? gpu_fault() : std::nullopt;
    if (!fault || !LeaveFaultedGPU()) return ErrorRecord();
    ErrorRecord faulted("the GPU met a fault in " + gpu_fault_text(*fault) + " as the simulation went onto it");
    return faulted.set_error(ERRCODE_FAILED);
}

ErrorRecord Simulation::switch_gpu_on_or_stay_on_cpu()
{
    ErrorRecord error = SMesh.SetGPUState(true, cudaDeviceSelect);
    // A device that faulted on the way gives nothing back (the CPU arrays keep what they hold) and
    // is reset; the fault, not the shortage every later call answered, is what failed. The
    // switch's last configuration update may meet the fault and still answer success.
    if (ErrorRecord faulted = leave_gpu_met_on_the_way()) error = faulted;
    // what was switched before the failure comes back: nothing stays half on the GPU
    else if (error.error_code) (void)SMesh.SetGPUState(false, cudaDeviceSelect);
    if (error.error_code) cudaEnabled = false;
    return error;
}

ErrorRecord Simulation::settle_read_state(bool read, ErrorRecord* gpu_refusal, ErrorRecord* gpu_left)
{
    ErrorRecord error;
    const bool fileGPU = cudaEnabled;
    cudaEnabled = cudaAvailable && fileGPU;
    if (!read) return error.set_error(ERRCODE_FILE_LOAD_CRIT);

    if (cudaEnabled) {
        // the device the file names, when it matches this build; else device 0 when that does
        const bool valid = cudaDeviceSelect >= 0 && cudaDeviceSelect < (int)cudaDeviceList.size() &&
                           cudaDeviceList[cudaDeviceSelect].compute_capability == BUILD_COMPUTE_CAPABILITY;
        if (!valid) cudaDeviceSelect = 0;
        if (!cudaDeviceList.empty() && cudaDeviceList[cudaDeviceSelect].compute_capability == BUILD_COMPUTE_CAPABILITY) {
            // a refusal leaves the whole simulation on the CPU, which then settles there
            const ErrorRecord on = switch_gpu_on_or_stay_on_cpu();
            if (on.error_code && gpu_refusal) *gpu_refusal = on;
            else error += on;
        }
        else cudaEnabled = false;
    }

    if (!error) error += SMesh.CollectCreationErrors();
    if (!error) error += SMesh.UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // A device fault met by the update on the GPU (which then fails, as out of memory, or answers
    // success): the device is left, reading nothing back, and the state read, whole on the CPU,
    // settles there.
    if (ErrorRecord* left = gpu_refusal ? gpu_refusal : gpu_left)
        if (ErrorRecord faulted = leave_gpu_met_on_the_way()) {
            *left = faulted;
            ErrorRecord onCpu = SMesh.CollectCreationErrors();
            if (!onCpu) onCpu += SMesh.UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
            return onCpu;
        }
    return error;
}

bool Simulation::restore_kept_state(std::stringstream& kept, bool bufferFromFile, ErrorRecord& gpu_refusal)
{
    ErrorRecord error;
    // what the failed read left behind must not fail the state put back
    (void)SMesh.CollectCreationErrors();
    const bool read = read_simulation_members(kept, error);
    commandBufferFromFile.store(bufferFromFile);
    if (error) return false;
    // a device that cannot take the state back leaves it whole on the CPU: it is restored there
    return !settle_read_state(read, &gpu_refusal);
}

ErrorRecord Simulation::LoadSimulation(std::string fileName)
{
    ErrorRecord error("Simulation::LoadSimulation");
    StopSimulation();
    {
        std::lock_guard<std::mutex> lock(TD->displayMutex);
        TD->ClearConsole();
    }
    TD->PrintNotice("Loading simulation ... please wait.");

    // directory takes the name's folder only once the load has succeeded; the current file
    // stays the last one loaded or saved
    const std::string previousDirectory = directory;
    const std::string previousFile = currentSimulationFile;
    const std::string fullName = SimulationFileName(fileName);
    const size_t slash = fullName.rfind('/');
    const std::string loadDirectory = slash == std::string::npos ? directory : fullName.substr(0, slash + 1);

    // the state before the file's members are read: a file that fails part-way (truncated,
    // garbled, refused by the meshes it creates) leaves the simulation as it was
    std::stringstream kept;
    bool haveKept = false;
    const bool bufferFromFile = commandBufferFromFile.load();

    auto restore = [&]() {
        directory = previousDirectory;
        currentSimulationFile = previousFile;
        // what a partly read file left behind must not fail the next load
        (void)SMesh.CollectCreationErrors();
    };
    // the reason, after the file's name, goes into the record's info
    auto fail = [&](int code, const std::string& why) {
        restore();
        error.context_texts.push_back(fullName + " : " + why);
        return ErrorRecord(error.set_error(code));
    };
    // members were read: the kept state goes back; only when it cannot is the state partly
    // replaced, and the failure critical (a guarded call then recovers)
    // The equation constants the file brings are merged into every equation as the meshes are
    // read, and the meshes come before the constants in a file: the list read part-way would go
    // into the equations of the kept meshes as they are put back. It is put back first.
    vector_key<double> keptConstants;
    auto fail_after_read = [&](ErrorRecord failure) {
        if (haveKept) userConstants = keptConstants;
        ErrorRecord gpuRefusal;
        const bool restored = haveKept && restore_kept_state(kept, bufferFromFile, gpuRefusal);
        restore();
        if (!restored) {
            error.context_texts.push_back(fullName + " : could not be read; the simulation may be partly replaced");
            error += failure;
            if (!error) error.set_error(ERRCODE_FILE_LOAD_CRIT);
            return error;
        }
        const bool unread = failure == ERRCODE_FILE_LOAD_CRIT || !failure;
        if (unread) failure.set_error(ERRCODE_FILE_LOAD);
        else if (failure == ERRCODE_OUTOFMEMORY_CRIT) failure.set_error(ERRCODE_OUTOFMEMORY);
        else if (failure == ERRCODE_OUTOFGPUMEMORY_CRIT) failure.set_error(ERRCODE_OUTOFGPUMEMORY);
        // the display reads the device too: a fault it meets leaves the state on the CPU as well
        refresh_display(false);
        if (!gpuRefusal.error_code) gpuRefusal = leave_gpu_met_on_the_way();
        std::string onCpu;
        if (gpuRefusal.error_code)
            onCpu = ", but the device could not take it back (" + ErrorReporter::error_message(gpuRefusal.error_code) + " " +
                    gpuRefusal.info() +
                    "), and the GPU was switched off: the simulation is on the CPU, \"cuda 1\" tries the GPU again";
        error.context_texts.push_back(fullName + (unread ? " : damaged or incomplete" : " : could not be loaded") +
                                      "; the simulation is as it was before the load" + onCpu);
        error += failure;
        return error;
    };

    std::ifstream file(fullName, std::ios::in | std::ios::binary);
    if (!file.is_open()) return fail(ERRCODE_FILE_LOAD, std::string("cannot be opened: ") + std::strerror(errno));

    const std::string versionLine = read_version_line(file);
    if (versionLine.find(fileHeaderText) == std::string::npos) return fail(ERRCODE_FILE_LOAD, "not a simulation file");
    int version = 0;
    if (versionLine.size() < fileHeaderText.size() || !parse_version(versionLine.substr(fileHeaderText.size()), version))
        return fail(ERRCODE_FILE_LOAD, "not a simulation file (no version number)");
    if (version > programVersion)
        return fail(ERRCODE_FILE_VERSIONMISMATCH, "written by a later program version (" + std::to_string(version) +
                                                      "; this program reads up to " + std::to_string(programVersion) + ")");

    haveKept = keep_state(kept);
    if (haveKept) {
        try {
            keptConstants = userConstants;
        }
        catch (const std::bad_alloc&) {
            haveKept = false;
        }
    }
    // (a part written before the memory ran out is not kept meanwhile)
    if (!haveKept) std::stringstream().swap(kept);

    if (version < programVersion) {
        // members an older file lacks keep the default file's values
        file.close();
        std::ifstream defaults(DefaultSimulationFile() + SIMULATION_FILE_EXTENSION, std::ios::in | std::ios::binary);
        ErrorRecord defaultsError;
        const bool read = defaults.is_open() && read_simulation_members(defaults, defaultsError);
        if (defaultsError || !read) return fail_after_read(defaultsError);

        file.open(fullName, std::ios::in | std::ios::binary);
        if (!file.is_open()) return fail_after_read(ErrorRecord(ERRCODE_FILE_LOAD));
        read_version_line(file);
    }

    ErrorRecord readError;
    const bool read = read_simulation_members(file, readError, version == programVersion);
    file.close();
    if (readError) {
        cudaEnabled = false;
        return fail_after_read(readError);
    }
    // A device fault met once the file was on the GPU leaves the GPU, and the file, read whole,
    // stands on the CPU: the load succeeded, which the answer says beside the fault.
    ErrorRecord gpuLeft;
    ErrorRecord settled = settle_read_state(read, nullptr, &gpuLeft);
    if (settled) return fail_after_read(settled);
    // a set-up the device cannot run (the super-mesh demag's initialisation) is not taken; one
    // that met a fault there (and then fails as out of memory) is on the CPU now
    ErrorRecord weighed = SMesh.weigh_supermesh_initialisation();
    if (!gpuLeft.error_code) gpuLeft = leave_gpu_met_on_the_way();
    if (weighed && !gpuLeft.error_code) return fail_after_read(weighed);

    check_loaded_output_names();
    currentSimulationFile = fullName;
    // the next run's save tests start afresh from the state loaded
    iterationAtStop = -1;
    timeRowMark = TimeRowMark();
    directory = loadDirectory;
    // a precision the text conversion cannot honour (a damaged or edited file) is not taken
    if (dataprecision < MIN_DATA_PRECISION || !SetTextPrecision(dataprecision)) {
        TD->PrintWarning("WARNING : The data precision of the file (" + std::to_string(dataprecision) +
                         ") is out of bounds; " + std::to_string(MIN_DATA_PRECISION) + " is used.");
        dataprecision = MIN_DATA_PRECISION;
        SetTextPrecision(dataprecision);
    }
    {
        std::lock_guard<std::mutex> lock(TD->displayMutex);
        TD->ClearConsole();
    }
    refresh_display(false);
    // (the display reads the device too)
    if (!gpuLeft.error_code) gpuLeft = leave_gpu_met_on_the_way();
    if (gpuLeft.error_code) {
        error.context_texts.insert(error.context_texts.begin(),
                                   "the simulation was loaded (" + fullName + "), but " + gpuLeft.info() +
                                       ": the GPU was switched off, and the simulation is on the CPU; \"cuda 1\" tries the GPU again");
        error.set_warning(WARNCODE_GPU_FALLBACK);
    }
    // a stage whose file could not be read holds no values: said for each, with the file and why
    for (int i = 0; i < simStages.size(); i++)
        if (is_file_stage(simStages[i].stage_type()) && simStages[i].get_stage_steps() < 0)
            TD->PrintWarning("WARNING : Stage " + std::to_string(i) + " (" + stageTypeTable.get_key_from_id(simStages[i].stage_type()) +
                             ") holds no values: " + simStages[i].file_stage_status().context_texts.front() +
                             ". A run does not start until its file is loaded again (editstagevalue).");
    if (commandBufferFromFile.load())
        TD->PrintNotice("The command buffer holds " + std::to_string(command_buffer.size()) +
                        " line(s) from the file: they run only after runcommbuffer.");
    return error;
}
