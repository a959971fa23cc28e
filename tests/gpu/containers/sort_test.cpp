// The device's sort of key-value pairs against the standard library's stable sort: keys and
// values, equal keys in their first order, counts around the digit and block sizes; and a work
// area that cannot be had.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gpu/gpu_sort.h"
#include "gpu/gpu_test_support.h"

namespace {

using DeviceSort = GpuTest;

// a device copy of a host array, freed with the object
template <typename T>
struct DeviceCopy {
    T* p = nullptr;
    std::size_t count;
    explicit DeviceCopy(const std::vector<T>& v) : count(v.size())
    {
        EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&p), std::max<std::size_t>(count, 1) * sizeof(T)), cudaSuccess);
        if (count) {
            EXPECT_EQ(cudaMemcpy(p, v.data(), count * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
        }
    }
    ~DeviceCopy() { cudaFree(p); }
    std::vector<T> read() const
    {
        std::vector<T> v(count);
        if (count) {
            EXPECT_EQ(cudaMemcpy(v.data(), p, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
        }
        return v;
    }
};

TEST_F(DeviceSort, EqualsTheStableSortOfThePairs)
{
    struct Case {
        std::size_t count;
        // keys drawn below this bound (few distinct keys test the order of equal ones)
        uint64_t bound;
    } cases[] = {{0, 1u << 31}, {1, 5}, {2, 2}, {7, 1ull << 32}, {256, 3}, {1000, 1ull << 32}, {4099, 1000}, {3000, 1ull << 32}};
    std::mt19937_64 gen(3);
    GpuSortScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<unsigned> keys(c.count);
        std::vector<int> values(c.count);
        for (std::size_t i = 0; i < c.count; i++) {
            keys[i] = static_cast<unsigned>(gen() % c.bound);
            // the largest keys too: every digit of the key is sorted
            if (c.bound > 1u << 31 && i % 11 == 0) keys[i] = 0xFFFFFFFFu - static_cast<unsigned>(i);
            values[i] = static_cast<int>(i * 7 % 10007);
        }
        std::vector<std::pair<unsigned, int>> expected(c.count);
        for (std::size_t i = 0; i < c.count; i++) expected[i] = {keys[i], values[i]};
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        ASSERT_EQ(scratch.reserve(c.count), cudaSuccess);
        ASSERT_GE(scratch.capacity(), c.count);
        DeviceCopy<unsigned> d_keys(keys);
        DeviceCopy<int> d_values(values);
        ASSERT_EQ(gpu_sort_by_key(scratch, d_keys.p, d_values.p, c.count), cudaSuccess);
        const std::vector<unsigned> k = d_keys.read();
        const std::vector<int> v = d_values.read();
        for (std::size_t i = 0; i < c.count; i++) {
            ASSERT_EQ(k[i], expected[i].first) << i;
            ASSERT_EQ(v[i], expected[i].second) << i;
        }
    }
    // more pairs than the work area takes: nothing is sorted
    std::vector<unsigned> keys(scratch.capacity() + 1, 5u);
    keys[0] = 9u;
    DeviceCopy<unsigned> d_keys(keys);
    DeviceCopy<int> d_values(std::vector<int>(keys.size(), 1));
    EXPECT_EQ(gpu_sort_by_key(scratch, d_keys.p, d_values.p, keys.size()), cudaErrorInvalidValue);
    EXPECT_EQ(d_keys.read()[0], 9u);
    EXPECT_FALSE(gpu_fault().has_value());
}

// Each of the work area's allocations failing: the reservation reports it and holds nothing, and
// a sort without a work area sorts nothing.
TEST_F(DeviceSort, AWorkAreaThatCannotBeHadIsReported)
{
    SKIP_ON_DEVICE();
    const std::size_t before = device_bytes_in_use();
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        GpuSortScratch scratch;
        emu_fail_allocation(k);
        EXPECT_EQ(scratch.reserve(500), cudaErrorMemoryAllocation);
        emu_fail_allocation(0);
        EXPECT_EQ(scratch.capacity(), 0u);
        EXPECT_EQ(device_bytes_in_use(), before);
        DeviceCopy<unsigned> d_keys(std::vector<unsigned>{3u, 1u});
        DeviceCopy<int> d_values(std::vector<int>{0, 1});
        EXPECT_EQ(gpu_sort_by_key(scratch, d_keys.p, d_values.p, 2), cudaErrorInvalidValue);
        EXPECT_EQ(d_keys.read()[0], 3u);
    }
    // the work area is device memory: a budget too small for it refuses it
    emu_memory_budget(before + 1000);
    GpuSortScratch scratch;
    EXPECT_EQ(scratch.reserve(10000), cudaErrorMemoryAllocation);
    EXPECT_EQ(device_bytes_in_use(), before);
}

} // namespace
