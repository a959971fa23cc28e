#pragma once

// The stage-value generators: records that give a stage a different value at each of its steps.
// They are held in Any values under their type-name texts, read from and written to text like the
// value records, and saved in simulation files in that text form.

#include "core/VAL.h"

#include <cmath>
#include <string>
#include <vector>

// Every generator gives its value at step k (value_at) and its number of steps (step_count: the
// last valid step number; steps run from 0 to it inclusive). A count below 1 (a sweep of 0 steps,
// a period of 0 steps) gives the step-0 value without dividing by it, and counts 0 steps.

namespace stage_values_detail {

inline constexpr double TWO_PI = 6.283185307179586;
inline constexpr double DEG_TO_RAD = 0.017453292519943295;

// (start, end, steps) interpolated at step k: start + (end - start) / steps * k
template <typename T>
T sweep_value(const T& start, const T& end, int steps, int k)
{
    if (steps < 1) return start;
    return start + (end - start) / static_cast<double>(steps) * static_cast<double>(k);
}

// 2 pi k / N, 0 for a period below one step
inline double phase(int k, int steps_per_cycle)
{
    if (steps_per_cycle < 1) return 0.0;
    return TWO_PI * static_cast<double>(k) / static_cast<double>(steps_per_cycle);
}

// steps per cycle x cycles, 0 when either is below 1, at most the largest int
int periodic_step_count(int steps_per_cycle, int cycles);

} // namespace stage_values_detail

// Linear sweep from start to end in steps steps.
template <typename T>
struct Sequence {
    T start{};
    T end{};
    int steps = 1;

    T value_at(int k) const { return stage_values_detail::sweep_value(start, end, steps, k); }
    int step_count() const { return steps > 0 ? steps : 0; }
};

// Sweep in polar form: start and end each hold (magnitude, polar angle, azimuth), angles in degrees.
struct SequencePolar {
    DBL3 start;
    DBL3 end;
    int steps = 1;

    // the magnitude and both angles interpolated, then (sin theta cos phi, sin theta sin phi, cos theta)
    DBL3 value_at(int k) const;
    int step_count() const { return steps > 0 ? steps : 0; }
};

// offset + amplitude * cos(2 pi k / steps_per_cycle), over cycles periods.
template <typename T>
struct CosSequence {
    T offset{};
    T amplitude{};
    int steps_per_cycle = 1;
    int cycles = 1;

    T value_at(int k) const { return offset + amplitude * std::cos(stage_values_detail::phase(k, steps_per_cycle)); }
    int step_count() const { return stage_values_detail::periodic_step_count(steps_per_cycle, cycles); }
};

// amplitude * sin(2 pi k / steps_per_cycle), over cycles periods.
template <typename T>
struct SinOscillation {
    T amplitude{};
    int steps_per_cycle = 1;
    int cycles = 1;

    T value_at(int k) const { return amplitude * std::sin(stage_values_detail::phase(k, steps_per_cycle)); }
    int step_count() const { return stage_values_detail::periodic_step_count(steps_per_cycle, cycles); }
};

// amplitude * cos(2 pi k / steps_per_cycle), over cycles periods.
template <typename T>
struct CosOscillation {
    T amplitude{};
    int steps_per_cycle = 1;
    int cycles = 1;

    T value_at(int k) const { return amplitude * std::cos(stage_values_detail::phase(k, steps_per_cycle)); }
    int step_count() const { return stage_values_detail::periodic_step_count(steps_per_cycle, cycles); }
};

// A step count N, a colon and an equation text ("5: sin(t)"): the stage takes step_text at every
// one of its steps 0 to last_step.
struct StringSequence {
    std::string sequence_text;  // the whole text it was built from; its text form
    std::string step_text;      // everything after the first colon, untrimmed
    int last_step = 1;

    StringSequence() = default;
    // last_step = N - 1 (at least 0) for a text "N:..."; without a colon 0 and an empty step_text.
    explicit StringSequence(std::string text);

    // the same equation at every step (the step number reaches it separately)
    const std::string& value_at(int) const { return step_text; }
    int step_count() const { return last_step; }
};

// Values sampled at a fixed time resolution from a tab-separated data file (time, then the value
// or its three components). The folder is used only while loading: copies take the file name,
// the time resolution and the values, and an assigned sequence keeps its own folder.
template <typename T>
struct FileSequence {
    std::string directory;
    std::string file_name;
    double time_resolution = 0.0;
    std::vector<T> values;

    FileSequence() = default;
    // Loads the file directory + file_name at once.
    FileSequence(std::string directory_, std::string file_name_, double time_resolution_)
        : directory(std::move(directory_)), file_name(std::move(file_name_)), time_resolution(time_resolution_)
    {
        LoadFile();
    }
    FileSequence(const FileSequence& o) : file_name(o.file_name), time_resolution(o.time_resolution), values(o.values) {}
    FileSequence& operator=(const FileSequence& o)
    {
        if (this != &o) {
            file_name = o.file_name;
            time_resolution = o.time_resolution;
            values = o.values;
        }
        return *this;
    }

    // the k-th sample; zero outside the samples
    T value_at(int k) const { return (k >= 0 && static_cast<size_t>(k) < values.size()) ? values[k] : T{}; }
    // number of samples - 1: -1 when it holds none
    int step_count() const { return static_cast<int>(values.size()) - 1; }

    // Samples the file at the time resolution. False, values unchanged, while the resolution is 0,
    // when a line is refused (a value missing in the middle of a column, blanks inside a number, a
    // value that is not a finite number), when the columns differ in length, when the time span is
    // shorter than one resolution interval (or the times do not rise) or when memory runs out or
    // the span holds more than 1e8 samples; true (values unchanged) when nothing could be read.
    // With why given, it receives the reason whenever nothing was sampled (the file cannot be
    // opened, holds no line of numbers, or was refused), naming the line where one is at fault;
    // it is emptied when the file was sampled.
    bool LoadFile(std::string* why = nullptr);
};

extern template struct FileSequence<double>;
extern template struct FileSequence<DBL3>;
