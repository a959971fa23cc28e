#pragma once

// The GPU query: devices, the calling thread's current device, device memory. The standard query
// is the device layer's once it is registered (before that, a query that reports no device and
// memory figures of 0). Tests install a query of their own over it.

#include <cstdint>
#include <string>

namespace platform {

struct GpuDeviceProperties {
    int major = 0, minor = 0;
    std::string name;
};

struct GpuMemoryStatus {
    std::uint64_t free_bytes = 0;
    std::uint64_t total_bytes = 0;
};

class GpuQuery {
public:
    virtual ~GpuQuery() = default;

    virtual int device_count() const = 0;
    // properties of a device; all zero for an index outside 0 .. count - 1
    virtual GpuDeviceProperties device_properties(int device) const = 0;
    // the calling thread's current device (0 by default)
    virtual int current_device() const = 0;
    // makes the device the calling thread's current one; false when it cannot
    virtual bool select_device(int device) = 0;
    // free and total memory of the current device
    virtual GpuMemoryStatus memory_status() const = 0;
};

// The query in use: the installed one, else the standard one.
GpuQuery& gpu_query();
// Installs a query (not owned; null restores the standard query).
void set_gpu_query(GpuQuery* query);
// Makes query (not owned) the standard query; null restores the no-device query.
void set_standard_gpu_query(GpuQuery* query);

} // namespace platform
