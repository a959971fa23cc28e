// Device memory primitives: slots, single values, indirect and converting copies, fills and the
// element-wise kernels.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/cu_obj.h"
#include "gpu/gpu_memory.h"
#include "gpu/gpu_test_support.h"

namespace {

using Memory = GpuTest;

// a slot of its own in device memory
struct Slot {
    // Host copy of the address of a pointer cell in device memory. That cell in turn holds the
    // address of the float array, so reaching an element takes two steps.
    float** word = nullptr;
    Slot()
    {
        cudaMalloc(&word, sizeof(float*));
        // cudaMalloc does not initialise memory. The indirect calls take the cell's content as the
        // address of an array to free, so it must be null before the first of them.
        gpu_clear_pointer(slot());
    }
    ~Slot()
    {
        // The array goes first because its address is stored only in the cell. Freeing the cell
        // first would leave no way to find the array.
        gpu_free_indirect(slot());
        cudaFree(word);
    }
    cu_ptr<float*> slot() const { return cu_ptr<float*>(word); }
};

TEST_F(Memory, ReallocIndirectOfZeroLeavesOneElement)
{
    Slot s;
    // The pointer cell of s is already counted here, so the difference below is the array alone.
    const std::size_t before = device_bytes_in_use();
    ASSERT_EQ(gpu_realloc_indirect(s.slot(), 0), cudaSuccess);
    float* address = get_gpu_value(s.slot());
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(device_bytes_in_use(), before + sizeof(float));
    EXPECT_EQ(set_gpu_value(cu_ptr<float>(address), 3.5f), cudaSuccess);
    EXPECT_EQ(get_gpu_value(cu_ptr<float>(address)), 3.5f);

    // freeing leaves null; freeing again is harmless
    EXPECT_EQ(gpu_free_indirect(s.slot()), cudaSuccess);
    EXPECT_EQ(get_gpu_value(s.slot()), nullptr);
    EXPECT_EQ(gpu_free_indirect(s.slot()), cudaSuccess);
    // Only the array was given back. The cell stays allocated until s is destroyed.
    EXPECT_EQ(device_bytes_in_use(), before);
}

TEST_F(Memory, ReallocFailuresLeaveNull)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    Slot s;
    ASSERT_EQ(gpu_realloc_indirect(s.slot(), 10), cudaSuccess);
    cuda_host::fail_allocation(1);
    // The 10 old elements are freed before the 20 new ones are requested, so contents do not
    // survive a reallocation and a failure has nothing to fall back on. Null in the slot keeps
    // later calls from using the freed address.
    EXPECT_EQ(gpu_realloc_indirect(s.slot(), 20), cudaErrorMemoryAllocation);
    EXPECT_EQ(get_gpu_value(s.slot()), nullptr);  // the old array is already gone

    float* plain = nullptr;
    ASSERT_EQ(gpu_realloc(plain, 4), cudaSuccess);
    cuda_host::fail_allocation(1);
    // The direct form takes the pointer by reference and nulls it on failure, so nothing remains
    // to be freed at the end of this test.
    EXPECT_EQ(gpu_realloc(plain, 8), cudaErrorMemoryAllocation);
    EXPECT_EQ(plain, nullptr);
#endif
}

TEST_F(Memory, UnreadableAddressReadsAsZero)
{
    SKIP_ON_DEVICE();
    // Values other than zero, so that the zeros expected below cannot come from a read that
    // succeeded.
    cuReal3 host_value(1.0f, 2.0f, 3.0f);
    const cuReal3 v = get_gpu_value(cu_ptr<cuReal3>(&host_value));  // not device memory
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    // the zero is no value read: the failed copy is recorded as the device fault
    const std::optional<GpuFault> fault = gpu_fault();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->where, "copy from the device");
    EXPECT_EQ(fault->code, static_cast<int>(cudaErrorInvalidValue));
    // The fault was provoked on purpose, so it is removed and not left for a later gpu_fault() to
    // report.
    clear_gpu_fault();
}

TEST_F(Memory, ConvertingCopiesNarrowAndWiden)
{
    // 1/3 and -2.5e-9 have no exact float form, while 7 has. The values come back rounded to
    // float, 1/3 as about 0.33333334, so the check below expects exactly that rounding and needs
    // no tolerance.
    const std::vector<double> host = {1.0 / 3.0, -2.5e-9, 7.0};
    float* d = nullptr;
    ASSERT_EQ(gpu_realloc(d, host.size()), cudaSuccess);
    ASSERT_EQ(cpu_to_gpu_converted(cu_ptr<float>(d), host.data(), host.size()), cudaSuccess);
    std::vector<double> back(host.size());
    ASSERT_EQ(gpu_to_cpu_converted(back.data(), cu_ptr<float>(d), back.size()), cudaSuccess);
    for (std::size_t i = 0; i < host.size(); i++) EXPECT_EQ(back[i], static_cast<double>(static_cast<float>(host[i])));

#if !defined(TAVIK_GPU_CUDA)
    // nothing to copy: no runtime call at all
    const unsigned long long calls = cuda_host::runtime_calls();
    EXPECT_EQ(cpu_to_gpu_converted(cu_ptr<float>(d), host.data(), 0), cudaSuccess);
    EXPECT_EQ(gpu_to_cpu_converted(back.data(), cu_ptr<float>(d), 0), cudaSuccess);
    EXPECT_EQ(cuda_host::runtime_calls(), calls);
#endif
    cudaFree(d);
}

TEST_F(Memory, FillShapesAndBounds)
{
    float* d = nullptr;
    // One element more than is filled: index 128 is a guard that shows a write past the end.
    ASSERT_EQ(cudaMalloc(&d, 129 * sizeof(float)), cudaSuccess);
    set_gpu_array(128, cu_ptr<float>(d), 2.0f);
#if !defined(TAVIK_GPU_CUDA)
    // 128 elements give two blocks of 128 threads although one would hold them all. The second
    // block has nothing to write, so the kernel must compare its index with n.
    EXPECT_EQ(cuda_host::last_launch().grid.x, 2u);
    EXPECT_EQ(cuda_host::last_launch().block.x, 128u);
#endif
    std::vector<float> v(129);
    ASSERT_EQ(cudaMemcpy(v.data(), d, 129 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    for (int i = 0; i < 128; i++) EXPECT_EQ(v[i], 2.0f) << i;
    // The guard is compared as an integer because 0xFFFFFFFF is a NaN as a float, and a NaN is not
    // equal even to itself.
    std::uint32_t bits;
    std::memcpy(&bits, &v[128], 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);  // the element past n is not written

    set_gpu_array(0, cu_ptr<float>(d), 5.0f);
#if !defined(TAVIK_GPU_CUDA)
    // A count of 0 still launches one block. The bound on n alone keeps element 0 at 2.0, as the
    // next check shows.
    EXPECT_EQ(cuda_host::last_launch().grid.x, 1u);
#endif
    EXPECT_EQ(get_gpu_value(cu_ptr<float>(d)), 2.0f);
    cudaFree(d);
}

TEST_F(Memory, BoolOperationsStoreZeroOrOne)
{
    struct Case {
        bool element, mask;
        bool and_, or_, mul;
    };
    const Case cases[] = {{false, false, false, false, false},
                          {false, true, false, true, false},
                          {true, false, false, true, false},
                          {true, true, true, true, true}};
    bool* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, sizeof(bool)), cudaSuccess);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.element << " with " << c.mask);
        // The operations work in place, so each run first fills the element again. Otherwise the
        // result of one operation would be the input of the next.
        auto run = [&](void (*op)(std::size_t, cu_ptr<bool>, bool)) {
            set_gpu_array(1, cu_ptr<bool>(d), c.element);
            op(1, cu_ptr<bool>(d), c.mask);
            // Starts as neither 0 nor 1, so a copy that did not happen cannot pass for a result.
            // The raw byte is read because a bool would hide which value is stored.
            unsigned char byte = 0xAA;
            cudaMemcpy(&byte, d, 1, cudaMemcpyDeviceToHost);
            return byte;
        };
        EXPECT_EQ(run(and_gpu_array<bool>), c.and_ ? 1 : 0);
        EXPECT_EQ(run(or_gpu_array<bool>), c.or_ ? 1 : 0);
        EXPECT_EQ(run(mul_gpu_array<bool>), c.mul ? 1 : 0);
    }
    // a stored byte other than 0 and 1 still counts as true and comes back as 1
    const unsigned char two = 2;
    cudaMemcpy(d, &two, 1, cudaMemcpyHostToDevice);
    // A bitwise and of 2 and 1 would give 0. The result has to be the logical one, true and true,
    // stored as 1.
    and_gpu_array(1, cu_ptr<bool>(d), true);
    unsigned char byte = 0;
    cudaMemcpy(&byte, d, 1, cudaMemcpyDeviceToHost);
    EXPECT_EQ(byte, 1);
    cudaFree(d);
}

TEST_F(Memory, IndirectOperationsAtOffsetTouchOnlyTheirElements)
{
    Slot s;
    // Five elements written from index 4 cover 4 to 8, so 0 to 3 and 9 to 11 must keep their
    // initial bit pattern.
    const std::size_t N = 12, k = 4, n = 5;
    ASSERT_EQ(gpu_realloc_indirect(s.slot(), N), cudaSuccess);
    const std::vector<float> src = {1, 2, 3, 4, 5};
    ASSERT_EQ(cpu_to_gpu_indirect(s.slot(), src.data(), n, k), cudaSuccess);
    std::vector<float> all(N);
    ASSERT_EQ(gpu_to_cpu_indirect(all.data(), s.slot(), N), cudaSuccess);
    for (std::size_t i = 0; i < N; i++) {
        std::uint32_t bits;
        std::memcpy(&bits, &all[i], 4);
        if (i >= k && i < k + n) EXPECT_EQ(all[i], src[i - k]) << i;
        else EXPECT_EQ(bits, 0xFFFFFFFFu) << i;
    }
    // converting and fill forms at an offset, and the copies between device arrays
    const std::vector<double> d2 = {8.0, 9.0};
    ASSERT_EQ(cpu_to_gpu_converted(s.slot(), d2.data(), 2, 0), cudaSuccess);
    // The value comes first here, then count and offset. The array now holds 8, 9, two unwritten,
    // 1 to 5, one unwritten, 6, 6.
    set_gpu_array_indirect(s.slot(), 6.0f, 2, 10);
    std::vector<double> back(N);
    // Reads indices 3 to 5, which straddle the edge of the first write: one unwritten element,
    // then 1 and 2. The unwritten one is a NaN and stays a NaN when widened to double.
    ASSERT_EQ(gpu_to_cpu_converted(back.data(), s.slot(), 3, 3), cudaSuccess);
    EXPECT_TRUE(std::isnan(back[0]));
    EXPECT_EQ(back[1], 1.0);
    EXPECT_EQ(back[2], 2.0);

    float* plain = nullptr;
    ASSERT_EQ(cudaMalloc(&plain, 3 * sizeof(float)), cudaSuccess);
    // Takes indices 8 to 10, that is 5, an unwritten element and 6. The next copy puts them at 0
    // to 2, over the 8 and 9 written before.
    ASSERT_EQ(gpu_indirect_to_gpu(cu_ptr<float>(plain), s.slot(), 3, 8), cudaSuccess);
    ASSERT_EQ(gpu_to_gpu_indirect(s.slot(), cu_ptr<float>(plain), 3, 0), cudaSuccess);
    ASSERT_EQ(gpu_to_cpu_indirect(all.data(), s.slot(), N), cudaSuccess);
    EXPECT_EQ(all[0], 5.0f);
    EXPECT_TRUE(std::isnan(all[1]));
    EXPECT_EQ(all[2], 6.0f);
    cudaFree(plain);

    // a slot that cannot be read: nothing is done
    EXPECT_NE(cpu_to_gpu_indirect(cu_ptr<float*>(nullptr), src.data(), 1, 0), cudaSuccess);
}

TEST_F(Memory, AndOfFlagsThroughSlot)
{
    int** word = nullptr;
    ASSERT_EQ(cudaMalloc(&word, sizeof(int*)), cudaSuccess);
    cu_ptr<int*> slot(word);
    ASSERT_EQ(gpu_realloc_indirect(slot, 4), cudaSuccess);
    set_gpu_array_indirect(slot, 0x0F, 4, 0);
    // Count 2 and offset 1 select elements 1 and 2. For int the operation is bitwise, 0x0F and
    // 0x06 giving 0x06, and the outer two elements show that the range is kept.
    and_gpu_array(slot, 0x06, 2, 1);
    std::vector<int> v(4);
    gpu_to_cpu_indirect(v.data(), slot, 4);
    EXPECT_EQ(v, (std::vector<int>{0x0F, 0x06, 0x06, 0x0F}));
    // Frees the array while the slot can still be read for its address; the slot itself follows.
    gpu_free_indirect(slot);
    cudaFree(word);
}

} // namespace
