#pragma once

// The stage-value generators: records that give a stage a different value at each of its steps.
// They are held in Any values under their type-name texts, read from and written to text like the
// value records, and saved in simulation files in that text form.

#include "core/VAL.h"

#include <string>
#include <vector>

// Linear sweep from start to end in steps steps.
template <typename T>
struct Sequence {
    T start{};
    T end{};
    int steps = 1;
};

// Sweep in polar form: start and end each hold (magnitude, polar angle, azimuth), angles in degrees.
struct SequencePolar {
    DBL3 start;
    DBL3 end;
    int steps = 1;
};

// offset + amplitude * cos(2 pi k / steps_per_cycle), over cycles periods.
template <typename T>
struct CosSequence {
    T offset{};
    T amplitude{};
    int steps_per_cycle = 1;
    int cycles = 1;
};

// amplitude * sin(2 pi k / steps_per_cycle), over cycles periods.
template <typename T>
struct SinOscillation {
    T amplitude{};
    int steps_per_cycle = 1;
    int cycles = 1;
};

// amplitude * cos(2 pi k / steps_per_cycle), over cycles periods.
template <typename T>
struct CosOscillation {
    T amplitude{};
    int steps_per_cycle = 1;
    int cycles = 1;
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

    // Samples the file at the time resolution. False, values unchanged, while the resolution is 0,
    // when the columns differ in length, when the time span is shorter than one resolution interval
    // or when memory runs out or the span holds more than 1e8 samples; true (values unchanged)
    // when nothing could be read.
    bool LoadFile();
};

extern template struct FileSequence<double>;
extern template struct FileSequence<DBL3>;
