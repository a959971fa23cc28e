// The runtime calls of the emulated device: registered host memory, checked copies, the budget,
// the device query and the error texts.

#include "platform/cuda_host/cufft.h"
#include "platform/cuda_host/emulator.h"
#include "platform/cuda_host/runtime_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace cuda_host {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::uintptr_t, std::size_t> allocations; // start address -> bytes
    // allocations a device reset released, their memory kept until the old owner frees it
    std::map<std::uintptr_t, std::size_t> released;
    std::size_t in_use = 0;
    std::size_t budget = std::size_t(4) << 30;
    std::size_t fail_countdown = 0;
    std::size_t copy_fail_countdown = 0;
    // cudaMalloc calls so far, failed ones included
    unsigned long long allocations_asked = 0;
    // copies each way so far, and the figures call_counts counts from
    unsigned long long from_device = 0, to_device = 0;
    CallCounts base;

    // the process ends: memory a reset released that no owner freed goes back (a device's
    // context takes it with it)
    ~Registry()
    {
        for (const auto& [address, bytes] : released) std::free(reinterpret_cast<void*>(address));
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

// The allocation holding [p, p + bytes), with the registry locked; false when there is none.
bool holds(const Registry& r, const void* p, std::size_t bytes)
{
    if (!p) return false;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto it = r.allocations.upper_bound(a);
    if (it == r.allocations.begin()) return false;
    --it;
    return a >= it->first && a - it->first + bytes <= it->second && a - it->first < it->second;
}

// any byte of [p, p + bytes) inside device memory
bool touches(const Registry& r, const void* p, std::size_t bytes)
{
    if (!p || bytes == 0) return false;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto it = r.allocations.upper_bound(a + bytes - 1);
    if (it == r.allocations.begin()) return false;
    --it;
    return it->first + it->second > a;
}

// any byte of [p, p + bytes) inside memory a reset released (bytes 0: p inside it)
bool touches_released(const Registry& r, const void* p, std::size_t bytes)
{
    if (!p || r.released.empty()) return false;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto it = r.released.upper_bound(a + (bytes ? bytes - 1 : 0));
    if (it == r.released.begin()) return false;
    --it;
    return it->first + it->second > a;
}

bool device_present()
{
    const char* v = std::getenv("TAVIK_GPU_EMULATION");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

std::atomic<unsigned long long> detail::calls{0};
std::atomic<cudaError_t> detail::device_fault{cudaSuccess};
std::atomic<unsigned long long> detail::released_uses{0};

void set_memory_budget(std::size_t bytes)
{
    std::lock_guard lock(registry().mutex);
    registry().budget = bytes;
}
std::size_t memory_budget()
{
    std::lock_guard lock(registry().mutex);
    return registry().budget;
}
std::size_t bytes_in_use()
{
    std::lock_guard lock(registry().mutex);
    return registry().in_use;
}
void fail_allocation(std::size_t k)
{
    std::lock_guard lock(registry().mutex);
    registry().fail_countdown = k;
}
unsigned long long allocation_count()
{
    std::lock_guard lock(registry().mutex);
    return registry().allocations_asked;
}
void fail_copy(std::size_t k)
{
    std::lock_guard lock(registry().mutex);
    registry().copy_fail_countdown = k;
}
bool is_device_range(const void* p, std::size_t bytes)
{
    std::lock_guard lock(registry().mutex);
    return holds(registry(), p, bytes);
}
bool is_device_address(const void* p)
{
    if (!p) return false;
    const Registry& r = registry();
    std::lock_guard lock(registry().mutex);
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    auto it = r.allocations.upper_bound(a);
    if (it == r.allocations.begin()) return false;
    --it;
    return a - it->first < it->second;
}

namespace detail {
void host_memory_argument(const char* kernel, std::size_t position, std::size_t count, const void* address, bool reference)
{
    bool released = false;
    {
        std::lock_guard lock(registry().mutex);
        released = touches_released(registry(), address, 0);
    }
    if (released) {
        released_uses++;
        std::fprintf(stderr, "GPU emulation: kernel %s, argument %zu of %zu: %s device memory that a device reset released (%p)\n",
                     kernel, position, count, reference ? "a reference parameter bound to" : "a pointer parameter holding",
                     address);
        std::fflush(stderr);
        std::abort();
    }
    std::fprintf(stderr, "GPU emulation: kernel %s, argument %zu of %zu: %s host memory (%p), which a device cannot read\n",
                 kernel, position, count, reference ? "a reference parameter bound to" : "a pointer parameter holding",
                 address);
    std::fflush(stderr);
    std::abort();
}
} // namespace detail

unsigned long long runtime_calls() { return detail::calls.load(); }

unsigned long long released_handle_uses() { return detail::released_uses.load(); }

CallCounts call_counts()
{
    CallCounts now;
    now.launches = launch_count();
    now.transforms = fft_exec_count();
    std::lock_guard lock(registry().mutex);
    const Registry& r = registry();
    now.from_device = r.from_device;
    now.to_device = r.to_device;
    return CallCounts{now.from_device - r.base.from_device, now.to_device - r.base.to_device, now.launches - r.base.launches,
                      now.transforms - r.base.transforms};
}

void reset_call_counts()
{
    CallCounts now;
    now.launches = launch_count();
    now.transforms = fft_exec_count();
    std::lock_guard lock(registry().mutex);
    Registry& r = registry();
    now.from_device = r.from_device;
    now.to_device = r.to_device;
    r.base = now;
}

} // namespace cuda_host

using cuda_host::detail::calls;
using cuda_host::detail::sticky_fault;

cudaError_t cudaMalloc(void** devPtr, std::size_t size)
{
    calls++;
    if (!devPtr) return cudaErrorInvalidValue;
    *devPtr = nullptr;
    if (cudaError_t e = sticky_fault()) return e;
    auto& r = cuda_host::registry();
    std::lock_guard lock(r.mutex);
    r.allocations_asked++;
    if (r.fail_countdown > 0 && --r.fail_countdown == 0) return cudaErrorMemoryAllocation;
    if (size == 0) return cudaSuccess;
    if (size > r.budget || r.in_use > r.budget - size) return cudaErrorMemoryAllocation;
    void* p = std::malloc(size);
    if (!p) return cudaErrorMemoryAllocation;
    // fresh device memory reads as 0xFF: NaN for floats, -1 for integers
    std::memset(p, 0xFF, size);
    r.allocations[reinterpret_cast<std::uintptr_t>(p)] = size;
    r.in_use += size;
    *devPtr = p;
    return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr)
{
    calls++;
    if (!devPtr) return cudaSuccess;
    auto& r = cuda_host::registry();
    std::lock_guard lock(r.mutex);
    auto it = r.allocations.find(reinterpret_cast<std::uintptr_t>(devPtr));
    if (it == r.allocations.end()) {
        // an allocation a reset released: the device has it no more (its memory goes back now)
        auto gone = r.released.find(reinterpret_cast<std::uintptr_t>(devPtr));
        if (gone != r.released.end()) {
            cuda_host::detail::released_uses++;
            r.released.erase(gone);
            std::free(devPtr);
        }
        // not the start of a live allocation: host memory, an inner address or a second free
        return cudaErrorInvalidValue;
    }
    r.in_use -= it->second;
    r.allocations.erase(it);
    std::free(devPtr);
    // A faulted device refuses the call too; the memory is given back all the same (the reset
    // that must follow would release it).
    return sticky_fault();
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind)
{
    calls++;
    if (cudaError_t e = sticky_fault()) return e;
    auto& r = cuda_host::registry();
    {
        std::lock_guard lock(r.mutex);
        // an armed failure: a fault of this copy alone, the device stays usable
        if (r.copy_fail_countdown > 0 && --r.copy_fail_countdown == 0) return cudaErrorIllegalAddress;
    }
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return cudaErrorInvalidMemcpyDirection;
    if (count == 0) return cudaSuccess;
    if (!dst || !src) return cudaErrorInvalidValue;
    {
        std::lock_guard lock(r.mutex);
        const bool dst_device = cuda_host::holds(r, dst, count), src_device = cuda_host::holds(r, src, count);
        const bool dst_touches = cuda_host::touches(r, dst, count), src_touches = cuda_host::touches(r, src, count);
        if (cuda_host::touches_released(r, dst, count) || cuda_host::touches_released(r, src, count)) {
            cuda_host::detail::released_uses++;
            return cudaErrorInvalidValue;
        }
        bool ok = false;
        switch (kind) {
        case cudaMemcpyHostToHost: ok = !dst_touches && !src_touches; break;
        case cudaMemcpyHostToDevice: ok = dst_device && !src_touches; break;
        case cudaMemcpyDeviceToHost: ok = src_device && !dst_touches; break;
        case cudaMemcpyDeviceToDevice: ok = dst_device && src_device; break;
        case cudaMemcpyDefault: ok = (dst_device || !dst_touches) && (src_device || !src_touches); break;
        }
        if (!ok) return cudaErrorInvalidValue;
        // every copy out of device memory, and every copy from pageable host memory, waits until
        // the device's queue is empty: the figures of a time step count them
        if (src_device && !dst_device) r.from_device++;
        else if (dst_device && !src_device) r.to_device++;
    }
    std::memmove(dst, src, count);
    return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count)
{
    calls++;
    if (cudaError_t e = sticky_fault()) return e;
    if (count == 0) return cudaSuccess;
    if (!cuda_host::is_device_range(devPtr, count)) {
        std::lock_guard lock(cuda_host::registry().mutex);
        if (cuda_host::touches_released(cuda_host::registry(), devPtr, count)) cuda_host::detail::released_uses++;
        return cudaErrorInvalidValue;
    }
    std::memset(devPtr, value, count);
    return cudaSuccess;
}

cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total)
{
    calls++;
    auto& r = cuda_host::registry();
    std::lock_guard lock(r.mutex);
    if (free) *free = r.budget > r.in_use ? r.budget - r.in_use : 0;
    if (total) *total = r.budget;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count)
{
    calls++;
    if (!count) return cudaErrorInvalidValue;
    *count = cuda_host::device_present() ? 1 : 0;
    return *count ? cudaSuccess : cudaErrorNoDevice;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device)
{
    calls++;
    if (!prop) return cudaErrorInvalidValue;
    if (!cuda_host::device_present() || device != 0) return cudaErrorInvalidDevice;
    std::memset(prop, 0, sizeof(*prop));
    std::strncpy(prop->name, "Tavik host emulation", sizeof(prop->name) - 1);
    prop->totalGlobalMem = cuda_host::memory_budget();
    prop->major = 8;
    prop->minor = 0;
    prop->multiProcessorCount = cuda_host::team_size();
    prop->warpSize = 32;
    prop->maxThreadsPerBlock = 1024;
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device)
{
    calls++;
    if (!cuda_host::device_present()) return cudaErrorNoDevice;
    return device == 0 ? cudaSuccess : cudaErrorInvalidDevice;
}

cudaError_t cudaGetDevice(int* device)
{
    calls++;
    if (!device) return cudaErrorInvalidValue;
    *device = 0;
    return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize()
{
    calls++;
    // launches are synchronous: a launch error is still pending
    return cudaPeekAtLastError();
}

cudaError_t cudaDeviceReset()
{
    calls++;
    // the plans first: their work areas are allocations of their own
    cuda_host::detail::release_fft_plans();
    {
        auto& r = cuda_host::registry();
        std::lock_guard lock(r.mutex);
        r.released.insert(r.allocations.begin(), r.allocations.end());
        r.allocations.clear();
        r.in_use = 0;
    }
    cuda_host::detail::device_fault.store(cudaSuccess, std::memory_order_release);
    cuda_host::detail::last_error = cudaSuccess;
    return cudaSuccess;
}

cudaError_t cudaGetLastError()
{
    // the fault of a faulted device is not cleared by reading it
    if (cudaError_t e = sticky_fault()) return e;
    cudaError_t e = cuda_host::detail::last_error;
    cuda_host::detail::last_error = cudaSuccess;
    return e;
}

cudaError_t cudaPeekAtLastError()
{
    if (cudaError_t e = sticky_fault()) return e;
    return cuda_host::detail::last_error;
}

const char* cudaGetErrorName(cudaError_t error)
{
    switch (error) {
    case cudaSuccess: return "cudaSuccess";
    case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
    case cudaErrorInitializationError: return "cudaErrorInitializationError";
    case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorNoDevice: return "cudaErrorNoDevice";
    case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
    case cudaErrorIllegalAddress: return "cudaErrorIllegalAddress";
    case cudaErrorLaunchOutOfResources: return "cudaErrorLaunchOutOfResources";
    case cudaErrorLaunchFailure: return "cudaErrorLaunchFailure";
    }
    return "cudaErrorUnknown";
}

const char* cudaGetErrorString(cudaError_t error)
{
    switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorLaunchOutOfResources: return "too many resources requested for launch";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    }
    return "unknown error";
}
