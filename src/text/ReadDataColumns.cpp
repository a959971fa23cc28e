#include "text/ReadDataColumns.h"

#include "text/StringUtils.h"
#include "text/TextConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>

namespace {

bool is_number_character(char c)
{
    return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' || c == '+' || c == '.';
}

bool is_field_blank(char c) { return c == ' ' || c == '\t'; }

// number: number characters, blanks around them passed over (or an empty field, read as 0);
// blank: blanks only, an absent value; spaced: number characters with blanks between them;
// nonfinite: a word of a value that is no finite number ("nan", "-inf", "Infinity");
// other: anything else (a name, a unit, a comma)
enum class FieldKind { number, blank, spaced, nonfinite, other };

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "nan", "inf", "infinity", signed or not, in any letter case, and "nan(...)" as a stream writes
// some of them
bool is_nonfinite_word(const std::string& text)
{
    std::string word = lowered(text);
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
    if (word.rfind("nan(", 0) == 0 && word.back() == ')') return true;
    return word == "nan" || word == "inf" || word == "infinity";
}

FieldKind field_kind(const std::string& field, std::string& trimmed)
{
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string::npos) {
        trimmed.clear();
        return field.empty() ? FieldKind::number : FieldKind::blank;
    }
    const size_t last = field.find_last_not_of(" \t");
    trimmed.assign(field, first, last - first + 1);
    bool numbers = true, inner_blanks = false;
    for (char c : trimmed) {
        if (is_field_blank(c)) inner_blanks = true;
        else if (!is_number_character(c)) numbers = false;
    }
    if (numbers) return inner_blanks ? FieldKind::spaced : FieldKind::number;
    return is_nonfinite_word(trimmed) ? FieldKind::nonfinite : FieldKind::other;
}

// a line of blanks only (and separators), not one of separators only, whose empty fields are
// zeros
bool blanks_only(const std::string& line, const std::string& separator)
{
    bool blank = false;
    for (char c : line) {
        if (separator.find(c) != std::string::npos && c != ' ') continue;
        if (!is_field_blank(c)) return false;
        blank = true;
    }
    return blank;
}

// A number field's value; overflow is set for a number beyond the range of a double.
double field_value(const std::string& text, bool& overflow)
{
    const double value = TextToValue<double>(TextWithUnit(text, ""));
    overflow = !std::isfinite(value);
    if (!overflow && std::fabs(value) >= std::numeric_limits<double>::max()) {
        // the stream gives the largest double for a number beyond it: tell it from that number
        double exact = 0.0;
        const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
        const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), exact);
        overflow = ec == std::errc::result_out_of_range;
    }
    return value;
}

std::string line_text(const std::string& fileName, int line)
{
    return "line " + std::to_string(line) + " of \"" + fileName + "\"";
}

} // namespace

std::string ShortLineRefusalText(const std::string& fileName, int line)
{
    return line_text(fileName, line) + " lacks a value in a column that later lines hold: the columns would not stay row by row";
}

DataColumnsReading ReadDataTable(const std::string& fileName, const std::string& separator,
                                 std::vector<std::vector<double>>& columns, const std::vector<int>& column_indexes,
                                 bool finite_only)
{
    DataColumnsReading reading;
    columns.assign(column_indexes.size(), {});
    std::ifstream file(fileName, std::ios::binary);
    if (!file.is_open()) return reading;
    reading.opened = true;

    std::string line, trimmed;
    std::vector<FieldKind> kinds;
    std::vector<std::string> numbers;
    // per requested column, the first data line so far that lacked it (0: none)
    std::vector<int> lacking(column_indexes.size(), 0);
    auto refuse = [&](int number, const std::string& why) {
        if (reading.refused_line) return;
        reading.refused_line = number;
        reading.refusal = line_text(fileName, number) + " " + why;
    };
    int number = 0;
    while (std::getline(file, line)) {
        number++;
        // a byte-order mark written by editors in front of UTF-8 text
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || blanks_only(line, separator)) continue;
        std::vector<std::string> fields = SplitText(line, separator);
        kinds.resize(fields.size());
        numbers.resize(fields.size());
        bool data_line = true, spaced = false, nonfinite = false;
        for (size_t f = 0; f < fields.size() && data_line; f++) {
            kinds[f] = field_kind(fields[f], numbers[f]);
            if (kinds[f] == FieldKind::other) data_line = false;
            spaced = spaced || kinds[f] == FieldKind::spaced;
            nonfinite = nonfinite || kinds[f] == FieldKind::nonfinite;
        }
        if (!data_line) continue;
        if (spaced) {
            // numbers written with another separator, or one number with a blank inside: the
            // line is neither text nor values of the columns
            for (size_t f = 0; f < fields.size(); f++)
                if (kinds[f] == FieldKind::spaced) {
                    refuse(number, "holds blanks inside a number (\"" + numbers[f] + "\"): its values cannot be told apart");
                    break;
                }
            continue;
        }
        if (nonfinite) {
            // a line of words such as "nan" is text to a reader of any values
            if (!finite_only) continue;
            for (size_t f = 0; f < fields.size(); f++)
                if (kinds[f] == FieldKind::nonfinite) {
                    refuse(number, "holds \"" + numbers[f] + "\", which is not a finite number");
                    break;
                }
            continue;
        }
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
            if (lacking[k] && (!reading.short_line || lacking[k] < reading.short_line)) reading.short_line = lacking[k];
            bool overflow = false;
            const double value = numbers[c].empty() ? 0.0 : field_value(numbers[c], overflow);
            if (overflow && finite_only) refuse(number, "holds \"" + numbers[c] + "\", which is not a finite number");
            columns[k].push_back(value);
        }
    }
    reading.rows = columns.empty() ? 0 : static_cast<int>(columns[0].size());
    return reading;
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
