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
    // log cannot be written a warning says so (it is not logged); later entries try again. Then the
    // display is refreshed (UpdateDisplay).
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
    // its text at the process-wide text precision, with the kind's unit unless ignore_unit.
    Any GetDataValue(DatumConfig datum);
    std::string GetDataValueString(DatumConfig datum, bool ignore_unit = false);

    // Clears the console and the data box, rebuilds the data box and redraws.
    void ClearScreen();
    // Data-box values, then the mesh window (skipped while the display is busy).
    void UpdateDisplay();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Output-data file (Simulation_DataFile.cpp)

    // Builds one row of saveDataList's values, buffers it and hands a full buffer to the writer
    // (slot 7).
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
    // One data-file row of saveDataList's values.
    std::string ComposeDataRow();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Run loop and run control (Simulation_Run.cpp)

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Simulation files (Simulation_Files.cpp)

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Command interpreter (Simulation_Commands*.cpp)

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Start-up options (Simulation_Startup.cpp)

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

    // Guards what the writer shares with the run loop: the header and rows not yet in the file,
    // whether the next write starts the file afresh, and the failure to report.
    std::mutex dataFileMutex;
    std::string dataPendingText;
    bool dataPendingReplace = false;
    // counts the fresh headers composed
    long long dataPendingGeneration = 0;
    ErrorRecord dataFileError;
    // shown once per run
    bool dataFileErrorShown = false;
    bool imageErrorShown = false;

    // the writer: buffer 0 or 1 to the file given (nothing when not enabled)
    void write_data_buffer(DataRowBuffer& buffer, bool enabled, const std::string& fileName);
    void data_writer_job(int buffer, bool enabled, std::string fileName);
    // shows a data-file failure left by a write, once per run
    void show_data_file_error();
    void save_mesh_image();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: run loop and files

    //////////////////////////////////////////////////////////////////////////////////////////////
    // private: interpreter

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
