#pragma once

// Launchers of the small kernels whose results the conformance and fault tests check. Arrays
// are device arrays; each launcher returns the launch's error code.

#include <cstddef>

#include "gpu/cuVAL.h"
#include "gpu/cuda_api.h"

// per thread: (threadIdx, blockIdx, blockDim, gridDim) as 12 unsigned values at its linear index
cudaError_t launch_write_builtins(dim3 grid, dim3 block, unsigned* out);
// each block fills shared memory with its block index, and after a barrier every thread writes
// what its neighbour's slot holds
cudaError_t launch_shared_per_block(unsigned blocks, unsigned* out);
// Sum of n values by blocks of 128: a shared-memory tree reduction per block, then one double
// atomic addition per block into total.
cudaError_t launch_tree_reduction(std::size_t n, const float* values, double* total);
// per lane of 64-thread blocks: shuffle down by 1, broadcast of lane 5, xor 1, up by 2, ballot of
// odd lanes, a butterfly sum over the warp (5 values per thread)
cudaError_t launch_warp_exchanges(unsigned blocks, int* out);
// every thread adds 1 to counter, float 0.5 to fsum, tracks the maximum index, and
// compare-and-swaps its index into first if first still holds -1
cudaError_t launch_atomics(unsigned blocks, unsigned threads, unsigned long long* counter, float* fsum, int* max, int* first);
cudaError_t launch_empty(dim3 grid, dim3 block);
// the shared per-cell formula of the equation of motion, in float, for n cells
cudaError_t launch_llg_rate(std::size_t n, const cuReal3* M, const cuReal3* H, float Ms, float alpha, float grel, cuReal3* out);

// Faulty kernels: each lacks what a device needs.
// thread 0 of each block returns before the barrier the others wait at
cudaError_t launch_early_return_before_barrier(unsigned blocks);
// lane 3 leaves before a shuffle with a full mask
cudaError_t launch_lane_missing_from_shuffle();
// neighbour read without a barrier between writing shared memory and reading it
cudaError_t launch_missing_barrier(unsigned blocks, unsigned* out);
// thread n of a launch over n + 1 threads writes one element past an array of n
cudaError_t launch_write_past_end(unsigned n);
// every thread of every block adds to one counter without an atomic
cudaError_t launch_nonatomic_sum(unsigned blocks, float* total);
// Blocks of 64 threads: each thread adds 1 to ran, passes a barrier, and after it thread 5 of
// block 1 traps while the others wait at a second barrier, after which each adds 1 again.
cudaError_t launch_trap_in_block(unsigned blocks, unsigned* ran);
// Blocks of 128: thread t writes its global index to shared slot t and then reads slot t - 1
// (thread 0 slot 0) into out at its global index, with or without a barrier in between.
cudaError_t launch_predecessor_read(unsigned blocks, bool barrier, unsigned* out);
// Blocks of 64: each thread reads its slots of a shared unsigned and a shared double array before
// any thread wrote them (out[2 id]: the unsigned, out[2 id + 1]: 1 when the double's bits are all
// ones), then after a barrier writes both.
cudaError_t launch_read_before_write(unsigned blocks, unsigned* out);
// threads 0 to 32 of a block of 64 write a shared array of 32
cudaError_t launch_shared_index_past_end();
// a kernel bounded to 64 threads per block: each thread of two blocks adds 1 to ran
cudaError_t launch_bounded_count(unsigned threads, unsigned* ran);
#if !defined(TAVIK_GPU_CUDA)
// a block of 32 threads of a kernel whose two shared arrays hold 64 KB
cudaError_t launch_oversized_shared(unsigned* out);
#endif
// values[i] *= factor for i < n (values: argument 3)
cudaError_t launch_scale_by(float factor, std::size_t n, float* values);
// total += value, total a reference parameter (argument 1)
cudaError_t launch_add_to(float& total, float value);
// The toolkit's radix sort of pairs (the emulation's on the emulated device): with temp null, the
// bytes of work area the sort of count pairs needs into temp_bytes; else the pairs sorted by the
// key bits [begin_bit, end_bit) into the outputs.
cudaError_t radix_sort_pairs(void* temp, std::size_t& temp_bytes, const unsigned* keys_in, unsigned* keys_out, const int* values_in,
                             int* values_out, int count, int begin_bit, int end_bit);
