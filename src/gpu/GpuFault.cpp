#include "gpu/GpuFault.h"

#include "gpu/cuVEC_shape.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

// keeps a failure in the innermost fallback scope of this thread (kept: there is one)
void gpu_fallback_keep(const GpuFault& failure, bool& kept);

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

thread_local GpuFallbackScope* innermost_scope = nullptr;

void record_first(const GpuFault& failure)
{
    FaultRecord& r = record();
    std::lock_guard lock(r.mutex);
    if (r.first) return;
    r.first = failure;
    r.any.store(true, std::memory_order_release);
}

void remember(const char* where, int code, const char* text, bool kernel_fault, bool names_kernel = false)
{
    const GpuFault failure{where ? where : "", code, text ? text : "", kernel_fault && !gpu_checked(), names_kernel};
    bool kept = false;
    gpu_fallback_keep(failure, kept);
    if (!kept) record_first(failure);
}

// The runtime's errors that a faulting kernel leaves on the device (illegal address, launch
// timeout, device assert, hardware stack error, illegal instruction, misaligned address, invalid
// address space, invalid program counter, launch failure): every later call returns them.
bool kernel_fault_code(int code)
{
    switch (code) {
    case 700:
    case 702:
    case 710:
    case 714:
    case 715:
    case 716:
    case 717:
    case 718:
    case 719: return true;
    }
    return false;
}

// the FFT library's result when its kernels cannot run (CUFFT_EXEC_FAILED)
constexpr int FFT_EXEC_FAILED = 0x6;

} // namespace

void gpu_fallback_keep(const GpuFault& failure, bool& kept)
{
    GpuFallbackScope* scope = innermost_scope;
    kept = scope != nullptr;
    if (scope && !scope->first_) scope->first_ = failure;
}

GpuFallbackScope::GpuFallbackScope() : outer_(innermost_scope) { innermost_scope = this; }

GpuFallbackScope::~GpuFallbackScope()
{
    innermost_scope = outer_;
    if (!first_) return;
    // a faulted device fails every later call: the cause is kept for the run to stop on
    if (cudaDeviceSynchronize() == cudaSuccess) return;
    bool kept = false;
    gpu_fallback_keep(*first_, kept);
    if (!kept) record_first(*first_);
}

cudaError_t gpu_check(cudaError_t e, const char* where)
{
    if (e != cudaSuccess) remember(where, static_cast<int>(e), cudaGetErrorString(e), kernel_fault_code(static_cast<int>(e)));
    return e;
}

cudaError_t gpu_check_launch(cudaError_t e, const char* kernel)
{
    if (e != cudaSuccess)
        remember(kernel, static_cast<int>(e), cudaGetErrorString(e), kernel_fault_code(static_cast<int>(e)), true);
    return e;
}

int gpu_check_fft(int result, const char* where, const char* text)
{
    if (result != 0) remember(where, result, text, result == FFT_EXEC_FAILED);
    return result;
}

int gpu_check_fft_exec(int result, const char* where, const char* text)
{
    if (result != 0 || !gpu_checked()) return gpu_check_fft(result, where, text);
    // the transform's kernels are queued: waited for, a fault inside them is this execution's
    if (gpu_check(cudaDeviceSynchronize(), where) != cudaSuccess) return FFT_EXEC_FAILED;
    return 0;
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
    std::string text = fault.where + ": " + fault.text + " (code " + std::to_string(fault.code) + ")";
    if (fault.may_name_later)
        text += fault.names_kernel
                    ? "; the kernel named may be a later one: set TAVIK_GPU_CHECKED=1 to name the one that faulted"
                    : "; the call named may have come after the kernel that faulted: set TAVIK_GPU_CHECKED=1 to name that kernel";
    return text;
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
    // the reset released every array: their host shapes go with them
    gpu_detail::shape_forget_all();
    // the error a launch left pending goes with the fault it caused
    (void)cudaGetLastError();
    clear_gpu_fault();
    return e;
}

void set_gpu_checked(bool on) { checked_flag().store(on, std::memory_order_relaxed); }
bool gpu_checked() { return checked_flag().load(std::memory_order_relaxed); }
