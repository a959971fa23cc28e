#pragma once

// A kernel that faults: one thread of its one block traps, which ends the launch with
// "unspecified launch failure" and leaves the device faulted until it is reset.

#include "gpu/cuda_api.h"

cudaError_t launch_trapping_kernel();
