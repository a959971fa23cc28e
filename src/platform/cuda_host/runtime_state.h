#pragma once

// State shared by the runtime calls and the launches of the emulated device.

#include <atomic>

#include "platform/cuda_host/runtime.h"

namespace cuda_host::detail {

// every runtime call counts one
extern std::atomic<unsigned long long> calls;
// the error of the last failed launch of this host thread, until read by cudaGetLastError
extern thread_local cudaError_t last_error;

} // namespace cuda_host::detail
