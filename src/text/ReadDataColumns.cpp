#include "text/ReadDataColumns.h"

#include "text/StringUtils.h"
#include "text/TextConversion.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

bool is_number_character(char c)
{
    return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' || c == '+' || c == '.';
}

enum class FieldKind { number, blank, other };

FieldKind field_kind(const std::string& field)
{
    if (field.empty()) return FieldKind::number;
    bool blanks = true, numbers = true;
    for (char c : field) {
        if (c != ' ') blanks = false;
        if (!is_number_character(c)) numbers = false;
    }
    if (numbers) return FieldKind::number;
    return blanks ? FieldKind::blank : FieldKind::other;
}

} // namespace

int ReadDataColumns(const std::string& fileName, const std::string& separator, std::vector<std::vector<double>>& columns,
                    const std::vector<int>& column_indexes, int* short_line)
{
    columns.assign(column_indexes.size(), {});
    if (short_line) *short_line = 0;
    std::ifstream file(fileName, std::ios::binary);
    if (!file.is_open()) return 0;

    std::string line;
    std::vector<FieldKind> kinds;
    // per requested column, the first data line so far that lacked it (0: none)
    std::vector<int> lacking(column_indexes.size(), 0);
    int number = 0;
    while (std::getline(file, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> fields = SplitText(line, separator);
        kinds.resize(fields.size());
        bool data_line = true;
        for (size_t f = 0; f < fields.size() && data_line; f++) {
            kinds[f] = field_kind(fields[f]);
            if (kinds[f] == FieldKind::other) data_line = false;
        }
        if (!data_line) continue;
        for (size_t k = 0; k < column_indexes.size(); k++) {
            const int c = column_indexes[k];
            if (c < 0 || static_cast<size_t>(c) >= fields.size()) {
                if (!lacking[k]) lacking[k] = number;
                continue;
            }
            // a blank field (the place of an array that ended) is a missing value, as on a
            // short line
            if (kinds[c] == FieldKind::blank) {
                if (!lacking[k]) lacking[k] = number;
                continue;
            }
            if (lacking[k] && short_line && (!*short_line || lacking[k] < *short_line)) *short_line = lacking[k];
            columns[k].push_back(TextToValue<double>(TextWithUnit(fields[c], "")));
        }
    }
    return columns.empty() ? 0 : static_cast<int>(columns[0].size());
}

bool LastLineLacksLineEnd(const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return false;
    std::ifstream tail(fileName, std::ios::binary | std::ios::ate);
    char last = '\n';
    if (tail && tail.tellg() > 0 && tail.seekg(-1, std::ios::end)) tail.get(last);
    return last != '\n';
}

namespace {

// appended lines start on a line of their own, also after a last line without its line end
bool open_for_writing(std::ofstream& file, const std::string& fileName, bool append)
{
    const bool line_end_due = append && LastLineLacksLineEnd(fileName);
    file.open(fileName, append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
    if (file.is_open() && line_end_due) file << '\n';
    return file.is_open();
}

// flushes and closes; false when a write or the closing failed
bool close_written(std::ofstream& file)
{
    file.flush();
    bool good = file.good();
    file.close();
    return good && !file.fail();
}

} // namespace

bool WriteDataColumns(const std::string& fileName, char separator, const std::vector<std::vector<double>>& arrays,
                      const std::vector<int>& indexes, bool append)
{
    std::ofstream file;
    if (!open_for_writing(file, fileName, append)) return false;
    size_t rows = 0;
    for (int i : indexes) rows = std::max(rows, arrays[i].size());
    for (size_t r = 0; r < rows && file.good(); r++) {
        for (size_t k = 0; k < indexes.size(); k++) {
            const std::vector<double>& a = arrays[indexes[k]];
            if (r < a.size()) file << a[r];
            else file << ' ';
            if (k + 1 < indexes.size()) file << separator;
        }
        file << '\n';
    }
    return close_written(file);
}

bool WriteDataRow(const std::string& fileName, char separator, const std::vector<double>& values, bool append)
{
    std::ofstream file;
    if (!open_for_writing(file, fileName, append)) return false;
    for (double v : values) file << v << separator;
    file << '\n';
    return close_written(file);
}
