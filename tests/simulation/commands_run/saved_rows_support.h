#pragma once

// Reading the data rows of a run: the time of a row (its first column), a number of another
// column, and the rows a "time" or "iter" save condition keeps of those of every accepted step.

#include <cmath>
#include <string>
#include <vector>

namespace savedrows {

inline double time_of(const std::string& row) { return std::stod(row); }

// the number in the column of a data row (columns are separated by tabs)
inline int column_of(const std::string& row, int column)
{
    size_t at = 0;
    for (int c = 0; c < column; c++) at = row.find('\t', at) + 1;
    return std::stoi(row.substr(at));
}

// Of the rows of every accepted step (the time of the step in the first column), those a "time"
// condition of interval T keeps: the first row at or after each multiple, a time short of one by
// less than 1e-4 T counting as it. A time below the row before begins a new stage step, whose
// rows start again from its time 0.
inline std::vector<std::string> first_at_multiples(const std::vector<std::string>& every, double T)
{
    std::vector<std::string> kept;
    double multiple = 0.0, last = 0.0;
    for (const std::string& row : every) {
        const double t = time_of(row), k = std::floor(t / T + 1e-4);
        if (kept.empty() || t < last || k > multiple) {
            kept.push_back(row);
            multiple = k;
        }
        last = t;
    }
    return kept;
}

// Of the rows of every accepted state (the iteration in the column), those an "iter" condition of
// interval n keeps: the first at or after each multiple of n, the iteration of a rejected step
// belonging to no accepted state.
inline std::vector<std::string> first_at_iteration_multiples(const std::vector<std::string>& every, int n, int column)
{
    std::vector<std::string> kept;
    int last = -1;
    for (const std::string& row : every) {
        const int iteration = column_of(row, column);
        if (last < 0 ? iteration % n == 0 : iteration / n > last / n) kept.push_back(row);
        last = iteration;
    }
    return kept;
}

} // namespace savedrows
