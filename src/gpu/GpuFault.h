#pragma once

// The first device error of the process. On a device a kernel fault is sticky: every later copy
// and launch fails, so the first error is the one that names the cause. Launches, copies and FFT
// plans report their results through gpu_check where they are made; the time step looks at
// gpu_fault() and stops the run on it.
//
// Checked mode (gpu_checked; TAVIK_GPU_CHECKED=1 turns it on at start) synchronises after every
// launch and checks the result, so that a fault inside a kernel is reported at the launch that
// caused it rather than at the next copy. Outside it, a kernel fault surfaces at the next launch,
// copy or transform, which the record then names: its text says so.

#include <optional>
#include <string>

#include "gpu/cuda_api.h"

struct GpuFault {
    std::string where; // the kernel, copy or plan
    int code = 0;      // the runtime's (or the FFT library's) error code
    std::string text;  // the runtime's text for it
    // a fault a kernel leaves on the device, met outside the checked mode: the call named may
    // have come after the kernel that faulted
    bool may_name_later = false;
    // the call named is a kernel launch (else a copy, a transform or another runtime call)
    bool names_kernel = false;
};

// Records a failure (e != cudaSuccess) as the process's first fault, naming where it was met;
// later failures do not replace it. Returns e.
cudaError_t gpu_check(cudaError_t e, const char* where);
// The same for the result of a launch, naming its kernel.
cudaError_t gpu_check_launch(cudaError_t e, const char* kernel);
// The same for a result of the FFT library (0 success), with its text.
int gpu_check_fft(int result, const char* where, const char* text);
// The same for an execution of a transform. In checked mode the execution is waited for, as a
// launch is, so that a fault inside the library's kernels is recorded naming it; the result is
// then the library's execution failure.
int gpu_check_fft_exec(int result, const char* where, const char* text);

// the first fault recorded, if any
std::optional<GpuFault> gpu_fault();
// "<where>: <text> (code <code>)", followed, when the call named (a kernel, a copy or a transform)
// may be a later one than the kernel that faulted, by how to have that kernel named (the checked
// mode)
std::string gpu_fault_text(const GpuFault& fault);
// forgets the recorded fault (after the device was reset)
void clear_gpu_fault();
// Resets the device (cudaDeviceReset: a faulted device takes launches and copies again) and
// forgets the recorded fault. The reset also frees every allocation and destroys every FFT plan
// of the process on the device: the caller frees and destroys what it holds before (a free or
// destroy after the reset would act on a released handle). Returns the reset's result.
cudaError_t reset_faulted_device();

// Failures a calculation answers itself by taking its host path. While a GpuFallbackScope lives
// on a thread, the failures gpu_check and gpu_check_fft meet on that thread are kept by the
// innermost scope instead of being recorded as the process's fault: the host path replaces what
// failed, so the run goes on. When the scope ends, a failure it kept is recorded after all (in
// the enclosing scope, else as the process's fault) if the device is faulted then, since a
// faulted device fails everything that follows and the run must stop on the first cause; a
// failure of one call alone (a refused launch, a failed copy, a plan that could not be made or
// a transform that did not run) is forgotten.
class GpuFallbackScope {
public:
    GpuFallbackScope();
    ~GpuFallbackScope();
    GpuFallbackScope(const GpuFallbackScope&) = delete;
    GpuFallbackScope& operator=(const GpuFallbackScope&) = delete;

    // the first failure met inside the scope
    const std::optional<GpuFault>& failure() const { return first_; }

private:
    friend void gpu_fallback_keep(const GpuFault& failure, bool& kept);
    GpuFallbackScope* outer_;
    std::optional<GpuFault> first_;
};

void set_gpu_checked(bool on);
bool gpu_checked();
