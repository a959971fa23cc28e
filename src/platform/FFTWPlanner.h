#pragma once

// FFTW's planner (plan creation and destruction, of every precision) is not thread-safe: every
// caller of the planner in this program holds this one lock, the CPU plan store as well as the
// emulated device's FFT plans.

#include <mutex>

inline std::mutex& fftw_planner_mutex()
{
    static std::mutex mutex;
    return mutex;
}
