// Element-wise operations of the GPU cell arrays: ramps, renormalising, sampling copies, boxes,
// scaling of non-empty cells.

#include <gtest/gtest.h>

#include <vector>

#include "core/VEC_VC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

namespace {

class ElementWise : public GpuTest {
protected:
    template <typename V>
    static std::vector<V> values(cu_ptr<cuVEC<V>> v)
    {
        std::vector<V> out(cuVEC<V>::get_gpu_size(v));
        if (!out.empty()) {
            EXPECT_EQ(gpu_to_cpu_indirect(out.data(), cuVEC<V>::quantity_slot(v), out.size()), cudaSuccess);
        }
        return out;
    }
    // a line of n cells of 1 nm, cell i holding i
    static void numbered_line(cu_ptr<cuVEC<float>> v, std::size_t n)
    {
        ASSERT_TRUE(cuVEC<float>::resize(v, cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(n * 1e-9, 1e-9, 1e-9)))));
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; i++) x[i] = static_cast<float>(i);
        ASSERT_EQ(cpu_to_gpu_indirect(cuVEC<float>::quantity_slot(v), x.data(), n), cudaSuccess);
    }
};

TEST_F(ElementWise, LinearRampAtItsEndsMidwayAndBeyond)
{
    cu_obj<cuVEC<float>> v;
    // cells of 1 nm: centres at 0.5, 1.5, ... 9.5 nm
    ASSERT_TRUE(cuVEC<float>::resize(v.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(10e-9, 1e-9, 1e-9)))));
    const cuReal3 p1(0.5e-9f, 0.5e-9f, 0.5e-9f), p2(4.5e-9f, 0.5e-9f, 0.5e-9f);
    cuVEC<float>::set_linear(v.dev(), p1, 1.0f, p2, 3.0f);
    const auto r = values(v.dev());
    EXPECT_NEAR(r[0], 1.0f, 1e-5);  // at p1
    EXPECT_NEAR(r[4], 3.0f, 1e-5);  // at p2
    EXPECT_NEAR(r[2], 2.0f, 1e-5);  // midway
    // beyond p2 both weights are distances: (1 * 2 + 3 * 6) / 4 at 2 nm past p2
    EXPECT_NEAR(r[6], 5.0f, 1e-5);
    // p1 = p2: nothing changes
    cuVEC<float>::set_linear(v.dev(), p1, 7.0f, p1, 7.0f);
    EXPECT_EQ(values(v.dev()), r);
}

TEST_F(ElementWise, RenormaliseKeepsDirectionAndLeavesZeroCells)
{
    cu_obj<cuVEC<cuReal3>> v;
    ASSERT_TRUE(cuVEC<cuReal3>::assign_n(v.dev(), cuSZ3(3, 1, 1), cuReal3(0.0f, 0.0f, 0.0f)));
    const std::vector<cuReal3> x{cuReal3(3.0f, 4.0f, 0.0f), cuReal3(1e-12f, 0.0f, 0.0f), cuReal3(0.0f, 0.0f, -2.0f)};
    ASSERT_EQ(cpu_to_gpu_indirect(cuVEC<cuReal3>::quantity_slot(v.dev()), x.data(), 3), cudaSuccess);
    cuVEC<cuReal3>::renormalize(v.dev(), 1.0f);
    const auto r = values(v.dev());
    EXPECT_NEAR(r[0].x, 0.6f, 1e-6);
    EXPECT_NEAR(r[0].y, 0.8f, 1e-6);
    EXPECT_EQ(r[1].x, 1e-12f);
    EXPECT_EQ(r[2].z, -1.0f);
}

TEST_F(ElementWise, StridedCopySamplesTheCellHoldingEachCentre)
{
    const struct {
        std::size_t from, to;
        std::vector<float> expected;
    } cases[] = {{4, 2, {1, 3}}, {2, 4, {0, 0, 1, 1}}, {3, 3, {0, 1, 2}}, {5, 2, {1, 3}}};
    for (const auto& c : cases) {
        cu_obj<cuVEC<float>> src, dst;
        numbered_line(src.dev(), c.from);
        ASSERT_TRUE(cuVEC<float>::assign_n(dst.dev(), cuSZ3(c.to, 1, 1), -1.0f));
        cuVEC<float>::strided_copy_3d(src.dev(), dst.dev());
        EXPECT_EQ(values(dst.dev()), c.expected) << c.from << " to " << c.to;
    }
}

TEST_F(ElementWise, FlaggedCopiesBoxesAndScalingFollowTheShape)
{
    using VC = cuVEC_VC<float>;
    VEC_VC<double> cpu;
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9)), 2.0));
    cpu.ngbrFlags[1] &= ~NGBR_NOTEMPTY;
    cpu.set_ngbrFlags();
    cu_obj<VC> v, half;
    ASSERT_TRUE(VC::set_from_cpu(v.dev(), cpu));

    VC::scale_values(v.dev(), 3.0f);
    // the empty cell keeps its value (0), the others scale
    auto r = values(VC::base(v.dev()));
    EXPECT_EQ(r, (std::vector<float>{6, 0, 6, 6, 6, 6, 6, 6}));

    // 4 x 2 to 2 x 1: cells (1, 1) and (3, 1) with their flag words
    VEC_VC<double> small;
    ASSERT_TRUE(small.assign(DBL3(2e-9, 2e-9, 1e-9), Rect(DBL3(), DBL3(4e-9, 2e-9, 1e-9)), 0.0));
    ASSERT_TRUE(VC::set_from_cpu(half.dev(), small));
    VC::strided_copy_3d(v.dev(), half.dev());
    VEC_VC<double> back;
    ASSERT_TRUE(VC::copy_all_to_cpu(half.dev(), back));
    EXPECT_EQ(back.ngbrFlags[0], cpu.ngbrFlags[5]);
    EXPECT_EQ(back.ngbrFlags[1], cpu.ngbrFlags[7]);

    // emptying a box then recomputing equals the host array doing the same
    VC::delrect(v.dev(), cuBox(cuINT3(2, 0, 0), cuINT3(4, 1, 1)));
    ASSERT_TRUE(VC::set_ngbrFlags(v.dev()));
    for (int i : {2, 3}) cpu.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    cpu.set_ngbrFlags();
    ASSERT_TRUE(VC::copy_all_to_cpu(v.dev(), back));
    EXPECT_EQ(back.ngbrFlags, cpu.ngbrFlags);
    EXPECT_EQ(back.nonempty_cells, 5);

    cuVEC<float>::setbox(VC::base(v.dev()), cuBox(cuINT3(0, 1, 0), cuINT3(4, 1, 1)), 9.0f);  // a plane: row j = 1
    r = values(VC::base(v.dev()));
    EXPECT_EQ(r, (std::vector<float>{6, 0, 0, 0, 9, 9, 9, 9}));
}

} // namespace

namespace {

// rows of 130 cells across the 128-cell block boundary, with holes, shifted as the host array
TEST_F(ElementWise, ShiftMovesTheCellsTheHostArrayMoves)
{
    using VC = cuVEC_VC<cuReal3>;
    VEC_VC<DBL3> cpu;
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(130e-9, 3e-9, 1e-9)), DBL3()));
    for (std::size_t i = 0; i < cpu.quantity.size(); i++) cpu.quantity[i] = DBL3(static_cast<double>(i), 1, 2);
    for (int i : {5, 140, 200, 389}) cpu.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    cpu.set_ngbrFlags();
    cu_obj<VC> gpu;
    ASSERT_TRUE(VC::set_from_cpu(gpu.dev(), cpu));
    const Rect shift_rect(DBL3(0, 1e-9, 0), DBL3(130e-9, 3e-9, 1e-9));
    const Box box = cpu.box_from_rect_min(shift_rect);
    const struct {
        double cells;
        double debt;
    } steps[] = {{0.6, 0.6}, {0.6, 0.2}, {-2.5, -0.3}, {-2.5, -0.8}, {3.0, 0.2}};
    for (std::size_t step = 0; step < std::size(steps); step++) {
        const auto& st = steps[step];
        cpu.shift_x(st.cells * 1e-9, shift_rect);
        ASSERT_TRUE(VC::shift_x(gpu.dev(), st.cells * 1e-9, cuBox(box)));
        VEC_VC<DBL3> back;
        ASSERT_TRUE(VC::copy_all_to_cpu(gpu.dev(), back));
        EXPECT_NEAR(back.shift_debt.x, st.debt * 1e-9, 1e-15) << st.cells;
        EXPECT_NEAR(back.shift_debt.x, cpu.shift_debt.x, 1e-15);
        for (std::size_t i = 0; i < cpu.quantity.size(); i++) ASSERT_EQ(back.quantity[i].x, cpu.quantity[i].x) << "cell " << i;
        if (step == 1) {
            // one cell to +x: the row's first cell keeps its value, the last cell takes the one before
            EXPECT_EQ(back.quantity[130].x, 130.0);
            EXPECT_EQ(back.quantity[131].x, 130.0);
            EXPECT_EQ(back.quantity[259].x, 258.0);
            EXPECT_EQ(back.quantity[129].x, 129.0);  // row 0 lies outside the shift rectangle
        }
    }
}

} // namespace

namespace {

// value operations of the flagged array equal those of the host array on a shape with holes
TEST_F(ElementWise, ValueOperationsOfTheFlaggedArrayEqualTheHostArray)
{
    using VC = cuVEC_VC<cuReal3>;
    VEC_VC<DBL3> cpu;
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(6e-9, 4e-9, 3e-9)), DBL3(3, 4, 0)));
    for (int i : {0, 7, 8, 30, 71}) cpu.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    cpu.set_ngbrFlags();
    cu_obj<VC> gpu;
    ASSERT_TRUE(VC::set_from_cpu(gpu.dev(), cpu));
    auto same = [&](const char* what) {
        VEC_VC<DBL3> back;
        ASSERT_TRUE(VC::copy_all_to_cpu(gpu.dev(), back));
        EXPECT_EQ(back.ngbrFlags, cpu.ngbrFlags) << what;
        for (std::size_t i = 0; i < cpu.quantity.size(); i++)
            ASSERT_NEAR((back.quantity[i] - cpu.quantity[i]).norm(), 0.0, 1e-6) << what << " cell " << i;
    };
    cpu.renormalize(2.0);
    VC::renormalize(gpu.dev(), 2.0f);
    same("renormalize");
    cpu.setnonempty(DBL3(1, 0, 0));
    VC::setnonempty(gpu.dev(), cuReal3(1.0f, 0.0f, 0.0f));
    same("setnonempty");
    const Rect part(DBL3(1.5e-9, 0, 0), DBL3(4e-9, 2e-9, 3e-9));
    cpu.setrectnonempty(part, DBL3(0, 0, 5));
    VC::setrectnonempty(gpu.dev(), cuRect(part), cuReal3(0.0f, 0.0f, 5.0f));
    same("setrectnonempty");

    cu_obj<cuVEC<cuReal3>> other;
    ASSERT_TRUE(cuVEC<cuReal3>::assign_n(other.dev(), cuSZ3(10, 1, 1), cuReal3(1.0f, 2.0f, 3.0f)));
    cuVEC<cuReal3>::add(VC::base(gpu.dev()), other.dev());
    cuVEC<cuReal3>::sub(VC::base(gpu.dev()), other.dev());
    cuVEC<cuReal3>::add(VC::base(gpu.dev()), other.dev());
    // only the first 10 cells, those of the smaller array, gain (1, 2, 3)
    for (std::size_t i = 0; i < 10; i++) cpu.quantity[i] += DBL3(1, 2, 3);
    same("add");

    // a filled box becomes non-empty; the flags are recomputed afterwards
    cpu.setbox(Box(INT3(0, 0, 0), INT3(2, 2, 1)), DBL3(7, 7, 7));
    VC::setbox(gpu.dev(), cuBox(cuINT3(0, 0, 0), cuINT3(2, 2, 1)), cuReal3(7.0f, 7.0f, 7.0f));
    ASSERT_TRUE(VC::set_ngbrFlags(gpu.dev()));
    same("setbox");
}

// mask pixels of grey 0, 1/255, 128/255 and 255/255 over columns of 4 layers, at depths of 0, 4
// and -4 cells and beyond the mesh, as the host array applies them
TEST_F(ElementWise, BitmapMaskEmptiesTheLayersTheHostArrayEmpties)
{
    using VC = cuVEC_VC<float>;
    for (double depth_cells : {0.0, 4.0, -4.0, 10.0}) {
        VEC_VC<double> cpu;
        ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(2e-9, 2e-9, 4e-9)), 1.0));
        std::vector<unsigned char> mask(2 * 2 * 4, 0);
        const unsigned char grey[4] = {0, 1, 128, 255};
        for (int p = 0; p < 4; p++) mask[4 * p] = grey[p];
        cu_obj<VC> gpu;
        ASSERT_TRUE(VC::set_from_cpu(gpu.dev(), cpu));
        ASSERT_TRUE(apply_bitmap_mask(cpu, mask, depth_cells * 1e-9));
        ASSERT_TRUE(VC::apply_bitmap_mask(gpu.dev(), mask, depth_cells * 1e-9));
        VEC_VC<double> back;
        ASSERT_TRUE(VC::copy_all_to_cpu(gpu.dev(), back));
        EXPECT_EQ(back.ngbrFlags, cpu.ngbrFlags) << depth_cells;
        EXPECT_EQ(back.quantity, cpu.quantity) << depth_cells;
        EXPECT_EQ(back.nonempty_cells, cpu.nonempty_cells) << depth_cells;
    }
    // a mask of another size changes nothing
    cu_obj<VC> gpu;
    ASSERT_TRUE(VC::assign(gpu.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(2e-9, 2e-9, 1e-9))), 1.0f));
    EXPECT_FALSE(VC::apply_bitmap_mask(gpu.dev(), std::vector<unsigned char>(4, 255), 0.0));
}

} // namespace
