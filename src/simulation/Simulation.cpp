#include "simulation/Simulation.h"

#include <omp.h>

#include <algorithm>
#include <mutex>

#include "atomistic/Atom_Modules.h"
#include "commands/CommandTable.h"
#include "core/CellThreads.h"
#include "convolution/Oersted.h"
#include "demag/DemagModules.h"
#include "gpu/GpuLayer.h"
#include "modules/LocalModules.h"
#include "modules/Roughness.h"
#include "platform/Files.h"
#include "platform/GpuQuery.h"
#include "supermesh/SuperMeshGPU.h"
#include "text/ValueToText.h"
#include "transport/TransportModules.h"
#include "ui/TerminalDisplay.h"

namespace {

// names under the documents folder
using platform::USER_FOLDER_NAME;
constexpr const char* SIMULATIONS_FOLDER_NAME = "Simulations/";
constexpr const char* ERROR_LOG_FILE_NAME = "errorlog.txt";
constexpr const char* STARTUP_OPTIONS_FILE_NAME = "startup.txt";

// Lists the GPU devices and chooses one: the requested device when it exists and its code matches
// this build, else (and for -1) the first matching device, else device 0. The choice does not
// switch the GPU on. No device (or none the runtime reports) leaves the list empty.
void choose_gpu_device(int gpuDevice, bool& available)
{
    platform::GpuQuery& gpu = platform::gpu_query();
    SimulationSharedData::cudaDeviceList.clear();
    SimulationSharedData::cudaDeviceSelect = 0;
    const int count = gpu.device_count();
    available = count > 0;
    if (!available) return;

    for (int device = 0; device < count; device++) {
        const platform::GpuDeviceProperties properties = gpu.device_properties(device);
        SimulationSharedData::cudaDeviceList.push_back(
            {properties.major * 100, properties.name + "; Compute: " + ValueToText(properties.major)});
    }
    auto qualifies = [](int device) {
        return SimulationSharedData::cudaDeviceList[device].compute_capability == BUILD_COMPUTE_CAPABILITY;
    };
    if (gpuDevice < 0) {
        for (int device = 0; device < count; device++)
            if (qualifies(device)) {
                SimulationSharedData::cudaDeviceSelect = device;
                break;
            }
    }
    else if (gpuDevice < count && qualifies(gpuDevice)) SimulationSharedData::cudaDeviceSelect = gpuDevice;

    // the constructing thread works on the chosen device
    gpu.select_device(SimulationSharedData::cudaDeviceSelect);
}

// Makes the module kinds known to the module table, once per process: the super-mesh member
// builds its first mesh with its default modules before the constructor's body runs. Returns
// the fill flag of the shared tables.
bool register_program_modules()
{
    static std::once_flag once;
    std::call_once(once, register_program_kinds);
    return true;
}

} // namespace

void register_program_kinds()
{
    register_local_modules();
    register_demag_modules();
    register_oersted_module();
    register_roughness_module();
    register_transport_modules();
    register_atomistic_modules();
    register_gpu_layer();
}

Simulation::Simulation(int programVersion_, std::string portText, std::string passwordText, int gpuDevice)
    : SimulationSharedData(register_program_modules()), Threads<Simulation>(),
      // the saved members in file order
      ProgramState(this,
                   {SavedMember<TavikDisplay>(nullptr, "TD"), SavedMember<std::string>(&directory, "directory"),
                    SavedMember<std::string>(&savedataFile, "savedataFile"),
                    SavedMember<std::string>(&imageSaveFileBase, "imageSaveFileBase"),
                    SavedMember<std::string>(&currentSimulationFile, "currentSimulationFile"),
                    SavedMember<bool>(&appendToDataFile, "appendToDataFile"), SavedMember<bool>(&saveDataFlag, "saveDataFlag"),
                    SavedMember<bool>(&saveImageFlag, "saveImageFlag"), SavedMember<int>(&dataprecision, "dataprecision"),
                    SavedMember<int>(&savedata_diskbuffer_size, "savedata_diskbuffer_size"),
                    SavedMember<vector_lut<DatumConfig>>(&saveDataList, "saveDataList"),
                    SavedMember<vector_lut<DatumConfig>>(&dataBoxList, "dataBoxList"),
                    SavedMember<INT2>(&stage_step, "stage_step"), SavedMember<vector_lut<StageConfig>>(&simStages, "simStages"),
                    SavedMember<int>(&iterUpdate, "iterUpdate"), SavedMember<bool>(&autocomplete, "autocomplete"),
                    SavedMember<SuperMesh>(&SMesh, "SMesh"), SavedMember<bool>(&cudaEnabled, "cudaEnabled"),
                    SavedMember<int>(&cudaDeviceSelect, "cudaDeviceSelect"),
                    SavedMember<bool>(&shape_change_individual, "shape_change_individual"),
                    SavedMember<bool>(&static_transport_solver, "static_transport_solver"),
                    SavedMember<bool>(&disabled_transport_solver, "disabled_transport_solver"),
                    SavedMember<DBL4>(&image_cropping, "image_cropping"),
                    SavedMember<DBL2>(&displayTransparency, "displayTransparency"),
                    SavedMember<DBL2>(&displayThresholds, "displayThresholds"),
                    SavedMember<int>(&displayThresholdTrigger, "displayThresholdTrigger"),
                    SavedMember<DBL3>(&shape_rotation, "shape_rotation"), SavedMember<INT3>(&shape_repetitions, "shape_repetitions"),
                    SavedMember<DBL3>(&shape_displacement, "shape_displacement"),
                    SavedMember<std::string>(&shape_method, "shape_method"),
                    SavedMember<vector_key<double>>(&userConstants, "userConstants"),
                    SavedMember<std::vector<std::string>>(&command_buffer, "command_buffer")})
{
    std::unique_ptr<TavikDisplay> display = displayFactory ? displayFactory() : nullptr;
    SetDisplay(display ? std::move(display) : std::make_unique<TerminalDisplay>());

    // the shared state belongs to this simulation from here on
    reset_shared_state();
    simStages.clear();
    saveDataList.clear();

    programVersion = programVersion_;

    const std::string documents = platform::documents_folder();
    if (!documents.empty()) directory = SimulationsFolder();

    BuildInteractiveObjectInfo();
    choose_gpu_device(gpuDevice, cudaAvailable);

    BuildCommandTable(commandTable);
    fill_vocabulary_tables();

    AddStage(STAGE_RELAX, std::string());

    // the super-mesh asks the output lists which energies and rectangles to keep, and the
    // schedule which stage types it holds
    InstallOutputDataQueries();

    // the default output data: stage and step, iterations, time, and the applied field and the
    // average magnetisation (over the whole mesh) of the first mesh
    const std::string firstMesh = "permalloy";
    AddSaveDataEntry(DATUM_STEP, std::string(), Rect());
    AddSaveDataEntry(DATUM_ITERATIONS, std::string(), Rect());
    AddSaveDataEntry(DATUM_TIME, std::string(), Rect());
    AddSaveDataEntry(DATUM_HA, firstMesh, Rect());
    AddSaveDataEntry(DATUM_AVM, firstMesh, Rect());
    for (int datumId : {DATUM_STEP, DATUM_ITERATIONS, DATUM_TIME, DATUM_MXH}) AddDataBoxEntry(DatumConfig(datumId));

    // without a documents folder there is no user folder: no log, no options file
    if (!documents.empty()) {
        errorLogFile = documents + USER_FOLDER_NAME + ERROR_LOG_FILE_NAME;
        startupOptionsFile = documents + USER_FOLDER_NAME + STARTUP_OPTIONS_FILE_NAME;
    }
    LoadStartupOptions();

    // all threads (OMP_NUM_THREADS, else the processors this process may run on) unless the
    // options chose fewer (a negative count means one thread)
    if (OmpThreads == 0) OmpThreads = default_thread_count();
    else if (OmpThreads < 0) OmpThreads = 1;

    // the version check runs on slot 5 when the start-up options ask for it (off by default)
    StartUpdateCheck();

    UpdateDisplayLocked();

    // without a documents folder there is no user folder to make (directory stays empty)
    const bool userFolder = !documents.empty() && CreateUserFolder(directory);
    if (!userFolder) {
        TD->PrintError("ERROR : Couldn't create user directory.");
        // a documents folder that cannot be had (a home folder that does not exist) gives no
        // user folder either: the files a command names go to the current folder, and the
        // program writes none of its own
        if (!documents.empty()) {
            TD->PrintPlain("Files named by commands go to the current folder: " + platform::GetCurrentDirectoryPath());
            directory.clear();
            errorLogFile.clear();
            startupOptionsFile.clear();
        }
    }
    // the user's manual, copied from the one built with the program when missing or out of date
    // there (the manual command tries again and reports what fails)
    else platform::place_manual(platform::user_folder(), programVersion);
    // the materials database file lives in the user folder: made once the folder exists
    OpenMaterialsDatabase();
    RemoveAbandonedSaves();

    TD->PrintNotice("Console activated...");
    TD->PrintMarkup("[tc0,0.5,0,1/tc]To open manual use the <b>manual</b> command.");

    // Recovery from a critical error falls back on this file: a failed save must be known.
    // Without the user folder it is not written at all: no file of the program goes anywhere
    // else (the current folder) unasked.
    const char* unsaved = "ERROR : Couldn't save the default simulation file (recovery from critical errors needs it).";
    if (!userFolder) TD->PrintError(unsaved);
    else if (ErrorRecord saved = SaveSimulation(DefaultSimulationFile())) {
        TD->PrintError(unsaved);
        errorReporter.show_error(saved, true);
    }

    // The script server starts last: a client's commands then never meet a simulation still
    // being built, nor a run that the save of the default file above would stop again.
    ConfigureScriptServerAtStart(portText, passwordText);
}

Simulation::~Simulation()
{
    // Nothing is freed before every thread has stopped: first the run (which also waits for the
    // output-data writer and writes the rows still buffered), then every other slot, the
    // display's own included (its refresh job reads mesh data).
    TD->PrintNotice("Shutting down...");
    StopScriptServer();
    // a command or a buffer replay still running ends first (after its current line), so that
    // none of them starts the run again once it was stopped
    stop_thread(THREADSLOT_COMMANDBUFFER);
    stop_thread(THREADSLOT_COMMAND);
    StopSimulation();
    stop_all_threads();
    TD.stop_all_threads();
    TD->PrintNotice("All threads stopped. Clean-up...");
    // the GPU state is this simulation's: a simulation made after it starts on the CPU
    cudaEnabled = false;
    // the members then go in the reverse order of their declaration, the super-mesh before the
    // display and the mutexes
}

std::string Simulation::SimulationsFolder()
{
    std::string documents = platform::documents_folder();
    if (documents.empty()) return std::string();
    return documents + USER_FOLDER_NAME + SIMULATIONS_FOLDER_NAME;
}

void Simulation::SetDisplay(std::unique_ptr<TavikDisplay> display)
{
    if (!display) return;
    // the display's interactive objects call this simulation; echoed lines hide passwords
    display->AttachSimulation(SimTOFunct([this](int action, InteractiveObjectProperties& p, TextObject& o) { return ConsoleActionHandler(action, p, o); },
                                         [this](InteractiveObjectProperties& p, TextObject& o) { return ConsoleInteractiveObjectState(p, o); }),
                              &ScriptServer::MaskPasswords, &commandMutex);
    // a mesh window drawn off-screen (the terminal's images) fetches the quantities it shows
    display->MeshWindow().quantitiesSource = [this] { return FetchDisplayedQuantities(); };
    TD.replace(std::move(display));
    std::get<SavedMember<TavikDisplay>>(members).member = TD.get();
}

template class ProgramState<Simulation, SimulationSavedTypes, std::tuple<>>;
