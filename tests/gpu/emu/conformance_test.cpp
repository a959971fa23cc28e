// The device model against CUDA semantics: built-in indices, shared memory per block, barriers,
// warp exchanges, atomics under contention, refused launch shapes, copy kinds, fresh memory and
// the memory budget. The same program builds with the cuda backend, where it checks a device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "gpu/GpuFault.h"
#include "gpu/cuda_api.h"
#include "solvers/CellMath.h"
#include "gpu/gpu_test_support.h"
#include "kernels.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/cufft.h"
#endif

namespace {

// Allocates n elements, not bytes, which the caller releases with cudaFree. The check is an EXPECT
// because an ASSERT returns without a value and so compiles only in a void function. After a
// failed allocation the test goes on with whatever p holds, which is null unless the call changed
// it.
template <typename T>
T* device_array(std::size_t n)
{
    T* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, n * sizeof(T)), cudaSuccess);
    return p;
}

// Copies n elements into a new host vector, so the checks that follow read a snapshot which later
// launches cannot change. The pointer may lie inside an allocation, as with d + 6 in the cell
// formula test.
template <typename T>
std::vector<T> to_host(const T* p, std::size_t n)
{
    std::vector<T> v(n);
    EXPECT_EQ(cudaMemcpy(v.data(), p, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return v;
}

using Conformance = GpuTest;

// The kernel writes twelve values per thread at the thread's linear position. The host rebuilds
// the same order with nested loops and compares each value, so a missing, repeated or misplaced
// thread shows as a mismatch.
TEST_F(Conformance, BuiltinIndicesCoverTheGridOnce)
{
    const dim3 grid(3, 2, 2), block(4, 3, 2);
    // 12 blocks of 24 threads make 288 threads, so the output holds 3456 values.
    const std::size_t threads = 3 * 2 * 2 * 4 * 3 * 2;
    unsigned* out = device_array<unsigned>(12 * threads);
    ASSERT_EQ(launch_write_builtins(grid, block, out), cudaSuccess);
    const auto v = to_host(out, 12 * threads);
    // t follows the loop nest: thread x runs fastest, then thread y and z, then block x, y and z.
    // Thread (0, 0, 0) of block (1, 0, 0) therefore has t = 24, and its values start at 288.
    std::size_t t = 0;
    for (unsigned bz = 0; bz < 2; bz++)
        for (unsigned by = 0; by < 2; by++)
            for (unsigned bx = 0; bx < 3; bx++)
                for (unsigned tz = 0; tz < 2; tz++)
                    for (unsigned ty = 0; ty < 3; ty++)
                        for (unsigned tx = 0; tx < 4; tx++, t++) {
                            // The order is thread index, block index, block size, grid size. It
                            // has to match the order in which the kernel writes them.
                            const unsigned expect[12] = {tx, ty, tz, bx, by, bz, 4, 3, 2, 3, 2, 2};
                            for (int i = 0; i < 12; i++) ASSERT_EQ(v[12 * t + i], expect[i]) << "thread " << t << " value " << i;
                        }
    cudaFree(out);
}

// Each block owns 128 consecutive output slots, and each slot must hold the number of its block.
// Shared memory leaking between blocks would bring in another block's number.
TEST_F(Conformance, SharedMemoryBelongsToItsBlock)
{
    const unsigned blocks = 64;
    unsigned* out = device_array<unsigned>(blocks * 128);
    for (int team : {1, 4}) {
#if !defined(TAVIK_GPU_CUDA)
        // These settings act on the launches that follow, so they come before the launch in each
        // pass.
        cuda_host::set_team_size(team);
        cuda_host::set_thread_order(cuda_host::ThreadOrder::shuffled);
#endif
        ASSERT_EQ(launch_shared_per_block(blocks, out), cudaSuccess);
        const auto v = to_host(out, blocks * 128);
        // Slot 300, for example, belongs to block 2, since 300 / 128 is 2 in integer division.
        for (unsigned i = 0; i < blocks * 128; i++) ASSERT_EQ(v[i], i / 128) << "team " << team;
    }
    cudaFree(out);
}

// A tree reduction with barriers gives the exact sum (values whose float partial sums are exact)
// whatever the team size and the order of threads and blocks.
TEST_F(Conformance, TreeReductionEqualsDoubleSum)
{
#if defined(__SANITIZE_THREAD__)
    const std::size_t n = 5003;  // every fiber switch is announced to the sanitizer
#else
    const std::size_t n = 100003;
#endif
    std::vector<float> values(n);
    double expected = 0.0;
    for (std::size_t i = 0; i < n; i++) {
        // The values are whole numbers from -6 to 6: i = 1 gives 7919 % 13 - 6 = -4. Even 100003
        // of them add up to at most 600018 in size, far below 2^24, so no order of additions
        // rounds and the totals can be compared with ==.
        values[i] = static_cast<float>((i * 7919) % 13) - 6.0f;
        expected += values[i];
    }
    float* d_values = device_array<float>(n);
    double* d_total = device_array<double>(1);
    ASSERT_EQ(cudaMemcpy(d_values, values.data(), n * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
#if defined(TAVIK_GPU_CUDA)
    // Team size and thread order are settings of the emulated device, so a real device needs one
    // pass only.
    const std::vector<int> teams = {1};
    const std::vector<int> orders = {0};
#else
    const std::vector<int> teams = {1, 4, 15};
    const std::vector<int> orders = {0, 1, 2};
#endif
    for (int team : teams)
        for (int order : orders) {
#if !defined(TAVIK_GPU_CUDA)
            cuda_host::set_team_size(team);
            cuda_host::set_thread_order(static_cast<cuda_host::ThreadOrder>(order));
            // Order 2 also shuffles the blocks, which covers both kinds of reordering in the same
            // run.
            cuda_host::set_block_order(order == 2 ? cuda_host::BlockOrder::shuffled : cuda_host::BlockOrder::ascending);
#endif
            const double zero = 0.0;
            // Without this reset a launch that wrote nothing would still find the correct sum of
            // the pass before it and be accepted.
            ASSERT_EQ(cudaMemcpy(d_total, &zero, sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
            ASSERT_EQ(launch_tree_reduction(n, d_values, d_total), cudaSuccess);
            EXPECT_EQ(to_host(d_total, 1)[0], expected) << "team " << team << ", thread order " << order;
        }
    cudaFree(d_values);
    cudaFree(d_total);
}

// Each thread stores six results, one for each exchange. Blocks of 64 threads hold two warps of
// 32, so the second warp shows whether lanes are counted within the warp and not within the block.
TEST_F(Conformance, WarpShuffleBallotAndButterfly)
{
    const unsigned blocks = 3, threads = blocks * 64;
    int* out = device_array<int>(6 * threads);
    ASSERT_EQ(launch_warp_exchanges(blocks, out), cudaSuccess);
    const auto v = to_host(out, 6 * threads);
    for (int id = 0; id < static_cast<int>(threads); id++) {
        // Thread 40 has lane 8 in the warp that starts at 32. Its six results must be 41, 37, 41,
        // 38, the ballot mask and 496.
        const int lane = id % 32, warp_start = id - lane;
        SCOPED_TRACE(id);
        EXPECT_EQ(v[6 * id + 0], lane == 31 ? id : id + 1);  // the last lane keeps its own value
        EXPECT_EQ(v[6 * id + 1], warp_start + 5);
        // Flipping the lowest bit pairs neighbouring lanes, so 40 receives 41 and 41 receives 40.
        EXPECT_EQ(v[6 * id + 2], id ^ 1);
        // Lanes 0 and 1 have no lane two below them in their warp and keep their own value.
        EXPECT_EQ(v[6 * id + 3], lane < 2 ? id : id - 2);
        // The mask has the bits of the odd lanes set. The cast is needed because its top bit makes
        // the stored int negative.
        EXPECT_EQ(static_cast<unsigned>(v[6 * id + 4]), 0xAAAAAAAAu);
        // The butterfly must leave the sum of the lanes 0 to 31, which is 496, in every lane and
        // not just in one.
        EXPECT_EQ(v[6 * id + 5], 31 * 32 / 2);
    }
    cudaFree(out);
}

// 10240 threads update the same four cells. A lost update lowers the counter or the float sum,
// which must end at 10240 and 5120.
TEST_F(Conformance, AtomicsUnderContention)
{
    const unsigned blocks = 40, threads = 256, total = blocks * threads;
    auto* counter = device_array<unsigned long long>(1);
    auto* fsum = device_array<float>(1);
    auto* max = device_array<int>(1);
    auto* first = device_array<int>(1);
    const unsigned long long zero = 0;
    const float fzero = 0.0f;
    // Minus one lies below every valid result, so a cell still holding it shows that no thread's
    // update arrived. Starting at 0 would hide that for thread 0.
    const int minus_one = -1;
    cudaMemcpy(counter, &zero, sizeof(zero), cudaMemcpyHostToDevice);
    cudaMemcpy(fsum, &fzero, sizeof(fzero), cudaMemcpyHostToDevice);
    cudaMemcpy(max, &minus_one, sizeof(int), cudaMemcpyHostToDevice);
    cudaMemcpy(first, &minus_one, sizeof(int), cudaMemcpyHostToDevice);
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::set_team_size(8);
#endif
    ASSERT_EQ(launch_atomics(blocks, threads, counter, fsum, max, first), cudaSuccess);
    EXPECT_EQ(to_host(counter, 1)[0], total);
    EXPECT_EQ(to_host(fsum, 1)[0], 0.5f * total);  // multiples of 0.5 below 2^24 are exact
    EXPECT_EQ(to_host(max, 1)[0], static_cast<int>(total) - 1);
    // Which thread comes first depends on scheduling, so only the range 0 to 10239 can be checked.
    const int winner = to_host(first, 1)[0];
    EXPECT_GE(winner, 0);
    EXPECT_LT(winner, static_cast<int>(total));
    // The pointers have different types, and the casts to void* let one list hold them all.
    for (auto* p : {static_cast<void*>(counter), static_cast<void*>(fsum), static_cast<void*>(max), static_cast<void*>(first)})
        cudaFree(p);
}

// The per-cell formulas written on VAL3 run in kernels on device values: the float result is the
// double result to float rounding (a kernel compiled without the arithmetic would leave 0xFF).
TEST_F(Conformance, SharedCellFormulaRunsOnDeviceValues)
{
    const std::vector<cuReal3> M = {cuReal3(8e5f, 0, 0), cuReal3(0, 5.6e5f, 5.6e5f), cuReal3(3e5f, -4e5f, 1e5f)};
    const std::vector<cuReal3> H = {cuReal3(0, 1e4f, 0), cuReal3(2e3f, 0, -1e3f), cuReal3(3e5f, -4e5f, 1e5f)};
    const float Ms = 8e5f, alpha = 0.02f, grel = 1.0f;
    // One allocation holds three arrays in a row: M at d, H at d + 3 and the rates at d + 6. The
    // offsets 3 and 6 are written out, so a change in the number of test vectors must change them
    // too.
    cuReal3* d = device_array<cuReal3>(3 * M.size());
    cudaMemcpy(d, M.data(), M.size() * sizeof(cuReal3), cudaMemcpyHostToDevice);
    cudaMemcpy(d + 3, H.data(), H.size() * sizeof(cuReal3), cudaMemcpyHostToDevice);
    ASSERT_EQ(launch_llg_rate(M.size(), d, d + 3, Ms, alpha, grel, d + 6), cudaSuccess);
    const auto rate = to_host(d + 6, M.size());
    for (std::size_t i = 0; i < M.size(); i++) {
        const DBL3 expected = cellmath::llg_rate<double>(DBL3(M[i]), DBL3(H[i]), Ms, alpha, grel);
        // The tolerance is absolute, 1e-5 of the size of the first cell's rate, and is shared by
        // all cells. A tolerance relative to each component would shrink to nothing where the
        // expected value is zero.
        const double scale = 1e-5 * (cellmath::llg_rate<double>(DBL3(M[0]), DBL3(H[0]), Ms, alpha, grel).norm());
        EXPECT_NEAR(rate[i].x, expected.x, scale) << i;
        EXPECT_NEAR(rate[i].y, expected.y, scale) << i;
        EXPECT_NEAR(rate[i].z, expected.z, scale) << i;
    }
    // M parallel to H does not move
    EXPECT_EQ(rate[2], cuReal3(0, 0, 0));
    cudaFree(d);
}

// Every bad shape must return the error to the caller, leave nothing pending in the runtime and be
// recorded as a fault under the kernel's name.
TEST_F(Conformance, RefusedLaunchShapes)
{
    struct Case {
        const char* name;
        dim3 grid, block;
    };
    // Each case breaks one limit by the smallest step. The block with z = 65 has just 65 threads
    // in all, so it is the z limit that refuses it and not the limit of 1024 threads.
    const Case cases[] = {
        {"no blocks", dim3(0), dim3(128)},
        {"1025 threads", dim3(1), dim3(1025)},
        {"no threads", dim3(1), dim3(0)},
        {"block z of 65", dim3(1), dim3(1, 1, 65)},
        {"grid y of 65536", dim3(1, 65536), dim3(32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launch_empty(c.grid, c.block), cudaErrorInvalidConfiguration);
        // the launch took the error from the runtime and recorded it, naming the kernel
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        const std::optional<GpuFault> fault = gpu_fault();
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->where, "empty_kernel");
        EXPECT_EQ(fault->code, cudaErrorInvalidConfiguration);
        // The recorded fault stays until it is cleared. Left in place, it would satisfy the checks
        // of the next case even if that launch recorded nothing.
        clear_gpu_fault();
    }
    // The limit itself is allowed: eight blocks of 1024 threads run, which also shows that the
    // refusals left the device usable.
    EXPECT_EQ(launch_empty(dim3(2, 2, 2), dim3(1024)), cudaSuccess);
}

// A block larger than the kernel's launch bounds is refused before any thread runs; the device
// goes on working.
TEST_F(Conformance, BlockPastLaunchBoundsIsRefused)
{
    unsigned* ran = device_array<unsigned>(1);
    // 65 is one thread past the bound, as the launch with 64 further down is accepted.
    for (unsigned threads : {128u, 1024u, 65u}) {
        SCOPED_TRACE(threads);
        // Fresh device memory is not zero, so the counter is cleared first. The zero read at the
        // end of the pass then proves that no thread ran.
        ASSERT_EQ(cudaMemset(ran, 0, sizeof(unsigned)), cudaSuccess);
        EXPECT_EQ(launch_bounded_count(threads, ran), cudaErrorLaunchOutOfResources);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        const std::optional<GpuFault> fault = gpu_fault();
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->where, "bounded_count");
        EXPECT_EQ(fault->code, 701);
        EXPECT_EQ(fault->text, "too many resources requested for launch");
        clear_gpu_fault();
        EXPECT_EQ(to_host(ran, 1)[0], 0u);
    }
    ASSERT_EQ(cudaMemset(ran, 0, sizeof(unsigned)), cudaSuccess);
    EXPECT_EQ(launch_bounded_count(64, ran), cudaSuccess);
    EXPECT_EQ(to_host(ran, 1)[0], 128u);
    cudaFree(ran);
}

// The first part is valid on any device. The part after the skip expects refusals from the
// emulated device, which checks each pointer against the copy kind and the bounds of its
// allocation.
TEST_F(Conformance, CopiesCheckKindAndBounds)
{
    float* d = device_array<float>(8);
    float* d2 = device_array<float>(8);
    std::vector<float> h(8, 1.0f);
    EXPECT_EQ(cudaMemcpy(d, h.data(), 8 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d2, d, 8 * sizeof(float), cudaMemcpyDeviceToDevice), cudaSuccess);
    EXPECT_EQ(to_host(d2, 8), h);
    SKIP_ON_DEVICE();
    // a host pointer as device source, a device pointer as host source, copies leaving the allocation
    EXPECT_EQ(cudaMemcpy(h.data(), h.data() + 4, 4 * sizeof(float), cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d, d2, 4 * sizeof(float), cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    // Eight floats starting at element 1 end at element 9, one past the allocation of 8. The next
    // copy reaches 4 + 5 = 9 in the same way, this time as the destination.
    EXPECT_EQ(cudaMemcpy(h.data(), d + 1, 8 * sizeof(float), cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d + 4, h.data(), 5 * sizeof(float), cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d, h.data(), 4, static_cast<cudaMemcpyKind>(7)), cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(to_host(d, 8), h);  // nothing written by the refused copies
    cudaFree(d);
    cudaFree(d2);
}

TEST_F(Conformance, FreshMemoryBudgetAndFailures)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    // All figures below are relative to this start value, so memory already in use does not
    // disturb them.
    const std::size_t start = cuda_host::bytes_in_use();
    int* d = device_array<int>(5);
    const auto v = to_host(d, 5);
    for (int x : v) EXPECT_EQ(x, -1);  // 0xFF bytes
    float f;
    // The same bytes read as a float have all exponent bits and a nonzero fraction set, which is a
    // NaN. A kernel that reads memory it never wrote thus spoils its result visibly.
    ASSERT_EQ(cudaMemcpy(&f, d, sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(cuda_host::bytes_in_use(), start + 5 * sizeof(int));

    // The budget covers all memory in use, d included. Of the 100 bytes added here d already takes
    // 20, which leaves 80 free.
    cuda_host::set_memory_budget(start + 100);
    std::size_t free_bytes = 0, total_bytes = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_bytes, &total_bytes), cudaSuccess);
    EXPECT_EQ(total_bytes, start + 100);
    EXPECT_EQ(free_bytes, 100 - 5 * sizeof(int));
    void* p = nullptr;
    // 81 bytes are refused and leave p null, while exactly 80 succeed, so the budget is an
    // inclusive limit.
    EXPECT_EQ(cudaMalloc(&p, free_bytes + 1), cudaErrorMemoryAllocation);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(cudaMalloc(&p, free_bytes), cudaSuccess);
    // The 80 bytes must go back first. Otherwise the small allocations below would fail for want
    // of budget and not through the armed failure.
    cudaFree(p);

    // the third allocation from now fails, the others do not
    cuda_host::fail_allocation(3);
    // The slots start as null, so the one whose allocation fails can be passed to cudaFree with
    // the rest, which accepts null.
    void* q[4] = {};
    const cudaError_t expect[4] = {cudaSuccess, cudaSuccess, cudaErrorMemoryAllocation, cudaSuccess};
    for (int i = 0; i < 4; i++) EXPECT_EQ(cudaMalloc(&q[i], 4), expect[i]) << i;
    for (void* x : q) cudaFree(x);
    cudaFree(d);
#endif
}

// The radix sort of pairs: the work area asked for first; a sort on a digit range orders by those
// bits alone and keeps the order of pairs whose bits agree; a work area smaller than asked is
// refused.
TEST_F(Conformance, RadixSortOfPairsIsStableOnItsBits)
{
    const int n = 3000;
    std::vector<unsigned> keys(n);
    std::vector<int> values(n);
    for (int i = 0; i < n; i++) {
        // The product wraps modulo 2^32, and an odd factor followed by an XOR maps different i to
        // different keys. The eight bits sorted on have only 256 values for 3000 keys, so ties are
        // certain and stability is really tested.
        keys[i] = (static_cast<unsigned>(i) * 2654435761u) ^ 0x5bd1e995u;
        // Each value is the starting position of its pair, so the sorted values show directly how
        // ties were ordered.
        values[i] = i;
    }
    unsigned *k_in = device_array<unsigned>(n), *k_out = device_array<unsigned>(n);
    int *v_in = device_array<int>(n), *v_out = device_array<int>(n);
    ASSERT_EQ(cudaMemcpy(k_in, keys.data(), n * sizeof(unsigned), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(v_in, values.data(), n * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    std::size_t bytes = 0;
    // With a null work area the call sorts nothing and only sets bytes. The second call needs that
    // size and the same arguments.
    ASSERT_EQ(radix_sort_pairs(nullptr, bytes, k_in, k_out, v_in, v_out, n, 4, 12), cudaSuccess);
    ASSERT_GT(bytes, 0u);
    void* temp = nullptr;
    ASSERT_EQ(cudaMalloc(&temp, bytes), cudaSuccess);
    ASSERT_EQ(radix_sort_pairs(temp, bytes, k_in, k_out, v_in, v_out, n, 4, 12), cudaSuccess);

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Bits 4 to 11 form the digit, the end bit 12 being excluded. The key 0x5bd1e995 of i = 0 has
    // the digit 0x99.
    const auto digit = [&](int i) { return (keys[i] >> 4) & 0xFFu; };
    // The reference sorts indices by the same digit with a stable host sort, so the device must
    // match it at every position, ties included.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return digit(a) < digit(b); });
    const std::vector<unsigned> k = to_host(k_out, n);
    const std::vector<int> v = to_host(v_out, n);
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(v[i], order[i]) << i;
        ASSERT_EQ(k[i], keys[order[i]]) << i;
    }
#if !defined(TAVIK_GPU_CUDA)
    std::size_t short_bytes = bytes - 1;
    EXPECT_EQ(radix_sort_pairs(temp, short_bytes, k_in, k_out, v_in, v_out, n, 0, 32), cudaErrorInvalidValue);
    // outputs over the inputs
    EXPECT_EQ(radix_sort_pairs(temp, bytes, k_in, k_in, v_in, v_out, n, 0, 32), cudaErrorInvalidValue);
#endif
    for (void* p : {static_cast<void*>(k_in), static_cast<void*>(k_out), static_cast<void*>(v_in), static_cast<void*>(v_out), temp}) cudaFree(p);
}

// cudaFree accepts only the exact start of a live allocation, or null. A host address, an address
// inside an allocation and one already freed are each an error.
TEST_F(Conformance, ForeignAndDoubleFreesAreErrors)
{
    SKIP_ON_DEVICE();
    int host_value = 0;
    int* d = device_array<int>(4);
    EXPECT_EQ(cudaFree(&host_value), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(d + 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
    // d keeps its old address after the free, which is what makes this a second free of the same
    // allocation.
    EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
}

// The figures a benchmark reads off a time step: copies out of device memory and into it (not
// those inside it, nor refused ones), launches and FFT executions, each from the last reset.
TEST_F(Conformance, CallCountsCountCopiesEachWayLaunchesAndTransforms)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    float* d = device_array<float>(16);
    float* d2 = device_array<float>(16);
    std::vector<float> h(16, 1.0f);
    int n = 8;
    cufftHandle plan = 0;
    ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &n, 1, 8, &n, 1, 8, CUFFT_C2C, 1), CUFFT_SUCCESS);
    // The counts start after the plan and the arrays are set up, so just the calls below are in
    // the figures.
    cuda_host::reset_call_counts();
    EXPECT_EQ(cudaMemcpy(d, h.data(), 16 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d2, d, 16 * sizeof(float), cudaMemcpyDeviceToDevice), cudaSuccess);
    // The default kind takes its direction from the two pointers, so this counts as a copy into
    // the device and the next one as a copy out of it.
    EXPECT_EQ(cudaMemcpy(d2, h.data(), 16 * sizeof(float), cudaMemcpyDefault), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(h.data(), d, 16 * sizeof(float), cudaMemcpyDefault), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(h.data(), d, 16 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    // Sixteen floats from element 1 pass the end of d, so the copy is refused and must not be
    // counted.
    EXPECT_EQ(cudaMemcpy(h.data(), d + 1, 16 * sizeof(float), cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(launch_scale_by(2.0f, 16, d), cudaSuccess);
    EXPECT_EQ(launch_empty(dim3(1), dim3(32)), cudaSuccess);
    // The 16 floats are read as 8 complex numbers, exactly the one line of length 8 that the plan
    // transforms.
    auto* lines = reinterpret_cast<cufftComplex*>(d);
    EXPECT_EQ(cufftExecC2C(plan, lines, lines, CUFFT_FORWARD), CUFFT_SUCCESS);
    const cuda_host::CallCounts c = cuda_host::call_counts();
    // The two copies out are one of default and one of explicit kind, and so are the two copies
    // in. The launches are scale_by and the empty kernel.
    EXPECT_EQ(c.from_device, 2u);
    EXPECT_EQ(c.to_device, 2u);
    EXPECT_EQ(c.launches, 2u);
    EXPECT_EQ(c.transforms, 1u);
    cuda_host::reset_call_counts();
    const cuda_host::CallCounts zero = cuda_host::call_counts();
    EXPECT_EQ(zero.from_device + zero.to_device + zero.launches + zero.transforms, 0u);
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    cudaFree(d);
    cudaFree(d2);
#endif
}

} // namespace
