/*
 * Turns text into a stage's values and gives those values back per step, with special care for
 * stages whose values come from a data file. The text setters check a text against the kind of
 * value already held before they change anything. Setters that can affect file sampling end in
 * after_load, which samples the file again at the current stop value and records why a load was
 * refused. file_stage_status later turns that record into an error. Readers go through
 * visit_generator, which separates values that vary by step from plain ones.
 */
#include "simulation/StageConfig.h"

#include "commands/FieldReaders.h"
#include "text/StringUtils.h"

#include <fstream>

namespace {

// A value of numbers is written as finite numbers in its unit: "abc", "9O" or "nan" is refused
// instead of being read as 0 or a part of the number.
bool written_as_numbers(const Any& value, const std::string& text, const std::string& unit)
{
    // Kinds that do not read numbers, such as names, pass without the number check.
    return !value.reads_numbers() || FieldsReadAsNumbers({text}, 0, 1, unit);
}

// Calls f(generator) for the generator the value holds; false when it holds none.
template <typename F>
bool visit_generator(const Any& value, F&& f)
{
    // The comma drops whatever f returns and yields true, so f may return nothing. A generator
    // type missing from this list would count as a plain value: get_value would convert it and
    // get_stage_steps would give 0.
    if (auto* g = value.value_as<Sequence<double>>()) return f(*g), true;
    if (auto* g = value.value_as<Sequence<DBL3>>()) return f(*g), true;
    if (auto* g = value.value_as<SequencePolar>()) return f(*g), true;
    if (auto* g = value.value_as<CosSequence<double>>()) return f(*g), true;
    if (auto* g = value.value_as<CosSequence<DBL3>>()) return f(*g), true;
    if (auto* g = value.value_as<SinOscillation<double>>()) return f(*g), true;
    if (auto* g = value.value_as<SinOscillation<DBL3>>()) return f(*g), true;
    if (auto* g = value.value_as<CosOscillation<double>>()) return f(*g), true;
    if (auto* g = value.value_as<CosOscillation<DBL3>>()) return f(*g), true;
    if (auto* g = value.value_as<StringSequence>()) return f(*g), true;
    if (auto* g = value.value_as<FileSequence<double>>()) return f(*g), true;
    if (auto* g = value.value_as<FileSequence<DBL3>>()) return f(*g), true;
    return false;
}

// A generator's value in the form asked for: a vector read as a double gives its x component, a
// double read as a vector fills all three; numbers and texts do not mix (the default).
template <typename T, typename V>
T in_form(const V& value)
{
    // The choice must be made at compile time: value.x does not compile for a text or a double.
    if constexpr (std::is_same_v<T, V>) return value;
    else if constexpr (std::is_same_v<T, double> && std::is_same_v<V, DBL3>) return value.x;
    else if constexpr (std::is_same_v<T, DBL3> && std::is_same_v<V, double>) return DBL3(value);
    else return T{};
}

// The folder a file stage reads its file from: the working folder for a bare file name; none
// for a name with a folder of its own, which is used as it stands (as the other file commands do).
std::string folder_for(const std::string& file_name)
{
    return GetFileDirectory(file_name).empty() ? SimulationSharedData::directory : std::string();
}

} // namespace

// The list must follow the order of the types in the ProgramState tuple of the class. The bases
// are built before these members, so only the members' addresses may be used here.
StageConfig::StageConfig()
    : SimulationSharedData(false),
      ProgramState(this,
                   {SavedMember<StageDescriptor>(&stageDescriptor, "stageDescriptor"), SavedMember<Any>(&setValue, "setValue"),
                    SavedMember<StageStopDescriptor>(&stopDescriptor, "stopDescriptor"), SavedMember<Any>(&stopValue, "stopValue"),
                    SavedMember<std::string>(&meshName, "meshName"),
                    SavedMember<DataSaveDescriptor>(&dataSaveDescriptor, "dataSaveDescriptor"),
                    SavedMember<Any>(&dsaveValue, "dsaveValue")})
{}

StageConfig::StageConfig(const StageDescriptor& stageDescriptor_, const StageStopDescriptor& stopDescriptor_, std::string meshName_)
    : StageConfig()
{
    stageDescriptor = stageDescriptor_;
    // Tests the descriptor assigned just above. The default one is meshless, so testing before
    // that assignment would drop every mesh name.
    if (!stageDescriptor.meshless) meshName = std::move(meshName_);
    stopDescriptor = stopDescriptor_;
}

// Delegates first so that the saved-member list points at this object's own members, then copies
// the values.
StageConfig::StageConfig(const StageConfig& other) : StageConfig() { *this = other; }

StageConfig& StageConfig::operator=(const StageConfig& other)
{
    if (this == &other) return *this;
    stageDescriptor = other.stageDescriptor;
    setValue = other.setValue;
    stopDescriptor = other.stopDescriptor;
    stopValue = other.stopValue;
    meshName = other.meshName;
    dataSaveDescriptor = other.dataSaveDescriptor;
    dsaveValue = other.dsaveValue;
    // Assignment does not run after_load, so the refusal has to travel with the samples it
    // describes.
    fileRefusal = other.fileRefusal;
    fileRefusalCode = other.fileRefusalCode;
    return *this;
}

bool StageConfig::set_value_from_text(const std::string& text)
{
    if (!setValue.holds_value() || text.empty()) return true;
    const TextWithUnit value_text(text, stageDescriptor.unit);
    // Both checks come before the value is touched, so a refused text leaves it as it was.
    if (!setValue.text_fits(value_text) || !written_as_numbers(setValue, text, stageDescriptor.unit)) return false;
    setValue.set_from_text(value_text);
    after_load();
    return true;
}

bool StageConfig::set_stopvalue_from_text(const std::string& text)
{
    if (!stopValue.holds_value()) return true;
    if (!text.empty()) {
        const TextWithUnit value_text(text, stopDescriptor.unit);
        if (!stopValue.text_fits(value_text) || !written_as_numbers(stopValue, text, stopDescriptor.unit)) return false;
        stopValue.set_from_text(value_text);
    }
    // Also reached for an empty text, so a file stage that has a stop value reads its file again
    // even when that value is unchanged.
    after_load();
    return true;
}

bool StageConfig::set_dsavevalue_from_text(const std::string& text)
{
    if (!dsaveValue.holds_value() || text.empty()) return true;
    const TextWithUnit value_text(text, dataSaveDescriptor.unit);
    if (!dsaveValue.text_fits(value_text) || !written_as_numbers(dsaveValue, text, dataSaveDescriptor.unit)) return false;
    dsaveValue.set_from_text(value_text);
    // No after_load here: the save value plays no part in sampling a file.
    return true;
}

void StageConfig::set_meshname(const std::string& name)
{
    if (!stageDescriptor.meshless) meshName = name;
}

void StageConfig::set_stopcondition(const StageStopDescriptor& descriptor) { stopDescriptor = descriptor; }

void StageConfig::copy_conditions_from(const StageConfig& other)
{
    stopDescriptor = other.stopDescriptor;
    stopValue = other.stopValue;
    // This stage's own type decides, so copying from a stage with a mesh into a meshless one
    // leaves the name alone.
    set_meshname(other.meshName);
    dataSaveDescriptor = other.dataSaveDescriptor;
    dsaveValue = other.dsaveValue;
    // Must follow the copy of the stop value, which sets the time step of the sampling.
    after_load();
}

template <typename T>
    requires(std::is_same_v<T, double> || std::is_same_v<T, DBL3> || std::is_same_v<T, std::string>)
T StageConfig::get_value(int step) const
{
    T result{};
    // A generator that cannot give the form asked for still counts as visited: a text asked of a
    // numeric sweep is empty, not a conversion of the whole sweep.
    bool generator = visit_generator(setValue, [&](const auto& g) { result = in_form<T>(g.value_at(step)); });
    if (!generator) result = setValue.convert_to<T>();
    return result;
}

// The template body is visible only here, so a further result type needs a line here and a
// matching extern declaration in the header.
template double StageConfig::get_value<double>(int) const;
template DBL3 StageConfig::get_value<DBL3>(int) const;
template std::string StageConfig::get_value<std::string>(int) const;

int StageConfig::get_stage_steps() const
{
    int steps = 0;
    visit_generator(setValue, [&](const auto& g) { steps = g.step_count(); });
    return steps;
}

ErrorRecord StageConfig::file_stage_status() const
{
    ErrorRecord error("StageConfig::file_stage_status");
    if (!is_file_stage(stage_type()) || (get_stage_steps() >= 0 && fileRefusal.empty())) return error;

    std::string file_name;
    if (auto* seq = setValue.value_as<FileSequence<double>>()) file_name = seq->file_name;
    else if (auto* seq3 = setValue.value_as<FileSequence<DBL3>>()) file_name = seq3->file_name;
    const std::string path = folder_for(file_name) + file_name;
    if (!fileRefusal.empty()) {
        // told as the load that refused it found the file (in the folder it was read from)
        error = fileRefusalCode;
        error.context_texts.insert(error.context_texts.begin(), fileRefusal);
        return error;
    }
    // Reached when no refusal was recorded but the step count is negative. The file is opened only
    // to choose the code, so the answer reflects the disk now, not at an earlier load.
    std::ifstream file(path, std::ios::binary);
    error = file.is_open() ? ERRCODE_FILE_LOAD : ERRCODE_FILE_OPEN;
    error.context_texts.insert(error.context_texts.begin(), "the file stage holds no values of \"" + path + "\"");
    return error;
}

// Works on a copy of the sequence: sets its time step and folder, loads it, then stores it back as
// the stage value. Without a stop value the time step is 0.
template <typename T>
void StageConfig::reload_file_sequence()
{
    FileSequence<T> sequence = setValue.convert_to<FileSequence<T>>();
    sequence.time_resolution = stopValue.holds_value() ? stopValue.convert_to<double>() : 0.0;
    sequence.directory = folder_for(sequence.file_name);
    sequence.LoadFile(&fileRefusal);
    // Cleared first so that a successful load does not keep the code of an earlier refusal.
    fileRefusalCode = 0;
    if (!fileRefusal.empty())
        fileRefusalCode = std::ifstream(sequence.directory + sequence.file_name, std::ios::binary).is_open() ? ERRCODE_FILE_LOAD
                                                                                                              : ERRCODE_FILE_OPEN;
    // Stored even after a refusal, which keeps the file name for the next try. Assigned directly
    // because set_value would call after_load and recurse without end.
    setValue = Any(sequence);
}

void StageConfig::after_load()
{
    // Tested before the general case, which would load this vector file as single numbers.
    if (stage_type() == STAGE_HFILE) reload_file_sequence<DBL3>();
    else if (is_file_stage(stage_type())) reload_file_sequence<double>();
}
