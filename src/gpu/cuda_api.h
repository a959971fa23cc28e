#pragma once

// The one include of GPU code: the CUDA runtime and kernel language of the backend built
// (TAVIK_GPU_CUDA: the toolkit's; otherwise the host-emulated device of platform/cuda_host),
// typed device addresses, and the two ways kernels are launched:
//   TAVIK_LAUNCH(kernel, grid, block, args...)  an explicit shape;
//   cu_launch(kernel, n, args...)               the standard shape over n items: blocks of
//                                               CU_BLOCK = 128 threads, (n + 128) >> 7 blocks.
// Launches appear only in .cu files. A device address (cu_ptr) passed as a launch argument
// becomes a reference to the device object; the kernel's parameter must then be a reference.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/HostDevice.h"

#if defined(TAVIK_GPU_CUDA)
#include <cuda_runtime.h>
// a shared array (the emulated device's form, platform/cuda_host/kernel.h, checks its accesses)
#define TAVIK_SHARED_ARRAY(T, name, count) __shared__ T name[count]
// the emulated device's check of a kernel's __launch_bounds__ (the attribute itself on a device)
#define TAVIK_LAUNCH_BOUNDS_CHECK(max_threads) ((void)0)
#else
#include "platform/cuda_host/emulator.h"
#include "platform/cuda_host/kernel.h"
#include "platform/cuda_host/runtime.h"
#endif

// Defined where a translation unit compiles device code (nvcc, or any compiler of the emulated
// backend): headers keep their __device__ members from host compilers of the cuda backend,
// which know no device intrinsics.
#if !defined(TAVIK_GPU_CUDA) || defined(__CUDACC__)
#define TAVIK_DEVICE_CODE 1
#endif

// A typed address in device memory. Host code cannot read through it: only kernels (as a launch
// argument) and the memory primitives turn it into a reference. The address of a member of the
// object comes from a member pointer.
template <typename T>
class cu_ptr {
public:
    using element_type = T;

    constexpr cu_ptr() = default;
    TAVIK_HD constexpr explicit cu_ptr(T* address) : address_(address) {}

    // the raw device address, for runtime calls
    TAVIK_HD constexpr T* device_address() const { return address_; }
    TAVIK_HD constexpr explicit operator bool() const { return address_ != nullptr; }
    TAVIK_HD constexpr bool operator==(const cu_ptr& o) const { return address_ == o.address_; }

    // the device address of a member
    template <typename M, typename C>
        requires std::is_base_of_v<C, T>
    cu_ptr<M> member(M C::*m) const
    {
        // address arithmetic only: nothing is read
        if (!address_) return cu_ptr<M>();
        return cu_ptr<M>(&(address_->*m));
    }

    // the device address of element i of an array starting here
    TAVIK_HD constexpr cu_ptr operator+(std::size_t i) const { return cu_ptr(address_ + i); }

private:
    T* address_ = nullptr;
};

namespace gpu_detail {

template <typename T>
struct is_cu_ptr : std::false_type {};
template <typename T>
struct is_cu_ptr<cu_ptr<T>> : std::true_type {};

// A launch argument as the kernel receives it: a device address becomes the device object.
template <typename A>
decltype(auto) kernel_arg(A&& a)
{
    if constexpr (is_cu_ptr<std::remove_cvref_t<A>>::value) return *a.device_address();
    else return std::forward<A>(a);
}

// Every device address must go to a reference parameter: a by-value parameter would make the
// host read device memory.
template <typename P, typename A>
constexpr bool arg_fits()
{
    if constexpr (is_cu_ptr<std::remove_cvref_t<A>>::value) return std::is_lvalue_reference_v<P>;
    else return true;
}

} // namespace gpu_detail

// the launch results' record (gpu/GpuFault.h)
cudaError_t gpu_check_launch(cudaError_t e, const char* kernel);
bool gpu_checked();

namespace gpu_detail {
// A launch's result: its configuration error, or in checked mode the kernel's own fault (the
// launch waits for the kernel); a failure is recorded as the process's device fault, naming the
// kernel.
inline cudaError_t launch_result(const char* name)
{
    cudaError_t e = cudaGetLastError();
    if (e == cudaSuccess && gpu_checked()) e = cudaDeviceSynchronize();
    return gpu_check_launch(e, name);
}
} // namespace gpu_detail

inline constexpr unsigned CU_BLOCK = 128;

// the block count of the standard shape over n items (one more block than needed when n is a
// multiple of 128, one block for n = 0)
inline dim3 cu_grid(std::size_t n) { return dim3(static_cast<unsigned>((n + CU_BLOCK) >> 7)); }

#if defined(TAVIK_GPU_CUDA) && defined(__CUDACC__)
template <typename... P, typename... A>
cudaError_t gpu_launch(const char* name, void (*kernel)(P...), dim3 grid, dim3 block, A&&... args)
{
    static_assert(sizeof...(P) == sizeof...(A), "kernel argument count");
    static_assert((gpu_detail::arg_fits<P, A>() && ...), "a device address goes to a reference parameter");
    kernel<<<grid, block>>>(gpu_detail::kernel_arg(std::forward<A>(args))...);
    return gpu_detail::launch_result(name);
}
#elif !defined(TAVIK_GPU_CUDA)
template <typename... P, typename... A>
cudaError_t gpu_launch(const char* name, void (*kernel)(P...), dim3 grid, dim3 block, A&&... args)
{
    static_assert(sizeof...(P) == sizeof...(A), "kernel argument count");
    static_assert((gpu_detail::arg_fits<P, A>() && ...), "a device address goes to a reference parameter");
    (void)cuda_host::launch(name, kernel, grid, block, gpu_detail::kernel_arg(std::forward<A>(args))...);
    return gpu_detail::launch_result(name);
}
#endif

#define TAVIK_LAUNCH(kernel, grid, block, ...) gpu_launch(#kernel, kernel, grid, block __VA_OPT__(, ) __VA_ARGS__)
#define cu_launch(kernel, n, ...) gpu_launch(#kernel, kernel, cu_grid(n), dim3(CU_BLOCK) __VA_OPT__(, ) __VA_ARGS__)
