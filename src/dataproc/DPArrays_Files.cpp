// Loading dp arrays from data files and saving them as columns or as a row.
#include "dataproc/DPArrays.h"

#include "text/ReadDataColumns.h"

#include <new>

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
    const int rows = half == 0 ? 0 : ReadDataColumns(fileName, "\t", columns, file_columns);
    if (rows == 0) return error.set_error(ERRCODE_FILE_LOAD);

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
    if (!WriteDataColumns(fileName, '\t', arrays, dp_indexes, append)) return error.set_error(ERRCODE_FILE_SAVE);
    return error;
}

ErrorRecord DPArrays::save_array_transposed(const std::string& fileName, int dp_index, bool append)
{
    ErrorRecord error("DPArrays::save_array_transposed");
    if (!valid_arrays(dp_index)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    if (!WriteDataRow(fileName, '\t', arrays[dp_index], append)) return error.set_error(ERRCODE_FILE_SAVE);
    return error;
}
