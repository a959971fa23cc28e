#pragma once

// StageConfig: one stage of the schedule. What it sets (the stage type), the value it sets (a
// plain value or a generator that gives a value per step), when it ends (the stop condition and
// its value), the mesh it acts on, and when output data is saved during it (the data-save
// condition and its value).
//
// The kind of the stage value is fixed by the stage type; reading it from text keeps that kind.
// A meshless stage type never carries a mesh name. The values own their contents, so copies of a
// record are independent.
//
// File stages (Hfile, Vfile, Ifile, Tfile, Qfile) sample their data file at the stop value (the
// stop time of one step): after_load, which every setter runs, reloads the file from the shared
// working folder, so changing the stop value or the file name resamples it.

#include <string>
#include <tuple>

#include "core/ErrorRecord.h"
#include "meshes/SimulationSharedData.h"
#include "simulation/SimulationDefs.h"
#include "simulation/StageDescriptors.h"
#include "state/ProgramState.h"
#include "text/Any.h"

class StageConfig
    : public SimulationSharedData,
      public ProgramState<StageConfig,
                          std::tuple<StageDescriptor, Any, StageStopDescriptor, Any, std::string, DataSaveDescriptor, Any>,
                          std::tuple<>> {
    StageDescriptor stageDescriptor;
    Any setValue;
    StageStopDescriptor stopDescriptor;
    Any stopValue;
    std::string meshName;
    DataSaveDescriptor dataSaveDescriptor;
    Any dsaveValue;

public:
    // Values empty, data-save condition "none"; the mesh name is kept only for a type that is not
    // meshless. The caller sets the stage value and the stop value with the typed setters.
    StageConfig(const StageDescriptor& stageDescriptor_, const StageStopDescriptor& stopDescriptor_, std::string meshName_);
    StageConfig();
    StageConfig(const StageConfig& other);
    StageConfig& operator=(const StageConfig& other);
    ~StageConfig() override {}

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Setters. The typed ones replace the value (and its kind) and then run after_load.

    template <typename T>
        requires AnyValueType<T>
    void set_value(const T& value)
    {
        setValue = Any(value);
        after_load();
    }
    template <typename T>
        requires AnyValueType<T>
    void set_stopvalue(const T& value)
    {
        stopValue = Any(value);
        after_load();
    }
    template <typename T>
        requires AnyValueType<T>
    void set_dsavevalue(const T& value)
    {
        dsaveValue = Any(value);
    }

    // The value read from text (with the stage unit) in the kind it already has; nothing for a
    // stage without value or an empty text. False, the value unchanged, when the text fits no
    // form of that kind (a field count the kind has no form for, or blanks between the numbers
    // of a field that holds one number).
    bool set_value_from_text(const std::string& text);
    // The stop value read from text in its kind (nothing for an empty text or no stop value); a
    // file stage is reloaded in any case. False, nothing changed, for a text that is no value of
    // the kind in its unit (a word where a number belongs, a field count the kind has no form for).
    bool set_stopvalue_from_text(const std::string& text);
    // The save value read from text in its kind; nothing for an empty text or no save value.
    // False, nothing changed, as for the stop value.
    bool set_dsavevalue_from_text(const std::string& text);

    // No change for a meshless stage type.
    void set_meshname(const std::string& name);
    // Takes the id and unit of the condition; the stop value stays (the caller replaces it).
    void set_stopcondition(const StageStopDescriptor& descriptor);
    void clear_stopvalue() { stopValue = Any(); }
    // Takes the id and unit of the condition; the save value stays (the caller replaces it).
    void set_datasavecondition(const DataSaveDescriptor& descriptor) { dataSaveDescriptor = descriptor; }
    void clear_dsavevalue() { dsaveValue = Any(); }

    // Copies the stop condition and value, the mesh name and the data-save condition and value.
    void copy_conditions_from(const StageConfig& other);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Reading

    int stage_type() const { return stageDescriptor.stageSetting; }
    const StageDescriptor& stage_descriptor() const { return stageDescriptor; }
    bool is_meshless() const { return stageDescriptor.meshless; }
    const std::string& get_meshname() const { return meshName; }
    int stop_condition() const { return stopDescriptor.stopCondition(); }
    const StageStopDescriptor& stop_descriptor() const { return stopDescriptor; }
    int dsave_type() const { return dataSaveDescriptor.dataSaveType(); }
    const DataSaveDescriptor& dsave_descriptor() const { return dataSaveDescriptor; }

    const Any& value() const { return setValue; }
    const Any& stop_value() const { return stopValue; }
    const Any& dsave_value() const { return dsaveValue; }

    template <typename T>
        requires AnyTargetType<T>
    T get_stopvalue() const
    {
        return stopValue.convert_to<T>();
    }
    template <typename T>
        requires AnyTargetType<T>
    T get_dsavevalue() const
    {
        return dsaveValue.convert_to<T>();
    }

    // The stage value as text with the stage unit; empty for a stage without value.
    std::string get_value_string() const { return setValue.to_text_with_unit(stageDescriptor.unit); }
    std::string get_stopvalue_string() const { return stopValue.to_text_with_unit(stopDescriptor.unit); }
    std::string get_dsavevalue_string() const { return dsaveValue.to_text_with_unit(dataSaveDescriptor.unit); }

    // The stage value at a step, as a double, a VAL3<double> or a text: a generator's value at
    // that step (a vector generator read as a double gives its x component), a plain value
    // converted; 0, the zero vector or the empty text without a value.
    template <typename T>
        requires(std::is_same_v<T, double> || std::is_same_v<T, DBL3> || std::is_same_v<T, std::string>)
    T get_value(int step) const;

    // The last step number of the stage (steps run from 0 to it): a sweep's steps, steps per cycle
    // x cycles of the periodic generators, N - 1 of an equation sequence, samples - 1 of a file
    // sequence (-1 without samples), 0 for a plain value or none.
    int get_stage_steps() const;

    // For a file stage that holds no samples, or whose file was refused at its last load (the
    // samples it holds are then of an earlier load): code 21 when its file cannot be opened in
    // the working folder, else 22 (nothing could be sampled); the Info names the file and why. No
    // error otherwise.
    ErrorRecord file_stage_status() const;
    // Whether the last load of a file stage's file was refused (or found nothing to sample).
    bool file_refused() const { return !fileRefusal.empty(); }

    // Reloads a file stage's file at the stop value from the working folder; nothing for others.
    void after_load() override;

private:
    // why the last load of a file stage's file sampled nothing; empty when it was sampled (not
    // saved: a loaded stage loads its file again)
    std::string fileRefusal;
    // code 21 when that load could not open the file, else 22
    int fileRefusalCode = 0;

    template <typename T>
    void reload_file_sequence();
};

extern template double StageConfig::get_value<double>(int) const;
extern template DBL3 StageConfig::get_value<DBL3>(int) const;
extern template std::string StageConfig::get_value<std::string>(int) const;
