#pragma once

// Qualifier of the per-cell functions shared by the CPU cell loops and the GPU kernels: empty in
// a host compiler, host and device under the device compiler.

#if defined(__CUDACC__)
#define TAVIK_HD __host__ __device__
#else
#define TAVIK_HD
#endif

// A large per-cell function kept out of line in device code: inlined into every kernel that
// evaluates it, it makes the kernels' stack frames and the device compiler's time grow with each
// call site, while a call costs little beside its own work. Host code inlines as it likes.
#if defined(__CUDA_ARCH__)
#define TAVIK_DEVICE_NOINLINE __noinline__
#else
#define TAVIK_DEVICE_NOINLINE
#endif
