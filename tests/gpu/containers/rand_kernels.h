#pragma once

#include <cstddef>

#include "gpu/cuTavikRand.h"

// kind 0: raw words into raw; 1: uniform, 2: Gaussian numbers into values. Thread t of threads
// opens its stream on the generator and writes its per_thread draws at t per_thread onwards, in
// the order drawn.
void launch_draws(cu_ptr<cuTavikRand> rand, int kind, std::size_t threads, int per_thread, unsigned* raw, float* values);
