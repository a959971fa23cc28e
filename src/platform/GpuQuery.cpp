/*
 * Routes GPU questions to one of three objects: the installed query, else the standard one, else a
 * built-in one that reports no device. The choice is made anew on each gpu_query() call, so a
 * reference kept across a change still names the old query.
 */
#include "platform/GpuQuery.h"

namespace platform {

namespace {

class NoDeviceQuery : public GpuQuery {
public:
    int device_count() const override { return 0; }
    GpuDeviceProperties device_properties(int) const override { return GpuDeviceProperties(); }
    int current_device() const override { return 0; }
    bool select_device(int) override { return false; }
    GpuMemoryStatus memory_status() const override { return GpuMemoryStatus(); }
};

NoDeviceQuery no_device;
GpuQuery* installed = nullptr;
GpuQuery* standard = nullptr;

} // namespace

GpuQuery& gpu_query() { return installed ? *installed : standard ? *standard : no_device; }

void set_gpu_query(GpuQuery* query) { installed = query; }

void set_standard_gpu_query(GpuQuery* query) { standard = query; }

} // namespace platform
