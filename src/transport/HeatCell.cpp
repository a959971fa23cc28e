#include "transport/HeatCell.h"

namespace heat_cell {

// The widest vector form the processor offers, chosen when the program loads. Not under the
// thread sanitizer: the choice runs before its runtime is ready, and the program crashes at load.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define HEAT_WIDEST [[gnu::target_clones("avx2", "default")]]
#else
#define HEAT_WIDEST
#endif

HEAT_WIDEST
void interior_row_widest(const double* __restrict T, double* __restrict out, int first, int last, int sy, int sz, const DBL3& c,
                         double a)
{
    interior_row(T, out, first, last, sy, sz, c, a);
}

HEAT_WIDEST
void ftcs_update_row_widest(double* __restrict T, const double* __restrict rhs, int n, double dT)
{
    ftcs_update_row(T, rhs, n, dT);
}

HEAT_WIDEST
bool all_interior_widest(const int* flags, int first, int last)
{
    return all_interior(flags, first, last);
}

}  // namespace heat_cell
