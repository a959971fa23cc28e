#pragma once
// What the tests of measured values share: the vacuum permeability, the numbers of a data row, the
// relative difference of two values, and the name of the processor a case ran on.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace row_numbers {

constexpr double MU0 = 4e-7 * M_PI;

// the numbers of a data row, tab-separated
inline std::vector<double> numbers(const std::string& row)
{
    std::vector<double> values;
    std::istringstream is(row);
    for (std::string field; std::getline(is, field, '\t');) values.push_back(std::stod(field));
    return values;
}

inline double relative(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

inline const char* processor(int gpu) { return gpu ? "device" : "CPU"; }

} // namespace row_numbers
