// Loading dp arrays from data files and saving them as columns or as a row.
#include "dataproc/DPArrays.h"

#include "platform/Files.h"
#include "text/ReadDataColumns.h"

#include <filesystem>
#include <fstream>
#include <new>

namespace dparrays_files {

// Writes a file through a temporary file beside it, renamed over it once complete: a failed or
// killed save leaves the old file as it was. An append starts the temporary file as a copy of the
// old one and adds to it. write(name) appends to the file of that name; false when it failed.
template <typename Write>
bool write_replacing(const std::string& fileName, bool append, Write write)
{
    platform::FileReplacement replacement;
    if (!replacement.begin(fileName, append)) return false;
    return write(replacement.temporary()) && replacement.commit();
}

// Why a load found no rows: the file cannot be read, is empty, or no line holds a value in the
// first column asked (whose values count the rows).
std::string no_rows_text(const std::string& fileName, const std::vector<int>& columns)
{
    const std::string file = "\"" + fileName + "\"";
    if (columns.empty()) return "no column of " + file + " is named";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec) || !std::ifstream(fileName, std::ios::binary).is_open())
        return file + " cannot be read";
    if (std::filesystem::file_size(fileName, ec) == 0 && !ec) return file + " is empty";
    return "no line of " + file + " holds a number in column " + std::to_string(columns.front()) +
           ": it has text, blank fields or fewer columns there";
}

} // namespace dparrays_files

ErrorRecord DPArrays::load_arrays(const std::string& fileName, const std::vector<int>& index_list, int& rows_read)
{
    ErrorRecord error("DPArrays::load_arrays");
    rows_read = 0;
    if (index_list.size() % 2) return error.set_error(ERRCODE_INCORRECTARRAYS);
    for (int i : index_list)
        if (!valid_arrays(i)) return error.set_error(ERRCODE_INCORRECTARRAYS);

    const size_t half = index_list.size() / 2;
    const std::vector<int> file_columns(index_list.begin(), index_list.begin() + static_cast<long long>(half));
    std::vector<std::vector<double>> columns;
    DataColumnsReading reading;
    if (half) reading = ReadDataTable(fileName, "\t", columns, file_columns, false);
    const int rows = reading.rows;
    // a line that cannot be read as values (blanks inside a number) would be lost from every
    // column: the load is refused, naming it
    if (reading.refused_line) {
        error.set_error(ERRCODE_FILE_LOAD);
        error.context_texts.insert(error.context_texts.begin(), reading.refusal);
        return error;
    }
    if (rows == 0) {
        error.set_error(ERRCODE_FILE_LOAD);
        error.context_texts.insert(error.context_texts.begin(), dparrays_files::no_rows_text(fileName, file_columns));
        return error;
    }
    // A short row in the middle, or a blank field there, would move the later values of several
    // columns into other rows. One column asked has no rows to keep in step with: it is the values
    // of the lines that hold it (the file's own data after a column was added between two runs,
    // rows of growing length).
    if (reading.short_line && half > 1) {
        error.set_error(ERRCODE_FILE_LOAD);
        error.context_texts.insert(error.context_texts.begin(), ShortLineRefusalText(fileName, reading.short_line));
        return error;
    }

    for (size_t j = 0; j < half; j++) {
        std::vector<double>& target = arrays[index_list[half + j]];
        // a copy of the exact length (a later column for the same array wins)
        try {
            std::vector<double>(columns[j].begin(), columns[j].end()).swap(target);
        }
        catch (const std::bad_alloc&) {
            return error.set_error(ERRCODE_OUTOFMEMORY);
        }
    }
    rows_read = rows;
    return error;
}

ErrorRecord DPArrays::save_arrays(const std::string& fileName, const std::vector<int>& dp_indexes, bool append)
{
    ErrorRecord error("DPArrays::save_arrays");
    for (int i : dp_indexes)
        if (!valid_arrays(i)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    auto write = [&](const std::string& name) { return WriteDataColumns(name, '\t', arrays, dp_indexes, true); };
    if (!dparrays_files::write_replacing(fileName, append, write)) return error.set_error(ERRCODE_FILE_SAVE);
    return error;
}

ErrorRecord DPArrays::save_array_transposed(const std::string& fileName, int dp_index, bool append)
{
    ErrorRecord error("DPArrays::save_array_transposed");
    if (!valid_arrays(dp_index)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    auto write = [&](const std::string& name) { return WriteDataRow(name, '\t', arrays[dp_index], true); };
    if (!dparrays_files::write_replacing(fileName, append, write)) return error.set_error(ERRCODE_FILE_SAVE);
    return error;
}
