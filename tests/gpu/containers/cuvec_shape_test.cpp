// The host copies of the device arrays' shapes: every host operation that sizes an array (or
// sets its periodic switches) leaves the host copy equal to the device's members, and reading it
// makes no copy from the device; an array copied bit for bit into a device list, which no host
// operation made, is read from the device.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/VEC_VC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

namespace {

using VC = cuVEC_VC<float>;

class ArrayShape : public GpuTest {
protected:
    // the host copy against the device members, read without a copy from the device
    static void expect_shape_of_device(cu_ptr<VC> v, const std::string& after)
    {
#if !defined(TAVIK_GPU_CUDA)
        cuda_host::reset_call_counts();
#endif
        const gpu_detail::HostShape shape = VC::get_shape(v);
        const cuSZ3 n = VC::get_n(v);
        const std::size_t size = cuVEC<float>::get_gpu_size(VC::base(v));
#if !defined(TAVIK_GPU_CUDA)
        EXPECT_EQ(cuda_host::call_counts().from_device, 0u) << after;
#endif
        EXPECT_EQ(shape.n, get_gpu_value(v.member(&VC::n))) << after;
        EXPECT_EQ(n, shape.n) << after;
        EXPECT_EQ(size, shape.n.dim()) << after;
        EXPECT_EQ(shape.pbc_x, get_gpu_value(v.member(&VC::pbc_x))) << after;
        EXPECT_EQ(shape.pbc_y, get_gpu_value(v.member(&VC::pbc_y))) << after;
        EXPECT_EQ(shape.pbc_z, get_gpu_value(v.member(&VC::pbc_z))) << after;
    }
};

TEST_F(ArrayShape, EverySizingKeepsTheHostCopyEqualToTheDevice)
{
    SKIP_ON_DEVICE();
    cu_obj<VC> v;
    ASSERT_FALSE(v.is_null());
    expect_shape_of_device(v.dev(), "construction");
    VEC_VC<double> host;
    ASSERT_TRUE(host.assign(DBL3(1e-9), Rect(DBL3(), DBL3(5e-9, 3e-9, 2e-9)), 1.0));
    host.set_pbc(1, 0, 1);
    const cuReal3 h(1e-9f, 1e-9f, 1e-9f);
    const std::vector<std::pair<std::string, std::function<bool()>>> steps{
        {"assign", [&] { return VC::assign(v.dev(), h, cuRect(Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9))), 1.0f); }},
        {"resize", [&] { return VC::resize(v.dev(), h, cuRect(Rect(DBL3(), DBL3(6e-9, 2e-9, 3e-9)))); }},
        {"resize to a cell size", [&] { return VC::resize(v.dev(), cuReal3(2e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(6e-9, 2e-9, 3e-9)))); }},
        {"periodic switches", [&] { return VC::set_pbc(v.dev(), 0, 1, 1); }},
        {"set from the host", [&] { return VC::set_from_cpu(v.dev(), host); }},
        {"resize_n", [&] { return cuVEC<float>::resize_n(VC::base(v.dev()), cuSZ3(7, 1, 2)); }},
        {"assign_n", [&] { return cuVEC<float>::assign_n(VC::base(v.dev()), cuSZ3(2, 2, 2), 0.5f); }},
        {"clear", [&] { VC::clear(v.dev()); return true; }},
        {"assign after the clear", [&] { return VC::assign(v.dev(), h, cuRect(Rect(DBL3(), DBL3(3e-9, 3e-9, 1e-9))), 2.0f); }},
    };
    for (const auto& [name, step] : steps) {
        ASSERT_TRUE(step()) << name;
        expect_shape_of_device(v.dev(), name);
    }
}

TEST_F(ArrayShape, AFailedSizingKeepsTheHostCopy)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    cu_obj<VC> v;
    ASSERT_TRUE(VC::assign(v.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9))), 1.0f));
    const std::size_t budget = cuda_host::memory_budget();
    cuda_host::set_memory_budget(cuda_host::bytes_in_use() + 16);
    EXPECT_FALSE(VC::resize(v.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9)))));
    cuda_host::set_memory_budget(budget);
    expect_shape_of_device(v.dev(), "the refused resize");
    EXPECT_EQ(VC::get_n(v.dev()), cuSZ3(4, 2, 1));
#endif
}

TEST_F(ArrayShape, AnArrayCopiedIntoADeviceListIsReadFromTheDevice)
{
    SKIP_ON_DEVICE();
    cu_obj<VC> v;
    ASSERT_TRUE(VC::assign(v.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9))), 1.0f));
    cu_arr<VC> list;
    ASSERT_TRUE(list.push_back(v));
    const cu_ptr<VC> copy(list.data().device_address());
    EXPECT_EQ(VC::get_n(copy), cuSZ3(4, 2, 1));
    // the list's copy shares the arrays of v: it is not destroyed as an array of its own
    list.clear();
}

} // namespace
