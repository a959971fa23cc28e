#pragma once

// Simulation: the top-level object of the program. There is at most one at a time; it owns the
// vocabulary tables that commands, listings and output read, the command table, and edits the
// shared stage schedule.
//
// Its operations live in files by family: construction (Simulation.cpp), vocabulary tables
// (Simulation_Tables.cpp), stage editing (Simulation_Stages.cpp), error display and the error
// log (Simulation_Errors.cpp).

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "commands/CommandSpec.h"
#include "core/ErrorRecord.h"
#include "core/ErrorReporter.h"
#include "core/Threads.h"
#include "core/vector_lut.h"
#include "meshes/SimulationSharedData.h"
#include "simulation/DatumConfig.h"
#include "simulation/SimulationDefs.h"
#include "simulation/StageConfig.h"
#include "simulation/StageDescriptors.h"
#include "supermesh/SuperMesh.h"
#include "state/ProgramState.h"
#include "ui/TavikDisplay.h"

class Simulation : public SimulationSharedData,
                   public Threads<Simulation>,
                   public ProgramState<Simulation, std::tuple<TavikDisplay>, std::tuple<>>,
                   public ErrorReporterOwner {
public:
    // the display: the terminal console unless another is set (SetDisplay); saved as "TD"
    std::unique_ptr<TavikDisplay> TD;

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

    // ---- not saved
    // first-line prefix of every simulation file; the version number follows
    std::string fileHeaderText = "Tavik simulation file version ";
    int programVersion = 340;
    // OpenMP threads of the run loop (0 until the start-up options or the processor count set it)
    int OmpThreads = 0;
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
    std::mutex messageMutex;
    // start and stop of the last run (platform tick_ms)
    uint32_t runStartTick = 0;
    uint32_t runStopTick = 0;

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
    Simulation();
    ~Simulation() override;

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    void after_load() override {}

    // Replaces the display (its saved settings start from their defaults).
    void SetDisplay(std::unique_ptr<TavikDisplay> display);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Errors (Simulation_Errors.cpp)

    // Prints the text when print is set (yellow for a record with a warning, else red) and, while
    // log_errors is on, appends the date line and the text to errorLogFile. The first time the
    // log cannot be written a warning says so (it is not logged); later entries try again.
    void PrintAndLogError(ErrorRecord error, std::string text, bool print) override;

    // The local date and time as 24 characters: "Wed Jan  3 09:04:05 2024".
    static std::string DateTimeText(std::time_t time);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Stage editing (Simulation_Stages.cpp). The callers (the commands) check indices and names
    // and keep at least one stage; ids that name no stage type or condition change nothing.

    // Appends a stage of the type with that type's defaults.
    void AddStage(int stageType, const std::string& meshName);
    // Erases the stage at the index (nothing outside the schedule).
    void DeleteStage(int index);
    // Replaces the stage by a default stage of the type in its place; to the type it already has,
    // only its mesh name is set. An index past the last stage appends.
    void SetStageType(int index, int stageType, const std::string& meshName);
    // Sets the stop condition with its default stop value.
    void SetStageStopCondition(int index, int stopCondition);
    // Sets the data-save condition with its default save value.
    void SetStageDataSaveCondition(int index, int saveCondition);
    // Sets the stage value from text. An equation stage takes the form of the text: with ":" an
    // equation sequence, without a single equation, changing type in place and keeping its
    // conditions. For a file stage left without samples: code 21 (file not opened) or 22.
    ErrorRecord EditStageValue(int index, const std::string& text);
    // Sets the stop condition (when it differs) and, for a non-empty text, the stop value; for a
    // file stage left without samples, code 21 or 22 as EditStageValue.
    ErrorRecord EditStageStop(int index, int stopCondition, const std::string& text);
    // Sets the data-save condition (when it differs) and, for a non-empty text, the save value.
    void EditDataSave(int index, int saveCondition, const std::string& text);
    // Every stage of the mesh (types that are not meshless) takes the new name.
    void RenameMeshInStages(const std::string& oldName, const std::string& newName);
    // the current (stage, step)
    INT2 GetStageStep() const { return stage_step; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Output quantities, data lists and values (Simulation_DataLists.cpp, Simulation_OutputValues.cpp)

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Output-data file (Simulation_DataFile.cpp)

    // Builds one row of saveDataList's values, buffers it and hands a full buffer to the writer
    // (slot 7).
    void SaveData();
    // Run start: both row buffers get savedata_diskbuffer_size slots and no rows ("Out of memory."
    // when that cannot be held).
    ErrorRecord PrepareDataBuffers();
    // Run stop: waits for the writer, then writes the main and the overflow buffer.
    void FlushDataBuffers();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Run loop and run control (Simulation_Run.cpp)

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Simulation files (Simulation_Files.cpp)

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

    // Prints the usage, description and script-return texts of a command of the table.
    void PrintCommandHelp(const std::string& commandName);
    // Moves the first field that names a mesh (or, when allowSuperMesh, the super-mesh handle) to
    // the front and gives true; otherwise puts the focused mesh's name in front and gives false.
    bool EnsureMeshNameFirst(std::vector<std::string>& fields, bool allowSuperMesh);
    // A mesh name that no mesh bears: the name itself, else with "_1" or its "_<n>" counted up.
    std::string MakeUniqueMeshName(const std::string& name) const;
    // Redraws every window space, holding the display mutex.
    void RefreshScreen();
    // Replays command_buffer line by line on the calling thread (runcommbuffer: slot 6), each line
    // through ExecuteCommand; the buffer is read again before every line. Buffer commands in the
    // buffer (only a loaded file can hold them) are skipped with a warning. A replay on slot 6
    // ends early when the slot is stopped.
    void RunCommandBuffer();

    // the file that "test" writes the command list to; empty: "commands.txt" in the working folder
    std::string commandListFile;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Start-up options (Simulation_Startup.cpp)

private:
    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: output data

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: run loop and files

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: interpreter

    // The frame of one command; returnData is the script client's list, null for other sources.
    void execute_command(std::string commandLine, std::vector<std::string>* returnData);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: start-up options

    // one error-log entry at a time; whether the log failure was reported
    std::mutex errorLogMutex;
    bool errorLogWarned = false;

    // Simulation_Tables.cpp
    void fill_vocabulary_tables();
    // the default stage of a type; false for an id that names no stage type
    bool make_default_stage(int stageType, const std::string& meshName, StageConfig& stage) const;
    bool stage_index_valid(int index) const { return index >= 0 && index < simStages.size(); }
};
