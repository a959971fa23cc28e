#pragma once

// Qualifier of the per-cell functions shared by the CPU cell loops and the GPU kernels: empty in
// a host compiler, host and device under the device compiler.

#if defined(__CUDACC__)
#define TAVIK_HD __host__ __device__
#else
#define TAVIK_HD
#endif
