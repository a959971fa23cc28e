#include "gpu/GpuFault.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

// keeps a failure in the innermost fallback scope of this thread (kept: there is one)
void gpu_fallback_keep(const char* where, int code, const char* text, bool& kept);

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

void record_first(const char* where, int code, const char* text)
{
    FaultRecord& r = record();
    std::lock_guard lock(r.mutex);
    if (r.first) return;
    r.first = GpuFault{where ? where : "", code, text ? text : ""};
    r.any.store(true, std::memory_order_release);
}

void remember(const char* where, int code, const char* text)
{
    bool kept = false;
    gpu_fallback_keep(where, code, text, kept);
    if (!kept) record_first(where, code, text);
}

} // namespace

void gpu_fallback_keep(const char* where, int code, const char* text, bool& kept)
{
    GpuFallbackScope* scope = innermost_scope;
    kept = scope != nullptr;
    if (scope && !scope->first_) scope->first_ = GpuFault{where ? where : "", code, text ? text : ""};
}

GpuFallbackScope::GpuFallbackScope() : outer_(innermost_scope) { innermost_scope = this; }

GpuFallbackScope::~GpuFallbackScope()
{
    innermost_scope = outer_;
    if (!first_) return;
    // a faulted device fails every later call: the cause is kept for the run to stop on
    if (cudaDeviceSynchronize() == cudaSuccess) return;
    bool kept = false;
    gpu_fallback_keep(first_->where.c_str(), first_->code, first_->text.c_str(), kept);
    if (!kept) record_first(first_->where.c_str(), first_->code, first_->text.c_str());
}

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
