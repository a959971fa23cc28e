#pragma once

// A tabulated special function of the reduced temperature (me, chi, me1, me2, chi1, chi2,
// alpha1, alpha2). The material parameters build and own the tables; text equations only hold
// shared references and look values up through evaluate().

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

class Funcs_Special {
public:
    // argument of the first sample
    double start = 0.0;
    // samples per unit of the argument
    int resolution = 1;
    // the samples, at start + k / resolution
    std::vector<double> values;

    Funcs_Special() = default;
    Funcs_Special(double start_, int resolution_, std::vector<double> values_)
        : start(start_), resolution(resolution_), values(std::move(values_))
    {
    }

    // Linear interpolation between the samples; the first value below the table, the last one
    // at and beyond its end. A NaN argument (or a table without samples) gives NaN.
    double evaluate(double x) const
    {
        const std::size_t n = values.size();
        const double u = (x - start) * resolution;
        if (n == 0 || std::isnan(u)) return std::numeric_limits<double>::quiet_NaN();
        // the small shift lets a u just below an integer (by rounding) count as that integer
        const double fi = std::floor(u + std::fmin(std::fabs(u) * 1e-7, 1e-4));
        if (fi < 0.0) return values.front();
        // compare as doubles first: a huge argument must not overflow the index conversion
        if (fi + 1.0 < static_cast<double>(n)) {
            const std::size_t i = static_cast<std::size_t>(fi);
            const double di = static_cast<double>(i);
            return (di + 1.0 - u) * values[i] + (u - di) * values[i + 1];
        }
        return values.back();
    }

    static double evaluate(const Funcs_Special& table, double x) { return table.evaluate(x); }
};

// The eight table references of an equation or of one compiled component, in the order
// me, chi, me1, me2, chi1, chi2, alpha1, alpha2 (slot = function code - 52).
using SpecialFunctionSlots = std::array<std::shared_ptr<const Funcs_Special>, 8>;
