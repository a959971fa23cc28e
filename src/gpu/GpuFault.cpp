#include "gpu/GpuFault.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct FaultRecord {
    std::mutex mutex;
    std::optional<GpuFault> first;
    // read on every launch without the lock
    std::atomic<bool> any{false};
};

FaultRecord& record()
{
    static FaultRecord r;
    return r;
}

bool checked_at_start()
{
    const char* v = std::getenv("TAVIK_GPU_CHECKED");
    return v && std::strcmp(v, "0") != 0 && *v;
}

std::atomic<bool>& checked_flag()
{
    static std::atomic<bool> on{checked_at_start()};
    return on;
}

void remember(const char* where, int code, const char* text)
{
    FaultRecord& r = record();
    std::lock_guard lock(r.mutex);
    if (r.first) return;
    r.first = GpuFault{where ? where : "", code, text ? text : ""};
    r.any.store(true, std::memory_order_release);
}

} // namespace

cudaError_t gpu_check(cudaError_t e, const char* where)
{
    if (e != cudaSuccess) remember(where, static_cast<int>(e), cudaGetErrorString(e));
    return e;
}

int gpu_check_fft(int result, const char* where, const char* text)
{
    if (result != 0) remember(where, result, text);
    return result;
}

std::optional<GpuFault> gpu_fault()
{
    FaultRecord& r = record();
    if (!r.any.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(r.mutex);
    return r.first;
}

std::string gpu_fault_text(const GpuFault& fault)
{
    return fault.where + ": " + fault.text + " (code " + std::to_string(fault.code) + ")";
}

void clear_gpu_fault()
{
    FaultRecord& r = record();
    std::lock_guard lock(r.mutex);
    r.first.reset();
    r.any.store(false, std::memory_order_release);
}

cudaError_t reset_faulted_device()
{
    const cudaError_t e = cudaDeviceReset();
    // the error a launch left pending goes with the fault it caused
    (void)cudaGetLastError();
    clear_gpu_fault();
    return e;
}

void set_gpu_checked(bool on) { checked_flag().store(on, std::memory_order_relaxed); }
bool gpu_checked() { return checked_flag().load(std::memory_order_relaxed); }
