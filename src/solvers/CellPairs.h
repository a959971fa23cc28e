#pragma once

// Two neighbouring cells at once, one in each lane of an SSE2 register: V2 holds the x, y and z
// components of cells i and i + 1 of a DBL3 array. Every operation is the IEEE operation of the
// scalar code in each lane (no fused multiply-add, no reordering), so a formula written once for
// VAL3 and V2 gives the same bits for a cell in either form.

#include "core/VAL.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define TAVIK_CELL_PAIRS 1
#else
#define TAVIK_CELL_PAIRS 0
#endif

#if TAVIK_CELL_PAIRS
namespace cellpair {

struct R2 {
    __m128d v;
};

[[gnu::always_inline]] inline R2 broadcast(double d) { return {_mm_set1_pd(d)}; }
[[gnu::always_inline]] inline R2 operator+(R2 a, R2 b) { return {_mm_add_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline R2 operator-(R2 a, R2 b) { return {_mm_sub_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline R2 operator*(R2 a, R2 b) { return {_mm_mul_pd(a.v, b.v)}; }

struct V2 {
    R2 x, y, z;

    [[gnu::always_inline]] V2 operator+(const V2& o) const { return {x + o.x, y + o.y, z + o.z}; }
    [[gnu::always_inline]] V2 operator-(const V2& o) const { return {x - o.x, y - o.y, z - o.z}; }
    [[gnu::always_inline]] V2 operator*(R2 s) const { return {x * s, y * s, z * s}; }
    [[gnu::always_inline]] V2 operator/(R2 s) const { return {R2{_mm_div_pd(x.v, s.v)}, R2{_mm_div_pd(y.v, s.v)}, R2{_mm_div_pd(z.v, s.v)}}; }
    [[gnu::always_inline]] V2& operator+=(const V2& o)
    {
        x = x + o.x;
        y = y + o.y;
        z = z + o.z;
        return *this;
    }
    // vector product, component for component as VAL3's
    [[gnu::always_inline]] V2 operator^(const V2& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

[[gnu::always_inline]] inline R2 operator/(R2 a, R2 b) { return {_mm_div_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline R2 sqrt(R2 a) { return {_mm_sqrt_pd(a.v)}; }
[[gnu::always_inline]] inline R2 pair(double first, double second) { return {_mm_set_pd(second, first)}; }
[[gnu::always_inline]] inline double first(R2 a) { return _mm_cvtsd_f64(a.v); }
[[gnu::always_inline]] inline double second(R2 a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }

// x x + y y + z z, summed in that order as cellmath::length2
[[gnu::always_inline]] inline R2 length2(const V2& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// cellmath::renormalised in each lane: M scaled to the length Ms, M = 0 left as it is
[[gnu::always_inline]] inline V2 renormalised(const V2& M, R2 Ms)
{
    const R2 l2 = length2(M);
    const V2 scaled = M * (Ms / sqrt(l2));
    const __m128d keep = _mm_cmpgt_pd(l2.v, _mm_setzero_pd());
    auto pick = [keep](R2 a, R2 b) { return R2{_mm_or_pd(_mm_and_pd(keep, a.v), _mm_andnot_pd(keep, b.v))}; };
    return {pick(scaled.x, M.x), pick(scaled.y, M.y), pick(scaled.z, M.z)};
}

// the vector of the first and of the second cell
[[gnu::always_inline]] inline DBL3 first(const V2& v) { return DBL3(first(v.x), first(v.y), first(v.z)); }
[[gnu::always_inline]] inline DBL3 second(const V2& v) { return DBL3(second(v.x), second(v.y), second(v.z)); }

// cells p[0] and p[1]
[[gnu::always_inline]] inline V2 load(const DBL3* p)
{
    const double* d = &p->x;
    const __m128d a = _mm_loadu_pd(d), b = _mm_loadu_pd(d + 2), c = _mm_loadu_pd(d + 4);
    return {{_mm_shuffle_pd(a, b, 2)}, {_mm_shuffle_pd(a, c, 1)}, {_mm_shuffle_pd(b, c, 2)}};
}

[[gnu::always_inline]] inline void store(DBL3* p, const V2& v)
{
    double* d = &p->x;
    _mm_storeu_pd(d, _mm_unpacklo_pd(v.x.v, v.y.v));
    _mm_storeu_pd(d + 2, _mm_shuffle_pd(v.z.v, v.x.v, 2));
    _mm_storeu_pd(d + 4, _mm_unpackhi_pd(v.y.v, v.z.v));
}

}  // namespace cellpair
#endif
