#pragma once

// Device memory primitives: allocation and release, single values, copies through slots,
// converting copies and fills. Conventions:
// - every operation that can fail returns the runtime's error code (0 success, 2 out of memory);
// - a copy that fails is a device fault: besides its code, it is recorded (gpu/GpuFault.h) naming
//   the copy, so that the run stops on it rather than go on with values never read;
// - an allocation of n elements reserves max(n, 1), so an existing array never has a null address;
// - a slot is the device address of a pointer member of a device object (cu_ptr<T*>); an indirect
//   operation reads the array address from the slot first, a reallocation writes it back;
// - the device holds single precision, the host double: converting copies change precision
//   element by element in one host temporary moved with one bulk copy.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/CellThreads.h"
#include "core/VAL.h"
#include "gpu/GpuFault.h"
#include "gpu/cuVAL.h"
#include "gpu/cuda_api.h"

////////////////////////////////////////////////////////////////////////////////////////////////
// Allocation and release

// The kinds of single-precision FFT plan whose work areas gpu_fft_work_bytes weighs.
enum class GpuFFTKind { R2C, C2R, C2C };

// The work area (bytes) the FFT library reports for a batched one-dimensional plan of this shape
// (embedding arrays of the line's length, as the device convolution makes its plans), asked of
// the library before any plan is made. Where the library cannot say (a size past its int
// arguments, which the device's index check refuses anyway), one batch of complex lines.
double gpu_fft_work_bytes(GpuFFTKind kind, std::size_t length, std::size_t istride, std::size_t idist, std::size_t ostride,
                          std::size_t odist, std::size_t batch);

// Frees the array at address (4-byte elements) and allocates max(n, 1) elements there.
template <typename T>
cudaError_t gpu_realloc(T*& address, std::size_t n)
{
    static_assert(sizeof(T) == 4, "gpu_realloc holds 4-byte elements");
    if (address) {
        cudaError_t e = cudaFree(address);
        address = nullptr;
        if (e != cudaSuccess) return e;
    }
    cudaError_t e = cudaMalloc(reinterpret_cast<void**>(&address), std::max<std::size_t>(n, 1) * sizeof(T));
    if (e != cudaSuccess) address = nullptr;
    return e;
}

namespace gpu_detail {

// the names under which failed copies are recorded
inline constexpr const char* copy_from_device = "copy from the device";
inline constexpr const char* copy_to_device = "copy to the device";
inline constexpr const char* copy_on_device = "copy on the device";

// A copy whose failure is recorded as a device fault. A null device address is no fault of the
// device: it is a handle whose allocation failed, which its owner reports as out of GPU memory;
// that copy fails without a record.
inline cudaError_t checked_copy(void* destination, const void* source, std::size_t bytes, cudaMemcpyKind kind)
{
    const cudaError_t e = cudaMemcpy(destination, source, bytes, kind);
    if (e == cudaSuccess) return e;
    const bool from_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    const bool to_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    if ((from_device && !source) || (to_device && !destination)) return e;
    const char* where = kind == cudaMemcpyDeviceToHost ? copy_from_device
                        : kind == cudaMemcpyHostToDevice ? copy_to_device
                                                         : copy_on_device;
    return gpu_check(e, where);
}

} // namespace gpu_detail

// The value at a device address. When it cannot be read the copy's failure is recorded as the
// device fault (the time step stops on it) and the zero value is returned.
template <typename T>
T get_gpu_value(cu_ptr<T> address)
{
    T value;
    if (gpu_detail::checked_copy(&value, address.device_address(), sizeof(T), cudaMemcpyDeviceToHost) != cudaSuccess)
        return T{};
    return value;
}

template <typename T>
cudaError_t set_gpu_value(cu_ptr<T> address, const T& value)
{
    return gpu_detail::checked_copy(address.device_address(), &value, sizeof(T), cudaMemcpyHostToDevice);
}

// Writes a null address into a slot without freeing anything.
template <typename T>
cudaError_t gpu_clear_pointer(cu_ptr<T*> slot)
{
    return set_gpu_value<T*>(slot, nullptr);
}

namespace gpu_detail {

// reads a slot: the array address, or the error of the read
template <typename T>
cudaError_t read_slot(cu_ptr<T*> slot, T*& address)
{
    address = nullptr;
    return checked_copy(&address, slot.device_address(), sizeof(T*), cudaMemcpyDeviceToHost);
}

} // namespace gpu_detail

// Frees the array held in a slot and writes null into the slot.
template <typename T>
cudaError_t gpu_free_indirect(cu_ptr<T*> slot)
{
    T* address = nullptr;
    if (gpu_detail::read_slot(slot, address) != cudaSuccess || !address) return cudaSuccess;
    if (cudaError_t e = gpu_detail::read_slot(slot, address)) return e;
    if (cudaError_t e = cudaFree(address)) return e;
    return gpu_clear_pointer(slot);
}

// Replaces the array held in a slot by a fresh one of max(n, 1) elements (contents not kept).
template <typename T>
cudaError_t gpu_realloc_indirect(cu_ptr<T*> slot, std::size_t n)
{
    T* old = nullptr;
    if (gpu_detail::read_slot(slot, old) == cudaSuccess && old) gpu_free_indirect(slot);
    T* address = nullptr;
    if (cudaError_t e = cudaMalloc(reinterpret_cast<void**>(&address), std::max<std::size_t>(n, 1) * sizeof(T))) return e;
    if (cudaError_t e = set_gpu_value<T*>(slot, address)) {
        gpu_clear_pointer(slot);
        // the slot cannot hold it: nobody could free the new array later
        cudaFree(address);
        return e;
    }
    return cudaSuccess;
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Copies through a slot, without conversion

template <typename T>
cudaError_t cpu_to_gpu_indirect(cu_ptr<T*> slot, const T* source, std::size_t n, std::size_t offset = 0)
{
    T* address = nullptr;
    if (cudaError_t e = gpu_detail::read_slot(slot, address)) return e;
    return gpu_detail::checked_copy(address + offset, source, n * sizeof(T), cudaMemcpyHostToDevice);
}

template <typename T>
cudaError_t gpu_to_cpu_indirect(T* destination, cu_ptr<T*> slot, std::size_t n, std::size_t offset = 0)
{
    T* address = nullptr;
    if (cudaError_t e = gpu_detail::read_slot(slot, address)) return e;
    return gpu_detail::checked_copy(destination, address + offset, n * sizeof(T), cudaMemcpyDeviceToHost);
}

// n elements of the slot's array from offset into a plain device array
template <typename T>
cudaError_t gpu_indirect_to_gpu(cu_ptr<T> destination, cu_ptr<T*> slot, std::size_t n, std::size_t offset = 0)
{
    T* address = nullptr;
    if (cudaError_t e = gpu_detail::read_slot(slot, address)) return e;
    return gpu_detail::checked_copy(destination.device_address(), address + offset, n * sizeof(T), cudaMemcpyDeviceToDevice);
}

// n elements of a plain device array into the slot's array from offset
template <typename T>
cudaError_t gpu_to_gpu_indirect(cu_ptr<T*> slot, cu_ptr<T> source, std::size_t n, std::size_t offset = 0)
{
    T* address = nullptr;
    if (cudaError_t e = gpu_detail::read_slot(slot, address)) return e;
    return gpu_detail::checked_copy(address + offset, source.device_address(), n * sizeof(T), cudaMemcpyDeviceToDevice);
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Converting copies

// n host elements narrowed to the device type and written at destination in one transfer.
template <typename THost, typename TDevice>
cudaError_t cpu_to_gpu_converted(cu_ptr<TDevice> destination, const THost* source, std::size_t n)
{
    if (n == 0) return cudaSuccess;
    std::vector<TDevice> temporary;
    if (!try_resize_vector(temporary, n)) return cudaErrorMemoryAllocation;
    const int count = static_cast<int>(n);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
    for (int i = 0; i < count; i++) temporary[i] = TDevice(source[i]);
    return gpu_detail::checked_copy(destination.device_address(), temporary.data(), n * sizeof(TDevice), cudaMemcpyHostToDevice);
}

template <typename THost, typename TDevice>
cudaError_t cpu_to_gpu_converted(cu_ptr<TDevice*> slot, const THost* source, std::size_t n, std::size_t offset)
{
    TDevice* address = nullptr;
    if (cudaError_t e = gpu_detail::read_slot(slot, address)) return e;
    return cpu_to_gpu_converted(cu_ptr<TDevice>(address + offset), source, n);
}

// n device elements read in one transfer and widened into host memory.
template <typename TDevice, typename THost>
cudaError_t gpu_to_cpu_converted(THost* destination, cu_ptr<TDevice> source, std::size_t n)
{
    if (n == 0) return cudaSuccess;
    std::vector<TDevice> temporary;
    if (!try_resize_vector(temporary, n)) return cudaErrorMemoryAllocation;
    if (cudaError_t e = gpu_detail::checked_copy(temporary.data(), source.device_address(), n * sizeof(TDevice),
                                                 cudaMemcpyDeviceToHost))
        return e;
    const int count = static_cast<int>(n);
    if constexpr (std::is_arithmetic_v<TDevice>) {
        for (int i = 0; i < count; i++) destination[i] = THost(temporary[i]);
    }
    else {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
        for (int i = 0; i < count; i++) destination[i] = THost(temporary[i]);
    }
    return cudaSuccess;
}

template <typename TDevice, typename THost>
cudaError_t gpu_to_cpu_converted(THost* destination, cu_ptr<TDevice*> slot, std::size_t n, std::size_t offset)
{
    TDevice* address = nullptr;
    if (cudaError_t e = gpu_detail::read_slot(slot, address)) return e;
    return gpu_to_cpu_converted(destination, cu_ptr<TDevice>(address + offset), n);
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Fills and element-wise operations (standard launch; a failed launch, or a failed read of the
// slot, is recorded as the device fault)

// Launchers of the element-wise kernels over elements 0 .. n - 1 of a plain device array
// (gpu_memory.cu holds the element types instantiated).
template <typename T>
void set_gpu_array(std::size_t n, cu_ptr<T> array, T value);
template <typename T>
void and_gpu_array(std::size_t n, cu_ptr<T> array, T value);
template <typename T>
void or_gpu_array(std::size_t n, cu_ptr<T> array, T value);
template <typename T>
void mul_gpu_array(std::size_t n, cu_ptr<T> array, T value);

// sets n elements of the slot's array, from offset, to value
template <typename T>
void set_gpu_array_indirect(cu_ptr<T*> slot, T value, std::size_t n, std::size_t offset = 0)
{
    T* address = nullptr;
    if (gpu_detail::read_slot(slot, address) != cudaSuccess) return;
    set_gpu_array(n, cu_ptr<T>(address + offset), value);
}

// replaces n elements of the slot's array, from offset, by element AND mask
inline void and_gpu_array(cu_ptr<int*> slot, int mask, std::size_t n, std::size_t offset = 0)
{
    int* address = nullptr;
    if (gpu_detail::read_slot(slot, address) != cudaSuccess) return;
    and_gpu_array(n, cu_ptr<int>(address + offset), mask);
}
