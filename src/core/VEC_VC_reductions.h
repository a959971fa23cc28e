/*
 * Each reduction resets a reducer held by the array, lets box_loop feed it the cells flagged
 * NGBR_NOTEMPTY from several threads, and reads the result after the loop has joined. Averages go
 * through reduction_value; extrema go through reduction_scalar, after a measure has turned the
 * cell value into a number. As the reducers are shared members, two reductions of the same kind on
 * one array must not overlap in time.
 */
#pragma once

// VEC_VC: averages and extrema over the non-empty cells (flag test) of a box or a relative rectangle.
// These hide the VEC forms, which judge emptiness by the values. Included by VEC_VC.h.

#include <omp.h>

// take is called from several threads at once, so it must cope with concurrent calls. If the flags
// do not match the cell count, no cell is visited.
template <typename VType>
template <typename Take>
void VEC_VC<VType>::box_loop(const Box& box, const Take& take) const
{
    const INT3 d = box.size();
    if (d.x <= 0 || d.y <= 0 || d.z <= 0) return;
    const long long count = static_cast<long long>(d.x) * d.y * d.z;
    const long long ncells = static_cast<long long>(n.dim());
    if (ngbrFlags.size() != n.dim()) return;
    const long long nx = static_cast<long long>(n.x), ny = static_cast<long long>(n.y);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
    for (long long l = 0; l < count; l++) {
        // One flat counter covers all three axes: with d = (4, 3, 2), l = 17 gives the offsets 1,
        // 1, 1, since 17 = 1 + 1 * 4 + 1 * 12.
        const long long i = box.s.x + l % d.x, j = box.s.y + (l / d.x) % d.y, k = box.s.z + l / (static_cast<long long>(d.x) * d.y);
        const long long idx = i + (j + k * ny) * nx;
        if (idx < 0 || idx >= ncells) continue;
        if (ngbrFlags[idx] & NGBR_NOTEMPTY) take(static_cast<int>(idx));
    }
}

template <typename VType>
VType VEC_VC<VType>::average_nonempty_in_box(const Box& box)
{
    this->reduction_value.new_average_reduction();
    box_loop(box, [this](int idx) { this->reduction_value.reduce_average(quantity[idx]); });
    return this->reduction_value.average();
}

template <typename VType>
VType VEC_VC<VType>::average_nonempty(const Rect& rel_rect)
{
    Box box;
    // Without a box the reducer is left untouched.
    if (!this->box_from_relrect(rel_rect, box)) return VType();
    return average_nonempty_in_box(box);
}

template <typename VType>
template <typename Measure>
DBL2 VEC_VC<VType>::minmax_nonempty(const Box& box, const Measure& measure)
{
    this->reduction_scalar.new_minmax_reduction();
    box_loop(box, [&](int idx) { this->reduction_scalar.reduce_minmax(measure(quantity[idx])); });
    auto r = this->reduction_scalar.minmax();
    return DBL2(r.x, r.y);
}

template <typename VType>
DBL2 VEC_VC<VType>::get_minmax(const Box& box)
    requires std::is_same_v<VType, DBL3>
{
    return minmax_nonempty(box, [](const DBL3& v) { return v.norm(); });
}

template <typename VType>
DBL2 VEC_VC<VType>::get_minmax_component_x(const Box& box)
    requires std::is_same_v<VType, DBL3>
{
    return minmax_nonempty(box, [](const DBL3& v) { return v.x; });
}

template <typename VType>
DBL2 VEC_VC<VType>::get_minmax_component_y(const Box& box)
    requires std::is_same_v<VType, DBL3>
{
    return minmax_nonempty(box, [](const DBL3& v) { return v.y; });
}

template <typename VType>
DBL2 VEC_VC<VType>::get_minmax_component_z(const Box& box)
    requires std::is_same_v<VType, DBL3>
{
    return minmax_nonempty(box, [](const DBL3& v) { return v.z; });
}
