#pragma once

// DPArrays: the store of numbered arrays of doubles on which the data-processing commands work.
//
// Every operation returns an ErrorRecord whose context is "DPArrays::" + its name. Index
// arguments are checked first (code 12, nothing changed); an output array is resized once to
// the length of its result before it is filled (code 5 when that fails). Operations print
// nothing: the command interpreter prints their results. Element loops run as OpenMP loops.

#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "core/VEC_VC.h"

#include <string>
#include <vector>

class SuperMesh;

class DPArrays {
    std::vector<std::vector<double>> arrays;
    int count = 0;

public:
    explicit DPArrays(int count_);

    // ------------------------------------------------ store, access and checks

    // the number of arrays (fixed at construction)
    int GetSize() const { return count; }

    // The array at an index; the index must be valid (checked by the caller).
    std::vector<double>& operator[](int index) { return arrays[index]; }
    const std::vector<double>& operator[](int index) const { return arrays[index]; }
    // all arrays, for the file writers
    const std::vector<std::vector<double>>& get_arrays() const { return arrays; }

    // every index lies in [0, count); repeats allowed
    bool valid_arrays(int a) const { return a >= 0 && a < count; }
    bool valid_arrays(int a, int b) const { return valid_arrays(a) && valid_arrays(b); }
    bool valid_arrays(int a, int b, int c) const { return valid_arrays(a, b) && valid_arrays(c); }
    // every index lies in [0, count) and no two are equal
    bool valid_distinct_arrays(int a, int b) const;
    bool valid_distinct_arrays(int a, int b, int c, int d) const;
    // the same for any list of indexes
    bool valid_distinct_arrays(std::vector<int> indexes) const;

    // Sets the array's length to exactly length (new elements 0, storage trimmed); false for an
    // invalid index or when the memory cannot be had (array unchanged).
    bool resize_array(int index, size_t length);
    // Sets the lengths of several valid arrays to length together: room for all of them is had
    // before any changes, so that a refusal (code 5, context operation with the length and the
    // bytes asked for) leaves every one as it was.
    ErrorRecord resize_arrays(const std::string& operation, const std::vector<int>& indexes, size_t length);

    // Empties count_ arrays from first and releases their storage, only when the whole range
    // lies in the store; else nothing changes.
    void clear(int first, int count_ = 1);
    void clear_all();
    // Replaces an array by a copy of values; false for an invalid index or no memory.
    bool set_array(int index, const std::vector<double>& values);
    // Appends a value to array index (a VAL2 to index and index + 1, a VAL3 to index to
    // index + 2); false, nothing appended, when an index is invalid or memory runs out.
    bool push_back(int index, double value);
    bool push_back(int index, const DBL2& value);
    bool push_back(int index, const DBL3& value);

    // ------------------------------------------------ editing

    // the components of values into arrays index, index + 1, index + 2
    ErrorRecord set_arrays(int index, const std::vector<DBL3>& values);
    // appends dp_new to dp_original
    ErrorRecord append_array(int dp_original, int dp_new);
    // keeps every (skip + 1)-th element
    ErrorRecord rarefy(int dp_in, int dp_out, int skip);
    // copies length elements from start_index (negative length: to the end)
    ErrorRecord extract(int dp_in, int dp_out, int start_index, int length);
    // removes length elements from start_index (negative length: to the end)
    ErrorRecord erase(int dp_index, int start_index, int length);
    // start_value + i * increment for i = 0 .. points - 1
    ErrorRecord generate_sequence(int dp_index, double start_value, double increment, int points);
    // the temperature scaling of a mesh parameter, one element per kelvin from 0 to max_temperature
    ErrorRecord dump_tdep(SuperMesh& smesh, const std::string& meshName, const std::string& paramHandle,
                          double max_temperature, int dp_index);

    // ------------------------------------------------ data files

    // index_list: file column indexes followed by as many dp array indexes
    ErrorRecord load_arrays(const std::string& fileName, const std::vector<int>& index_list, int& rows_read);
    ErrorRecord save_arrays(const std::string& fileName, const std::vector<int>& dp_indexes, bool append);
    ErrorRecord save_array_transposed(const std::string& fileName, int dp_index, bool append);

    // ------------------------------------------------ profiles, topological charge, histograms

    // samples the displayed quantity along the line start -> end (metres): distances in
    // dp_index, the three components (or value, 0, 0) in dp_index + 1 .. dp_index + 3. A line
    // that gives no point fails: code 13 when it crosses no mesh, 34 when what it crosses shows
    // nothing.
    ErrorRecord get_profile(DBL3 start, DBL3 end, SuperMesh& smesh, int dp_index);
    // topological charge per layer inside the circle of radius around (x, y) (relative to the
    // magnetisation's rectangle start); count_skyrmions sums the magnitude of the density
    ErrorRecord get_topological_charge(const VEC_VC<DBL3>& M, double x, double y, double radius, double& Q);
    ErrorRecord count_skyrmions(const VEC_VC<DBL3>& M, double x, double y, double radius, double& Q);
    // histogram of |A| over the cells where |B| lies within deltaM2 of M2
    ErrorRecord calculate_histogram2(const VEC_VC<DBL3>& M_A, const VEC_VC<DBL3>& M_B, int dp_x, int dp_y,
                                     int numbins, double min, double max, double M2, double deltaM2);

    // ------------------------------------------------ element-wise arithmetic

    ErrorRecord add(int dp_source, int dp_dest, double value);
    ErrorRecord subtract(int dp_source, int dp_dest, double value);
    ErrorRecord multiply(int dp_source, int dp_dest, double value);
    ErrorRecord divide(int dp_source, int dp_dest, double value);
    ErrorRecord exponentiate(int dp_source, int dp_dest, double exponent);
    ErrorRecord dotproduct(int dp_x, int dp_y, int dp_z, DBL3 u, int dp_out);
    ErrorRecord add_dparr(int dp_x1, int dp_x2, int dp_dest);
    ErrorRecord subtract_dparr(int dp_x1, int dp_x2, int dp_dest);
    ErrorRecord multiply_dparr(int dp_x1, int dp_x2, int dp_dest);
    ErrorRecord divide_dparr(int dp_x1, int dp_x2, int dp_dest);
    ErrorRecord dotproduct_dparr(int dp_x1, int dp_x2, double& value);

    // ------------------------------------------------ statistics and regression

    // (minimum, maximum) and, when given, their indexes
    ErrorRecord get_min_max(int dp_index, DBL2& min_max, INT2* min_max_index = nullptr);
    // (mean, population standard deviation), excluding points farther than
    // exclusion_ratio * |mean| from the mean when exclusion_ratio > 0
    ErrorRecord get_mean(int dp_index, DBL2& mean_stdev, double exclusion_ratio = 0.0);
    ErrorRecord get_sum(int dp_index, double& sum);
    ErrorRecord get_chunkedstd(int dp_index, int chunk, double& std);
    ErrorRecord get_amplitude(int dp_index, int pointsPeriod, double& amplitude);
    // y = g x + c; grouped by equal z into the five arrays from dp_index_out when both are >= 0
    ErrorRecord linreg(int dp_index_x, int dp_index_y, int dp_index_z, int dp_index_out, DBL2& g, DBL2& c);

    // ------------------------------------------------ hysteresis, crossings and peaks

    ErrorRecord get_coercivity(int dp_index_x, int dp_index_y, DBL3& Hc_up, DBL3& Hc_dn);
    ErrorRecord get_remanence(int dp_index_x, int dp_index_y, double& Mr_up, double& Mr_dn);
    ErrorRecord complete_hysteresis(int dp_index_x, int dp_index_y);
    ErrorRecord crossings_histogram(int dp_in_x, int dp_in_y, int dp_level, int dp_counts, int steps);
    ErrorRecord crossings_frequencies(int dp_in_x, int dp_in_y, int dp_level, int dp_freq_up, int dp_freq_dn, int steps);
    ErrorRecord peaks_frequencies(int dp_in_x, int dp_in_y, int dp_level, int dp_freq, int steps);

    // ------------------------------------------------ clean-up and conversion

    ErrorRecord replace_repeats(int dp_index, int dp_index_out);
    ErrorRecord remove_offset(int dp_index, int dp_index_out);
    ErrorRecord adjacent_averaging(int dp_in, int dp_out, int window_size);
    ErrorRecord extract_monotonic(int dp_in_x, int dp_in_y, int dp_out_x, int dp_out_y);
    ErrorRecord Cartesian_to_Polar(int dp_in_x, int dp_in_y, int dp_out_r, int dp_out_theta);

    // ------------------------------------------------ least-squares fits
    // (declared and defined with the fitter, in the Fit* files of this layer)
};
