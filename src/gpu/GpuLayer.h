#pragma once

// Installs the GPU query of the device backend built (platform::gpu_query): the CUDA runtime's
// devices, or the emulated device, which reports itself only under TAVIK_GPU_EMULATION=1.
// Idempotent.
void register_gpu_layer();
