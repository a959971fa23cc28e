#pragma once

// VEC averages and extrema over regions.
//
// Parallel forms run one OpenMP loop (static schedule) over the box flattened into one range, so the
// cells divide evenly whatever the box's shape; each thread accumulates privately and records once
// into its own slot of the array's reduction objects. Serial forms touch no shared state and may be
// called from inside other parallel loops. Boxes are clamped to the mesh.

#include "core/ExtremeRule.h"
#include "core/VEC.h"

namespace vec_detail {

// accumulator of an element type: sums of single-precision values are kept in double precision
template <typename VType>
struct accum_of {
    using type = VType;
};
template <>
struct accum_of<float> {
    using type = double;
};
template <>
struct accum_of<VAL3<float>> {
    using type = DBL3;
};

// squared magnitude
template <typename VType>
inline auto mag2(const VType& v)
{
    if constexpr (is_val3<VType>::value) return v.x * v.x + v.y * v.y + v.z * v.z;
    else return v * v;
}

// magnitude test: |v| (norm for vectors) above the tolerance
template <typename VType>
inline bool passes_magnitude(const VType& v)
{
    using S = typename scalar_of<VType>::type;
    constexpr S tol = val_detail::tolerance<S>();
    return mag2(v) > tol * tol;
}

// component test: some component with absolute value above the tolerance
template <typename VType>
inline bool passes_component(const VType& v)
{
    using S = typename scalar_of<VType>::type;
    constexpr S tol = val_detail::tolerance<S>();
    if constexpr (is_val3<VType>::value) return std::fabs(v.x) > tol || std::fabs(v.y) > tol || std::fabs(v.z) > tol;
    else return std::fabs(v) > tol;
}

// the box clamped to cell counts n
inline Box clamp_box(const Box& b, const SZ3& n)
{
    INT3 s(std::max(b.s.x, 0), std::max(b.s.y, 0), std::max(b.s.z, 0));
    INT3 e(std::min(b.e.x, (int)n.x), std::min(b.e.y, (int)n.y), std::min(b.e.z, (int)n.z));
    return Box(s, e);
}

// Inside a parallel region: visit the calling thread's static share of the cells of box b (already
// clamped) as runs along x: fn(first linear index, run length).
template <typename Fn>
inline void box_rows_of_thread(const Box& b, const SZ3& n, Fn&& fn)
{
    long long dx = b.e.x - b.s.x, dy = b.e.y - b.s.y, dz = b.e.z - b.s.z;
    if (dx <= 0 || dy <= 0 || dz <= 0) return;
    long long total = dx * dy * dz;
    long long nt = omp_get_num_threads(), t = omp_get_thread_num();
    long long l0 = total * t / nt, l1 = total * (t + 1) / nt;
    if (l0 >= l1) return;
    long long a = l0 % dx, bb = (l0 / dx) % dy, c = l0 / (dx * dy);
    long long l = l0;
    while (l < l1) {
        long long run = std::min(dx - a, l1 - l);
        long long base = (b.s.x + a) + ((b.s.y + bb) + (b.s.z + c) * (long long)n.y) * (long long)n.x;
        fn((size_t)base, (size_t)run);
        l += run;
        a = 0;
        if (++bb == dy) {
            bb = 0;
            c++;
        }
    }
}

// Serially visit the cells of box b (already clamped) as runs along x.
template <typename Fn>
inline void box_rows_serial(const Box& b, const SZ3& n, Fn&& fn)
{
    if (b.e.x <= b.s.x || b.e.y <= b.s.y || b.e.z <= b.s.z) return;
    size_t run = (size_t)(b.e.x - b.s.x);
    for (int k = b.s.z; k < b.e.z; k++)
        for (int j = b.s.y; j < b.e.y; j++) fn((size_t)b.s.x + ((size_t)j + (size_t)k * n.y) * n.x, run);
}

} // namespace vec_detail

template <typename VType>
bool VEC<VType>::box_from_relrect(const Rect& rel_rect, Box& box) const
{
    if (rel_rect.is_null()) {
        box = whole_box();
        return true;
    }
    Rect abs_rect = rel_rect + rect.s;
    if (!rect.intersects(abs_rect)) {
        box = Box();
        return false;
    }
    box = box_from_rect_max(abs_rect);
    return true;
}

template <typename VType>
VType VEC<VType>::average_nonempty_in_box(const Box& box_)
{
    using A = typename vec_detail::accum_of<VType>::type;
    Box box = vec_detail::clamp_box(box_, n);
    const VType* q = quantity.data();
    reduction_value.new_average_reduction();
#pragma omp parallel num_threads(cell_loop_threads(box.count()))
    {
        A sum{};
        int count = 0;
        vec_detail::box_rows_of_thread(box, n, [&](size_t base, size_t run) {
            for (size_t t = 0; t < run; t++) {
                const VType& v = q[base + t];
                if (vec_detail::passes_magnitude(v)) {
                    sum += A(v);
                    count++;
                }
            }
        });
        reduction_value.reduce_average_sum(VType(sum), count);
    }
    return reduction_value.average();
}

template <typename VType>
VType VEC<VType>::average_nonempty(const Rect& rel_rect)
{
    Box box;
    if (!box_from_relrect(rel_rect, box)) return VType();
    return average_nonempty_in_box(box);
}

template <typename VType>
VType VEC<VType>::average_in_box(const Box& box_)
{
    using A = typename vec_detail::accum_of<VType>::type;
    Box box = vec_detail::clamp_box(box_, n);
    const VType* q = quantity.data();
    reduction_value.new_average_reduction();
#pragma omp parallel num_threads(cell_loop_threads(box.count()))
    {
        A sum{};
        size_t count = 0;
        vec_detail::box_rows_of_thread(box, n, [&](size_t base, size_t run) {
            for (size_t t = 0; t < run; t++) sum += A(q[base + t]);
            count += run;
        });
        reduction_value.reduce_average_sum(VType(sum), (int)count);
    }
    return reduction_value.average();
}

namespace vec_detail {

// Serial mean of the cells of a box (clamped to the mesh) that pass take(value); zero when none does.
template <typename VType, typename Take>
VType serial_box_mean(const std::vector<VType>& quantity, const SZ3& n, const Box& box_, Take&& take)
{
    using A = typename accum_of<VType>::type;
    Box box = clamp_box(box_, n);
    const VType* q = quantity.data();
    A sum{};
    size_t count = 0;
    box_rows_serial(box, n, [&](size_t base, size_t run) {
        for (size_t t = 0; t < run; t++) {
            const VType& v = q[base + t];
            if (take(v)) {
                sum += A(v);
                count++;
            }
        }
    });
    if (!count) return VType();
    return VType(sum / (double)count);
}

} // namespace vec_detail

template <typename VType>
VType VEC<VType>::average_in_box_serial(const Box& box) const
{
    return vec_detail::serial_box_mean(quantity, n, box, [](const VType& v) { return vec_detail::passes_magnitude(v); });
}

template <typename VType>
VType VEC<VType>::average_serial(const Rect& rel_rect) const
{
    Box box;
    if (!box_from_relrect(rel_rect, box)) return VType();
    return average_in_box_serial(box);
}

template <typename VType>
VType VEC<VType>::average_all_in_box_serial(const Box& box) const
{
    return vec_detail::serial_box_mean(quantity, n, box, [](const VType&) { return true; });
}

template <typename VType>
VType VEC<VType>::average(const Rect& rel_rect) const
{
    Box box;
    if (!box_from_relrect(rel_rect, box)) return VType();
    return average_all_in_box_serial(box);
}

template <typename VType>
VType VEC<VType>::weighted_average(const DBL3& p, const DBL3& q) const
{
    using A = typename vec_detail::accum_of<VType>::type;
    double ps[3] = {p.x, p.y, p.z}, qs[3] = {q.x, q.y, q.z}, hs[3] = {h.x, h.y, h.z};
    int nn[3] = {(int)n.x, (int)n.y, (int)n.z};
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        double first = vec_detail::floor_cell((ps[a] - qs[a] / 2) / hs[a]);
        double end = vec_detail::ceil_cell((ps[a] + qs[a] / 2) / hs[a]);
        // clamped into 0 .. n before the conversion: a position far outside the mesh (or a NaN)
        // must give an empty range, not an index outside the range of int
        lo[a] = first > 0.0 ? (int)std::min(first, (double)nn[a]) : 0;
        hi[a] = end > 0.0 ? (int)std::min(end, (double)nn[a]) : 0;
    }
    double d = DBL3((h.x + q.x) / 2, (h.y + q.y) / 2, (h.z + q.z) / 2).norm();
    A S{};
    double W = 0.0;
    for (int k = lo[2]; k < hi[2]; k++)
        for (int j = lo[1]; j < hi[1]; j++)
            for (int i = lo[0]; i < hi[0]; i++) {
                DBL3 c((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z);
                double w = d - (c - p).norm();
                S += A(quantity[index(i, j, k)]) * w;
                W += w;
            }
    if (W != 0.0) return VType(S / W);
    return VType(S);
}

template <typename VType>
DBL2 VEC<VType>::get_minmax(const Box& box_)
{
    Box box = vec_detail::clamp_box(box_, n);
    if (box.count() == 0) return DBL2();
    const VType* q = quantity.data();
    reduction_scalar.new_minmax_reduction();
#pragma omp parallel num_threads(cell_loop_threads(box.count()))
    {
        // squared magnitudes: the square root, taken once at the end, keeps the order
        SType mn = 0, mx = 0;
        bool any = false;
        vec_detail::box_rows_of_thread(box, n, [&](size_t base, size_t run) {
            const VType* p = q + base;
            if (!any) {
                mn = mx = (SType)vec_detail::mag2(p[0]);
                any = true;
            }
            // a cell that is not a number shows in both extremes, as in every reduction
            for (size_t t = 0; t < run; t++) {
                SType m = (SType)vec_detail::mag2(p[t]);
                mn = takes_over_min(m, mn) ? m : mn;
                mx = takes_over_max(m, mx) ? m : mx;
            }
        });
        if (any) reduction_scalar.reduce_minmax(std::sqrt(mn), std::sqrt(mx));
    }
    if (!reduction_scalar.minmax_recorded()) return DBL2();
    VAL2<SType> r = reduction_scalar.minmax();
    return DBL2(r.x, r.y);
}

template <typename VType>
int VEC<VType>::get_nonempty_cells() const
{
    long long count = 0;
    long long ncells = (long long)quantity.size();
    const VType* q = quantity.data();
#pragma omp parallel for schedule(static) reduction(+ : count) num_threads(cell_loop_threads(ncells))
    for (long long idx = 0; idx < ncells; idx++)
        if (vec_detail::passes_component(q[idx])) count++;
    return (int)count;
}

template <typename VType>
bool VEC<VType>::is_empty(const Rect& abs_rect) const
{
    Box box = vec_detail::clamp_box(box_from_rect_max(abs_rect), n);
    for (int k = box.s.z; k < box.e.z; k++)
        for (int j = box.s.y; j < box.e.y; j++)
            for (int i = box.s.x; i < box.e.x; i++)
                if (vec_detail::passes_component(quantity[index(i, j, k)])) return false;
    return true;
}

template <typename VType>
bool VEC<VType>::is_not_empty(const Rect& abs_rect) const
{
    Box box = vec_detail::clamp_box(box_from_rect_max(abs_rect), n);
    for (int k = box.s.z; k < box.e.z; k++)
        for (int j = box.s.y; j < box.e.y; j++)
            for (int i = box.s.x; i < box.e.x; i++) {
                const VType& v = quantity[index(i, j, k)];
                if constexpr (vec_detail::is_val3<VType>::value) {
                    if (!vec_detail::passes_component(v)) return false;
                }
                else {
                    if (v == VType(0)) return false;
                }
            }
    return true;
}
