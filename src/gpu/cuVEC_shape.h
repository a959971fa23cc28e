#pragma once

// Host copies of the shapes of the device cell arrays: for each cuVEC (or cuVEC_VC) in device
// memory, its cell counts n and, for a flagged array, its periodic switches. The host operations
// of the arrays are the only writers of these members (kernels read them and never resize), so
// they write the host copy beside the device member, and the host reads its copy instead of
// copying the member back from the device, which would wait for the device's queue to empty.
// An address without a host copy (an array copied bit for bit into a device list, never
// constructed there) is read from the device.

#include "gpu/cuVAL.h"

namespace gpu_detail {

struct HostShape {
    cuSZ3 n{0, 0, 0};
    int pbc_x = 0, pbc_y = 0, pbc_z = 0;
};

// the cell counts of the array at device address `array`
void shape_store_n(const void* array, const cuSZ3& n);
// the periodic switches of the flagged array at `array`
void shape_store_pbc(const void* array, int pbc_x, int pbc_y, int pbc_z);
// the host copy, false when the address has none
bool shape_find(const void* array, HostShape& shape);
// the array at `array` is destroyed
void shape_forget(const void* array);
// every host copy dropped (a device reset released every array)
void shape_forget_all();

} // namespace gpu_detail
