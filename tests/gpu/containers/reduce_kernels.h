#pragma once

#include <cstddef>

// sum of values[0 .. count) into *sum (one float on the device, added to) by blocks of 1024 threads
void launch_sum_blocksize1024(const float* values, std::size_t count, float* sum);
// the largest |values[i] - reference| into *largest (added to by a maximum merge)
void launch_delta(const float* values, std::size_t count, float reference, float* largest);
// the largest of values[0 .. count) into *largest (a maximum merge, threads without a value give 0)
void launch_max(const float* values, std::size_t count, float* largest);
