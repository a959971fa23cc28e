#include "text/StageValues.h"

#include "text/ReadDataColumns.h"
#include "text/TextConversion.h"

#include <cmath>
#include <fstream>
#include <limits>

StringSequence::StringSequence(std::string text) : sequence_text(text), last_step(0)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    int count = TextToValue<int>(TextWithUnit(text.substr(0, colon), ""));
    // count - 1 without overflow for the smallest int
    last_step = count > 0 ? count - 1 : 0;
    step_text = text.substr(colon + 1);
}

int stage_values_detail::periodic_step_count(int steps_per_cycle, int cycles)
{
    if (steps_per_cycle < 1 || cycles < 1) return 0;
    long long count = static_cast<long long>(steps_per_cycle) * cycles;
    return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
}

DBL3 SequencePolar::value_at(int k) const
{
    double magnitude = start.x, theta = start.y, phi = start.z;
    if (steps >= 1) {
        const double inverse = 1.0 / static_cast<double>(steps), step = static_cast<double>(k);
        magnitude = start.x + (end.x - start.x) * inverse * step;
        theta = start.y + (end.y - start.y) * inverse * step;
        phi = start.z + (end.z - start.z) * inverse * step;
    }
    theta *= stage_values_detail::DEG_TO_RAD;
    phi *= stage_values_detail::DEG_TO_RAD;
    return DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * magnitude;
}

template <typename T>
bool FileSequence<T>::LoadFile(std::string* why)
{
    auto refused = [&](bool result, const std::string& reason) {
        if (why) *why = reason;
        return result;
    };
    if (why) why->clear();
    if (time_resolution == 0.0) return refused(false, "no time step to sample it at (the stop time is 0)");

    constexpr size_t ncols = std::is_same_v<T, DBL3> ? 4 : 2;
    std::vector<std::vector<double>> columns;
    const std::vector<int> indexes = ncols == 4 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 1};
    const std::string path = directory + file_name;
    // times and the values they hold are physical values: a "nan", an "inf" or a number beyond
    // any double is refused, as is a line whose numbers cannot be told apart
    const DataColumnsReading reading = ReadDataTable(path, "\t", columns, indexes, true);
    if (reading.refused_line) return refused(false, reading.refusal);
    if (!reading.opened) return refused(true, "\"" + path + "\" cannot be opened");
    if (reading.rows == 0) return refused(true, "\"" + path + "\" holds no line of numbers (time, then the value" +
                                                    std::string(ncols == 4 ? "'s three components" : "") + ")");
    // a value missing in the middle of a column would put that column's later values beside the
    // times of other rows: such a file is refused, as one whose columns end at different rows
    if (reading.short_line) return refused(false, ShortLineRefusalText(path, reading.short_line));
    for (size_t c = 1; c < ncols; c++)
        if (columns[c].size() != columns[0].size())
            return refused(false, "the columns of \"" + path + "\" end at different lines");

    const std::vector<double>& time = columns[0];
    auto value_at = [&](size_t row) {
        if constexpr (std::is_same_v<T, DBL3>) return DBL3(columns[1][row], columns[2][row], columns[3][row]);
        else return columns[1][row];
    };

    double span = (time.back() - time.front()) / time_resolution;
    // A sample count beyond any stage (a span of huge size, a NaN) is refused like a short span,
    // before anything is allocated.
    constexpr double max_samples = 1e8;
    if (!(span >= 1.0))
        return refused(false, "the times of \"" + path + "\" span less than one step of " + ValueToText(time_resolution) + " s");
    if (span > max_samples)
        return refused(false, "\"" + path + "\" sampled every " + ValueToText(time_resolution) + " s gives more than " +
                                  ValueToText(max_samples) + " steps");
    size_t count = static_cast<size_t>(span);

    std::vector<T> sampled;
    if (!try_resize_vector(sampled, count)) return refused(false, "out of memory for the samples of \"" + path + "\"");
    size_t i = 0;
    for (size_t k = 0; k < count; k++) {
        double t = time.front() + static_cast<double>(k) * time_resolution;
        while (i + 1 < time.size() && time[i + 1] <= t) i++;
        if (i + 1 < time.size()) {
            double dt = time[i + 1] - time[i];
            if (dt == 0.0) sampled[k] = value_at(i);
            else {
                double w = (t - time[i]) / dt;
                sampled[k] = value_at(i) * (1.0 - w) + value_at(i + 1) * w;
            }
        }
        else sampled[k] = value_at(i);
    }
    values = std::move(sampled);
    return true;
}

template struct FileSequence<double>;
template struct FileSequence<DBL3>;
