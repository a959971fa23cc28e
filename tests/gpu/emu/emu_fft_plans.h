#pragma once

// The FFT plan counts of the emulated device (0 on a device: the tests that read them call
// SKIP_ON_DEVICE first).

#include "gpu/cuda_api.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/cufft.h"
#endif

inline unsigned long long emu_fft_plans_live()
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::fft_plans_live();
#else
    return 0;
#endif
}

inline unsigned long long emu_fft_plans_destroyed()
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::fft_plans_destroyed();
#else
    return 0;
#endif
}
