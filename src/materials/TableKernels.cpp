#include "materials/TableKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVIK_TABLE_KERNEL_AVX2 1
#endif

namespace table_kernels {

namespace {

template <bool scaled>
bool scalar_run(const double* T, const double* s, int count, double* out, const double* a, double base, double below)
{
    bool all_short = true;
    for (int c = 0; c < count; c++) {
        const bool ok = short_way(T[c], below);
        all_short &= ok;
        const double v = base * interpolate(a, ok ? T[c] : 0.0);
        if constexpr (scaled) out[c] = v * s[c];
        else out[c] = v;
    }
    return all_short;
}

#ifdef TAVIK_TABLE_KERNEL_AVX2
// Compiled for AVX2 alone: without the FMA extension the compiler cannot fuse the multiplies and
// adds below, so each operation rounds once, as in the scalar loop.
template <bool scaled>
[[gnu::target("avx2")]] bool avx2_run(const double* T, const double* s, int count, double* out, const double* a,
                                      double base, double below)
{
    const __m256d zero = _mm256_setzero_pd(), vbelow = _mm256_set1_pd(below), k7 = _mm256_set1_pd(1e-7),
                  k4 = _mm256_set1_pd(1e-4), one = _mm256_set1_pd(1.0), vbase = _mm256_set1_pd(base);
    int off = 0;
    int c = 0;
    for (; c + 4 <= count; c += 4) {
        __m256d t = _mm256_loadu_pd(T + c);
        // ordered comparisons: a temperature that is not a number is off the short way
        const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(t, zero, _CMP_GE_OQ), _mm256_cmp_pd(t, vbelow, _CMP_LT_OQ));
        off |= _mm256_movemask_pd(ok) ^ 0xF;
        t = _mm256_and_pd(t, ok);  // off the short way: +0 K
        // min(x, y) gives y unless x < y, the same as nudge < 1e-4 ? nudge : 1e-4
        const __m256d u = _mm256_add_pd(t, _mm256_min_pd(_mm256_mul_pd(t, k7), k4));
        const __m128i i = _mm256_cvttpd_epi32(u);
        const __m256d di = _mm256_cvtepi32_pd(i);
        // a[i] and a[i + 1] are neighbours: one 16-byte load per cell brings both, and two
        // shuffles sort them into a[i] and a[i + 1] of the four cells (gathers were slower)
        const long long i01 = _mm_cvtsi128_si64(i), i23 = _mm_extract_epi64(i, 1);
        const double *p0 = a + static_cast<int>(i01), *p1 = a + static_cast<int>(i01 >> 32),
                     *p2 = a + static_cast<int>(i23), *p3 = a + static_cast<int>(i23 >> 32);
        const __m256d a02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p0)), _mm_loadu_pd(p2), 1);
        const __m256d a13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p1)), _mm_loadu_pd(p3), 1);
        const __m256d a0 = _mm256_unpacklo_pd(a02, a13), a1 = _mm256_unpackhi_pd(a02, a13);
        const __m256d f = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(t, di), a1),
                                        _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(di, one), t), a0));
        __m256d v = _mm256_mul_pd(vbase, f);
        if constexpr (scaled) v = _mm256_mul_pd(v, _mm256_loadu_pd(s + c));
        _mm256_storeu_pd(out + c, v);
    }
    const bool tail_short = scalar_run<scaled>(T + c, scaled ? s + c : s, count - c, out + c, a, base, below);
    return tail_short && off == 0;
}
#endif

}  // namespace

bool fill_table_run_scalar(const double* T, const double* s, int count, double* out, const double* a, double base,
                           double below)
{
    return s ? scalar_run<true>(T, s, count, out, a, base, below) : scalar_run<false>(T, s, count, out, a, base, below);
}

bool fill_table_run_avx2(const double* T, const double* s, int count, double* out, const double* a, double base,
                         double below)
{
#ifdef TAVIK_TABLE_KERNEL_AVX2
    return s ? avx2_run<true>(T, s, count, out, a, base, below) : avx2_run<false>(T, s, count, out, a, base, below);
#else
    return fill_table_run_scalar(T, s, count, out, a, base, below);
#endif
}

bool avx2_available()
{
#ifdef TAVIK_TABLE_KERNEL_AVX2
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

TableRunKernel table_run_kernel()
{
    static const TableRunKernel kernel = avx2_available() ? fill_table_run_avx2 : fill_table_run_scalar;
    return kernel;
}

}  // namespace table_kernels
