// The element-wise kernels over plain device arrays and their launchers, instantiated for the
// element types the program launches.

#include "gpu/gpu_memory.h"

#include <climits>

#if defined(TAVIK_GPU_CUDA)
#include <cufft.h>
#else
#include "platform/cuda_host/cufft.h"
#endif

namespace {

// one element per thread of the standard shape; threads at or past n do nothing
__device__ inline std::size_t element_index() { return static_cast<std::size_t>(static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x)); }

template <typename T>
__global__ void set_cuda_array(std::size_t n, T* array, T value)
{
    const std::size_t i = element_index();
    if (i < n) array[i] = value;
}

// Bool elements are read as their byte (any non-zero byte is true) and stored as 0 or 1.
template <typename T, typename Op>
__device__ inline void combine(T& element, T value, Op op)
{
    if constexpr (std::is_same_v<T, bool>) {
        unsigned char b;
        memcpy(&b, &element, 1);
        element = op(static_cast<unsigned int>(b != 0), static_cast<unsigned int>(value)) != 0u;
    }
    else element = op(element, value);
}

struct And {
    template <typename T>
    __device__ T operator()(T a, T b) const { return a & b; }
};
struct Or {
    template <typename T>
    __device__ T operator()(T a, T b) const { return a | b; }
};
struct Mul {
    template <typename T>
    __device__ T operator()(T a, T b) const { return a * b; }
};

template <typename T>
__global__ void and_cuda_array(std::size_t n, T* array, T value)
{
    const std::size_t i = element_index();
    if (i < n) combine(array[i], value, And());
}

template <typename T>
__global__ void or_cuda_array(std::size_t n, T* array, T value)
{
    const std::size_t i = element_index();
    if (i < n) combine(array[i], value, Or());
}

template <typename T>
__global__ void mul_cuda_array(std::size_t n, T* array, T value)
{
    const std::size_t i = element_index();
    if (i < n) combine(array[i], value, Mul());
}

} // namespace

template <typename T>
void set_gpu_array(std::size_t n, cu_ptr<T> array, T value)
{
    cu_launch(set_cuda_array<T>, n, n, array.device_address(), value);
}
template <typename T>
void and_gpu_array(std::size_t n, cu_ptr<T> array, T value)
{
    cu_launch(and_cuda_array<T>, n, n, array.device_address(), value);
}
template <typename T>
void or_gpu_array(std::size_t n, cu_ptr<T> array, T value)
{
    cu_launch(or_cuda_array<T>, n, n, array.device_address(), value);
}
template <typename T>
void mul_gpu_array(std::size_t n, cu_ptr<T> array, T value)
{
    cu_launch(mul_cuda_array<T>, n, n, array.device_address(), value);
}

template void set_gpu_array(std::size_t, cu_ptr<bool>, bool);
template void set_gpu_array(std::size_t, cu_ptr<int>, int);
template void set_gpu_array(std::size_t, cu_ptr<float>, float);
template void set_gpu_array(std::size_t, cu_ptr<double>, double);
template void set_gpu_array(std::size_t, cu_ptr<float2>, float2);
template void set_gpu_array(std::size_t, cu_ptr<cuVAL2<float>>, cuVAL2<float>);
template void set_gpu_array(std::size_t, cu_ptr<cuReal3>, cuReal3);
template void set_gpu_array(std::size_t, cu_ptr<cuVAL4<float>>, cuVAL4<float>);
template void set_gpu_array(std::size_t, cu_ptr<cuReIm3>, cuReIm3);
template void and_gpu_array(std::size_t, cu_ptr<int>, int);
template void and_gpu_array(std::size_t, cu_ptr<bool>, bool);
template void or_gpu_array(std::size_t, cu_ptr<int>, int);
template void or_gpu_array(std::size_t, cu_ptr<bool>, bool);
template void mul_gpu_array(std::size_t, cu_ptr<int>, int);
template void mul_gpu_array(std::size_t, cu_ptr<bool>, bool);
template void mul_gpu_array(std::size_t, cu_ptr<float>, float);

double gpu_fft_work_bytes(GpuFFTKind kind, std::size_t length, std::size_t istride, std::size_t idist, std::size_t ostride,
                          std::size_t odist, std::size_t batch)
{
    const double lines = static_cast<double>(batch) * static_cast<double>(length) * 8.0;
    for (std::size_t v : {length, istride, idist, ostride, odist, batch})
        if (v > static_cast<std::size_t>(INT_MAX)) return lines;
    const cufftType type = kind == GpuFFTKind::R2C ? CUFFT_R2C : kind == GpuFFTKind::C2R ? CUFFT_C2R : CUFFT_C2C;
    int n = static_cast<int>(length), inembed = n, onembed = n;
    std::size_t work = 0;
    if (cufftEstimateMany(1, &n, &inembed, static_cast<int>(istride), static_cast<int>(idist), &onembed,
                          static_cast<int>(ostride), static_cast<int>(odist), type, static_cast<int>(batch), &work) != CUFFT_SUCCESS)
        return lines;
    return static_cast<double>(work);
}
