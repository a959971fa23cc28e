/*
 * Answers the platform layer's device questions through the CUDA runtime, turning each failed call
 * into a plain fallback value; none goes through gpu_check, so a failed query never becomes the
 * process's recorded fault.
 */
#include "gpu/GpuLayer.h"

#include <mutex>

#include "gpu/cuda_api.h"
#include "platform/GpuQuery.h"

namespace {

class RuntimeGpuQuery : public platform::GpuQuery {
public:
    int device_count() const override
    {
        int count = 0;
        if (cudaGetDeviceCount(&count) != cudaSuccess) return 0;
        return count;
    }
    platform::GpuDeviceProperties device_properties(int device) const override
    {
        platform::GpuDeviceProperties p;
        cudaDeviceProp prop{};
        // The range test comes first, so with a count of 0 every index is refused before its
        // properties are asked for.
        if (device < 0 || device >= device_count() || cudaGetDeviceProperties(&prop, device) != cudaSuccess) return p;
        p.major = prop.major;
        p.minor = prop.minor;
        p.name = prop.name;
        return p;
    }
    int current_device() const override
    {
        int device = 0;
        // A result of 0 can mean device 0 or a failed call.
        if (cudaGetDevice(&device) != cudaSuccess) return 0;
        return device;
    }
    bool select_device(int device) override
    {
        if (device < 0 || device >= device_count()) return false;
        return cudaSetDevice(device) == cudaSuccess;
    }
    platform::GpuMemoryStatus memory_status() const override
    {
        platform::GpuMemoryStatus s;
        if (device_count() == 0) return s;
        std::size_t free_bytes = 0, total_bytes = 0;
        if (cudaMemGetInfo(&free_bytes, &total_bytes) != cudaSuccess) return s;
        s.free_bytes = free_bytes;
        s.total_bytes = total_bytes;
        return s;
    }
};

} // namespace

void register_gpu_layer()
{
    static std::once_flag once;
    // Static because its address is handed out and must stay valid after this function returns.
    static RuntimeGpuQuery query;
    std::call_once(once, [] { platform::set_standard_gpu_query(&query); });
}
