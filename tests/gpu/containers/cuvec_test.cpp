// The GPU cell array: cell counts, sizing with value mapping, free-memory checks, cell geometry,
// and the copies to and from host cell arrays.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/VEC.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

namespace {

using Vec3 = cuVEC<cuReal3>;
using Scalar = cuVEC<float>;

// Checks the cell array through its static functions: sizing, clearing, geometry and host copies.
// The tests work on an array held in device memory, then read its members with get_gpu_value and
// its cells with values(). number_cells gives a cell its own index as value, so after a mapping
// the value tells which old cell it came from. Tests that lower the memory budget need the host
// emulation, so their bodies are compiled out of a CUDA build.
class CellArray : public GpuTest {
protected:
    template <typename V>
    static std::vector<V> values(cu_ptr<cuVEC<V>> v)
    {
        // The length is the device's own cell count, so a wrong count after a sizing shows in the
        // size of the returned vector.
        std::vector<V> out(cuVEC<V>::get_gpu_size(v));
        // An array without cells has nothing to copy, and after a clear its quantity pointer is
        // null.
        if (!out.empty()) {
            // EXPECT and not ASSERT: the fatal gtest macros return without a value, which does not
            // compile in a function returning a vector.
            EXPECT_EQ(gpu_to_cpu_indirect(out.data(), cuVEC<V>::quantity_slot(v), out.size()), cudaSuccess);
        }
        return out;
    }
    // cell i holds i
    static void number_cells(cu_ptr<Scalar> v)
    {
        std::vector<float> x(Scalar::get_gpu_size(v));
        for (std::size_t i = 0; i < x.size(); i++) x[i] = static_cast<float>(i);
        // A failure here leaves only this helper; the calling test runs on with unnumbered cells.
        ASSERT_EQ(cpu_to_gpu_indirect(Scalar::quantity_slot(v), x.data(), x.size()), cudaSuccess);
    }
};

TEST_F(CellArray, CellCountsFromCellSizeAndRectangle)
{
    // 1e-7 / 5e-9 = 20 and 5e-8 / 5e-9 = 10; along z 2e-9 / 5e-9 = 0.4 would round to no cell, but
    // an axis keeps at least one.
    EXPECT_EQ(Scalar::n_from_h_and_rect(cuReal3(5e-9f, 5e-9f, 5e-9f), cuRect(Rect(DBL3(), DBL3(1e-7, 5e-8, 2e-9)))),
              cuSZ3(20, 10, 1));

    cu_obj<Scalar> v;
    // 1.2e-8 is not a whole number of 5 nm cells: h becomes (e - s) / n
    ASSERT_TRUE(Scalar::resize(v.dev(), cuReal3(5e-9f, 5e-9f, 5e-9f), cuRect(Rect(DBL3(), DBL3(1.2e-8, 1e-8, 5e-9)))));
    // Along x 1.2e-8 / 5e-9 = 2.4 gives 2 cells, so the cell size becomes 6 nm there and stays 5
    // nm along y and z.
    EXPECT_EQ(get_gpu_value(v.dev().member(&Scalar::n)), cuSZ3(2, 2, 1));
    EXPECT_EQ(get_gpu_value(v.dev().member(&Scalar::h)).x, 1.2e-8f / 2.0f);
    EXPECT_EQ(values(v.dev()), std::vector<float>(4, 0.0f));  // a fresh array is zero
}

TEST_F(CellArray, ResizeMapsValues)
{
    cu_obj<Scalar> v;
    ASSERT_TRUE(Scalar::assign_n(v.dev(), cuSZ3(4, 4, 1), 0.0f));
    number_cells(v.dev());
    ASSERT_TRUE(Scalar::resize_n(v.dev(), cuSZ3(8, 8, 1)));
    auto grown = values(v.dev());
    ASSERT_EQ(grown.size(), 64u);
    // The old index along an axis is i * old / new in integer division: 5 * 4 / 8 = 2 and 3 * 4 /
    // 8 = 1, so cell 29 takes the value 6.
    EXPECT_EQ(grown[5 + 3 * 8], 2 + 1 * 4);  // new (5, 3, 0) takes old (2, 1, 0)
    ASSERT_TRUE(Scalar::resize_n(v.dev(), cuSZ3(4, 4, 1)));
    // Shrinking undoes the growth exactly: new cell i takes cell 2i of the fine array, which had
    // taken old cell i.
    EXPECT_EQ(values(v.dev()), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    // from (8, 8, 1) to (4, 4, 1): new (3, 1, 0) takes old (6, 2, 0)
    ASSERT_TRUE(Scalar::assign_n(v.dev(), cuSZ3(8, 8, 1), 0.0f));
    // Numbered again at the larger size, since the values left by the steps above repeat and could
    // not identify a source cell.
    number_cells(v.dev());
    ASSERT_TRUE(Scalar::resize_n(v.dev(), cuSZ3(4, 4, 1)));
    // 3 * 8 / 4 = 6 and 1 * 8 / 4 = 2, so the expected value is 22. Taking the cell under the new
    // cell's centre would give (7, 3, 0) instead.
    EXPECT_EQ(values(v.dev())[3 + 1 * 4], 6 + 2 * 8);
}

// The host way (forced by a budget where the second array does not fit) gives the same array as
// the device way.
TEST_F(CellArray, HostAndDeviceMappingAgree)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    // Runs the same 5 x 3 x 2 to 7 x 4 x 3 resize with or without the tight budget. The budget is
    // set only after the old 30 floats are allocated, because it is counted from the bytes in use
    // at that moment.
    auto mapped = [&](bool host_way) {
        cu_obj<Scalar> v;
        EXPECT_TRUE(Scalar::assign_n(v.dev(), cuSZ3(5, 3, 2), 0.0f));
        number_cells(v.dev());
        // new total 7 * 4 * 3 = 84 floats: the growth (54) fits, a whole second array does not
        if (host_way) cuda_host::set_memory_budget(cuda_host::bytes_in_use() + 60 * sizeof(float));
        EXPECT_TRUE(Scalar::resize_n(v.dev(), cuSZ3(7, 4, 3)));
        // The budget is shared by the whole emulator, so it is raised again before the next array
        // is made.
        cuda_host::set_memory_budget(std::size_t(4) << 30);
        return values(v.dev());
    };
    const auto device = mapped(false), host = mapped(true);
    ASSERT_EQ(device.size(), 84u);
    EXPECT_EQ(device, host);
#endif
}

TEST_F(CellArray, RefusedGrowthKeepsEverything)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    cu_obj<Vec3> v;
    ASSERT_TRUE(Vec3::assign(v.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9))),
                             cuReal3(0.1f, -0.2f, 0.3f)));
    // Two transfer entries give the attempted resize something to clear, which the last check
    // looks for.
    ASSERT_TRUE(cuTransfer<cuReal3>::resize_transfer_in_info(Vec3::transfer_of(v.dev()), 2));
    const auto before = values(v.dev());
    const cuRect rect_before = get_gpu_value(v.dev().member(&Vec3::rect));
    // Going from 8 to 32 cells needs 24 more, and there is room for 10, so neither a second array
    // nor the growth alone fits.
    cuda_host::set_memory_budget(cuda_host::bytes_in_use() + 10 * sizeof(cuReal3));
    EXPECT_FALSE(Vec3::resize(v.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(8e-9, 4e-9, 1e-9)))));
    // The same refusal through the cell counts instead of the rectangle.
    EXPECT_FALSE(Vec3::resize_n(v.dev(), cuSZ3(8, 4, 1)));
    const auto after = values(v.dev());
    ASSERT_EQ(after.size(), before.size());
    // Bytes are compared, so even a change that float equality would accept, such as the sign of a
    // zero, is caught.
    EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof(cuReal3)), 0);
    EXPECT_EQ(get_gpu_value(v.dev().member(&Vec3::n)), cuSZ3(4, 2, 1));
    EXPECT_EQ(get_gpu_value(v.dev().member(&Vec3::rect)), rect_before);
    // the attempt has cleared the transfer
    EXPECT_EQ(get_gpu_value(Vec3::transfer_of(v.dev()).member(&cuTransfer<cuReal3>::transfer_in_info_size)), 0u);
#endif
}

TEST_F(CellArray, BlockValuesFollowTheCellCount)
{
    SKIP_ON_DEVICE();
    cu_obj<Scalar> v;
    // The expected block counts equal cells / 128 + 1 in integer division: 127 gives 1, 128 gives
    // 2 and 300 gives 3. The order makes the array shrink once and grow once.
    for (auto [cells, blocks] : {std::pair<std::size_t, std::size_t>{128, 2}, {127, 1}, {300, 3}}) {
        ASSERT_TRUE(Scalar::resize_n(v.dev(), cuSZ3(cells, 1, 1)));
#if !defined(TAVIK_GPU_CUDA)
        float* aux = get_gpu_value(v.dev().member(&Scalar::aux_block_values));
        // The two range checks together fix the allocated length: the expected blocks fit, one
        // more does not.
        EXPECT_TRUE(cuda_host::is_device_range(aux, blocks * sizeof(float))) << cells;
        EXPECT_FALSE(cuda_host::is_device_range(aux, (blocks + 1) * sizeof(float))) << cells;
#endif
    }
}

TEST_F(CellArray, ClearKeepsCellSizeAndStart)
{
    cu_obj<Scalar> v;
    // The rectangle starts away from the origin, so a start that is kept can be told from one
    // reset to zero.
    const cuRect r(Rect(DBL3(1e-9, 0, 0), DBL3(5e-9, 2e-9, 1e-9)));
    ASSERT_TRUE(Scalar::assign(v.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), r, 3.0f));
    const cuReal3 h = get_gpu_value(v.dev().member(&Scalar::h));
    Scalar::clear(v.dev());
    EXPECT_EQ(get_gpu_value(v.dev().member(&Scalar::n)), cuSZ3(0, 0, 0));
    EXPECT_EQ(get_gpu_value(v.dev().member(&Scalar::quantity)), nullptr);
    const cuRect cleared = get_gpu_value(v.dev().member(&Scalar::rect));
    EXPECT_EQ(cleared.e, cleared.s);
    EXPECT_EQ(cleared.s, r.s);
    // Sizing by counts has no rectangle to go by, so it builds one from the kept start and cell
    // size: 2 cells of 1 nm from x = 1 nm end at 3 nm. With no old cells to map, the values are
    // zero and not the earlier 3.
    ASSERT_TRUE(Scalar::resize_n(v.dev(), cuSZ3(2, 2, 2)));
    EXPECT_EQ(values(v.dev()), std::vector<float>(8, 0.0f));
    EXPECT_EQ(get_gpu_value(v.dev().member(&Scalar::rect)).e, cuReal3(r.s + cuReal3(h * 2.0f)));
}

// Away from cell faces (where float and double positions could round to different cells) the
// device geometry finds the cells the host cell array finds.
TEST_F(CellArray, BoxFromRectangleMatchesHostArray)
{
    VEC<double> host(DBL3(2e-9, 3e-9, 1e-9), Rect(DBL3(-1e-8, 0, 0), DBL3(1e-8, 1.5e-8, 4e-9)));
    cu_obj<Scalar> v;
    ASSERT_TRUE(Scalar::set_from_cpu(v.dev(), host));
    // The fixed seed repeats the same rectangles in each run on a given standard library.
    std::mt19937 rng(7);
    // The ranges reach past the mesh on both sides of each axis, so clipping at the mesh faces is
    // tested too.
    std::uniform_real_distribution<double> ux(-1.2e-8, 1.2e-8), uy(-1e-9, 1.6e-8), uz(-1e-9, 5e-9);
    // Position in cells from the mesh start, at least a hundredth of a cell from a face. With s =
    // -10 nm and h = 2 nm, p = 3 nm gives 6.5 and passes, while p = 2 nm gives 6 and is rejected.
    auto off_face = [](double p, double s, double h) {
        const double u = (p - s) / h;
        return std::fabs(u - std::round(u)) > 0.01;
    };
    int compared = 0;
    while (compared < 200) {
        DBL3 a(ux(rng), uy(rng), uz(rng)), b(ux(rng), uy(rng), uz(rng));
        // The corners are drawn independently, so they are sorted per axis to give a rectangle
        // with s below e.
        Rect r(DBL3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)), DBL3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
        bool ok = true;
        for (const DBL3& p : {r.s, r.e})
            ok = ok && off_face(p.x, host.rect.s.x, host.h.x) && off_face(p.y, host.rect.s.y, host.h.y) &&
                 off_face(p.z, host.rect.s.z, host.h.z);
        // A rejected rectangle is not counted, so 200 real comparisons are made.
        if (!ok) continue;
        compared++;
        const Box expected = host.box_from_rect_max(r);
        const cuBox got = Scalar::box_from_rect_max(v.dev(), cuRect(r));
        ASSERT_EQ(got.s, cuINT3(expected.s)) << compared;
        ASSERT_EQ(got.e, cuINT3(expected.e)) << compared;
    }
    // the mesh's own rectangle is all cells; a rectangle missing the mesh is the zero box
    EXPECT_EQ(Scalar::box_from_rect_max(v.dev(), cuRect(host.rect)).e, cuINT3(10, 5, 4));
    const cuBox miss = Scalar::box_from_rect_max(v.dev(), cuRect(Rect(DBL3(1e-7, 0, 0), DBL3(2e-7, 1e-9, 1e-9))));
    EXPECT_EQ(miss.s, cuINT3(0, 0, 0));
    EXPECT_EQ(miss.e, cuINT3(0, 0, 0));
}

TEST_F(CellArray, HostRoundTripRoundsToFloat)
{
    VEC<DBL3> host(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(3e-9, 2e-9, 1e-9)));
    // Values such as 1/3 and -sqrt(2) in cell 0 have no exact float, so the rounding on the way to
    // the device is visible.
    for (std::size_t i = 0; i < host.quantity.size(); i++) host.quantity[i] = DBL3(1.0 / (i + 3), -std::sqrt(i + 2.0), 1e-7 * i);
    cu_obj<Vec3> v;
    ASSERT_TRUE(Vec3::set_from_cpu(v.dev(), host));
    VEC<DBL3> back;
    ASSERT_TRUE(Vec3::copy_all_to_cpu(v.dev(), back));
    ASSERT_EQ(back.n, host.n);
    ASSERT_EQ(back.quantity.size(), host.quantity.size());
    for (std::size_t i = 0; i < host.quantity.size(); i++) {
        const DBL3 q = host.quantity[i], b = back.quantity[i];
        // Float to double is exact, so the only loss is the one rounding to float and the results
        // can be compared for equality.
        EXPECT_EQ(b.x, (double)(float)q.x);
        EXPECT_EQ(b.y, (double)(float)q.y);
        EXPECT_EQ(b.z, (double)(float)q.z);
    }
    EXPECT_EQ(back.h.x, (double)(float)1e-9);
    EXPECT_EQ(back.rect.e.x, (double)(float)3e-9);

    // the float display copy moves the bytes as they are
    VEC<FLT3> display;
    // copy_to_cpu fills an array that already has its cells, unlike copy_all_to_cpu, so counts and
    // storage are set by hand.
    display.n = host.n;
    display.quantity.resize(host.quantity.size());
    ASSERT_TRUE(Vec3::copy_to_cpu(v.dev(), display));
    const auto device = values(v.dev());
    EXPECT_EQ(std::memcmp(display.quantity.data(), device.data(), device.size() * sizeof(cuReal3)), 0);

    // same counts into a host array: the values only
    VEC<DBL3> same(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(3e-9, 2e-9, 1e-9)));
    ASSERT_TRUE(Vec3::copy_to_cpu(v.dev(), same));
    EXPECT_EQ(same.quantity, back.quantity);
    // zero host cells: nothing copied, success
    VEC<DBL3> none;
    // Success here does not depend on the device array, which still holds 6 cells.
    EXPECT_TRUE(Vec3::copy_to_cpu(v.dev(), none));
    EXPECT_TRUE(Vec3::copy_from_cpu(v.dev(), none));
}

TEST_F(CellArray, SetFromHostWithSameCountsKeepsArraysAndClearsTransfer)
{
    VEC<DBL3> host(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(4e-9, 1e-9, 1e-9)));
    host.quantity.assign(4, DBL3(1, 0, 0));
    cu_obj<Vec3> v;
    ASSERT_TRUE(Vec3::set_from_cpu(v.dev(), host));
    auto t = Vec3::transfer_of(v.dev());
    ASSERT_TRUE(cuTransfer<cuReal3>::resize_transfer_in_info(t, 3));
    // The addresses are kept only to compare them later; equal pointers show that the second set
    // reused the arrays.
    const cuReal3* array = get_gpu_value(Vec3::quantity_slot(v.dev()));
    const cuReal3* blocks = get_gpu_value(v.dev().member(&Vec3::aux_block_values));
    host.quantity.assign(4, DBL3(0, 2, 0));
    // Moving the rectangle by 1 nm keeps its size and so the cell count, but lets the test see
    // that the new rectangle arrives.
    host.rect = host.rect + DBL3(1e-9, 0, 0);
    ASSERT_TRUE(Vec3::set_from_cpu(v.dev(), host));
    EXPECT_EQ(get_gpu_value(Vec3::quantity_slot(v.dev())), array);
    EXPECT_EQ(get_gpu_value(v.dev().member(&Vec3::aux_block_values)), blocks);
    EXPECT_EQ(values(v.dev()), std::vector<cuReal3>(4, cuReal3(0, 2, 0)));
    EXPECT_EQ(get_gpu_value(v.dev().member(&Vec3::rect)), cuRect(host.rect));
    EXPECT_EQ(get_gpu_value(t.member(&cuTransfer<cuReal3>::transfer_in_info_size)), 0u);
    EXPECT_EQ(get_gpu_value(t.member(&cuTransfer<cuReal3>::transfer_in_info)), nullptr);
}

TEST_F(CellArray, CopyFromListNeedsTheCellCount)
{
    cu_obj<cuVEC<cuVAL4<float>>> v;
    ASSERT_TRUE(cuVEC<cuVAL4<float>>::assign_n(v.dev(), cuSZ3(3, 1, 1), cuVAL4<float>(9, 9, 9, 9)));
    // One cell too few and one too many around the 3 cells; either must be refused before any
    // value is written.
    for (std::size_t length : {2u, 4u}) {
        EXPECT_FALSE(cuVEC<cuVAL4<float>>::copy_from_vector(v.dev(), std::vector<DBL4>(length, DBL4(1, 2, 3, 4)))) << length;
        EXPECT_EQ(values(v.dev()), std::vector<cuVAL4<float>>(3, cuVAL4<float>(9, 9, 9, 9)));
    }
    EXPECT_TRUE(cuVEC<cuVAL4<float>>::copy_from_vector(v.dev(), std::vector<DBL4>(3, DBL4(0.1, 2, 3, 4))));
    EXPECT_EQ(values(v.dev())[2].x, 0.1f);
}

} // namespace
