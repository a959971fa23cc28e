// Host side of the reductions of the GPU cell array: the kernels leave sums, counts and extremes
// in the array's auxiliary values, read back here with single-value copies.

#include "gpu/cuVEC.h"

namespace {

// Turns the sum and count of the last launch_average into a mean: a sum of 12 over 4 cells gives
// 3. Call it before another reduction overwrites the auxiliary values.
template <typename VType>
VType read_average(cu_ptr<cuVEC<VType>> self)
{
    const std::size_t count = get_gpu_value(self.member(&cuVEC<VType>::aux_integer));
    // No cell passed the test, so a default value is returned instead of dividing by zero.
    if (count == 0) return VType();
    return get_gpu_value(self.member(&cuVEC<VType>::aux_value)) / static_cast<float>(count);
}

// test selects which cells enter the sum and the count; the public averages differ only in this
// and in the box.
template <typename VType>
VType average_of(cu_ptr<cuVEC<VType>> self, const cuBox& box, int test)
{
    const std::size_t cells = cuVEC<VType>::get_n(self).dim();
    if (cells == 0) return VType();
    launch_average(self, cells, box, test);
    return read_average(self);
}

} // namespace

// Shifts the rectangle by the array's own start: with the array starting at x = 10, a relative 2
// to 5 becomes 12 to 15. False means no cells are covered. box is left alone when the rectangles
// do not meet, but is already overwritten when it turns out empty.
template <typename VType>
bool cuVEC<VType>::box_of_relative_rect(self_ptr self, const cuRect& rel_rect, cuBox& box)
{
    const cuRect r = get_gpu_value(self.member(&cuVEC::rect));
    const cuRect abs_rect(rel_rect.s + r.s, rel_rect.e + r.s);
    if (r.get_intersection(abs_rect).is_null()) return false;
    box = box_from_rect_max(self, abs_rect);
    return !(box.s == box.e);
}

template <typename VType>
VType cuVEC<VType>::average(self_ptr self, const cuBox& box)
{
    return average_of(self, box, CU_CELLS_ALL);
}

template <typename VType>
VType cuVEC<VType>::average_nonempty_in_box(self_ptr self, const cuBox& box)
{
    return average_of(self, box, CU_CELLS_MAGNITUDE);
}

// A null rectangle goes through the magnitude test with a default box, any other through the
// non-zero test on its cells. A rectangle outside the array gives a default value.
template <typename VType>
VType cuVEC<VType>::average_nonempty(self_ptr self, const cuRect& rel_rect)
{
    if (rel_rect.is_null()) return average_nonempty_in_box(self, cuBox());
    cuBox box;
    if (!box_of_relative_rect(self, rel_rect, box)) return VType();
    return average_of(self, box, CU_CELLS_NONZERO);
}

template <typename VType>
cuVAL2<float> cuVEC<VType>::get_minmax_in_box(self_ptr self, const cuBox& box, int component)
{
    const cuVAL2<float> none(VAL2<float>(0.0f, 0.0f));
    const std::size_t cells = cuVEC::get_n(self).dim();
    if (cells == 0) return none;
    launch_minmax(self, cells, box, component);
    // With a count of zero the extremes describe no cell, so they are not read. The result (0, 0)
    // is the same as for an array without cells.
    if (get_gpu_value(self.member(&cuVEC::aux_integer)) == 0) return none;
    return cuVAL2<float>(VAL2<float>(get_gpu_value(self.member(&cuVEC::aux_real)), get_gpu_value(self.member(&cuVEC::aux_real2))));
}

template <typename VType>
cuVAL2<float> cuVEC<VType>::get_minmax(self_ptr self, const cuRect& rel_rect, int component)
{
    if (rel_rect.is_null()) return get_minmax_in_box(self, cuBox(), component);
    cuBox box;
    if (!box_of_relative_rect(self, rel_rect, box)) return cuVAL2<float>(VAL2<float>(0.0f, 0.0f));
    return get_minmax_in_box(self, box, component);
}

// Overwrites aux_integer, so a caller must read any earlier count first, as build_histogram does
// with its range.
template <typename VType>
std::size_t cuVEC<VType>::get_nonempty_cells(self_ptr self)
{
    const std::size_t cells = cuVEC::get_n(self).dim();
    if (cells == 0) return 0;
    launch_count_nonempty(self, cells);
    return get_gpu_value(self.member(&cuVEC::aux_integer));
}

// The template bodies are in this source file, so each cell type used elsewhere needs a line
// below.
#define TAVIK_CUVEC_REDUCTION_OPS(V)                                                                     \
    template bool cuVEC<V>::box_of_relative_rect(self_ptr, const cuRect&, cuBox&);                       \
    template V cuVEC<V>::average(self_ptr, const cuBox&);                                                \
    template V cuVEC<V>::average_nonempty_in_box(self_ptr, const cuBox&);                                \
    template V cuVEC<V>::average_nonempty(self_ptr, const cuRect&);                                      \
    template cuVAL2<float> cuVEC<V>::get_minmax_in_box(self_ptr, const cuBox&, int);                     \
    template cuVAL2<float> cuVEC<V>::get_minmax(self_ptr, const cuRect&, int);                           \
    template std::size_t cuVEC<V>::get_nonempty_cells(self_ptr);
TAVIK_CUVEC_REDUCTION_OPS(float)
TAVIK_CUVEC_REDUCTION_OPS(double)
TAVIK_CUVEC_REDUCTION_OPS(cuReal3)
