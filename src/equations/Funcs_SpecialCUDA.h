#pragma once

// The device record of one tabulated special function of the reduced temperature (me, chi, me1,
// me2, chi1, chi2, alpha1, alpha2): the GPU form of Funcs_Special. Its device address stays the
// same for the life of the table (equations on the device hold it); set() replaces the samples.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/HostDevice.h"
#include "gpu/cu_obj.h"

struct Funcs_SpecialCUDA {
    // argument of the first sample
    float start = 0.0f;
    // samples per unit of the argument
    std::int32_t resolution = 1;
    // the samples, at start + k / resolution
    float* values = nullptr;
    // number of samples in values; 0: no table (equations take the function's neutral value)
    std::size_t count = 0;

    // The lookup of Funcs_Special::evaluate: linear interpolation between the samples, the first
    // value below the table, the last one at and beyond its end; NaN for a NaN argument.
    template <typename R>
    TAVIK_HD R evaluate(R x) const
    {
        const R u = (x - static_cast<R>(start)) * static_cast<R>(resolution);
        if (count == 0 || u != u) return R(NAN);
        const R fi = std::floor(u + std::fmin(std::fabs(u) * R(1e-7), R(1e-4)));
        if (fi < R(0)) return static_cast<R>(values[0]);
        if (fi + R(1) < static_cast<R>(count)) {
            const std::size_t i = static_cast<std::size_t>(fi);
            const R di = static_cast<R>(i);
            return (di + R(1) - u) * static_cast<R>(values[i]) + (u - di) * static_cast<R>(values[i + 1]);
        }
        return static_cast<R>(values[count - 1]);
    }

    // Copies a CPU table into the record at table (values narrowed to float). False when the
    // samples cannot be had or copied: the record then holds no table (count 0), never a stale
    // count over a missing array.
    static bool set(cu_ptr<Funcs_SpecialCUDA> table, const std::vector<double>& values, double start, int resolution);

    // cu_obj<Funcs_SpecialCUDA> calls these: a fresh holder starts with one sample of 0 (start 0,
    // resolution 1); its samples are freed before the record
    static bool construct_on_gpu(cu_ptr<Funcs_SpecialCUDA> table);
    static void destroy_on_gpu(cu_ptr<Funcs_SpecialCUDA> table);
};

// The eight table records an equation reads on the device, in the order me, chi, me1, me2, chi1,
// chi2, alpha1, alpha2 (null: no table).
struct SpecialFunctionSlotsCUDA {
    const Funcs_SpecialCUDA* table[8] = {};

    template <typename R>
    TAVIK_HD R operator()(int slot, R x, R c, R neutral) const
    {
        const Funcs_SpecialCUDA* t = table[slot];
        return (t && t->count != 0) ? t->evaluate(x) * c : neutral;
    }
};
