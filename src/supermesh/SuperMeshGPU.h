#pragma once

// The compute capability (times 100) that the GPU code of this build targets: a device is used
// only when its major compute capability times 100 equals it.
inline constexpr int BUILD_COMPUTE_CAPABILITY = 800;
