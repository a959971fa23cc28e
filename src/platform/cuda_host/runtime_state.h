#pragma once

// State shared by the runtime calls and the launches of the emulated device.

#include <atomic>

#include "platform/cuda_host/runtime.h"

namespace cuda_host::detail {

// every runtime call counts one
extern std::atomic<unsigned long long> calls;
// the error of the last failed launch of this host thread, until read by cudaGetLastError
extern thread_local cudaError_t last_error;
// the fault that keeps the device faulted (cudaSuccess while it works): set when a kernel
// traps, cleared by cudaDeviceReset
extern std::atomic<cudaError_t> device_fault;
inline cudaError_t sticky_fault() { return device_fault.load(std::memory_order_acquire); }
// calls that used an allocation or an FFT plan that a device reset had released
extern std::atomic<unsigned long long> released_uses;
// Releases every FFT plan (cufft.cpp), as a device reset destroys them: their handles become
// unknown, and a later use of one is counted in released_uses.
void release_fft_plans();

} // namespace cuda_host::detail
