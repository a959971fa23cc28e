// Device object handles and the mesh-transfer record.

#include <gtest/gtest.h>

#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

namespace {

using Handles = GpuTest;

TEST_F(Handles, ObjectOfValueStartsAtZeroAndCopies)
{
    cu_obj<cuReal3> v;
    ASSERT_FALSE(v.is_null());
    EXPECT_EQ(get_gpu_value(v.dev()), cuReal3(0, 0, 0));
    // The member pointer addresses one field inside the device object, so only y is written. The
    // copy below then reads as (0, 4, 0), which shows that x and z kept their zeros.
    set_gpu_value(v.dev().member(&cuReal3::y), 4.0f);
    cu_obj<cuReal3> copy(v);
    // Different addresses mean the copy has device storage of its own, so releasing v leaves it
    // alone.
    EXPECT_NE(copy.dev(), v.dev());
    EXPECT_EQ(get_gpu_value(copy.dev()), cuReal3(0, 4, 0));
    v.release();
    v.release();  // a second release does nothing
    EXPECT_TRUE(v.is_null());
}

TEST_F(Handles, ArrayResizeToZeroKeepsOneElementAndSlot)
{
    cu_arr<float> a;
    // Taken after the array object exists, so the sums below count only what resize allocates.
    const std::size_t before = device_bytes_in_use();
    ASSERT_TRUE(a.resize(0));
    EXPECT_EQ(a.size(), 0u);
    ASSERT_TRUE(a.data());
    ASSERT_TRUE(a.slot());
    EXPECT_EQ(get_gpu_value(a.slot()), a.data().device_address());
    // One float and one pointer stay allocated for a size of 0, for example 4 + 8 = 12 bytes with
    // 64-bit addresses.
    EXPECT_EQ(device_bytes_in_use(), before + sizeof(float) + sizeof(float*));
    ASSERT_TRUE(a.resize(7));
    EXPECT_EQ(a.size(), 7u);
    // Growing may move the array, so the slot has to be rewritten, or kernels reading through it
    // would follow a stale address.
    EXPECT_EQ(get_gpu_value(a.slot()), a.data().device_address());
    // Unlike resize(0), clear gives back the slot as well as the array.
    a.clear();
    EXPECT_EQ(device_bytes_in_use(), before);
}

// Failures leave an empty array (resize) or the array as it was (push_back), never a slot that
// kernels would read as address 0 or a count beyond the array.
TEST_F(Handles, FailedGrowthIsReported)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    struct Case {
        const char* name;
        std::size_t failing;  // which allocation of resize fails: 1 the array, 2 the slot
    };
    for (const Case& c : {Case{"array", 1}, Case{"slot", 2}}) {
        SCOPED_TRACE(c.name);
        cu_arr<float> a;
        // With 2 the array is obtained before the slot fails, and data() must still come back
        // null, not as an array without a slot.
        cuda_host::fail_allocation(c.failing);
        EXPECT_FALSE(a.resize(5));
        EXPECT_EQ(a.size(), 0u);
        EXPECT_FALSE(a.data());
        EXPECT_FALSE(a.slot());
    }

    cu_obj<cuVEC<cuReal3>> source;
    ASSERT_TRUE(cuVEC<cuReal3>::assign_n(source.dev(), cuSZ3(2, 1, 1), cuReal3(1, 2, 3)));
    cu_arr<cuVEC<cuReal3>> list;
    ASSERT_TRUE(list.push_back(source));
    // Kept to show that the failed push_back further down neither moves nor replaces the array.
    const auto* first_array = list.data().device_address();
    for (std::size_t failing : {1, 2}) {
        // empty list: the slot (1) or the array (2); non-empty list: the grown array (1)
        cu_arr<cuVEC<cuReal3>> empty;
        cuda_host::fail_allocation(failing);
        EXPECT_FALSE(empty.push_back(source));
        EXPECT_EQ(empty.size(), 0u);
        EXPECT_FALSE(empty.data());
    }
    cuda_host::fail_allocation(1);
    // The larger array has to be obtained before the old one is given up, otherwise this failure
    // would lose the element already in the list.
    EXPECT_FALSE(list.push_back(source));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.data().device_address(), first_array);
    EXPECT_EQ(get_gpu_value(list.slot()), first_array);
#endif
}

TEST_F(Handles, ListOfCellArraysSharesAndLeavesTheSources)
{
    cu_obj<cuVEC<cuReal3>> source;
    ASSERT_TRUE(cuVEC<cuReal3>::assign_n(source.dev(), cuSZ3(3, 1, 1), cuReal3(1, 2, 3)));
    const std::size_t with_source = device_bytes_in_use();
    {
        cu_arr<cuVEC<cuReal3>> list;
        ASSERT_TRUE(list.push_back(source));
        // The same source may be added twice. This push also grows a list that already has a slot.
        ASSERT_TRUE(list.push_back(source));
        EXPECT_EQ(list.size(), 2u);
        EXPECT_EQ(get_gpu_value(list.slot()), list.data().device_address());
        // the copies point at the source's values
        auto second = list.data() + 1;
        // Pointers are compared here, not values: both records refer to one block of cells, which
        // still belongs to the source.
        EXPECT_EQ(get_gpu_value(second.member(&cuVEC<cuReal3>::quantity)),
                  get_gpu_value(source.dev().member(&cuVEC<cuReal3>::quantity)));
        EXPECT_EQ(get_gpu_value(second.member(&cuVEC<cuReal3>::n)), cuSZ3(3, 1, 1));
    }
    // Leaving the scope frees the list's own array and slot. If it also freed what the records
    // point at, the count would fall below with_source and the read below would fail.
    EXPECT_EQ(device_bytes_in_use(), with_source);
    VEC<DBL3> host;
    ASSERT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(source.dev(), host));
    EXPECT_EQ(host.quantity, std::vector<DBL3>(3, DBL3(1, 2, 3)));
}

TEST_F(Handles, ObjectTableIsEmptied)
{
    const std::size_t before = device_bytes_in_use();
    std::vector<std::vector<cu_obj<float>*>> table(2);
    table[0].push_back(new cu_obj<float>());
    // The table owns its raw pointers and may hold null entries, so clearing it has to delete two
    // objects and pass over this one.
    table[0].push_back(nullptr);
    table[1].push_back(new cu_obj<float>());
    EXPECT_GT(device_bytes_in_use(), before);
    clear_cu_obj_table(table);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(device_bytes_in_use(), before);
}

TEST_F(Handles, TransferEntriesResizeAndClear)
{
    cu_obj<cuVEC<float>> v;
    // This is the device address of a record inside v, so the host reads each field with
    // get_gpu_value and never dereferences it.
    auto t = cuVEC<float>::transfer_of(v.dev());
    using T = cuTransfer<float>;
    ASSERT_TRUE(T::resize_transfer_in_info(t, 4));
    ASSERT_TRUE(T::resize_transfer_out_info(t, 3));
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_in_info_size)), 4u);

    // zero frees the in entries only
    ASSERT_TRUE(T::resize_transfer_in_info(t, 0));
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_in_info_size)), 0u);
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_in_info)), nullptr);
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_out_info_size)), 3u);
    EXPECT_NE(get_gpu_value(t.member(&T::transfer_out_info)), nullptr);

#if !defined(TAVIK_GPU_CUDA)
    cuda_host::fail_allocation(1);
    EXPECT_FALSE(T::resize_transfer_out_info(t, 6));
    // The three old entries are lost when growth to 6 fails. Size and pointer drop together, so no
    // count is left beside a null array.
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_out_info_size)), 0u);
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_out_info)), nullptr);
#endif
    // A record stays usable after a failed resize, and this gives the first clear something to
    // free.
    ASSERT_TRUE(T::resize_transfer_out_info(t, 2));
    T::clear(t);
    T::clear(t);  // an empty record stays empty
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_out_info_size)), 0u);
    EXPECT_EQ(get_gpu_value(t.member(&T::transfer_out_info)), nullptr);
    EXPECT_EQ(get_gpu_value(t.member(&T::mesh_in)), nullptr);
    EXPECT_EQ(get_gpu_value(t.member(&T::mesh_out2)), nullptr);
}

} // namespace
