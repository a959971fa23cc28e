#include "kernels.h"

#include "solvers/CellMath.h"

#if defined(TAVIK_GPU_CUDA)
#include <cub/device/device_radix_sort.cuh>
#else
#include "platform/cuda_host/cub_radix_sort.h"
#endif

namespace {

__global__ void write_builtins(unsigned* out)
{
    const unsigned block_linear = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
    const unsigned thread_linear = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    unsigned* o = out + 12 * (block_linear * blockDim.x * blockDim.y * blockDim.z + thread_linear);
    const unsigned v[12] = {threadIdx.x, threadIdx.y, threadIdx.z, blockIdx.x, blockIdx.y, blockIdx.z,
                            blockDim.x,  blockDim.y,  blockDim.z,  gridDim.x,  gridDim.y,  gridDim.z};
    for (int i = 0; i < 12; i++) o[i] = v[i];
}

__global__ void shared_per_block(unsigned* out)
{
    TAVIK_SHARED_ARRAY(unsigned, slots, 128);
    slots[threadIdx.x] = blockIdx.x;
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = slots[(threadIdx.x + 1) % blockDim.x];
}

__global__ void tree_reduction(std::size_t n, const float* values, double* total)
{
    TAVIK_SHARED_ARRAY(float, partial, 128);
    const std::size_t i = static_cast<std::size_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    partial[threadIdx.x] = i < n ? values[i] : 0.0f;
    __syncthreads();
    for (unsigned s = blockDim.x / 2; s > 0; s >>= 1) {
        if (threadIdx.x < s) partial[threadIdx.x] += partial[threadIdx.x + s];
        __syncthreads();
    }
    if (threadIdx.x == 0) atomicAdd(total, static_cast<double>(partial[0]));
}

__global__ void warp_exchanges(int* out)
{
    const int lane = static_cast<int>(threadIdx.x % 32);
    const int id = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    int* o = out + 6 * id;
    o[0] = __shfl_down_sync(0xffffffffu, id, 1);
    o[1] = __shfl_sync(0xffffffffu, id, 5);
    o[2] = __shfl_xor_sync(0xffffffffu, id, 1);
    o[3] = __shfl_up_sync(0xffffffffu, id, 2);
    o[4] = static_cast<int>(__ballot_sync(0xffffffffu, lane % 2 == 1));
    int sum = lane;
    for (int offset = 16; offset > 0; offset /= 2) sum += __shfl_xor_sync(0xffffffffu, sum, offset);
    o[5] = sum;
}

__global__ void atomics(unsigned long long* counter, float* fsum, int* max, int* first)
{
    const int id = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    atomicAdd(counter, 1ull);
    atomicAdd(fsum, 0.5f);
    atomicMax(max, id);
    atomicCAS(first, -1, id);
}

__global__ void empty_kernel() {}

__global__ void llg_rate_kernel(std::size_t n, const cuReal3* M, const cuReal3* H, float Ms, float alpha, float grel, cuReal3* out)
{
    const std::size_t i = static_cast<std::size_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < n) out[i] = cellmath::llg_rate<float>(M[i], H[i], Ms, alpha, grel);
}

__global__ void early_return_before_barrier()
{
    if (threadIdx.x == 0) return;
    __syncthreads();
}

__global__ void lane_missing_from_shuffle(int* out)
{
    if (threadIdx.x == 3) return;
    out[threadIdx.x] = __shfl_down_sync(0xffffffffu, static_cast<int>(threadIdx.x), 1);
}

__global__ void missing_barrier(unsigned* out)
{
    TAVIK_SHARED_ARRAY(unsigned, slots, 128);
    slots[threadIdx.x] = blockIdx.x * blockDim.x + threadIdx.x;
    out[blockIdx.x * blockDim.x + threadIdx.x] = slots[(threadIdx.x + 1) % blockDim.x];
}

__global__ void write_past_end(float* array)
{
    array[threadIdx.x] = 1.0f;
}

__global__ void nonatomic_sum(float* total)
{
    if (threadIdx.x == 0) *total += 1.0f;
}

// each thread reads the slot its predecessor wrote (thread 0 its own)
template <bool barrier>
__global__ void predecessor_read(unsigned* out)
{
    TAVIK_SHARED_ARRAY(unsigned, slots, 128);
    const unsigned t = threadIdx.x, id = blockIdx.x * blockDim.x + t;
    slots[t] = id;
    if constexpr (barrier) __syncthreads();
    out[id] = slots[t > 0 ? t - 1 : 0];
}

__global__ void read_before_write(unsigned* out)
{
    TAVIK_SHARED_ARRAY(unsigned, slots, 64);
    TAVIK_SHARED_ARRAY(double, values, 64);
    const unsigned t = threadIdx.x, id = blockIdx.x * blockDim.x + t;
    out[2 * id] = slots[t];
    out[2 * id + 1] = __double_as_longlong(values[t]) == -1ll;
    __syncthreads();
    slots[t] = id;
    values[t] = 1.0;
}

__global__ void shared_index_past_end(unsigned limit)
{
    TAVIK_SHARED_ARRAY(unsigned, slots, 32);
    if (threadIdx.x <= limit) slots[threadIdx.x] = 0;
    __syncthreads();
    // read back, so that the array is used
    if (threadIdx.x == 0 && slots[0] != 0) __trap();
}

__global__ void __launch_bounds__(64) bounded_count(unsigned* ran)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(64);
    atomicAdd(ran, 1u);
}

#if !defined(TAVIK_GPU_CUDA)
// 64 KB of static shared memory: a device build refuses it
__global__ void oversized_shared(unsigned* out)
{
    TAVIK_SHARED_ARRAY(double, first, 4096);
    TAVIK_SHARED_ARRAY(double, second, 4096);
    first[threadIdx.x] = 1.0;
    second[threadIdx.x] = 2.0;
    out[threadIdx.x] = static_cast<unsigned>(first[threadIdx.x] + second[threadIdx.x]);
}
#endif

__global__ void scale_by(float factor, std::size_t n, float* values)
{
    const std::size_t i = static_cast<std::size_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i < n) values[i] *= factor;
}

__global__ void add_to(float& total, float value)
{
    if (threadIdx.x == 0) atomicAdd(&total, value);
}

__global__ void trap_in_block(unsigned* ran)
{
    atomicAdd(ran, 1u);
    __syncthreads();
    if (blockIdx.x == 1 && threadIdx.x == 5) __trap();
    __syncthreads();
    atomicAdd(ran, 1u);
}

} // namespace

cudaError_t launch_write_builtins(dim3 grid, dim3 block, unsigned* out) { return TAVIK_LAUNCH(write_builtins, grid, block, out); }
cudaError_t launch_shared_per_block(unsigned blocks, unsigned* out) { return TAVIK_LAUNCH(shared_per_block, dim3(blocks), dim3(128), out); }
cudaError_t launch_tree_reduction(std::size_t n, const float* values, double* total)
{
    return cu_launch(tree_reduction, n, n, values, total);
}
cudaError_t launch_warp_exchanges(unsigned blocks, int* out) { return TAVIK_LAUNCH(warp_exchanges, dim3(blocks), dim3(64), out); }
cudaError_t launch_atomics(unsigned blocks, unsigned threads, unsigned long long* counter, float* fsum, int* max, int* first)
{
    return TAVIK_LAUNCH(atomics, dim3(blocks), dim3(threads), counter, fsum, max, first);
}
cudaError_t launch_llg_rate(std::size_t n, const cuReal3* M, const cuReal3* H, float Ms, float alpha, float grel, cuReal3* out)
{
    return cu_launch(llg_rate_kernel, n, n, M, H, Ms, alpha, grel, out);
}
cudaError_t launch_empty(dim3 grid, dim3 block) { return TAVIK_LAUNCH(empty_kernel, grid, block); }
cudaError_t launch_early_return_before_barrier(unsigned blocks)
{
    return TAVIK_LAUNCH(early_return_before_barrier, dim3(blocks), dim3(64));
}
cudaError_t launch_lane_missing_from_shuffle()
{
    int* out = nullptr;
    cudaMalloc(&out, 32 * sizeof(int));
    cudaError_t e = TAVIK_LAUNCH(lane_missing_from_shuffle, dim3(1), dim3(32), out);
    cudaFree(out);
    return e;
}
cudaError_t launch_missing_barrier(unsigned blocks, unsigned* out)
{
    return TAVIK_LAUNCH(missing_barrier, dim3(blocks), dim3(128), out);
}
cudaError_t launch_write_past_end(unsigned n)
{
    float* array = nullptr;
    cudaMalloc(&array, n * sizeof(float));
    cudaError_t e = TAVIK_LAUNCH(write_past_end, dim3(1), dim3(n + 1), array);
    cudaFree(array);
    return e;
}
cudaError_t launch_nonatomic_sum(unsigned blocks, float* total) { return TAVIK_LAUNCH(nonatomic_sum, dim3(blocks), dim3(32), total); }
cudaError_t launch_trap_in_block(unsigned blocks, unsigned* ran) { return TAVIK_LAUNCH(trap_in_block, dim3(blocks), dim3(64), ran); }
cudaError_t launch_predecessor_read(unsigned blocks, bool barrier, unsigned* out)
{
    return barrier ? TAVIK_LAUNCH(predecessor_read<true>, dim3(blocks), dim3(128), out)
                   : TAVIK_LAUNCH(predecessor_read<false>, dim3(blocks), dim3(128), out);
}
cudaError_t launch_read_before_write(unsigned blocks, unsigned* out) { return TAVIK_LAUNCH(read_before_write, dim3(blocks), dim3(64), out); }
cudaError_t launch_shared_index_past_end() { return TAVIK_LAUNCH(shared_index_past_end, dim3(1), dim3(64), 32u); }
cudaError_t launch_bounded_count(unsigned threads, unsigned* ran) { return TAVIK_LAUNCH(bounded_count, dim3(2), dim3(threads), ran); }
#if !defined(TAVIK_GPU_CUDA)
cudaError_t launch_oversized_shared(unsigned* out) { return TAVIK_LAUNCH(oversized_shared, dim3(1), dim3(32), out); }
#endif
cudaError_t launch_scale_by(float factor, std::size_t n, float* values) { return cu_launch(scale_by, n, factor, n, values); }
cudaError_t launch_add_to(float& total, float value) { return TAVIK_LAUNCH(add_to, dim3(1), dim3(32), total, value); }
cudaError_t radix_sort_pairs(void* temp, std::size_t& temp_bytes, const unsigned* keys_in, unsigned* keys_out, const int* values_in,
                             int* values_out, int count, int begin_bit, int end_bit)
{
    const cudaError_t e = cub::DeviceRadixSort::SortPairs(temp, temp_bytes, keys_in, keys_out, values_in, values_out, count, begin_bit, end_bit);
    return e == cudaSuccess && temp ? cudaDeviceSynchronize() : e;
}
