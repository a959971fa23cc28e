#pragma once

// Simulation: the top-level object of the program. There is at most one at a time; it owns the
// vocabulary tables that commands, listings and output read, the command table, and edits the
// shared stage schedule.
//
// Its operations live in files by family: construction (Simulation.cpp), vocabulary tables
// (Simulation_Tables.cpp), stage editing (Simulation_Stages.cpp), error display and the error
// log (Simulation_Errors.cpp).

#include <atomic>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "commands/CommandSpec.h"
#include "core/ErrorRecord.h"
#include "core/ErrorReporter.h"
#include "core/ThreadTeam.h"
#include "core/Threads.h"
#include "core/vector_lut.h"
#include "dataproc/DPArrays.h"
#include "materials/MaterialsDB.h"
#include "materials/MeshParamsTables.h"
#include "platform/Files.h"
#include "meshes/SimulationSharedData.h"
#include "services/ScriptServer.h"
#include "simulation/DatumConfig.h"
#include "simulation/DisplayHandle.h"
#include "simulation/SimulationDefs.h"
#include "simulation/StageConfig.h"
#include "simulation/StageDescriptors.h"
#include "supermesh/SuperMesh.h"
#include "state/ProgramState.h"
#include "text/TextWithUnit.h"
#include "ui/InteractiveObjectState.h"
#include "ui/TavikDisplay.h"

class Simulation;
struct CommandCall;

// Makes the mesh module kinds of the program known to the module table: once per process when
// the first simulation is made, and again wherever a test replaced them (registering is
// idempotent).
void register_program_kinds();

// the saved members, in file order
using SimulationSavedTypes =
    std::tuple<TavikDisplay, std::string, std::string, std::string, std::string, bool, bool, bool, int, int,
               vector_lut<DatumConfig>, vector_lut<DatumConfig>, INT2, vector_lut<StageConfig>, int, bool, SuperMesh, bool,
               int, bool, bool, bool, DBL4, DBL2, DBL2, int, DBL3, INT3, DBL3, std::string, vector_key<double>,
               std::vector<std::string>>;

class Simulation : public SimulationSharedData,
                   public Threads<Simulation>,
                   public ProgramState<Simulation, SimulationSavedTypes, std::tuple<>>,
                   public ErrorReporterOwner,
                   public ScriptServerOwner {
public:
    // the display: the terminal console unless another is set (SetDisplay); saved as "TD"
    DisplayHandle TD;

    // shows error records (show_error) through PrintAndLogError
    ErrorReporter errorReporter{this};
    // append every shown or logged error text to errorLogFile (start-up option)
    bool log_errors = true;
    // the user folder + "errorlog.txt"
    std::string errorLogFile;

    // the command table: one entry per command code, keyed by the command name
    vector_key<CommandSpec> commandTable;

    // ---- data saving (saved members; defaults as after construction)
    std::string savedataFile = "out_data.txt";
    std::string imageSaveFileBase = "mesh_image";
    std::string currentSimulationFile;
    bool appendToDataFile = false;
    bool saveDataFlag = true;
    bool saveImageFlag = false;
    int dataprecision = 6;
    int savedata_diskbuffer_size = 100;
    // the data box's chosen quantities (saveDataList is class-wide)
    vector_lut<DatumConfig> dataBoxList;
    DBL4 image_cropping = DBL4(0.001, 0.001, 0.999, 0.999);

    // ---- run control and other saved settings
    int iterUpdate = 100;
    bool autocomplete = true;
    DBL3 shape_rotation = DBL3(0.0, 0.0, 0.0);
    INT3 shape_repetitions = INT3(1, 1, 1);
    DBL3 shape_displacement = DBL3(0.0, 0.0, 0.0);
    std::string shape_method = "add";
    std::vector<std::string> command_buffer;

    // the simulated system
    SuperMesh SMesh;
    // the numbered data-processing arrays (not saved with the simulation)
    DPArrays dpArr{10000};

    // ---- not saved
    // first-line prefix of every simulation file; the version number follows
    std::string fileHeaderText = "Tavik simulation file version ";
    int programVersion = 340;
    // the OpenMP threads of the run loop's team (0 until the start-up options or the processor
    // count set it): a fixed team of that many when OmpThreadsFixed, else the most a team that
    // follows the free processors may have; never above default_thread_count()
    int OmpThreads = 0;
    bool OmpThreadsFixed = false;
    // a fixed team the start-up options hold beyond that bound (0 when none): the session's team
    // is cut to the bound, and the options keep the saved count until a threads command
    int OmpThreadsSavedBeyond = 0;
    // start-up options
    bool start_check_updates = false;
    bool start_scriptserver = false;
    std::string startupOptionsFile;
    std::string server_port = "1542";
    int server_recv_sleep_ms = 5;
    std::string server_pwd;
    // the GPU runtime answered the device query without error
    bool cudaAvailable = false;
    // one command at a time; one input line or menu command at a time
    std::mutex commandMutex;
    // Commands waiting for commandMutex: the run loop lets them have it first. An iteration
    // takes the mutex again right after releasing it, and on a small mesh would otherwise keep a
    // waiting command (a script client's question) out for as long as the machine is busy.
    std::atomic<int> commandsWaiting{0};
    std::mutex messageMutex;
    // start and stop of the last run (platform tick_ms)
    uint32_t runStartTick = 0;
    uint32_t runStopTick = 0;
    // tick of the run's start or of its last data-box line (run loop)
    uint32_t progressLineTick = 0;

    // ---- vocabulary tables (filled by the constructor, then constant)
    // keyed by handle, id the DATUM_ id
    vector_key_lut<DatumSpecifier> outputQuantityTable;
    // module handles by MOD_ id
    vector_lut<std::string> moduleNameTable;
    // equation names by ODETYPE_ id: micromagnetic, and those atomistic meshes accept
    vector_lut<std::string> equationNameTable;
    vector_lut<std::string> atomEquationNameTable;
    // evaluation method names by EVAL_ id
    vector_lut<std::string> evalMethodNameTable;
    // the EVAL_ ids an equation may use, and its default one, by ODETYPE_ id
    vector_lut<std::vector<int>> allowedEvalTable;
    vector_lut<int> defaultEvalTable;
    // keyed by name, ids the STAGE_, STAGESTOP_ and DATASAVE_ ids
    vector_key_lut<StageDescriptor> stageTypeTable;
    vector_key_lut<StageStopDescriptor> stopConditionTable;
    vector_key_lut<DataSaveDescriptor> saveConditionTable;

public:
    // Resets the shared state (a process may build several simulations, one after another),
    // fills the command and vocabulary tables and adds the first stage (Relax).
    // The program version written into simulation files; the script-server port and password
    // given on the command line (empty when none); the GPU device to choose (-1: automatic).
    explicit Simulation(int programVersion_ = 340, std::string portText = std::string(),
                        std::string passwordText = std::string(), int gpuDevice = -1);
    ~Simulation() override;

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    void after_load() override {}

    // Replaces the display (its saved settings start from their defaults). Safe while other
    // threads print: one that took the display before finishes into it (DisplayHandle).
    void SetDisplay(std::unique_ptr<TavikDisplay> display);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Errors (Simulation_Errors.cpp)

    // Prints the text when print is set (yellow for a record with a warning, else red) and, while
    // log_errors is on, appends the date line and the text to errorLogFile. The first time the
    // log cannot be written a warning says so (it is not logged); later entries try again. Then the
    // display is refreshed (UpdateDisplay).
    void PrintAndLogError(ErrorRecord error, std::string text, bool print) override;

    // Appends the date line and the text to errorLogFile while log_errors is on (the display
    // untouched but for the warning that the log cannot be written, given once).
    void append_to_log(const std::string& text);

    // The local date and time as 24 characters: "Wed Jan  3 09:04:05 2024".
    static std::string DateTimeText(std::time_t time);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Stage editing (Simulation_Stages.cpp). The callers (the commands) check indices and names
    // and keep at least one stage; ids that name no stage type or condition change nothing.

    // Appends a stage of the type with that type's defaults.
    void AddStage(int stageType, const std::string& meshName);
    // Erases the stage at the index (nothing outside the schedule). The position of a schedule
    // that has begun follows the stage it was on; when that stage is the one erased, the stage
    // now at the position (the last one when none is) begins: its value applied, its counters
    // at 0. The record of a value that cannot be applied is returned.
    ErrorRecord DeleteStage(int index);
    // One stage of the type on the mesh in place of the schedule: stage 0 kept when it has the
    // type already and keepSameType is set (its mesh name set), else a stage of the type's
    // defaults. A schedule in progress on stage 0 goes on there (as after SetStageType); one on
    // a stage deleted goes on with stage 0 begun afresh (its value applied, its counters at 0).
    ErrorRecord SetSingleStage(int stageType, const std::string& meshName, bool keepSameType);
    // Replaces the stage by a default stage of the type in its place; to the type it already has,
    // only its mesh name is set. An index past the last stage appends.
    void SetStageType(int index, int stageType, const std::string& meshName);
    // Sets the stop condition with its default stop value.
    void SetStageStopCondition(int index, int stopCondition);
    // Sets the data-save condition with its default save value.
    void SetStageDataSaveCondition(int index, int saveCondition);
    // Sets the stage value from text. An equation stage takes the form of the text: with ":" an
    // equation sequence, without a single equation, changing type in place and keeping its
    // conditions. For a file stage left without samples: code 21 (file not opened) or 22. The
    // value of the stage in progress (of a schedule that has begun) is applied at once at the
    // current step, which keeps its counters.
    ErrorRecord EditStageValue(int index, const std::string& text);
    // Sets the stop condition (when it differs) and, for a non-empty text, the stop value; for a
    // file stage left without samples, code 21 or 22 as EditStageValue. A negative |mxh| or
    // |dm/dt| threshold, which no run reaches, is refused (code 17), the stage unchanged.
    ErrorRecord EditStageStop(int index, int stopCondition, const std::string& text);
    // Sets the data-save condition (when it differs) and, for a non-empty text, the save value.
    // A negative interval is refused (code 17), the stage unchanged.
    ErrorRecord EditDataSave(int index, int saveCondition, const std::string& text);
    // Every stage of the mesh (types that are not meshless) takes the new name.
    void RenameMeshInStages(const std::string& oldName, const std::string& newName);
    // the current (stage, step)
    INT2 GetStageStep() const { return stage_step; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Output quantities, data lists and values (Simulation_DataLists.cpp, Simulation_OutputValues.cpp)
    //
    // Rectangles of entries are relative to their mesh's start corner; the null rectangle means
    // the whole mesh. The edits run under the command mutex, as does the run loop's data saving.

    // Appends (or, at an index of the list, replaces) a saveDataList entry: refused when the kind
    // needs a mesh the super-mesh does not hold; a meshless kind drops the mesh name, a boxless
    // kind the rectangle; a null rectangle of a kind with one becomes the whole mesh.
    void AddSaveDataEntry(int datumId, std::string meshName, Rect rectangle);
    void EditSaveDataEntry(int index, int datumId, std::string meshName, Rect rectangle);
    void RemoveMeshFromSaveDataList(const std::string& meshName);
    void RenameMeshInSaveDataList(const std::string& oldName, const std::string& newName);
    // Scales the (non-null) rectangles of the mesh's entries by new size / old size per axis.
    void UpdateSaveDataRectangles(Rect oldMeshRect, Rect newMeshRect, const std::string& meshName);

    // Appends the entry as given (nothing for an id without a kind) and adds its data-box line.
    void AddDataBoxEntry(DatumConfig datum);
    // Empties the data box and writes one line per dataBoxList entry.
    void RebuildDataBox();
    // The value text of every data-box line brought up to date.
    void UpdateDataBoxValues();
    // (the caller rebuilds the data box)
    void RemoveMeshFromDataBoxList(const std::string& meshName);
    void RenameMeshInDataBoxList(const std::string& oldName, const std::string& newName);
    void UpdateDataBoxRectangles(Rect oldMeshRect, Rect newMeshRect, const std::string& meshName);
    // The callback of a change of mesh rectangle: both lists rescaled from the old rectangle to
    // the mesh's present one.
    void UpdateDataRectanglesForMesh(std::string meshName, Rect oldMeshRect);
    // The marked-up label part of a data-box line (the value text follows it).
    std::string DataBoxLineMarkup(const DatumConfig& datum, int identifier, int position) const;

    // Every "%handle%" of a known quantity replaced by its value text with unit (of the first mesh
    // for mesh quantities); unknown handles stay as written.
    std::string ReplaceDataNamesWithValues(std::string text);

    // What the modules and skyrmion trackers ask of saveDataList: the quantity is listed for the
    // mesh; listed for it with a rectangle that is not the whole mesh; the (id, rectangle) of
    // every entry in order. InstallOutputDataQueries hands these to the super-mesh.
    bool IsOutputDataSet(int datumId, const MeshBase* mesh) const;
    bool IsOutputDataSet_withRect(int datumId, const MeshBase* mesh) const;
    std::vector<std::pair<int, Rect>> GetOutputDataRects() const;
    void InstallOutputDataQueries();

    // The present value of a quantity (its type by id; ids without a kind give the int 0), and
    // its text at the process-wide text precision, with the kind's unit unless ignore_unit. A
    // value that cannot be had now (a module torque whose computation the set-up refuses) reads
    // as the zero of its type, so that a row keeps its columns; its reason goes into refusal
    // when one is given.
    Any GetDataValue(DatumConfig datum, ErrorRecord* refusal = nullptr);
    std::string GetDataValueString(DatumConfig datum, bool ignore_unit = false);
    // the data-box entries and their values as one plain line (Simulation_Run.cpp)
    std::string DataBoxLineText();

    // Clears the console and the data box, rebuilds the data box and redraws.
    void ClearScreen();
    // Data-box values, then the mesh window (skipped while the display is busy).
    void UpdateDisplay();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Output-data file (Simulation_DataFile.cpp)

    // Bytes of header and rows that the data file did not take and that may wait in memory for it:
    // at this size a data save tries the file once more and, when it still fails, stops the run
    // (not saved; tests lower it).
    size_t dataPendingBound = size_t(64) * 1024 * 1024;
    // Builds one row of saveDataList's values, buffers it and, with data saving on, hands a full
    // buffer to the writer (slot 7); rows kept while saving was off go before the first row made
    // once it is on.
    void SaveData();
    // Run start: both row buffers get savedata_diskbuffer_size slots and no rows ("Out of memory."
    // when that cannot be held).
    ErrorRecord PrepareDataBuffers();
    // Run stop: waits for the writer, then writes both buffers, older rows first. A failure of
    // the file is shown once per run; its rows and header stay pending for the next write.
    void FlushDataBuffers();
    // Writes the rows 0 to count - 1 (after the pending header and rows of earlier writes) to
    // directory + savedataFile and sets count to 0; nothing while saveDataFlag is off or the file
    // name empty. Rows the file does not take stay pending.
    void WriteDataBuffer(std::vector<std::string>& rows, int& count);
    // The header of a fresh data file: date, mesh and super-mesh lines, the "Saved data" block and
    // the headings of saveDataList.
    std::string ComposeDataFileHeader();
    // The heading line of that header (the names of saveDataList's columns), without its line end.
    std::string ComposeDataHeading();
    // One data-file row of saveDataList's values.
    std::string ComposeDataRow();
    // The quantities read from the fields the meshes hold: the module energies, the total energy
    // and the module torques.
    static bool IsFieldQuantity(int datumId);
    // The fields, energies and module fields of the state that stands, for a read of a field
    // quantity: computed at rest when the meshes hold those of another state (a trial stage of
    // the last step, a state since written or reconfigured). During a run, on its own thread (a
    // data row: the modules were initialised at its start), they are computed alone; at rest the modules are
    // initialised first, and a set-up the initialisation refuses leaves the fields as they are
    // (false, with the reason in refusal).
    bool MakeFieldsOfStateStand(ErrorRecord& refusal);
    // For a data row that holds mxh or dmdt: a monitor still at the 1 put where a method, a
    // stage or the clock began (no step measured it for the state) is measured at rest for the
    // state (SuperMesh::MeasureMonitorsAtRest), during a run on its own thread only.
    void measure_monitors_for_row();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Run loop and run control (Simulation_Run.cpp), stage progression (Simulation_Schedule.cpp)
    //
    // The run loop is slot THREADSLOT_RUNLOOP; the simulation runs exactly while that slot is
    // active. Commands and loop iterations exclude each other through commandMutex: a command
    // holds it for its whole run, an iteration only try-locks it. Starting and stopping a run
    // are serialised among themselves, so a stop queued at the end of the schedule and a "stop"
    // command never flush the row buffers twice or at once.

    // Starts the run loop: prepares the row buffers, initialises every module, applies the first
    // stage value when the schedule has not begun. Prints what it does; stays idle on failure and
    // returns its record (shown too when showErrors is set; the run command leaves the showing
    // to the command frame, which also hands it to a script client or ends a command file).
    ErrorRecord RunSimulation(bool showErrors = true);
    // The last run stopped on an error rather than at the end of its schedule or by a stop: a
    // command file ends after it.
    bool LastRunFailed() const { return runFailed.load(); }
    // Stops the run loop (after its current iteration), waits for the output-data writer, writes
    // the rows still buffered, prints the stop notice. Nothing at all while idle. Must not be
    // called on the run-loop thread (the loop queues it on THREADSLOT_STOPATEND).
    void StopSimulation();
    // Stops, puts the schedule position back to (0, 0) and resets the solver state.
    void ResetSimulation();
    // Computes every field once without a time step (stops a running simulation first); a failed
    // initialisation is returned as RunSimulation returns it.
    ErrorRecord ComputeFields(bool showErrors = true);
    bool IsSimulationRunning() const { return is_thread_running(THREADSLOT_RUNLOOP); }
    // What "isrunning" answers: whether the run goes on. A stop under way is waited for, so that
    // once this reads false every row of the run is in its file and the stop notice has been
    // given (to a script client too, ahead of the answer); a run that has ended, its stop still
    // queued, is stopped here. Not on a thread that holds the run control (a stop or a start).
    bool IsRunUnderWay();
    // The refusals of the modules' initialisation that can be known before any module computes
    // (the heat step above a mesh's stable step): the record of the first, none when the set-up
    // passes. Called before an initialisation, so that a refused line changes nothing.
    ErrorRecord RefuseSetUpBeforeComputing();

    // The run-loop thread: once at its start, then one iteration per call.
    void SetupRunThread();
    void Simulate();
    // The most threads the run's team may have, as SetupRunThread set it: OmpThreads when it is
    // not 0 and not above default_thread_count(), else that bound (a following team starts
    // on the processors its first reading finds free and follows them up to this bound; a fixed
    // team is this many).
    int RunThreadBound() const { return threadTeamBound; }
    // The team the run computes with now (set on the run-loop thread each time it changes); 0
    // before the first run.
    int RunThreadTeam() const { return runThreadTeam.load(); }
    // The thread setting of the threads command: a count of 1 or more is a fixed team of that
    // many for the runs that follow (a count above the bound is the bound); 0 follows the free
    // processors up to all threads, default_thread_count() (the processors of the affinity mask,
    // or OMP_NUM_THREADS when fewer).
    void SetThreads(int count);
    // What a run will do with its threads: "a fixed team of 4 threads" or "up to 7 threads,
    // following the free processors".
    std::string ThreadsText() const;

    // The schedule position, repaired when the schedule changed under it: a stage index past the
    // last stage gives (0, 0), a step past the stage's last step gives step 0.
    INT2 RepairStageStep();
    // Ends the step or stage when its stop condition holds (after the time step of an iteration).
    void CheckStageEnd();
    // Moves to the next step or stage, saving the rows of the "step" and "stage" conditions;
    // past the last stage it queues the stop and rests on the last step of the last stage.
    void GoToNextStageStep();
    // Begins a step on the solver and applies the current stage value at the current step. The
    // record of an equation that does not compile (code 14) or has the wrong number of
    // components (code 13) is returned: the run does not go on with a value it was not given.
    ErrorRecord ApplyStageValue();
    // Saves a data row when the current stage's "iter" or "time" save condition holds (before
    // the time step of an iteration).
    void TestSaveCondition();

    // Guarded calls (ErrorReporter::call): the hook before each (nothing to do), and the
    // recovery after a critical error: stop, reload the current simulation file, else the
    // default one, and say how it went. While a command's handler runs on this thread the
    // recovery waits until the handler has returned: the reload replaces every mesh, and the
    // handler may still hold one.
    void BeforeGuardedCall() override {}
    void RecoverFromCriticalError() override;
    // After a device fault: the whole simulation leaves the GPU, the device is reset and the
    // fault forgotten, so that nothing runs on the faulted device again, and the user is told
    // (a later "cuda 1" may try the GPU again). False, doing nothing, without a recorded fault.
    bool LeaveFaultedGPU();
    // The same after a calculation outside a run (the modules' initialisation, the fields of
    // computefields) that ran on the GPU: with a fault recorded, the simulation leaves the device
    // as a run stopped by it does, and the record (code 8) says that the calculation stopped on
    // the fault, naming the call, and that the simulation is on the CPU. Empty otherwise.
    ErrorRecord LeaveGPUAfterFaultIn(const std::string& calculation);
    // Run by the command frame after every handler: a line that met a device fault, or ran while
    // one was recorded, with the GPU on (a reader whose copy failed, a reader on a device that a
    // kernel fault left faulted) fails naming the fault, whatever it answered, and the simulation
    // leaves the device as LeaveGPUAfterFaultIn does (a run stops), so that what follows, a save
    // above all, works on the CPU's data. A line that failed naming the fault keeps its record;
    // another failure keeps its code and has the fault named in front.
    void LeaveGPUAfterFaultInLine(const std::string& command, ErrorRecord& error);
    // Run by the command frame before a handler: a fault recorded before the line (a display
    // refresh can record one) is dealt with before the handler could work on the faulted device
    // (a configuration change there fails as out of memory, and its recovery reloads the last
    // file): the simulation leaves the device with the magnetisation the GPU last handed back (a
    // run stops), and the line fails naming the fault, having changed nothing (code 8 in
    // call.error); true then. A switch (cuda), which is how the fault is dealt with, and a save,
    // which refuses on a faulted device before it reads anything, run as given: false, as
    // without a recorded fault.
    bool LeaveGPUBeforeLine(CommandCall& call);
    // Opened by the command frame before a handler runs and closed after it returns, running a
    // recovery that a guarded call of the handler asked for.
    void DeferRecoveryDuringCommand();
    void RunDeferredRecovery();
    std::atomic<std::thread::id> recoveryDeferredOn{};
    bool recoveryPending = false;

    // Called after a run has stopped and its notice was printed: the script server tells a
    // connected client "stopped" through it. Empty by default.
    std::function<void()> runStoppedHook;
    // Called by the stop queued at the end of a run before it takes the command mutex (a test
    // lets a command in there). Empty by default.
    std::function<void()> stopAtEndHook;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Simulation files (Simulation_Files.cpp)
    //
    // A name gets ".tvm" unless its last extension is exactly ".tvm"; a name that is no full path is
    // taken inside directory. Both stop a running simulation first.

    // Writes the whole program state. The file is written beside the target under a temporary
    // name and renamed over it only when every write succeeded, so a failed save (code 25)
    // leaves the old file as it was. On success currentSimulationFile is the full name.
    ErrorRecord SaveSimulation(std::string fileName);
    // Replaces the program state by a file's. Codes: 22 (cannot be opened, no version line, or
    // the members could not be read: the state as it was before is put back), 23 (a newer
    // version), 24 (the members could not be read and the state before could not be put back:
    // it may be partly replaced; critical, so a guarded call recovers). A file of an older
    // version is read over the default simulation file. directory takes the name's folder only
    // on success.
    ErrorRecord LoadSimulation(std::string fileName);
    // The full name a simulation-file name stands for (extension and folder rules).
    std::string SimulationFileName(const std::string& fileName) const;
    // The simulations folder in the user's documents, and the default simulation file's name
    // there (without extension).
    static std::string SimulationsFolder();
    static std::string DefaultSimulationFile() { return SimulationsFolder() + "default"; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Command interpreter (Simulation_Commands.cpp; the commands in Commands_<Family>.cpp)

    // Runs one command line: a typed line, a menu command, a console-object click or a line of the
    // command buffer. The prefixes ">" and "*" set the return flag, but only a script client's
    // list (ExecuteScriptCommand) ever receives values. Holds commandMutex for the whole command;
    // the caller holds neither it nor the display mutex.
    void ExecuteCommand(std::string commandLine);
    // Runs one line received from a script client and gives what the client receives: the
    // command's return values, or the single error text of a failed command; empty (a lone tab
    // on the wire, ScriptReturnBlock) when nothing is returned.
    std::vector<std::string> ExecuteScriptCommand(std::string commandLine);
    // The same into a list the caller owns, for a launch on THREADSLOT_COMMAND; the list is
    // emptied first.
    void ExecuteScriptCommandInto(std::string commandLine, std::vector<std::string>* returnData);
    // A line of a command file: as ExecuteScriptCommandInto, and the line's outcome into failure:
    // 0 when it did what it says, else the code of its error. A line that fits no form of its
    // command fails even where a script client receives the command's value, as does a command
    // word alone that printed its usage only.
    void ExecuteBatchCommandInto(std::string commandLine, std::vector<std::string>* returnData, int* failure);

    // Prints the usage, description and script-return texts of a command of the table.
    void PrintCommandHelp(const std::string& commandName);
    // Moves the first field that names a mesh (or, when allowSuperMesh, the super-mesh handle) to
    // the front and gives true; otherwise puts the focused mesh's name in front and gives false.
    bool EnsureMeshNameFirst(std::vector<std::string>& fields, bool allowSuperMesh);
    // The same for a command's fields; the call remembers that the focused mesh's name was put in
    // front, so that a word no mesh bears can be named when the line fits no form of the command.
    bool EnsureMeshNameFirst(CommandCall& call, bool allowSuperMesh);
    // A mesh name that no mesh bears: the name itself, else with "_1" or its "_<n>" counted up.
    std::string MakeUniqueMeshName(const std::string& name) const;
    // Redraws every window space, holding the display mutex.
    void RefreshScreen();
    // Data-box values, then the displayed quantities to the mesh window and every window space
    // redrawn, waiting for the display (commands call it when the focus or the meshes changed).
    void UpdateDisplayAndFocus();
    // the same, keeping the camera's orientation and scale: only the focus and shift move
    void UpdateDisplayAndFocus_KeepOrientation();
    // Deletes every mesh but the named one (nothing when no mesh has that name), with the
    // entries of the deleted meshes in the data box and the output-data list.
    void DeleteOtherMeshes(const std::string& meshName);
    // Replays command_buffer line by line on the calling thread (runcommbuffer: slot 6), each line
    // through ExecuteCommand; the buffer is read again before every line. Buffer commands in the
    // buffer (only a loaded file can hold them) are skipped with a warning. A replay on slot 6
    // ends early when the slot is stopped.
    void RunCommandBuffer();

    // the file that "test" writes the command list to; empty: "commands.txt" in the working folder
    std::string commandListFile;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Script server (Simulation_ScriptServer.cpp)

    // The server exists from construction without a socket; it listens only while started
    // (scriptserver 1, the start-up option, a port given on the command line).

    // Construction: hands the start-up options to the script server (password, port, receive
    // sleep) and starts it by the start rule: with no port given, when start_scriptserver is set;
    // with a port, when server_pwd is empty or equals the password given (compared in constant
    // time), the port then becoming server_port. A password given while server_pwd is empty is
    // the password of this run; with none at all the server makes a random one (ScriptServer).
    // Sets runStoppedHook to the unasked "stopped".
    void ConfigureScriptServerAtStart(const std::string& portText, const std::string& passwordText);

    // At start-up: removes the temporary files that saves cut off by a kill left in the
    // simulations folder and the working folder (Simulation_Files.cpp).
    void RemoveAbandonedSaves();

    // Starts (on server_port, with server_pwd) or stops the script server and prints "Script
    // server running." or "Script server stopped."; nothing when it already is in that state.
    // A start the server refuses (remote clients without a password, a bad port text) is shown.
    // Called by a command of the server's own client, a stop only ends the server once the
    // command's reply has gone out.
    void ScriptServerControl(bool start);
    bool IsScriptServerRunning() const { return scriptServer.IsRunning(); }
    // the port the server listens on now; 0 when it does not listen
    int ScriptServerListeningPort() const { return scriptServer.ListeningPort(); }
    // The settings handed to the server (the commands keep the start-up options themselves).
    ErrorRecord SetScriptServerPort(int port) { return scriptServer.SetPort(port); }
    ErrorRecord SetScriptServerPassword(const std::string& password)
    {
        serverPasswordChanges++;
        return scriptServer.SetPassword(password);
    }
    // advanced by every new script-server password: a console object notices the change without
    // keeping the password
    int serverPasswordChanges = 0;
    void SetScriptServerRecvSleep(int recv_sleep_ms) { scriptServer.SetRecvSleep(recv_sleep_ms); }
    // Stops the server and waits for its thread (the destructor, before the command slot ends).
    void StopScriptServer() { scriptServer.Stop(); }
    // why the server could not listen the last time it tried; empty after a success
    std::string ScriptServerListenFailure() const { return scriptServer.ListenFailure(); }
    // where the server's random password is written now; empty when none is
    std::string ScriptServerPasswordFile() const { return scriptServer.PasswordFile(); }

    // The program entry's --remote-clients: the server listens on every local IPv4 address
    // instead of 127.0.0.1, which needs a password; newinstance passes it on. Read at each start.
    static inline std::atomic<bool> allowRemoteScriptClients{false};
    // A batch run (a command file, or lines through a pipe) leaves the start-up option that
    // starts the script server alone: many such jobs at once could not all listen on its port.
    // A port on the command line still starts it.
    static inline std::atomic<bool> batchRun{false};

    // The display the constructor takes, when the program sets one first (the windowed
    // console); without it, or when it gives none, the terminal console.
    static inline std::function<std::unique_ptr<TavikDisplay>()> displayFactory;

    // Runs one line as a console line: on THREADSLOT_COMMAND, joined, holding messageMutex; with
    // a return list through ExecuteScriptCommandInto. False, with nothing run, while the mutex or
    // the slot is busy (the caller tries again).
    bool TryRunConsoleLine(const std::string& commandLine, std::vector<std::string>* returnValues);
    // The line that tells a user why a batch run ended early, after the run has stopped:
    // "interrupted at t = <time> s, iteration <n>; data saved up to row <rows> of <file>" (or "no
    // data saved", or, for a file removed or replaced under the run, that it was).
    std::string InterruptionText() const;
    // The same for a line of a command file (ExecuteBatchCommandInto).
    bool TryRunBatchLine(const std::string& commandLine, std::vector<std::string>* returnValues, int* failure);
    // Runs the launch of a job on THREADSLOT_COMMAND under messageMutex, both try-locked.
    bool try_command_slot(const std::function<int()>& launch);

    // A port text: decimal digits only, 1 to 65535.
    static bool ParsePortText(const std::string& text, int& port);

    // ScriptServerOwner: a received line through TryRunConsoleLine; server errors on the console.
    bool RunScriptCommand(const std::string& command_line, std::vector<std::string>& return_values) override;
    void PrintScriptServerError(const std::string& text) override;
    void PrintScriptServerNotice(const std::string& text) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Window input and menu commands (Simulation_WindowInput.cpp)

    // One window action (WINACTION_) with its point and text, on the window thread, holding the
    // message mutex. Menu lines (39 run, 41 run and prepare the input line, 42 run the name alone
    // and prepare the whole line) run on THREADSLOT_COMMAND joined; every other action goes to the
    // display, and the first of the outcomes 3, 4, 2, 23, 5, 6 it answers with is acted on:
    // typed lines, clicks and drops run on THREADSLOT_COMMAND detached, completion sets the input
    // line. A menu command, a typed line or a dropped file that finds the slot busy shows
    // "Busy... please wait." (code 2); a click or a wheel turn is dropped then.
    void ProcessWindowInput(int action, INT2 point, std::string text);

    // What window input does with a display's answer: the outcome acted on (OUTCOME_NONE when
    // none) and, for the outcomes that run a command, its line.
    struct WindowInputAction {
        int outcome = OUTCOME_NONE;
        std::string commandLine;
    };
    static WindowInputAction ChooseWindowInputAction(const vector_key<CommandSpec>& commandTable, const InputOutcome& outcome);

    // Puts the text into the console input line and redraws, holding the display mutex.
    void SetInputLineText(std::string text);

    // Interactive console objects (Simulation_ObjectText*.cpp). The markup of one object of the
    // kind for the parameters, read from the current state; empty for a kind outside the table,
    // a parameter count the kind does not take, or parameters that name nothing. Read the state
    // holding the command mutex.
    template <typename... Params>
    std::string MakeInteractiveObjectText(int kind, const Params&... params) const
    {
        return MakeInteractiveObjectTextFromTexts(kind, std::vector<std::string>{ValueToText(params)...});
    }
    std::string MakeInteractiveObjectTextFromTexts(int kind, const std::vector<std::string>& texts) const;
    // The markup of one object; names in the two texts are escaped so they read back as typed.
    static std::string MakeInteractiveObjectMarkup(std::string text, int kind, int minorId, int auxId, std::string auxText,
                                                   FLT4 colour);
    // the program version update status last found: -1 until the update check answers
    std::atomic<int> versionStatus{-1};
    // The texts that the output-data, stage, parameter and user-constant objects share with their
    // listings and the refresher; a position or id that names nothing gives the empty text (the
    // constant text then ": ").
    std::string MakeDatumText(int position) const;
    std::string MakeStageText(int position) const;
    std::string MakeStageStopText(int position) const;
    std::string MakeStageSaveText(int stagePosition, int conditionPosition) const;
    std::string MakeMeshParamText(int meshPosition, int paramId) const;
    std::string MakeUserConstantText(int index) const;

    // Console listings (Simulation_Listings*.cpp): each builds its whole marked-up text and prints
    // it with one PrintMarkup; the ...Line builders give one item's line (no line end) for the
    // refresher to rebuild or extend a printed listing. Call holding the command mutex.
    void ListMeshes();
    std::string ListMeshLine(int meshPosition) const;
    void ListModules();
    std::string ListModulesLine(int meshPosition) const;
    void ListODEs();
    void ListDataSaveList();
    std::string ListDataSaveLine(int position) const;
    void ListAvailableDatums();
    void ListShowData();
    void ListStages();
    std::string ListStageLine(int position) const;
    void ListMeshParams(const std::string& meshName);
    void ListMeshParamsTemperature(const std::string& meshName);
    void ListMeshParamsVariation(const std::string& meshName);
    std::string ListMeshParamsLine(int meshPosition) const;
    std::string ListMeshParamsTemperatureLine(int meshPosition) const;
    std::string ListMeshParamsVariationLine(int meshPosition) const;
    void ListDisplayOptions();
    std::string ListDisplayOptionsLine(int meshPosition) const;
    void ListDisplayModules();
    std::string ListDisplayModulesLine(int meshPosition) const;
    void ListScaleRects();
    void ListCoupledToDipoles();
    void ListPBC();
    std::string ListPBCLine(int meshPosition) const;
    void ListExchangeCoupledMeshes();
    std::string ListExchangeCoupledMeshesLine(int meshPosition) const;
    void ListShapeModifiers();
    void ListRoughnessRefinement(const std::string& meshName);
    void ListIndividualMaskShape();
    void ListMultiConvolution();
    void ListGPUKernels();
    void ListAStepCtrl();
    void ListDWPosComponent();
    void ListTemperatureModel();
    std::string ListTemperatureModelLine(int meshPosition) const;
    void ListStochasticSettings();
    std::string ListStochasticCellsizeLine(int meshPosition) const;
    void ListEvalSpeedup();
    std::string ListMacrocellLine(int meshPosition) const;
    void ListSkyposMultiplier();
    std::string ListSkyposMultiplierLine(int meshPosition) const;
    void ListMonteCarloSettings();
    std::string ListMonteCarloLine(int meshPosition) const;
    void ListEquationConstants();
    // the user constant at the index as its object (empty past the list)
    std::string ListEquationConstantLine(int index) const;
    void ListMovingMeshSettings();
    void ListElectrodes();
    std::string ListElectrodeLine(int electrodeIndex) const;
    void ListTSolverConfig();
    void ListMeshTemperature();
    std::string ListMeshTemperatureLine(int meshPosition) const;
    void ListHeatBoundaries();
    std::string ListHeatBoundariesLine(int meshPosition) const;
    void ListCurieAndMoment();
    // empty at or past the number of meshes
    std::string ListCurieAndMomentLine(int meshPosition) const;
    // program, device and server settings (Simulation_ListingsProgram.cpp)
    void ListCUDAStatus();
    void ListMemoryInfo();
    void ListErrorLogStatus();
    void ListStartupUpdateCheck();
    void ListStartupScriptServer();
    void ListThreads();
    void ListScriptServerInfo();
    void ListDisplayDetail();
    // The start-up options panel: called outside any command (the window's thread), it reads the
    // options under the command mutex, waiting for a running command to end.
    void ListStartupOptions();
    // Brings a printed object up to date. The state is read only on a thread that holds the
    // command mutex: a thread without it try-locks it and, while it is busy, leaves the object
    // as it is (never waiting, since the caller may hold the display mutex).
    InteractiveObjectStateChange RefreshInteractiveObject(InteractiveObjectProperties& properties, InteractiveTextAccess& object);

    // What an action on an interactive console object does, and the refresh of what it shows.
    // They run on the thread that holds the display mutex and call nothing that locks it. Until
    // the console objects have their actions the action handler answers nothing to do.
    IOActionResult ConsoleActionHandler(int action, InteractiveObjectProperties& properties, TextObject& object);

    // What the console objects' actions issue (Simulation_ObjectActions*.cpp). A command line is
    // the command's name (empty for a code outside the table) and each argument text after a
    // blank; console_object_actions::arguments writes values as these lines take them.
    std::string MakeConsoleCommandLine(int code, const std::vector<std::string>& arguments) const;
    // Runs the line on the command slot and then empties the input line; when the slot is busy
    // nothing runs, the input line stays and "Busy... please wait." follows once the display is free.
    void IssueConsoleCommand(int code, const std::vector<std::string>& arguments);
    // the line the last of these built for the command slot, run or refused (window thread)
    std::string lastConsoleCommand;
    // Puts the line into the input line, running nothing.
    void PrefillConsoleCommand(int code, const std::vector<std::string>& arguments);
    enum class ConsoleList { dataBox, saveData, stages };
    // Moves the entry with minor id from to the place of the entry with minor id to; every entry
    // keeps its id. Call holding the command mutex (the handler runs it as a command-slot job).
    void MoveListEntryById(ConsoleList list, int from, int to);
    // The data box's values rewritten, then every window space redrawn under the display mutex.
    void RefreshDataBoxAndRedraw();
    // A job on the command slot run like a command: under the command mutex, the display free;
    // false (and the busy notice) when the slot is busy.
    bool LaunchConsoleJob(std::function<void()> job);
    void RunConsoleJob(std::function<void()> job);
    // "Busy... please wait." on the console; LaunchBusyNotice prints it on the input-line slot,
    // for a caller that holds the display mutex
    void ShowBusyNotice();
    void LaunchBusyNotice();
    // the help texts of the console objects by (kind, minor), filled once at construction and
    // only read afterwards (Simulation_ObjectTextHelp.cpp)
    vector_lut<std::string> objectHelpTable;
    void BuildInteractiveObjectInfo();
    // The program's download page, "https://" + webHost + downloadFolder ("/download" when that
    // setting is empty), opened by the desktop (no shell); without a web host nothing opens and a
    // notice says so. Runs on the command slot.
    void OpenDownloadPage();
    std::pair<bool, std::string> ConsoleInteractiveObjectState(InteractiveObjectProperties& properties, TextObject& object);

    // The data-box values and the mesh window's quantities to the display, then a redraw of every
    // window space, waiting for the display mutex each time (UpdateDisplay skips a busy display).
    void UpdateDisplayLocked();

    // Set while command_buffer holds lines read from a simulation file: a data save that includes
    // "commbuf" then replays nothing until the user's own runcommbuffer (or clearcommbuffer)
    // clears it. Written under the command mutex.
    std::atomic<bool> commandBufferFromFile{false};

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Start-up options (Simulation_Startup.cpp)

    // Reads startupOptionsFile into the seven start-up options; options the file does not give
    // keep their values, and a missing file changes nothing. A file that others may read is
    // closed to them. The password line must open with this user's key: a line that does not
    // leaves the password empty with a warning; a clear-text password from an older file is
    // taken and the file is rewritten with it protected at once.
    void LoadStartupOptions();
    // Writes the seven start-up options to startupOptionsFile (mode 0600, replaced in one step
    // through a temporary file), the password protected. A failure is shown and leaves the
    // previous file as it was; false then.
    bool SaveStartupOptions();
    // Creates the folder and its missing parents; true when the folder exists afterwards.
    static bool CreateUserFolder(const std::string& path);
    // Start-up: the materials database of the user folder (after the folder exists; a failure
    // is shown as a warning), and the version check when start_check_updates is on.
    void OpenMaterialsDatabase();
    void StartUpdateCheck();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Web settings, program updates and the materials database (Simulation_Updates.cpp)

    // The maker's web host and its pages and folders: a build setting, empty by default. Without
    // a host nothing reaches the network; the commands that would say so.
    std::string webHost = BuildWebSetting(0);
    std::string downloadFolder = BuildWebSetting(1);
    std::string versionCheckPage = "version.php";
    std::string updateCheckPage = "delta_update_check.php";
    std::string installersFolder = BuildWebSetting(2);
    std::string patchProgramName = BuildWebSetting(3);
    // the build's web settings: 0 host, 1 download folder, 2 installers folder, 3 patch program
    static std::string BuildWebSetting(int which);
    std::string mdbEntryPage = "mdbentry.php";
    std::string mdbPage = "mdb.php";
    std::string mdbTimePage = "mdbtime.php";

    // the materials database in use (not saved with the simulation)
    MaterialsDB materialsDB{params_for_meshtype(MESHPARAMLIST_MATERIALSDB)};

    // The version check (slot 5): versionStatus becomes 0 (no connection or no number), 1 (up
    // to date) or 2 (another version); the terminal console prints the status at the end.
    void CheckUpdate();
    // the newest version the host names, 0 without an answer
    int GetLatestVersion();
    // The version chain from this version to the newest: empty when the host cannot be reached
    // or the reply forms no chain; this version alone when up to date.
    std::vector<int> CheckIncrementalUpdates();
    // The verified patch files of the steps up to the target (0: every step), in chain order,
    // in UpdatesFolder(); the chain stops at its first step that cannot be had or verified.
    // steps, when given, learns how many steps lead to the target (-1 without a chain).
    std::vector<std::string> DownloadIncrementalUpdates(int targetVersion, int* steps = nullptr);
    // One step's patch file, downloaded with its signature and verified (one already present is
    // verified too); its name, or empty when it cannot be had or is not signed by the maker.
    std::string DownloadPatchFile(const std::vector<std::string>& fileList, int to, int from);
    // Downloads and verifies the patches, starts the patch program in the program's folder
    // (patchProgramName) with this program's path and the patch files, and closes the program in
    // order (endProgramHook). Fails (code 3), changing nothing, without a patch program that can
    // be run, without a version chain from the host, or when a step's patch cannot be had; up to
    // date is no failure.
    ErrorRecord ApplyIncrementalUpdates(int targetVersion);
    // Starts the patch program with this program's path, "rollback" and the version, and closes
    // the program in order; without one, fails (code 3) and changes nothing.
    ErrorRecord RollbackVersion(int version);
    // How the program closes itself in order once the patch program runs: set by the program's
    // main (the shutdown signal sent to itself); without it the user is asked to close it.
    static inline std::function<void()> endProgramHook;
    // The patch program's path when it can be run; empty, with the reason, otherwise.
    std::string PatchProgramPath(std::string& why) const;
    // Starts the patch program with the arguments (an argument vector, no shell) and closes the
    // program; false, with a message and nothing changed, when it cannot be started.
    ErrorRecord start_patch_program_and_close(const std::vector<std::string>& arguments);
    // the user folder + "Updates/"
    std::string UpdatesFolder() const;
    // the patch file name of one step
    static std::string PatchFileName(int from, int to);
    // A POST to a page of the host (MDBPost): an HTTPClient of its own for the exchange. Made on
    // the web-exchange slot, it ends at once when that slot is stopped.
    static bool PostToWebHost(const std::string& host, const std::string& page, const std::string& body, std::string& reply,
                              bool longExchange);

    // The exchanges of versionupdate (check, download, install), updatemdb and requestmdbsync
    // run one at a time on THREADSLOT_WEBEXCHANGE, so that the interpreter answers other
    // commands while a slow host takes its time. The job prints its own messages and returns
    // its record, which is shown when it ends. Stopping the slot (the end of the program) ends
    // the transfer at once. False, nothing started, while an exchange runs.
    bool LaunchWebExchange(std::function<ErrorRecord()> job);
    void RunWebExchange(std::function<ErrorRecord()> job);
    bool IsWebExchangeRunning() const { return is_thread_running(THREADSLOT_WEBEXCHANGE); }
    // exchanges launched so far, and whether the last one ended with an error: a command file
    // waits for the exchange its line started, and ends there when it failed
    unsigned WebExchangesLaunched() const { return webExchangesLaunched.load(); }
    bool LastWebExchangeFailed() const { return webExchangeFailed.load(); }
    std::atomic<unsigned> webExchangesLaunched{0};
    std::atomic<bool> webExchangeFailed{false};
    // The Ed25519 public key (32 bytes, in hex) against which the tests check patches; empty:
    // the key shipped with the program.
    static void SetUpdatePublicKeyForTests(const std::string& hexKey);

    // "Local materials database in use : " with its object
    void ListMaterialsDatabase();

private:
    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: output data

    // the entry rules of AddSaveDataEntry and EditSaveDataEntry; false when refused
    bool apply_save_entry_rules(int datumId, std::string meshName, Rect rectangle, DatumConfig& entry) const;
    // the displayed quantities of every mesh at the mesh window's detail level
    std::vector<PhysQ> FetchDisplayedQuantities();

    // A row buffer: its slots, the rows it holds and the number of the first of them (rows are
    // numbered as they are made, so buffers are written oldest first).
    struct DataRowBuffer {
        std::vector<std::string> rows;
        int count = 0;
        long long first_row = 0;
    };
    // 0: the main buffer (handed to the writer on slot 7 when full); 1: the overflow buffer (rows
    // made while the writer is busy). Only the run-loop thread, or the writer holding the main
    // buffer, touches them.
    DataRowBuffer outputRowBuffers[2];
    long long dataRowsMade = 0;
    // The file and heading line the run's rows were last put under (run-loop thread only; a run
    // starts with none): a row for another file, or of other columns, has its header judged again.
    bool dataHeadingKnown = false;
    std::string dataHeadingFile, dataHeading;
    // The run's rows so far were made while data saving was off, with no heading judged for a
    // file: the first of them carried its header, and dataHeading is the heading they stand under.
    bool dataHeadingCarried = false;
    // The columns (and the text precision) that heading was composed for: a row whose list is the
    // same, entry by entry, stands under it without a heading composed again.
    std::vector<DatumConfig> dataHeadingColumns;
    int dataHeadingPrecision = 0;
    void keep_data_columns();
    bool data_columns_kept() const;
    // saveDataList holds these columns, entry by entry
    bool same_data_columns(const std::vector<DatumConfig>& columns) const;
    // the header of a fresh data file, with the heading line given
    std::string ComposeDataFileHeader(const std::string& heading);
    // Before the first row a run appends to fileName, or the first of other columns: the rows
    // already made are written, and the header goes first when the file is new or empty or its
    // last heading (the text still to be written included) names other columns. False when the
    // next row stands under the heading already there (no header was put in front of it).
    bool put_data_heading(const std::string& fileName, const std::string& heading);
    // The first row of a run that appends to its file repeats the last row there (the text still
    // to be written included), which stands under the same heading: it is of the state that row
    // was made of, when the rows hold the time or the iteration count.
    bool repeats_last_row(const std::string& fileName, const std::string& row) const;
    // The line last (a row of the data file) and the row are of one state: every field alike
    // but those of the monitor columns (mxh, dmdt), the columns being those of saveDataList.
    bool same_state_row(std::string last, const std::string& row) const;
    // the row about to be made is the run's first (run-loop thread)
    bool dataFirstRowOfRun = false;
    // waits for the writer, then writes both buffers to fileName (nothing when not enabled),
    // older rows first
    void write_buffered_rows(bool enabled, const std::string& fileName);
    // Before the text still to be written goes to fileName rather than to the file it was judged
    // for (dataHeadingFile, the writer stopped): rows at its front get the header of the heading
    // they stand under there, unless fileName's last heading is that one.
    void lead_pending_rows_to(const std::string& fileName);

    // Guards what the writer shares with the run loop: the header and rows not yet in the file,
    // whether the next write starts the file afresh, and the failure to report.
    mutable std::mutex dataFileMutex;
    std::string dataPendingText;
    bool dataPendingReplace = false;
    // The file that last refused the text still to be written (the file its rows were made for),
    // and the meshes of the set-up they were made of (their header's mesh lines).
    std::string dataPendingFile, dataPendingSetUp;
    // Before a run starts: the text still to be written goes on with it only when the run goes on
    // from the last one's stop in the same set-up (the meshes of the rows); else it goes to the file
    // it was made for, and rows that file will not take are dropped, said on the console.
    void settle_pending_rows();
    // counts the fresh headers composed
    long long dataPendingGeneration = 0;
    ErrorRecord dataFileError;
    // The lock on the data file a run appends to, held from its start to its stop so that a second
    // run (of this or another process) naming the same file is refused; guarded by dataFileMutex.
    platform::FileWriteLock dataFileLock;
    // The data file this run stopped saving to, found no longer the file it locked (removed or
    // replaced under its name) or to be the command file being read: later rows for that name are
    // not written. Cleared when a run starts; guarded by dataFileMutex.
    std::string dataFileForsaken;
    // the last run stopped saving so (kept after its stop, for InterruptionText); dataFileMutex
    bool dataFileLostInRun = false;
    // Takes the data-file lock at a run's start when the schedule saves rows (nothing otherwise):
    // the refusal, naming the holder, when another run holds the file.
    ErrorRecord hold_data_file();
    // Takes the data-file lock for fileName (called with dataFileMutex held): false, with error
    // set, when another run holds it. A file that cannot be opened is left to the write to report.
    bool lock_data_file(const std::string& fileName, ErrorRecord& error);
    // shown once per run
    bool dataFileErrorShown = false;
    bool imageErrorShown = false;
    // a dwpos output that found no wall (read by the run loop, commands and the display)
    std::atomic<bool> noWallWarningShown{false};
    // the value of a dwpos output: the fit as it is, with the warning the first time no wall is found
    DBL2 domain_wall(const MeshBase& mesh, const DatumConfig& datum, DBL2 fit);

    // the writer: buffer 0 or 1 to the file given (nothing when not enabled)
    void write_data_buffer(DataRowBuffer& buffer, bool enabled, const std::string& fileName);
    void data_writer_job(int buffer, bool enabled, std::string fileName);
    // shows a data-file failure left by a write, once per run
    void show_data_file_error();
    void save_mesh_image();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: run loop and files

    // serialises starting and stopping a run
    std::mutex runControlMutex;
    // set when the run must end (the schedule ended, or an iteration failed): iterations do no
    // more work until the queued stop has ended the loop
    std::atomic<bool> runHalted{false};
    // the last run stopped on an error (a step that could not be made, memory, the data file) or
    // ended with output rows its data file did not take; cleared when a run starts
    std::atomic<bool> runFailed{false};
    // sets runHalted (and runFailed with failed) and queues StopSimulation on
    // THREADSLOT_STOPATEND (called on the loop thread, or on the data writer's)
    void halt_run(bool failed = false);
    // Initialises every module of every mesh and the super-mesh; a failure is printed (and shown
    // with showErrors). A set-up RefuseSetUpBeforeComputing refuses is refused before any module
    // is initialised.
    ErrorRecord initialize_modules(bool showErrors);
    // iterations skipped in a row because a command held the mutex (run-loop thread only)
    int skippedIterations = 0;
    // The run's team of threads (Simulation_Threads.cpp, run-loop thread only): begun at the
    // run's start with OmpThreads as its bound (or its fixed count), fitted to the processors
    // other work leaves the run once an interval is over (a call per iteration). A change of the
    // team that holds is printed and logged (ThreadTeam::told_change), never for a system that
    // steps on one thread anyway; a fixed team crowded by other work says so once for its setting.
    void begin_thread_team();
    void fit_thread_team();
    bool steps_on_one_thread() const;
    ThreadTeam threadTeam;
    int threadTeamBound = 1;
    std::atomic<int> runThreadTeam{0};
    // the fixed team the crowded notice was given for (0: none since the setting was made)
    int fixedTeamCrowdedTold = 0;
    // The notices of a run about to start that can do less than the user expects: a schedule
    // already past its end, data saving on with no stage that saves a row (once per run command).
    void print_run_notices();
    // Warns once when the fixed time step lies beyond the stability limit of the evaluation method
    // for the stiffest exchange mode of a magnetic mesh: at the start of a run (newRun) and of each
    // stage; a stage start repeats no warning this run has already given.
    void warn_unstable_time_step(bool newRun);
    // the last warning warn_unstable_time_step gave during this run
    std::string stabilityWarningGiven;
    // The run started on the last step of the schedule with its stop condition already met, and
    // the iteration count then: a schedule that ends at the run's first iteration had ended before.
    bool scheduleEndedAtStart = false;
    int iterationAtRunStart = 0;
    // Whether the schedule had ended before a run: its position on the last step of the last
    // stage, whose stop condition holds for the state as it stands (a torque or dM/dt condition
    // on the monitors measured for it at rest; false where they cannot be). Such a run takes no
    // step. Called at the start of a run, the modules initialised.
    bool schedule_ended_before_run();
    // What drives the super-mesh transport module's solution: its electrode potentials, and in
    // constant-current mode the current set, and the equations that set either (valid false:
    // no module, or nothing known).
    struct TransportDrive {
        bool valid = false;
        std::vector<double> potentials;
        bool constant_current = false;
        double current = 0.0;
        std::string V_equation, I_equation;
        bool operator==(const TransportDrive&) const = default;
    };
    TransportDrive transport_drive();
    // The drive the solution held was solved for when the monitors were last measured at rest (at
    // a run's stop or start; none after a load, whose solution is the file's): a drive set since
    // (a potential, a current) moves the state otherwise once the run's first step solves for it,
    // which the measurement at the next run's start does first.
    TransportDrive transportDriveAtRest;
    // The monitors measured at rest for the state as it stands (SuperMesh::MeasureMonitorsAtRest),
    // with solve_drive (a run's start) the transport solved first, as the run's first step solves
    // it, for a drive set since the last measurement; false where they cannot be measured.
    bool measure_monitors_at_rest(bool solve_drive);
    // The "time" save condition of the current step: the multiple of the save interval whose
    // row was saved last, with the interval and the stage time of that test (run-loop thread;
    // not valid at the start of a step). A row is saved at the first iteration at or after
    // each multiple, whatever the length of the step that crossed it.
    struct TimeRowMark {
        bool valid = false;
        double interval = 0.0, multiple = 0.0, stagetime = 0.0;
    };
    TimeRowMark timeRowMark;
    // The iteration of the last save test of the run (run-loop thread; set at the run's start to
    // the iteration before its first test). The "iter" condition saves a row when the iterations
    // since then passed a multiple of its interval: a step rejected at its judgement (RK23,
    // RKDP54) counts an iteration that no accepted state has, and the row of a multiple that fell
    // on it is saved with the next accepted state.
    struct IterRowMark {
        bool valid = false;
        int iteration = 0;
    };
    IterRowMark iterRowMark;
    // The iteration count when the last run stopped (-1: none stopped yet): a run that starts at
    // it goes on from the last run's test, since a step rejected there counted an iteration that
    // no test saw.
    int iterationAtStop = -1;
    // What the last save test was made under (run-loop thread): the schedule position and its
    // stage's save condition, the data columns and the data file, with the marks before and after
    // it. A state that a step rejected at a stop put back is one the run tested (the solver's
    // rest_state_tested): the next run makes no second test of it while those settings stand and
    // no row was discarded since (rows a stop with data saving off left unwritten are discarded
    // when a run starts). Otherwise the row of that state that the settings of now ask for would
    // never be made: it is tested again as its test was made, from the marks before that test.
    struct SaveTestRecord {
        bool valid = false;
        INT2 stage_step;
        int condition = 0;
        double interval = 0.0;
        std::string directory, file;
        std::vector<DatumConfig> columns;
        bool rows_discarded = false;
        // the test made a row (to that file, under those columns)
        bool row_made = false;
        IterRowMark iter_before, iter_after;
        TimeRowMark time_before, time_after;
    };
    SaveTestRecord saveTestRecord;
    // the record of the save test about to be made (its settings and the marks before it)
    void record_save_test();
    // the state the last save test was made of needs no test again: nothing it was tested under
    // has changed, and no row was discarded since
    bool save_test_stands() const;
    // the save test of that state made again, from the marks before it (when none was made since)
    void test_save_condition_again();
    // TestSaveCondition at the given iteration count
    void test_save_condition(int now);
    // the current stage value at the current step, applied to the meshes and modules it acts on
    // (the step's counters as they are); a file stage that holds no values of its file fails,
    // naming the file, and applies nothing
    ErrorRecord apply_stage_value();
    // The first file stage from the current one on that holds no values of its file (its file
    // could not be read when it was loaded or edited), as the failure that keeps a run from
    // starting, naming the stage and the file; no error when there is none.
    ErrorRecord file_stage_without_values() const;
    // the stage at the index begins in a schedule in progress: its value applied, its counters
    // at 0 (a step still to be judged judged first)
    ErrorRecord begin_stage_at(int index);
    // the edited value of the stage at the index, applied when it is the stage in progress
    ErrorRecord apply_edited_value(int index);
    // The schedule has begun: a run applied its first value (the position, the step's counters
    // or the iteration count moved on since the start or a reset).
    bool schedule_begun() const;
    // A relaxation on the GPU whose |mxh| target lies below the floor single precision lets it
    // reach: said once per stage of a run, and a stage step on mxh alone ends once |mxh| has
    // stopped falling near that floor, where it would otherwise run for ever. Run-loop thread;
    // true when it ended the stage step (Simulation_Run.cpp).
    bool end_stalled_gpu_relaxation();
    // The state of the solver is that of a step still to be judged (RK23 and RKDP54 judge a step
    // at the first sub-step of the next), in a stage that steps the solver: its row and stop test
    // wait for the judgement.
    bool step_awaits_judgement() const;
    // The stop's work, with the run control (and, on a command's thread or the queued stop's, the
    // command mutex) held: stops the loop of a run under way and settles what it leaves.
    void stop_run_held();
    // leaves a device that faulted in the run's last launches as the run stops
    void leave_gpu_faulted_in_run();
    // the step held for its judgement when a run stops is judged then (StopSimulation)
    void judge_step_held_at_stop();
    // The monitors (mxh, dmdt) of the state a run's stop leaves, measured once it stands (after the
    // judgement of a held step) and held, so that what is read and saved after the run is of
    // that state whatever the data list asked the steps to measure; due from the stop on, until
    // measured.
    void measure_monitors_at_stop();
    bool monitorsAtStopDue = false;
    struct GpuRelaxWatch {
        // the stage step watched, its floor estimate and whether the target lies below it
        INT2 stage_step = INT2(-1, -1);
        double floor = 0.0;
        bool below_floor = false;
        // the lowest |mxh| of the step, and the stage iteration of its last fall (by 1 %)
        double lowest = 0.0;
        int lowest_iteration = 0;
    };
    GpuRelaxWatch gpuRelaxWatch;
    // the stage the floor notice was last given for during this run
    int gpuFloorNoticeStage = -1;

    // Data-box values and the displayed quantities to the display: full refresh (the run loop,
    // dropped when the display is busy) or an update of the mesh window.
    void refresh_display(bool full);
    // The quantities the mesh window shows, one per mesh.
    std::vector<PhysQ> displayed_quantities();
    // The meshes a stage's mesh name reaches: that mesh, every mesh for the super-mesh handle,
    // none otherwise.
    std::vector<MeshBase*> stage_meshes(const std::string& meshName) const;
    // Reads the members from an open file (the GPU switched off around it); false when the
    // reader did not reach the end of the object. strict: a file of this program version, read
    // strictly (a line no member takes, a number that does not read whole, or anything after
    // the object fails it).
    bool read_simulation_members(std::istream& is, ErrorRecord& error, bool strict = false);
    // The state written into memory (the cell data taken from the GPU) before a load reads a
    // file, ready to be read back; false when it could not be written.
    bool keep_state(std::stringstream& kept);
    // After the members were read: the GPU state the file records, the creation errors and the
    // configuration update. Code 24 when the reader did not reach the end of the object.
    // gpu_refusal, when given, takes a refusal of the device to switch on: the simulation, then
    // wholly on the CPU, settles there and the refusal is not returned. A device fault met by the
    // update on the GPU leaves the device, and the simulation settles on the CPU; gpu_refusal, or
    // else gpu_left, takes the fault (without either the fault stays recorded).
    ErrorRecord settle_read_state(bool read, ErrorRecord* gpu_refusal = nullptr, ErrorRecord* gpu_left = nullptr);
    // Switches the GPU on with the selected device; when that fails (or meets a device fault),
    // everything is switched off again and cudaEnabled cleared, so that the whole simulation
    // stays on the CPU.
    ErrorRecord switch_gpu_on_or_stay_on_cpu();
    // With the GPU on and a device fault recorded: the device is left (LeaveFaultedGPU: nothing
    // read back, the device reset) and the record (code 3) names the fault as met while the
    // simulation went onto the GPU. Empty, doing nothing, otherwise.
    ErrorRecord leave_gpu_met_on_the_way();
    // Reads the kept state back after a failed load; false when that failed too. A device that
    // could not take it back left it on the CPU: restored, with gpu_refusal holding the refusal.
    bool restore_kept_state(std::stringstream& kept, bool bufferFromFile, ErrorRecord& gpu_refusal);
    // Output-file names with a folder part are refused after a load (a warning, the default kept).
    void check_loaded_output_names();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: interpreter

    // The frame of one command; returnData is the script client's list, null for other sources.
    // failure, when given, learns the line's outcome (ExecuteBatchCommandInto).
    void execute_command(std::string commandLine, std::vector<std::string>* returnData, int* failure = nullptr);
    // The refused word in front of the Info of a line that fits no form of its command: a word
    // that stands where only a mesh name can is named as no mesh's name.
    void name_refused_word(CommandCall& call) const;
public:
    // The Info of a word refused as a mesh name: no mesh named "word", and the names there are
    // when they are few.
    std::string no_mesh_named(const std::string& word) const;
    // Why what (the data, the parameters) of the mesh source is not copied into target: a name of
    // no mesh, or a target of another kind than the source, saying which (codes 18 and 13); a
    // clean record when the copy takes them.
    ErrorRecord mesh_copy_refusal(const std::string& source, const std::string& target, const std::string& what) const;
private:

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: script server

    // built without a socket (Start opens it); declared after everything a command reads, so it
    // goes first (the destructor has stopped it before that)
    ScriptServer scriptServer{*this, ScriptServer::default_recv_sleep_ms, ScriptServer::default_buffer_size};

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: window input

    // Launches the line on THREADSLOT_COMMAND, joined when asked. A busy slot withdraws the
    // join request and, when reportBusy, shows code 2; false then.
    bool launch_window_command(const std::string& line, bool joined, bool reportBusy);
    // The run loop's replay of the command buffer after an iteration whose data row holds
    // "commbuf" (Simulation_Run.cpp): RunCommandBuffer on THREADSLOT_COMMANDBUFFER, waited for
    // until it ends or the loop is stopped.
    void replay_command_buffer();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: start-up options

    // one read or write of startupOptionsFile at a time
    std::mutex startupOptionsMutex;
    bool save_startup_options_locked();

    // one error-log entry at a time; whether the log failure was reported
    std::mutex errorLogMutex;
    bool errorLogWarned = false;

    // Simulation_Tables.cpp
    void fill_vocabulary_tables();
    // the default stage of a type; false for an id that names no stage type
    bool make_default_stage(int stageType, const std::string& meshName, StageConfig& stage) const;
    bool stage_index_valid(int index) const { return index >= 0 && index < simStages.size(); }
};

// The saved-state code of the simulation is compiled once, in Simulation.cpp, not in every file
// that saves or loads one.
extern template class ProgramState<Simulation, SimulationSavedTypes, std::tuple<>>;
