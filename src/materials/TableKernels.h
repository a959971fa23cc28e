#pragma once

// The inner loops of temperature-table lookups over runs of cells, the hot part of evaluating a
// temperature-dependent parameter on a mesh with a temperature grid.
//
// A 1 K table a (n >= 2 entries) at temperature T is interpolated as
//     i = trunc(T + min(T 1e-7, 1e-4)),  (T - i) a[i + 1] + ((i + 1) - T) a[i]
// which is the value MatP::get gives for temperatures from 0 K to 1 mK below the last entry (the
// "short way": there the kelvin index needs no further range test). The kernels compute exactly
// these operations in this order, one rounding each, so every kernel gives the same bits: the
// vector kernel uses separate multiplies and adds (it is compiled without fused multiply-add).

#include <cstddef>

namespace table_kernels {

// temperatures in [0, below) take the short way
[[gnu::always_inline]] inline bool short_way(double T, double below) { return (T >= 0.0) & (T < below); }

// the interpolation of the short way
[[gnu::always_inline]] inline double interpolate(const double* a, double T)
{
    const double nudge = T * 1e-7;
    const int i = static_cast<int>(T + (nudge < 1e-4 ? nudge : 1e-4));
    const double di = static_cast<double>(i);
    return (T - di) * a[i + 1] + ((di + 1.0) - T) * a[i];
}

// out[c] = base interpolate(a, T[c]) (times s[c] when s is not null) for c < count; a temperature
// off the short way is looked up at 0 K instead (the caller evaluates those cells again). Returns
// true when every temperature was on the short way. below must not exceed n - 1 for a table of n
// entries, so that no lookup leaves the table.
using TableRunKernel = bool (*)(const double* T, const double* s, int count, double* out, const double* a, double base,
                                double below);

// one cell at a time, any x86-64 (or other) processor
bool fill_table_run_scalar(const double* T, const double* s, int count, double* out, const double* a, double base,
                           double below);

// four cells at a time with AVX2; call only where avx2_available()
bool fill_table_run_avx2(const double* T, const double* s, int count, double* out, const double* a, double base,
                         double below);

bool avx2_available();

// the fastest kernel this processor runs, chosen once
TableRunKernel table_run_kernel();

}  // namespace table_kernels
